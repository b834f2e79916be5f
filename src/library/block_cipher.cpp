// ECB, CBC, CFB-64 and OFB-64 over a 64-bit block cipher. Decryption with
// padding holds back the last whole block until Final, which checks and
// strips the padding.
#include "library/block_cipher.h"

#include <cstring>

namespace tarnix {

void BlockModeRunner::Start(const BlockCipher64* cipher, BlockMode mode, bool encrypt,
                            const uint8_t* iv, bool padding) {
    cipher_ = cipher;
    mode_ = mode;
    encrypt_ = encrypt;
    padding_ = padding;
    if (iv) {
        std::memcpy(chain_, iv, kBlock);
    } else {
        std::memset(chain_, 0, kBlock);
    }
    streamUsed_ = kBlock;
    pendingSize_ = 0;
}

void BlockModeRunner::Block(const uint8_t* in, uint8_t* out) {
    uint8_t block[kBlock];
    std::memcpy(block, in, kBlock);
    if (mode_ == BlockMode::kEcb) {
        encrypt_ ? cipher_->EncryptBlock(block) : cipher_->DecryptBlock(block);
    } else if (encrypt_) {
        for (size_t i = 0; i < kBlock; ++i) block[i] ^= chain_[i];
        cipher_->EncryptBlock(block);
        std::memcpy(chain_, block, kBlock);
    } else {
        cipher_->DecryptBlock(block);
        for (size_t i = 0; i < kBlock; ++i) block[i] ^= chain_[i];
        std::memcpy(chain_, in, kBlock);
    }
    std::memcpy(out, block, kBlock);
}

uint8_t BlockModeRunner::StreamByte(uint8_t in) {
    if (streamUsed_ == kBlock) {
        std::memcpy(stream_, chain_, kBlock);
        cipher_->EncryptBlock(stream_);
        if (mode_ == BlockMode::kOfb) std::memcpy(chain_, stream_, kBlock);
        streamUsed_ = 0;
    }
    const uint8_t out = uint8_t(in ^ stream_[streamUsed_]);
    // CFB feeds the ciphertext back: the output when enciphering, the input when deciphering.
    if (mode_ == BlockMode::kCfb) chain_[streamUsed_] = encrypt_ ? out : in;
    ++streamUsed_;
    return out;
}

void BlockModeRunner::Update(const uint8_t* in, size_t size, uint8_t* out, size_t* written) {
    *written = 0;
    if (mode_ == BlockMode::kCfb || mode_ == BlockMode::kOfb) {
        for (size_t i = 0; i < size; ++i) out[i] = StreamByte(in[i]);
        *written = size;
        return;
    }
    // Decryption with padding keeps one whole block back for Final.
    const size_t keep = (!encrypt_ && padding_) ? kBlock : 0;
    while (size) {
        const size_t take = size < kBlock - pendingSize_ ? size : kBlock - pendingSize_;
        if (pendingSize_ == kBlock) {
            Block(pending_, out + *written);
            *written += kBlock;
            pendingSize_ = 0;
            continue;
        }
        std::memcpy(pending_ + pendingSize_, in, take);
        pendingSize_ += take;
        in += take;
        size -= take;
        if (pendingSize_ == kBlock && (keep == 0 || size > 0)) {
            Block(pending_, out + *written);
            *written += kBlock;
            pendingSize_ = 0;
        }
    }
}

bool BlockModeRunner::Final(uint8_t* out, size_t* written) {
    *written = 0;
    if (mode_ == BlockMode::kCfb || mode_ == BlockMode::kOfb) return true;
    if (!padding_) return pendingSize_ == 0;
    if (encrypt_) {
        const uint8_t pad = uint8_t(kBlock - pendingSize_);
        std::memset(pending_ + pendingSize_, pad, pad);
        Block(pending_, out);
        *written = kBlock;
        pendingSize_ = 0;
        return true;
    }
    if (pendingSize_ != kBlock) return false;
    uint8_t block[kBlock];
    Block(pending_, block);
    pendingSize_ = 0;
    const uint8_t pad = block[kBlock - 1];
    if (pad == 0 || pad > kBlock) return false;
    for (size_t i = kBlock - pad; i < kBlock; ++i)
        if (block[i] != pad) return false;
    std::memcpy(out, block, kBlock - pad);
    *written = kBlock - pad;
    return true;
}

}  // namespace tarnix
