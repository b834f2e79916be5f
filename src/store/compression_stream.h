#pragma once
// The compression stream: raw deflate (no zlib header or check value, 32 KiB
// window) with an optional RC4 keystream over the compressed bytes.
//
// Package files are read through CompressionReader; package writers and the
// HTTP response compressor write through CompressionWriter. Both work in
// 16 KiB pieces. The keystream starts afresh with each stream.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "library/rc4.h"

namespace tarnix {

constexpr size_t kCompressionBufferSize = 16384;

// Inflates one stream held in memory. Whatever follows the end of the
// deflate stream is ignored.
class CompressionReader {
public:
    enum class State {
        kMore,       // more output may follow
        kEnd,        // the deflate stream ended
        kDamaged,    // the compressed data is not a valid deflate stream
        kTruncated,  // the input ran out before the stream ended
        kNoMemory,
    };

    // `key` may be null (no cipher). `input` must outlive the reader.
    CompressionReader(std::span<const uint8_t> input, const uint8_t* key, size_t keyLength);
    ~CompressionReader();
    CompressionReader(const CompressionReader&) = delete;
    CompressionReader& operator=(const CompressionReader&) = delete;

    // Fills `out` with up to `size` bytes; returns how many. Fewer than asked
    // only when state() is no longer kMore.
    size_t Read(void* out, size_t size);
    State state() const { return state_; }

private:
    bool Refill();

    z_stream z_{};
    bool ready_ = false;
    State state_ = State::kMore;
    std::span<const uint8_t> input_;
    size_t used_ = 0;  // bytes of input_ handed to inflate
    bool keyed_ = false;
    Rc4State rc4_{};
    uint8_t buffer_[kCompressionBufferSize];
};

enum class InflateResult { kOk, kDamaged, kTruncated, kTooLarge, kNoMemory };

// Inflates a whole stream into `out` (replaced). More than `limit` bytes of
// output gives kTooLarge; `out` grows with the output, so a lying size never
// causes a large allocation up front.
InflateResult InflateStream(std::span<const uint8_t> input, const uint8_t* key, size_t keyLength,
                            size_t limit, std::string* out);

// Deflates into a sink (default level, window 15 bits, memory level 8,
// default strategy). Full 16 KiB pieces go to the sink as they fill, after
// enciphering when a key is set. Close finishes the stream, writes the rest
// and then one zero byte (enciphered too).
class CompressionWriter {
public:
    // Takes one piece of output; false stops the stream (Write and Close
    // then return false).
    using Sink = std::function<bool(const uint8_t* data, size_t size)>;

    CompressionWriter(Sink sink, const uint8_t* key, size_t keyLength);
    ~CompressionWriter();
    CompressionWriter(const CompressionWriter&) = delete;
    CompressionWriter& operator=(const CompressionWriter&) = delete;

    bool Write(const void* data, size_t size);
    bool Close();

private:
    bool Pump(int flush);
    bool Emit(size_t size);

    Sink sink_;
    z_stream z_{};
    bool ready_ = false;
    bool failed_ = false;
    bool closed_ = false;
    bool keyed_ = false;
    Rc4State rc4_{};
    uint8_t buffer_[kCompressionBufferSize];
};

}  // namespace tarnix
