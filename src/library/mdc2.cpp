// MDC-2: each block M is enciphered under keys derived from H and HH; the
// outputs, each XORed with M, are cross-swapped by halves into the new H
// and HH.
#include "library/mdc2.h"

#include <cstring>

#include "library/crypto_library.h"

namespace tarnix {
namespace {

// DES keys carry odd parity in the low bit of each byte.
void SetOddParity(uint8_t* key) {
    for (int i = 0; i < 8; ++i) {
        uint8_t b = key[i] & 0xFE;
        const int ones = __builtin_popcount(b);
        key[i] = uint8_t(b | ((ones & 1) ? 0 : 1));
    }
}

}  // namespace

void Mdc2::Reset() {
    std::memset(h_, 0x52, sizeof h_);
    std::memset(hh_, 0x25, sizeof hh_);
    buffer_.Reset();
}

void Mdc2::Compress(const uint8_t* block) {
    h_[0] = uint8_t((h_[0] & 0x9F) | 0x40);
    hh_[0] = uint8_t((hh_[0] & 0x9F) | 0x20);
    SetOddParity(h_);
    SetOddParity(hh_);
    DES_key_schedule schedule;
    DES_cblock input, left, right;
    std::memcpy(input, block, 8);
    crypto_->desSetKeyUnchecked(&h_, &schedule);
    crypto_->desEcbEncrypt(&input, &left, &schedule, DES_ENCRYPT);
    crypto_->desSetKeyUnchecked(&hh_, &schedule);
    crypto_->desEcbEncrypt(&input, &right, &schedule, DES_ENCRYPT);
    for (int i = 0; i < 8; ++i) {
        left[i] ^= block[i];
        right[i] ^= block[i];
    }
    std::memcpy(h_, left, 4);
    std::memcpy(h_ + 4, right + 4, 4);
    std::memcpy(hh_, right, 4);
    std::memcpy(hh_ + 4, left + 4, 4);
}

void Mdc2::Update(const uint8_t* data, size_t size) {
    buffer_.Add(data, size, [this](const uint8_t* block) { Compress(block); });
}

void Mdc2::Final(uint8_t* digest) {
    if (buffer_.used()) {
        const uint8_t zeros[8] = {};
        Update(zeros, 8 - buffer_.used());
    }
    std::memcpy(digest, h_, 8);
    std::memcpy(digest + 8, hh_, 8);
    Reset();
}

}  // namespace tarnix
