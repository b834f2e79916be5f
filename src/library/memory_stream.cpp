#include "library/memory_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "automation/com_object.h"
#include "automation/safearray.h"

namespace tarnix {

namespace {

// Answered only by the streams made here, so that MemoryStreamBytes can tell
// them from other IStream implementations.
constexpr IID kIidMemoryStream = {
    0x6d1c1a3e, 0x58b2, 0x4f0e, {0x9a, 0x4b, 0x1e, 0x53, 0x7b, 0x0c, 0x22, 0x91}};

// Largest content a memory stream may hold; keeps every size sum below overflow.
constexpr size_t kMaxMemoryStreamSize = size_t(1) << 40;

// The bytes shared by a stream and its clones.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data_); }

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    // Makes the content `size` bytes long; new bytes are zero.
    bool Resize(size_t size) {
        if (size > capacity_ && !Reserve(size)) return false;
        if (size > size_) std::memset(data_ + size_, 0, size - size_);
        size_ = size;
        return true;
    }

    // Makes the content `size` bytes long without touching the new bytes:
    // room must be reserved and the caller fills them.
    void Extend(size_t size) { size_ = size; }

    // Room for at least `needed` bytes, growing geometrically.
    bool Reserve(size_t needed) {
        if (needed <= capacity_) return true;
        if (needed > kMaxMemoryStreamSize) return false;
        size_t grown = std::max<size_t>({needed, capacity_ + capacity_ / 2, 256});
        grown = std::min(grown, kMaxMemoryStreamSize);
        auto* fresh = static_cast<uint8_t*>(std::realloc(data_, grown));
        if (!fresh) return false;
        data_ = fresh;
        capacity_ = grown;
        return true;
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

class MemoryStream final : public ComObject<IStream> {
public:
    explicit MemoryStream(std::shared_ptr<Buffer> buffer, ULONGLONG position = 0)
        : buffer_(std::move(buffer)), position_(position) {}

    const Buffer& buffer() const { return *buffer_; }

    // The private identity that tells this class's streams from others.
    void* FindExtraInterface(REFIID riid) override {
        return riid == kIidMemoryStream ? static_cast<IStream*>(this) : nullptr;
    }

    HRESULT Read(void* target, ULONG size, ULONG* read) override {
        if (!target && size) return STG_E_INVALIDPOINTER;
        size_t available = position_ < buffer_->size() ? buffer_->size() - position_ : 0;
        size_t n = std::min<size_t>(size, available);
        if (n) std::memcpy(target, buffer_->data() + position_, n);
        position_ += n;
        if (read) *read = ULONG(n);
        return S_OK;
    }

    HRESULT Write(const void* source, ULONG size, ULONG* written) override {
        if (written) *written = 0;
        if (!source && size) return STG_E_INVALIDPOINTER;
        if (size == 0) return S_OK;
        if (position_ > kMaxMemoryStreamSize) return STG_E_MEDIUMFULL;
        size_t end = size_t(position_) + size;
        Buffer& b = *buffer_;
        if (end > b.size()) {
            if (!b.Reserve(end)) return E_OUTOFMEMORY;
            // Zero only the gap between the old end and the write position.
            if (position_ > b.size()) std::memset(b.data() + b.size(), 0, position_ - b.size());
            b.Extend(end);  // the write below fills the rest
        }
        std::memmove(b.data() + position_, source, size);
        position_ = end;
        if (written) *written = size;
        return S_OK;
    }

    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
        ULONGLONG target;
        const HRESULT hr = SeekTarget(move, origin, position_, buffer_->size(), &target);
        if (FAILED(hr)) return hr;
        position_ = target;
        if (newPosition) *newPosition = position_;
        return S_OK;
    }

    HRESULT SetSize(ULONGLONG size) override {
        if (size > kMaxMemoryStreamSize) return STG_E_MEDIUMFULL;
        return buffer_->Resize(size_t(size)) ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT CopyTo(IStream* target, ULONGLONG size, ULONGLONG* read, ULONGLONG* written) override {
        if (read) *read = 0;
        if (written) *written = 0;
        if (!target) return STG_E_INVALIDPOINTER;
        size_t available = position_ < buffer_->size() ? buffer_->size() - position_ : 0;
        size_t n = size_t(std::min<ULONGLONG>(size, available));
        const uint8_t* from = buffer_->data() + position_;
        // A target sharing these bytes may move them while writing: copy first.
        std::vector<uint8_t> copy;
        if (SharesBuffer(target)) {
            copy.assign(from, from + n);
            from = copy.data();
        }
        size_t done = 0;
        HRESULT hr = S_OK;
        while (done < n) {
            ULONG chunk = ULONG(std::min<size_t>(n - done, 1u << 30));
            ULONG put = 0;
            hr = target->Write(from + done, chunk, &put);
            done += put;
            if (FAILED(hr) || put < chunk) break;
        }
        position_ += n;
        if (read) *read = n;
        if (written) *written = done;
        return FAILED(hr) ? hr : S_OK;
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize = buffer_->size();
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }

    HRESULT Clone(IStream** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = new (std::nothrow) MemoryStream(buffer_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    bool SharesBuffer(IStream* other) const {
        ComPtr<IUnknown> probe;
        if (FAILED(other->QueryInterface(kIidMemoryStream, probe.out_void()))) return false;
        auto* stream = static_cast<MemoryStream*>(static_cast<IStream*>(probe.get()));
        return stream->buffer_ == buffer_;
    }

    std::shared_ptr<Buffer> buffer_;
    ULONGLONG position_;
};

// The memory stream behind `stream`, with a reference, or nullptr.
ComPtr<MemoryStream> AsMemoryStream(IStream* stream) {
    if (!stream) return {};
    IStream* found = nullptr;
    if (FAILED(stream->QueryInterface(kIidMemoryStream, reinterpret_cast<void**>(&found))))
        return {};
    return ComPtr<MemoryStream>::Attach(static_cast<MemoryStream*>(found));
}

}  // namespace

HRESULT CreateMemoryStream(IStream** out) {
    return CreateMemoryStream(nullptr, 0, out);
}

HRESULT CreateMemoryStream(const void* data, size_t size, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (size && !data) return E_POINTER;
    std::shared_ptr<Buffer> buffer;
    try {
        buffer = std::make_shared<Buffer>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (size) {
        if (!buffer->Resize(size)) return E_OUTOFMEMORY;
        std::memcpy(buffer->data(), data, size);
    }
    *out = new (std::nothrow) MemoryStream(std::move(buffer));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT MemoryStreamView(IStream* stream, const uint8_t** data, size_t* size) {
    if (!data || !size) return E_POINTER;
    ComPtr<MemoryStream> memory = AsMemoryStream(stream);
    if (!memory) return E_NOINTERFACE;
    *data = memory->buffer().data();
    *size = memory->buffer().size();
    return S_OK;
}

HRESULT MemoryStreamBytes(IStream* stream, VARIANT* out) {
    if (!out) return E_POINTER;
    const uint8_t* data = nullptr;
    size_t size = 0;
    HRESULT hr = MemoryStreamView(stream, &data, &size);
    if (FAILED(hr)) return hr;
    static const uint8_t kNothing = 0;
    return VariantFromBytes(size ? data : &kNothing, size, out);
}

HRESULT SeekTarget(LONGLONG move, DWORD origin, ULONGLONG current, ULONGLONG end,
                   ULONGLONG* target) {
    LONGLONG base;
    switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = LONGLONG(current);
            break;
        case STREAM_SEEK_END:
            base = LONGLONG(end);
            break;
        default:
            return STG_E_INVALIDFUNCTION;
    }
    LONGLONG sum;
    if (__builtin_add_overflow(base, move, &sum))
        return move < 0 ? STG_E_INVALIDFUNCTION : DISP_E_OVERFLOW;
    if (sum < 0) return STG_E_INVALIDFUNCTION;
    *target = ULONGLONG(sum);
    return S_OK;
}

}  // namespace tarnix
