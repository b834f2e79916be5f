// Raw deflate streams with an optional RC4 layer (see compression_stream.h).

#include "store/compression_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tarnix {

namespace {

constexpr int kRawWindowBits = -15;  // negative: no zlib header or check value
constexpr int kMemoryLevel = 8;

}  // namespace

// --- reading -----------------------------------------------------------------------

CompressionReader::CompressionReader(std::span<const uint8_t> input, const uint8_t* key,
                                     size_t keyLength)
    : input_(input) {
    if (key && keyLength) {
        keyed_ = true;
        Rc4Init(rc4_, key, keyLength);
    }
    ready_ = inflateInit2(&z_, kRawWindowBits) == Z_OK;
    if (!ready_) state_ = State::kNoMemory;
}

CompressionReader::~CompressionReader() {
    if (ready_) inflateEnd(&z_);
}

// Moves the next piece of input into the buffer, deciphered.
bool CompressionReader::Refill() {
    const size_t count = std::min(sizeof buffer_, input_.size() - used_);
    if (count == 0) return false;
    std::memcpy(buffer_, input_.data() + used_, count);
    if (keyed_) Rc4Apply(rc4_, buffer_, count);
    used_ += count;
    z_.next_in = buffer_;
    z_.avail_in = uInt(count);
    return true;
}

size_t CompressionReader::Read(void* out, size_t size) {
    size_t produced = 0;
    auto* bytes = static_cast<uint8_t*>(out);
    while (state_ == State::kMore && produced < size) {
        if (z_.avail_in == 0 && !Refill()) {
            state_ = State::kTruncated;
            break;
        }
        const size_t room = std::min<size_t>(size - produced, std::numeric_limits<uInt>::max());
        z_.next_out = bytes + produced;
        z_.avail_out = uInt(room);
        const int rc = inflate(&z_, Z_NO_FLUSH);
        produced += room - z_.avail_out;
        if (rc == Z_STREAM_END) {
            state_ = State::kEnd;
        } else if (rc == Z_MEM_ERROR) {
            state_ = State::kNoMemory;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            state_ = State::kDamaged;  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
        }
    }
    return produced;
}

InflateResult InflateStream(std::span<const uint8_t> input, const uint8_t* key, size_t keyLength,
                            size_t limit, std::string* out) {
    out->clear();
    CompressionReader reader(input, key, keyLength);
    // Grow with the output: the first step is small, later ones double.
    size_t capacity = std::min<size_t>(limit, kCompressionBufferSize) + 1;
    for (;;) {
        const size_t used = out->size();
        out->resize(capacity);
        const size_t got = reader.Read(out->data() + used, capacity - used);
        out->resize(used + got);
        if (out->size() > limit) {
            out->clear();
            return InflateResult::kTooLarge;
        }
        switch (reader.state()) {
            case CompressionReader::State::kMore:
                capacity = std::min(limit, capacity * 2) + 1;
                continue;
            case CompressionReader::State::kEnd:
                return InflateResult::kOk;
            case CompressionReader::State::kDamaged:
                out->clear();
                return InflateResult::kDamaged;
            case CompressionReader::State::kTruncated:
                out->clear();
                return InflateResult::kTruncated;
            case CompressionReader::State::kNoMemory:
                out->clear();
                return InflateResult::kNoMemory;
        }
    }
}

// --- writing -----------------------------------------------------------------------

CompressionWriter::CompressionWriter(Sink sink, const uint8_t* key, size_t keyLength)
    : sink_(std::move(sink)) {
    if (key && keyLength) {
        keyed_ = true;
        Rc4Init(rc4_, key, keyLength);
    }
    ready_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, kMemoryLevel,
                          Z_DEFAULT_STRATEGY) == Z_OK;
    failed_ = !ready_;
    z_.next_out = buffer_;
    z_.avail_out = sizeof buffer_;
}

CompressionWriter::~CompressionWriter() {
    if (ready_) deflateEnd(&z_);
}

bool CompressionWriter::Emit(size_t size) {
    if (size == 0) return true;
    if (keyed_) Rc4Apply(rc4_, buffer_, size);
    if (!sink_(buffer_, size)) failed_ = true;
    z_.next_out = buffer_;
    z_.avail_out = sizeof buffer_;
    return !failed_;
}

bool CompressionWriter::Pump(int flush) {
    for (;;) {
        const int rc = deflate(&z_, flush);
        if (rc == Z_STREAM_ERROR) return !(failed_ = true);
        if (z_.avail_out == 0) {
            if (!Emit(sizeof buffer_)) return false;
            continue;  // more output may be waiting
        }
        // Room left in the buffer: deflate took all the input it could.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_in == 0) return true;
    }
}

bool CompressionWriter::Write(const void* data, size_t size) {
    if (failed_ || closed_) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const size_t step = std::min<size_t>(size, std::numeric_limits<uInt>::max());
        z_.next_in = const_cast<Bytef*>(bytes);
        z_.avail_in = uInt(step);
        if (!Pump(Z_NO_FLUSH)) return false;
        bytes += step;
        size -= step;
    }
    return true;
}

bool CompressionWriter::Close() {
    if (failed_ || closed_) return !failed_ && closed_;
    closed_ = true;
    z_.next_in = nullptr;
    z_.avail_in = 0;
    if (!Pump(Z_FINISH)) return false;
    // The closing zero byte travels in the same last piece.
    if (z_.avail_out == 0 && !Emit(sizeof buffer_)) return false;
    *z_.next_out++ = 0;
    --z_.avail_out;
    return Emit(sizeof buffer_ - z_.avail_out);
}

}  // namespace tarnix
