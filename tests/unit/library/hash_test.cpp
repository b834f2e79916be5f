// "Tarnix.Hash": published known-answer vectors for all ten digests, the
// object's state rules and its errors.

#include "library/hash.h"

#include <gtest/gtest.h>

#include "crypto_test_util.h"

namespace tarnix {
namespace {

using namespace crypto_test;

struct Vector {
    const char16_t* digest;
    std::string message;
    const char* expected;
};

const std::string kMillionA(1000000, 'a');
const std::string k448Bits = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// RFC 1319 (MD2), RFC 1320 (MD4), RFC 1321 (MD5), the MDC-2 vectors of
// ISO/IEC 10118-2 as the crypto library's own tests carried them, the
// RIPEMD-160 authors' vectors, and FIPS 180 (SHA-0 from FIPS 180, SHA-1 and
// SHA-2 from FIPS 180-2 appendices).
const Vector kVectors[] = {
    {u"MD2", "", "8350e5a3e24c153df2275c9f80692773"},
    {u"MD2", "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
    {u"MD2", "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
    {u"MD2", "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
    {u"MD2", "abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
    {u"MD2", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "d5976f79d83d3a0dc9806c3c66f3efd8"},
    {u"MD4", "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {u"MD4", "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {u"MD4", "message digest", "d9130a8164549fe818874806e1c7014b"},
    {u"MD4", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {u"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {u"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {u"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {u"MDC2", "Now is the time for all ", "42e50cd224baceba760bdd2bd409281a"},
    {u"MDC2", "The quick brown fox jumps over the lazy dog", "000ed54e093d61679aefbeae05bfe33a"},
    {u"RIPEMD160", "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {u"RIPEMD160", "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {u"SHA", "abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
    {u"SHA", k448Bits, "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
    {u"SHA", kMillionA, "3232affa48628a26653b5aaa44541fd90d690603"},
    {u"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {u"SHA1", k448Bits, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {u"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {u"SHA256", k448Bits, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {u"SHA384", "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
     "34c825a7"},
    {u"SHA512", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
     "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
};

class HashTest : public ::testing::Test {
protected:
    ComPtr<HashObject> hash = NewObject<HashObject>();
    IDispatch* h = hash->dispatch();

    std::string Digest(const char16_t* name, const Bytes& message) {
        Do(h, u"Create", {Str(name)});
        return ToHex(BytesOf(Get(h, u"Final", {Arr(message)})));
    }
};

TEST_F(HashTest, PublishedVectors) {
    for (const Vector& v : kVectors) {
        EXPECT_EQ(Digest(v.digest, FromText(v.message)), v.expected)
            << Utf16ToUtf8(v.digest) << " of \"" << v.message.substr(0, 40) << "\"";
    }
}

// Data fed in pieces that straddle block boundaries gives the one-shot digest.
TEST_F(HashTest, PiecewiseUpdatesMatchOneShot) {
    Bytes message;
    for (int i = 0; i < 1000; ++i) message.push_back(uint8_t(i * 7 + 3));
    for (const char16_t* name : {u"MD2", u"MDC2", u"SHA", u"SHA256", u"MD4"}) {
        const std::string whole = Digest(name, message);
        Do(h, u"Create", {Str(name)});
        size_t at = 0;
        for (size_t piece : {1, 7, 15, 16, 17, 63, 64, 65, 129}) {
            Do(h, u"Update", {Arr(Bytes(message.begin() + at, message.begin() + at + piece))});
            at += piece;
        }
        EXPECT_EQ(
            ToHex(BytesOf(Get(h, u"Final", {Arr(Bytes(message.begin() + at, message.end()))}))),
            whole)
            << Utf16ToUtf8(name);
    }
}

TEST_F(HashTest, NamesSizesAndCase) {
    Do(h, u"Create", {Str(u"sha1")});
    EXPECT_EQ(TextOf(Get(h, u"Name")), u"SHA1");
    EXPECT_EQ(Get(h, u"HashSize").iVal, 20);
    Do(h, u"Create", {});  // MD5 by default
    EXPECT_EQ(TextOf(Get(h, u"Name")), u"MD5");
    EXPECT_EQ(Get(h, u"HashSize").iVal, 16);
    const std::pair<const char16_t*, int> sizes[] = {{u"Md2", 16},       {u"mdc2", 16},
                                                     {u"RipeMD160", 20}, {u"SHA", 20},
                                                     {u"sha384", 48},    {u"SHA512", 64}};
    for (auto [name, size] : sizes) {
        Do(h, u"Create", {Str(name)});
        EXPECT_EQ(Get(h, u"HashSize").iVal, size) << Utf16ToUtf8(name);
        EXPECT_EQ(BytesOf(Get(h, u"Final")).size(), size_t(size)) << Utf16ToUtf8(name);
    }
}

// The default member is Final; a second Final without Update hashes nothing.
TEST_F(HashTest, FinalStartsOverAndIsTheDefaultMember) {
    Do(h, u"Create", {Str(u"MD5")});
    Do(h, u"Update", {Arr(FromText("ab"))});
    Variant result;
    ASSERT_EQ(Call(h, DISPID_VALUE, kMethodOrGet, {Arr(FromText("c"))}, &result), S_OK);
    EXPECT_EQ(ToHex(BytesOf(result)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(ToHex(BytesOf(Get(h, u"Final"))), "d41d8cd98f00b204e9800998ecf8427e");
}

// A text is hashed as its UTF-16LE bytes, so "abc" differs from its ANSI bytes.
TEST_F(HashTest, TextIsHashedAsUtf16) {
    Do(h, u"Create", {Str(u"MD5")});
    const std::string ofText = ToHex(BytesOf(Get(h, u"Final", {Str(u"abc")})));
    EXPECT_EQ(ofText, ToHex(BytesOf(Get(h, u"Final", {Arr(FromHex("610062006300"))}))));
    EXPECT_NE(ofText, "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(HashTest, ErrorsBeforeCreateAndForBadInput) {
    for (const char16_t* member : {u"Name", u"HashSize", u"Final"}) {
        Failure f = FailureOf(h, member, kMethodOrGet, {});
        EXPECT_EQ(f.status, DISP_E_EXCEPTION) << Utf16ToUtf8(member);
        EXPECT_EQ(f.text, "Algorithm not initialized.");
    }
    EXPECT_EQ(FailureOf(h, u"Update", kMethod, {Arr({1})}).text, "Algorithm not initialized.");
    // An unknown name leaves no digest selected.
    Do(h, u"Create", {Str(u"SHA1")});
    EXPECT_EQ(FailureOf(h, u"Create", kMethod, {Str(u"SHA3")}).status, E_INVALIDARG);
    EXPECT_EQ(FailureOf(h, u"Name", kGet, {}).text, "Algorithm not initialized.");
    Do(h, u"Create", {Str(u"SHA1")});
    EXPECT_EQ(FailureOf(h, u"Update", kMethod, {R8(1.5)}).status, TYPE_E_TYPEMISMATCH);
    Variant nullObject;
    nullObject.vt = VT_DISPATCH;
    nullObject.pdispVal = nullptr;
    EXPECT_EQ(FailureOf(h, u"Update", kMethod, {nullObject}).status, DISP_E_UNKNOWNINTERFACE);
}

TEST_F(HashTest, EnumeratesTheTenNamesInTableOrder) {
    Variant e = Get(h, u"_NewEnum");
    ASSERT_EQ(e.vt, VT_UNKNOWN);
    ComPtr<IEnumVARIANT> items;
    ASSERT_EQ(e.punkVal->QueryInterface(IEnumVARIANT::iid, items.out_void()), S_OK);
    std::vector<std::u16string> names;
    Variant item;
    while (items->Next(1, &item, nullptr) == S_OK) {
        names.push_back(std::u16string(TextOf(item)));
        item.Clear();
    }
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"MD2", u"MD4", u"MD5", u"MDC2", u"RIPEMD160", u"SHA",
                                           u"SHA1", u"SHA256", u"SHA384", u"SHA512"}));
}

}  // namespace
}  // namespace tarnix
