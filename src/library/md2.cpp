// MD2: 18 rounds over a 48-byte state with a byte substitution built from
// the digits of pi, plus a running 16-byte checksum hashed as the last block.
#include "library/md2.h"

#include <cstring>

namespace tarnix {
namespace {

constexpr uint8_t kPiSubstitution[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20,
};

}  // namespace

void Md2::Reset() {
    std::memset(state_, 0, sizeof state_);
    std::memset(checksum_, 0, sizeof checksum_);
    buffer_.Reset();
}

void Md2::Compress(const uint8_t* block) {
    for (int j = 0; j < 16; ++j) {
        state_[16 + j] = block[j];
        state_[32 + j] = uint8_t(state_[16 + j] ^ state_[j]);
    }
    uint8_t t = 0;
    for (int round = 0; round < 18; ++round) {
        for (uint8_t& x : state_) t = x ^= kPiSubstitution[t];
        t = uint8_t(t + round);
    }
    uint8_t last = checksum_[15];
    for (int j = 0; j < 16; ++j) last = checksum_[j] ^= kPiSubstitution[block[j] ^ last];
}

void Md2::Update(const uint8_t* data, size_t size) {
    buffer_.Add(data, size, [this](const uint8_t* block) { Compress(block); });
}

void Md2::Final(uint8_t* digest) {
    // Padding: n bytes of value n (1..16) complete the last block.
    const size_t pad = 16 - buffer_.used();
    uint8_t padding[16];
    std::memset(padding, int(pad), pad);
    Update(padding, pad);
    uint8_t checksum[16];
    std::memcpy(checksum, checksum_, 16);
    Compress(checksum);
    std::memcpy(digest, state_, kDigestSize);
    Reset();
}

}  // namespace tarnix
