#pragma once
// The MD2 message digest (16 bytes, 16-byte blocks, with its checksum
// block), written here because the crypto library no longer carries it.

#include <cstddef>
#include <cstdint>

#include "library/block_buffer.h"

namespace tarnix {

class Md2 {
public:
    static constexpr size_t kDigestSize = 16;

    Md2() { Reset(); }
    void Reset();
    void Update(const uint8_t* data, size_t size);
    // Writes the digest and starts over.
    void Final(uint8_t* digest);

private:
    void Compress(const uint8_t* block);

    uint8_t state_[48];
    uint8_t checksum_[16];
    BlockBuffer<16> buffer_;
};

}  // namespace tarnix
