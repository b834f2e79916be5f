#pragma once
// The first SHA digest of FIPS 180 (20 bytes): SHA-1 without the one-bit
// rotation in the message schedule. Written here because the crypto
// library no longer carries it.

#include <cstddef>
#include <cstdint>

#include "library/block_buffer.h"

namespace tarnix {

class Sha0 {
public:
    static constexpr size_t kDigestSize = 20;

    Sha0() { Reset(); }
    void Reset();
    void Update(const uint8_t* data, size_t size);
    // Writes the digest and starts over.
    void Final(uint8_t* digest);

private:
    void Compress(const uint8_t* block);

    uint32_t h_[5];
    BlockBuffer<64> buffer_;
};

}  // namespace tarnix
