// RC5-32/12: data-dependent rotations; the key expansion mixes the key
// words into a table seeded from the constants P32 and Q32.
#include "library/rc5.h"

namespace tarnix {
namespace {

constexpr uint32_t kP32 = 0xB7E15163;
constexpr uint32_t kQ32 = 0x9E3779B9;

uint32_t Rotl(uint32_t x, uint32_t n) {
    n &= 31;
    return n ? (x << n) | (x >> (32 - n)) : x;
}

uint32_t Rotr(uint32_t x, uint32_t n) {
    n &= 31;
    return n ? (x >> n) | (x << (32 - n)) : x;
}

uint32_t LoadLittle32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLittle32(uint32_t x, uint8_t* p) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(x >> (8 * i));
}

}  // namespace

bool Rc5::SetKey(const uint8_t* key, size_t length) {
    if (length > kMaxKeySize) return false;
    uint32_t l[64] = {};
    for (size_t i = 0; i < length; ++i) l[i / 4] |= uint32_t(key[i]) << (8 * (i % 4));
    const size_t words = length ? (length + 3) / 4 : 1;
    constexpr size_t t = 2 * (kRounds + 1);
    s_[0] = kP32;
    for (size_t i = 1; i < t; ++i) s_[i] = s_[i - 1] + kQ32;
    uint32_t a = 0, b = 0;
    size_t i = 0, j = 0;
    for (size_t k = 0; k < 3 * (t > words ? t : words); ++k) {
        a = s_[i] = Rotl(s_[i] + a + b, 3);
        b = l[j] = Rotl(l[j] + a + b, a + b);
        i = (i + 1) % t;
        j = (j + 1) % words;
    }
    return true;
}

void Rc5::EncryptBlock(uint8_t* block) const {
    uint32_t a = LoadLittle32(block) + s_[0];
    uint32_t b = LoadLittle32(block + 4) + s_[1];
    for (int r = 1; r <= kRounds; ++r) {
        a = Rotl(a ^ b, b) + s_[2 * r];
        b = Rotl(b ^ a, a) + s_[2 * r + 1];
    }
    StoreLittle32(a, block);
    StoreLittle32(b, block + 4);
}

void Rc5::DecryptBlock(uint8_t* block) const {
    uint32_t a = LoadLittle32(block);
    uint32_t b = LoadLittle32(block + 4);
    for (int r = kRounds; r >= 1; --r) {
        b = Rotr(b - s_[2 * r + 1], a) ^ a;
        a = Rotr(a - s_[2 * r], b) ^ b;
    }
    StoreLittle32(b - s_[1], block + 4);
    StoreLittle32(a - s_[0], block);
}

}  // namespace tarnix
