#include "library/pipe_buffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tarnix {

namespace {

uint32_t ChunksFor(uint32_t bytes) {
    const uint32_t chunks = bytes / kPipeChunkSize + (bytes % kPipeChunkSize != 0 ? 1 : 0);
    return std::max<uint32_t>(chunks, 1);
}

}  // namespace

// `readable` counts the chunks that hold unread bytes; `writable` counts the
// chunk slots that are not full (free slots and a partly written tail). The
// extra unit of the maximum is the one Shut adds.
PipeBuffer::PipeBuffer(uint32_t capacityBytes)
    : capacity_(ChunksFor(capacityBytes)),
      readable_(0, capacity_ + 1),
      writable_(capacity_, capacity_ + 1) {}

ULONG PipeBuffer::Read(void* buffer, ULONG size) {
    if (size == 0) return 0;
    for (;;) {
        readable_.Wait();
        std::lock_guard<CriticalSection> hold(lock_);
        if (available_ == 0) {
            if (shut_) {
                readable_.Release();  // wake the next reader the same way
                return 0;
            }
            continue;  // no unit should come without bytes; wait for the next
        }
        Chunk& head = *chunks_.front();
        const uint32_t end = chunks_.size() == 1 ? tailFill_ : kPipeChunkSize;
        const uint32_t count = std::min<uint32_t>(size, end - readOffset_);
        std::memcpy(buffer, head.bytes + readOffset_, count);
        readOffset_ += count;
        available_ -= count;
        if (readOffset_ == kPipeChunkSize) {
            RecycleHead();
            writable_.Release();
        } else if (readOffset_ < end) {
            readable_.Release();
        }
        // Otherwise the partly written tail is drained: the writer gives the
        // unit back when it adds to it.
        return count;
    }
}

ULONG PipeBuffer::Write(const void* buffer, ULONG size) {
    if (size == 0) return 0;
    for (;;) {
        writable_.Wait();
        std::lock_guard<CriticalSection> hold(lock_);
        if (shut_) {
            writable_.Release();  // wake the next writer the same way
            return 0;
        }
        if (!HasRoom()) continue;  // no unit should come without room
        bool gainsUnread;
        if (chunks_.empty() || tailFill_ == kPipeChunkSize) {
            if (chunks_.empty()) readOffset_ = 0;
            chunks_.push_back(NewChunk());
            tailFill_ = 0;
            gainsUnread = true;
        } else {
            gainsUnread = chunks_.size() == 1 && readOffset_ == tailFill_;
        }
        const uint32_t count = std::min<uint32_t>(size, kPipeChunkSize - tailFill_);
        std::memcpy(chunks_.back()->bytes + tailFill_, buffer, count);
        tailFill_ += count;
        available_ += count;
        if (gainsUnread) readable_.Release();
        if (tailFill_ < kPipeChunkSize) writable_.Release();
        return count;
    }
}

void PipeBuffer::Shut() {
    {
        std::lock_guard<CriticalSection> hold(lock_);
        if (shut_) return;
        shut_ = true;
    }
    // A release that would pass the maximum fails harmlessly: the count is
    // then high enough to wake everyone anyway.
    readable_.Release();
    writable_.Release();
}

uint32_t PipeBuffer::Available() const {
    std::lock_guard<CriticalSection> hold(lock_);
    return available_;
}

bool PipeBuffer::shut() const {
    std::lock_guard<CriticalSection> hold(lock_);
    return shut_;
}

bool PipeBuffer::HasRoom() const {
    return chunks_.size() < capacity_ || (!chunks_.empty() && tailFill_ < kPipeChunkSize);
}

std::unique_ptr<PipeBuffer::Chunk> PipeBuffer::NewChunk() {
    if (spare_) return std::move(spare_);
    return std::unique_ptr<Chunk>(new Chunk);  // no need to clear the bytes
}

void PipeBuffer::RecycleHead() {
    if (!spare_) spare_ = std::move(chunks_.front());
    chunks_.pop_front();
    readOffset_ = 0;
    if (chunks_.empty()) tailFill_ = 0;
}

}  // namespace tarnix
