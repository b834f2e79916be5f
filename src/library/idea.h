#pragma once
// The IDEA block cipher (64-bit blocks, 128-bit keys, 8.5 rounds), written
// here because the crypto library is built without it.

#include "library/block_cipher.h"

namespace tarnix {

class Idea final : public BlockCipher64 {
public:
    static constexpr size_t kKeySize = 16;

    bool SetKey(const uint8_t* key, size_t length) override;
    void EncryptBlock(uint8_t* block) const override;
    void DecryptBlock(uint8_t* block) const override;

private:
    uint16_t encrypt_[52] = {};
    uint16_t decrypt_[52] = {};
};

}  // namespace tarnix
