// SHA-0: 80 steps over five 32-bit words, big-endian, 64-byte blocks with
// the 64-bit message length in bits at the end of the padding.
#include "library/sha0.h"

#include <cstring>

namespace tarnix {
namespace {

uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

uint32_t LoadBig32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void StoreBig32(uint32_t x, uint8_t* p) {
    p[0] = uint8_t(x >> 24);
    p[1] = uint8_t(x >> 16);
    p[2] = uint8_t(x >> 8);
    p[3] = uint8_t(x);
}

}  // namespace

void Sha0::Reset() {
    h_[0] = 0x67452301;
    h_[1] = 0xEFCDAB89;
    h_[2] = 0x98BADCFE;
    h_[3] = 0x10325476;
    h_[4] = 0xC3D2E1F0;
    buffer_.Reset();
}

void Sha0::Compress(const uint8_t* block) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = LoadBig32(block + 4 * t);
    // The schedule without rotation is what sets SHA-0 apart from SHA-1.
    for (int t = 16; t < 80; ++t) w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t next = Rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = next;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
}

void Sha0::Update(const uint8_t* data, size_t size) {
    buffer_.Add(data, size, [this](const uint8_t* block) { Compress(block); });
}

void Sha0::Final(uint8_t* digest) {
    const uint64_t bits = buffer_.total() * 8;
    uint8_t padding[72] = {0x80};
    // 0x80, zeros up to 56 mod 64, then the length.
    const size_t used = buffer_.used();
    const size_t zeros = (used < 56 ? 56 - used : 120 - used) - 1;
    for (int i = 0; i < 8; ++i) padding[1 + zeros + i] = uint8_t(bits >> (56 - 8 * i));
    Update(padding, 1 + zeros + 8);
    for (int i = 0; i < 5; ++i) StoreBig32(h_[i], digest + 4 * i);
    Reset();
}

}  // namespace tarnix
