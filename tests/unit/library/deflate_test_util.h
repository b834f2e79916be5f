#pragma once
// Test helper: raw deflate data of many zero bytes, made without deflating
// them all: one mebibyte of zeros is compressed once as a self-contained
// block (a full flush resets the history) and repeated, then the final
// empty block closes the stream.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace tarnix::deflate_test {

inline std::string DeflatedZeroMebibytes(size_t count) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> zeros(1 << 20);
    std::vector<unsigned char> buffer(deflateBound(&z, uLong(zeros.size())) + 64);
    z.next_in = zeros.data();
    z.avail_in = uInt(zeros.size());
    z.next_out = buffer.data();
    z.avail_out = uInt(buffer.size());
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    const std::string block(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    deflateEnd(&z);
    std::string out;
    out.reserve(block.size() * count + 2);
    for (size_t i = 0; i < count; ++i) out += block;
    out += std::string("\x03\x00", 2);  // a final block with no data
    return out;
}

}  // namespace tarnix::deflate_test
