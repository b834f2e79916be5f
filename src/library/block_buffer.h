#pragma once
// Collects input into whole blocks for the digests written here (MD2,
// MDC-2, SHA-0): complete blocks go to the compression function straight
// from the caller's data; only a trailing partial block is copied.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnix {

template <size_t N>
class BlockBuffer {
public:
    static constexpr size_t kBlockSize = N;

    void Reset() {
        used_ = 0;
        total_ = 0;
    }

    // Calls compress(const uint8_t* block) for every completed block.
    template <class Compress>
    void Add(const uint8_t* data, size_t size, Compress&& compress) {
        total_ += size;
        if (used_) {
            const size_t take = size < N - used_ ? size : N - used_;
            std::memcpy(block_ + used_, data, take);
            used_ += take;
            data += take;
            size -= take;
            if (used_ < N) return;
            compress(static_cast<const uint8_t*>(block_));
            used_ = 0;
        }
        for (; size >= N; data += N, size -= N) compress(data);
        if (size) std::memcpy(block_, data, size);
        used_ = size;
    }

    // The partial block (used() bytes; room for N).
    uint8_t* partial() { return block_; }
    size_t used() const { return used_; }
    // Bytes added since Reset.
    uint64_t total() const { return total_; }

private:
    uint8_t block_[N] = {};
    size_t used_ = 0;
    uint64_t total_ = 0;
};

}  // namespace tarnix
