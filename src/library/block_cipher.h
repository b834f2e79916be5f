#pragma once
// The 64-bit block ciphers written here (IDEA, RC5) and the modes that run
// them as the crypto library runs its own: ECB and CBC with optional
// PKCS #5 padding, 64-bit CFB and OFB as stream modes with a block size of 1.

#include <cstddef>
#include <cstdint>

namespace tarnix {

class BlockCipher64 {
public:
    virtual ~BlockCipher64() = default;
    // Prepares the key schedules; false for a key length the cipher refuses.
    virtual bool SetKey(const uint8_t* key, size_t length) = 0;
    virtual void EncryptBlock(uint8_t* block) const = 0;
    virtual void DecryptBlock(uint8_t* block) const = 0;
};

// Mode numbers as the Cipher object counts them.
enum class BlockMode { kEcb = 1, kCbc = 2, kCfb = 3, kOfb = 4 };

class BlockModeRunner {
public:
    static constexpr size_t kBlock = 8;

    void Start(const BlockCipher64* cipher, BlockMode mode, bool encrypt, const uint8_t* iv,
               bool padding);
    // Writes at most size + kBlock bytes to out.
    void Update(const uint8_t* in, size_t size, uint8_t* out, size_t* written);
    // Writes at most kBlock bytes; false for a partial last block without
    // padding, or bad padding when decrypting.
    bool Final(uint8_t* out, size_t* written);

private:
    void Block(const uint8_t* in, uint8_t* out);  // one ECB or CBC block
    uint8_t StreamByte(uint8_t in);               // one CFB or OFB byte

    const BlockCipher64* cipher_ = nullptr;
    BlockMode mode_ = BlockMode::kEcb;
    bool encrypt_ = true;
    bool padding_ = true;
    uint8_t chain_[kBlock] = {};   // CBC: previous ciphertext; CFB/OFB: the feedback register
    uint8_t stream_[kBlock] = {};  // CFB/OFB: the current key stream block
    size_t streamUsed_ = kBlock;
    uint8_t pending_[kBlock] = {};  // ECB/CBC: a partial block, or a held-back last block
    size_t pendingSize_ = 0;
};

}  // namespace tarnix
