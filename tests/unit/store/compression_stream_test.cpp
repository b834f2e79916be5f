// The compression stream: round trips with and without a key, the closing
// zero byte, and what a reader makes of damaged or cut streams.

#include "store/compression_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "package_builder.h"

namespace tarnix {
namespace {

using testing::ByteSpan;
using testing::Encipher;

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = char(random());
    return out;
}

// Plain zlib, raw deflate: what any other inflater makes of a stream.
std::string ZlibInflate(const std::string& stream) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

TEST(CompressionStreamTest, RoundTripsAcrossBufferSizesWithAndWithoutKey) {
    const std::string repeated(100000, 'a');
    for (const std::string& data :
         {std::string(), std::string("x"), RandomBytes(16383, 1), RandomBytes(16384, 2),
          RandomBytes(16385, 3), RandomBytes(70000, 4), repeated}) {
        for (const uint8_t* key : {static_cast<const uint8_t*>(nullptr), kKey}) {
            const std::string stream = Encipher(data, key);
            std::string back;
            ASSERT_EQ(InflateStream(ByteSpan(stream), key, key ? 16 : 0, data.size(), &back),
                      InflateResult::kOk)
                << data.size();
            EXPECT_EQ(back, data);
        }
    }
}

TEST(CompressionStreamTest, PlainStreamIsRawDeflateFollowedByOneZeroByte) {
    const std::string data = RandomBytes(40000, 5) + std::string(5000, 'z');
    const std::string stream = Encipher(data, nullptr);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream.back(), '\0');
    EXPECT_EQ(ZlibInflate(stream), data);
    // With a key the bytes differ, and deciphering them gives the plain stream.
    std::string keyed = Encipher(data, kKey);
    ASSERT_EQ(keyed.size(), stream.size());
    EXPECT_NE(keyed, stream);
    Rc4State st;
    Rc4Init(st, kKey, sizeof kKey);
    Rc4Apply(st, reinterpret_cast<uint8_t*>(keyed.data()), keyed.size());
    EXPECT_EQ(keyed, stream);
}

TEST(CompressionStreamTest, ReaderIgnoresWhatFollowsTheStream) {
    const std::string data = "some text some text some text";
    const std::string stream = Encipher(data, nullptr) + RandomBytes(3000, 6);
    std::string back;
    EXPECT_EQ(InflateStream(ByteSpan(stream), nullptr, 0, 1000, &back), InflateResult::kOk);
    EXPECT_EQ(back, data);
}

TEST(CompressionStreamTest, DamagedCutAndOversizedStreamsAreTold) {
    const std::string data = RandomBytes(50000, 7);
    const std::string stream = Encipher(data, kKey);
    std::string back = "old";
    EXPECT_EQ(
        InflateStream(ByteSpan(stream).first(stream.size() / 2), kKey, 16, data.size(), &back),
        InflateResult::kTruncated);
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(InflateStream(ByteSpan(stream), kKey, 16, data.size() - 1, &back),
              InflateResult::kTooLarge);
    EXPECT_TRUE(back.empty());
    // The wrong key turns the stream into noise that is not valid deflate.
    const uint8_t other[16] = {9};
    EXPECT_NE(InflateStream(ByteSpan(stream), other, 16, data.size(), &back), InflateResult::kOk);
    // A stored block whose length check fails.
    const std::string bad("\x00\x05\x00\x00\x00", 5);
    EXPECT_EQ(InflateStream(ByteSpan(bad), nullptr, 0, 100, &back), InflateResult::kDamaged);
}

TEST(CompressionStreamTest, SinkFailureStopsTheWriter) {
    int calls = 0;
    CompressionWriter writer(
        [&calls](const uint8_t*, size_t) {
            ++calls;
            return false;
        },
        nullptr, 0);
    const std::string data = RandomBytes(100000, 8);
    EXPECT_FALSE(writer.Write(data.data(), data.size()));
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tarnix
