// MD5 against the RFC 1321 test suite and against libcrypto for lengths
// around the block and padding boundaries, whole and in pieces.

#include "library/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace tarnix {
namespace {

std::string Hex(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Ours(const std::string& text) {
    uint8_t digest[kMd5DigestSize];
    Md5::Digest(text.data(), text.size(), digest);
    return Hex(digest, sizeof digest);
}

std::string Reference(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr), 1);
    return Hex(digest, size);
}

TEST(Md5Test, RfcTestSuite) {
    EXPECT_EQ(Ours(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Ours("a"), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(Ours("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Ours("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(Ours("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
    EXPECT_EQ(
        Ours("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
        "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5Test, MatchesLibcryptoAtBoundariesAndInPieces) {
    std::string text;
    for (size_t size = 0; size < 300; ++size) {
        EXPECT_EQ(Ours(text), Reference(text)) << size;
        text.push_back(char(size * 29 + 3));
    }
    const std::string big(1000003, 'z');
    Md5 pieces;
    for (size_t at = 0; at < big.size(); at += 777)
        pieces.Update(big.data() + at, std::min<size_t>(777, big.size() - at));
    uint8_t digest[kMd5DigestSize];
    pieces.Final(digest);
    EXPECT_EQ(Hex(digest, sizeof digest), Reference(big));
}

}  // namespace
}  // namespace tarnix
