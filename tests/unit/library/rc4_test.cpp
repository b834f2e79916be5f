// RC4 against published test vectors, and the keystream's continuity.

#include "library/rc4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnix {
namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<uint8_t> Apply(const std::string& key, const std::string& text) {
    Rc4State st;
    Rc4Init(st, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    std::vector<uint8_t> data(text.begin(), text.end());
    Rc4Apply(st, data.data(), data.size());
    return data;
}

TEST(Rc4Test, PublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(Apply(c.key, c.plain)), c.cipher) << c.key;
}

TEST(Rc4Test, PiecewiseEqualsWholeAndTwiceRestores) {
    const std::string key = "0123456789abcdef";
    std::string text(1000, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char(i * 7);
    const std::vector<uint8_t> whole = Apply(key, text);

    Rc4State st;
    Rc4Init(st, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    std::vector<uint8_t> pieces(text.begin(), text.end());
    Rc4Apply(st, pieces.data(), 1);
    Rc4Apply(st, pieces.data() + 1, 400);
    Rc4Apply(st, pieces.data() + 401, pieces.size() - 401);
    EXPECT_EQ(pieces, whole);

    Rc4Init(st, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    Rc4Apply(st, pieces.data(), pieces.size());
    EXPECT_EQ(std::string(pieces.begin(), pieces.end()), text);
}

}  // namespace
}  // namespace tarnix
