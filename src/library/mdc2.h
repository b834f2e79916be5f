#pragma once
// The MDC-2 digest (16 bytes) over DES, as the crypto library computed it
// before dropping it: two DES chains keyed by the previous halves, 8-byte
// blocks, a partial last block padded with zero bytes. The DES block
// itself still comes from the crypto library.

#include <cstddef>
#include <cstdint>

#include "library/block_buffer.h"

namespace tarnix {

struct CryptoLibrary;

class Mdc2 {
public:
    static constexpr size_t kDigestSize = 16;

    explicit Mdc2(const CryptoLibrary* crypto) : crypto_(crypto) { Reset(); }
    void Reset();
    void Update(const uint8_t* data, size_t size);
    // Writes the digest and starts over.
    void Final(uint8_t* digest);

private:
    void Compress(const uint8_t* block);

    const CryptoLibrary* crypto_;
    uint8_t h_[8];
    uint8_t hh_[8];
    BlockBuffer<8> buffer_;
};

}  // namespace tarnix
