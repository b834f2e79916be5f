// IDEA: multiplication modulo 65537 (0 standing for 65536), addition
// modulo 65536 and XOR; the decryption schedule holds the inverses of the
// encryption subkeys in reverse round order.
#include "library/idea.h"

namespace tarnix {
namespace {

uint16_t Multiply(uint16_t a, uint16_t b) {
    if (a == 0) return uint16_t(1 - b);
    if (b == 0) return uint16_t(1 - a);
    const uint32_t p = uint32_t(a) * b;
    const uint16_t low = uint16_t(p), high = uint16_t(p >> 16);
    return uint16_t(low - high + (low < high ? 1 : 0));
}

// The inverse under Multiply: x^(65537-2) modulo 65537.
uint16_t Inverse(uint16_t x) {
    if (x <= 1) return x;  // 0 (65536) and 1 are their own inverses
    uint64_t result = 1, base = x;
    for (uint32_t e = 65535; e; e >>= 1) {
        if (e & 1) result = result * base % 65537;
        base = base * base % 65537;
    }
    return uint16_t(result);
}

void Crypt(const uint16_t* k, uint8_t* block) {
    uint16_t x1 = uint16_t(block[0] << 8 | block[1]), x2 = uint16_t(block[2] << 8 | block[3]);
    uint16_t x3 = uint16_t(block[4] << 8 | block[5]), x4 = uint16_t(block[6] << 8 | block[7]);
    for (int round = 0; round < 8; ++round, k += 6) {
        x1 = Multiply(x1, k[0]);
        x2 = uint16_t(x2 + k[1]);
        x3 = uint16_t(x3 + k[2]);
        x4 = Multiply(x4, k[3]);
        const uint16_t t0 = Multiply(uint16_t(x1 ^ x3), k[4]);
        const uint16_t t1 = Multiply(uint16_t((x2 ^ x4) + t0), k[5]);
        const uint16_t t2 = uint16_t(t0 + t1);
        x1 ^= t1;
        x4 ^= t2;
        const uint16_t middle = uint16_t(x2 ^ t2);
        x2 = uint16_t(x3 ^ t1);
        x3 = middle;
    }
    // The output step undoes the last round's swap of the middle words.
    const uint16_t y[4] = {Multiply(x1, k[0]), uint16_t(x3 + k[1]), uint16_t(x2 + k[2]),
                           Multiply(x4, k[3])};
    for (int i = 0; i < 4; ++i) {
        block[2 * i] = uint8_t(y[i] >> 8);
        block[2 * i + 1] = uint8_t(y[i]);
    }
}

}  // namespace

bool Idea::SetKey(const uint8_t* key, size_t length) {
    if (length != kKeySize) return false;
    unsigned __int128 k = 0;
    for (size_t i = 0; i < kKeySize; ++i) k = k << 8 | key[i];
    // Eight subkeys from the key, then the key turned left by 25 bits, and so on.
    for (int i = 0; i < 52; ++i) {
        if (i && i % 8 == 0) k = k << 25 | k >> 103;
        encrypt_[i] = uint16_t(k >> (112 - 16 * (i % 8)));
    }
    for (int round = 0; round <= 8; ++round) {
        const uint16_t* z = encrypt_ + 6 * (8 - round);
        uint16_t* d = decrypt_ + 6 * round;
        const bool outer = round == 0 || round == 8;
        d[0] = Inverse(z[0]);
        d[1] = uint16_t(-(outer ? z[1] : z[2]));
        d[2] = uint16_t(-(outer ? z[2] : z[1]));
        d[3] = Inverse(z[3]);
        if (round < 8) {
            d[4] = z[-2];
            d[5] = z[-1];
        }
    }
    return true;
}

void Idea::EncryptBlock(uint8_t* block) const {
    Crypt(encrypt_, block);
}

void Idea::DecryptBlock(uint8_t* block) const {
    Crypt(decrypt_, block);
}

}  // namespace tarnix
