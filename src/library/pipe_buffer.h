#pragma once
// One direction of an in-process pipe: a bounded FIFO of 1024-byte chunks
// that one thread writes and another reads.
//
// Readers block while the buffer is empty and writers while it is full. Two
// semaphores carry the wake-ups: `readable` holds a unit while bytes are
// waiting and `writable` while there is room, so a blocked side wakes
// exactly when the other side changes that. Shut marks the buffer closed and
// releases each semaphore once; every waiter that wakes into a closed buffer
// passes the unit on, so all of them return. After Shut, reads drain the
// bytes still waiting and then report the end (0); writes report 0 at once,
// since nobody will read what they would add.
//
// Chunks are allocated as the writer reaches them and freed as the reader
// finishes them, so memory stays bounded by the capacity; one finished
// chunk is kept for reuse to spare the allocator in steady streaming.

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/sync.h"
#include "platform/wintypes.h"

namespace tarnix {

constexpr uint32_t kPipeChunkSize = 1024;

class PipeBuffer {
public:
    // Room for `capacityBytes` rounded up to whole chunks (at least one).
    explicit PipeBuffer(uint32_t capacityBytes);
    PipeBuffer(const PipeBuffer&) = delete;
    PipeBuffer& operator=(const PipeBuffer&) = delete;

    // Copies up to `size` bytes from the head chunk (no further), waiting
    // while the buffer is empty. 0 means the end: the buffer was shut and
    // holds nothing more (or `size` was 0).
    ULONG Read(void* buffer, ULONG size);
    // Copies up to `size` bytes into the tail chunk (no further), waiting
    // while the buffer is full. 0 means the buffer was shut (or `size` was 0).
    ULONG Write(const void* buffer, ULONG size);
    // Closes the buffer and wakes every reader and writer waiting on it.
    // Further calls do nothing.
    void Shut();

    // Bytes written and not yet read.
    uint32_t Available() const;
    uint32_t capacityChunks() const { return capacity_; }
    bool shut() const;

private:
    struct Chunk {
        uint8_t bytes[kPipeChunkSize];
    };

    // Under the lock.
    bool HasRoom() const;
    std::unique_ptr<Chunk> NewChunk();
    void RecycleHead();

    const uint32_t capacity_;
    mutable CriticalSection lock_;
    Semaphore readable_;
    Semaphore writable_;
    std::deque<std::unique_ptr<Chunk>> chunks_;
    std::unique_ptr<Chunk> spare_;
    uint32_t readOffset_ = 0;  // into the head chunk
    uint32_t tailFill_ = 0;    // bytes written into the tail chunk
    uint32_t available_ = 0;
    bool shut_ = false;
};

}  // namespace tarnix
