#pragma once
// The RC5-32/12 block cipher (32-bit words, 12 rounds, 64-bit blocks, keys
// of 0 to 255 bytes, 16 by default), written here because the crypto
// library is built without it.

#include "library/block_cipher.h"

namespace tarnix {

class Rc5 final : public BlockCipher64 {
public:
    static constexpr int kRounds = 12;
    static constexpr size_t kDefaultKeySize = 16;
    static constexpr size_t kMaxKeySize = 255;

    bool SetKey(const uint8_t* key, size_t length) override;
    void EncryptBlock(uint8_t* block) const override;
    void DecryptBlock(uint8_t* block) const override;

private:
    uint32_t s_[2 * (kRounds + 1)] = {};
};

}  // namespace tarnix
