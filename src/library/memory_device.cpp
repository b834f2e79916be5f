#include "library/memory_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "automation/com_object.h"
#include "library/memory_stream.h"
#include "library/stream_core.h"
#include "platform/datetime.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

// Answered only by memory devices, so MemoryDeviceParts can tell them from
// other streams.
constexpr IID kIidMemoryDevice = {
    0x3f0b6a52, 0x9d41, 0x4c7e, {0xb2, 0x18, 0x6a, 0x0d, 0x95, 0xe4, 0x31, 0x7c}};

constexpr uint64_t kPageSize = 4096;
// Positions and sizes fit in 32 bits.
constexpr uint64_t kMaxSize = 0xFFFFFFFFull;
// Bytes moved per step by CopyTo (the lock is not held while the target writes).
constexpr ULONG kCopyChunk = 65536;

// Closes a descriptor when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Opens an unnamed read-write file in `folder`: O_TMPFILE where the file
// system supports it, else a fresh name that is unlinked at once. -1 with
// errno set on failure.
int OpenUnnamedFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = folder + "/~XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    ::unlink(pattern.c_str());
    return fd;
}

// An unnamed temporary file in $TMPDIR, falling back to /tmp.
int OpenSpillFile() {
    const char* dir = std::getenv("TMPDIR");
    if (dir && *dir) {
        int fd = OpenUnnamedFile(dir);
        if (fd >= 0) return fd;
    }
    return OpenUnnamedFile("/tmp");
}

// The bytes shared by a device and its clones: [0, min(size, T)) in pages,
// [T, size) in the spill file. Absent pages and bytes past the end of the
// spill file read as zeros, so growing never has to fill anything.
class Storage {
public:
    explicit Storage(ULONG threshold)
        : threshold_(threshold == 0 ? kMaxSize + 1 : uint64_t(threshold)),
          created_(NowFileTime()),
          modified_(created_) {}

    std::mutex& lock() { return lock_; }
    uint64_t size() const { return size_; }
    FILETIME created() const { return created_; }
    FILETIME modified() const { return modified_; }

    // Copies [position, position + count) (within the size) to `target`.
    HRESULT Read(uint64_t position, uint8_t* target, uint64_t count) {
        uint64_t inPages = position < threshold_ ? std::min(count, threshold_ - position) : 0;
        ReadPages(position, target, inPages);
        if (inPages == count) return S_OK;
        return ReadFile(position + inPages - threshold_, target + inPages, count - inPages);
    }

    // Writes all `count` bytes at `position` or fails; `written` counts the
    // bytes stored before a failure. The caller checked the 32-bit limit.
    HRESULT Write(uint64_t position, const uint8_t* source, uint64_t count, uint64_t* written) {
        *written = 0;
        uint64_t inPages = position < threshold_ ? std::min(count, threshold_ - position) : 0;
        modified_ = NowFileTime();
        if (!WritePages(position, source, inPages)) return E_OUTOFMEMORY;
        *written = inPages;
        Grow(position + inPages);
        if (inPages == count) return S_OK;
        uint64_t done = 0;
        HRESULT hr =
            WriteFile(position + inPages - threshold_, source + inPages, count - inPages, &done);
        *written += done;
        Grow(position + inPages + done);
        return hr;
    }

    HRESULT SetSize(uint64_t size) {
        if (size <= threshold_) {
            spill_.Reset();  // the file's bytes are gone; dropping it frees them
            TrimPages(size);
        } else if (spill_.get() >= 0 && ::ftruncate(spill_.get(), off_t(size - threshold_)) != 0) {
            return HResultFromErrno(errno);
        }
        // Growing fills nothing: missing pages and file bytes read as zeros.
        size_ = size;
        modified_ = NowFileTime();
        return S_OK;
    }

    void Parts(ULONGLONG* inPages, ULONGLONG* inFile) const {
        uint64_t pagePart = std::min(size_, threshold_);
        uint64_t held = 0;
        for (size_t i = 0; i < pages_.size(); ++i) {
            if (!pages_[i]) continue;
            uint64_t start = i * kPageSize;
            if (start < pagePart) held += std::min(kPageSize, pagePart - start);
        }
        *inPages = held;
        struct stat st {};
        *inFile = spill_.get() >= 0 && ::fstat(spill_.get(), &st) == 0 ? ULONGLONG(st.st_size) : 0;
    }

private:
    void Grow(uint64_t end) { size_ = std::max(size_, end); }

    void ReadPages(uint64_t position, uint8_t* target, uint64_t count) {
        while (count > 0) {
            uint64_t index = position / kPageSize;
            uint64_t offset = position % kPageSize;
            uint64_t n = std::min(count, kPageSize - offset);
            if (index < pages_.size() && pages_[index]) {
                std::memcpy(target, pages_[index].get() + offset, n);
            } else {
                std::memset(target, 0, n);
            }
            position += n;
            target += n;
            count -= n;
        }
    }

    bool WritePages(uint64_t position, const uint8_t* source, uint64_t count) {
        if (count == 0) return true;
        uint64_t lastIndex = (position + count - 1) / kPageSize;
        if (pages_.size() <= lastIndex) {
            try {
                pages_.resize(lastIndex + 1);
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        while (count > 0) {
            uint64_t index = position / kPageSize;
            uint64_t offset = position % kPageSize;
            uint64_t n = std::min(count, kPageSize - offset);
            auto& page = pages_[index];
            if (!page) {
                // Zeroed, so the bytes around the write read as the hole they were.
                page.reset(new (std::nothrow) uint8_t[kPageSize]());
                if (!page) return false;
            }
            std::memcpy(page.get() + offset, source, n);
            position += n;
            source += n;
            count -= n;
        }
        return true;
    }

    // Drops the pages past `size` and zeroes the tail of the last one, so a
    // later growth reads zeros there.
    void TrimPages(uint64_t size) {
        size_t keep = size_t((size + kPageSize - 1) / kPageSize);
        if (pages_.size() > keep) pages_.resize(keep);
        uint64_t offset = size % kPageSize;
        if (offset && keep > 0 && keep <= pages_.size() && pages_[keep - 1]) {
            std::memset(pages_[keep - 1].get() + offset, 0, kPageSize - offset);
        }
    }

    HRESULT ReadFile(uint64_t offset, uint8_t* target, uint64_t count) {
        while (count > 0 && spill_.get() >= 0) {
            ssize_t got = ::pread(spill_.get(), target, count, off_t(offset));
            if (got < 0) {
                if (errno == EINTR) continue;
                return HResultFromErrno(errno);
            }
            if (got == 0) break;  // past the file's end: the rest is a hole
            offset += uint64_t(got);
            target += got;
            count -= uint64_t(got);
        }
        std::memset(target, 0, count);
        return S_OK;
    }

    HRESULT WriteFile(uint64_t offset, const uint8_t* source, uint64_t count, uint64_t* written) {
        *written = 0;
        if (spill_.get() < 0) {
            int fd = OpenSpillFile();
            if (fd < 0) return HResultFromErrno(errno);
            spill_.Reset(fd);
        }
        while (*written < count) {
            ssize_t put = ::pwrite(spill_.get(), source + *written, count - *written,
                                   off_t(offset + *written));
            if (put < 0) {
                if (errno == EINTR) continue;
                return HResultFromErrno(errno);
            }
            if (put == 0) return HResultFromErrno(ENOSPC);
            *written += uint64_t(put);
        }
        return S_OK;
    }

    std::mutex lock_;
    const uint64_t threshold_;  // 2^32 when everything stays in pages
    const FILETIME created_;
    FILETIME modified_;  // the last write or resize, for lastModify
    uint64_t size_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> pages_;  // null: a hole of zeros
    UniqueFd spill_;
};

class MemoryDevice final : public ComObject<IStream> {
public:
    explicit MemoryDevice(std::shared_ptr<Storage> storage, uint64_t position = 0)
        : storage_(std::move(storage)), position_(position) {}

    Storage& storage() { return *storage_; }

    // The private identity that tells this class's streams from others.
    void* FindExtraInterface(REFIID riid) override {
        return riid == kIidMemoryDevice ? static_cast<IStream*>(this) : nullptr;
    }

    HRESULT Read(void* target, ULONG size, ULONG* read) override {
        if (read) *read = 0;
        if (!target && size) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> hold(storage_->lock());
        uint64_t end = storage_->size();
        uint64_t n = position_ < end ? std::min<uint64_t>(size, end - position_) : 0;
        if (n) {
            HRESULT hr = storage_->Read(position_, static_cast<uint8_t*>(target), n);
            if (FAILED(hr)) return hr;
        }
        position_ += n;
        if (read) *read = ULONG(n);
        return S_OK;
    }

    HRESULT Write(const void* source, ULONG size, ULONG* written) override {
        if (written) *written = 0;
        if (!source && size) return STG_E_INVALIDPOINTER;
        if (size == 0) return S_OK;
        std::lock_guard<std::mutex> hold(storage_->lock());
        if (position_ + size > kMaxSize) return DISP_E_OVERFLOW;
        uint64_t done = 0;
        HRESULT hr = storage_->Write(position_, static_cast<const uint8_t*>(source), size, &done);
        position_ += done;
        if (written) *written = ULONG(done);
        return hr;
    }

    // A position before the start is invalid; one past 32 bits overflows.
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
        std::lock_guard<std::mutex> hold(storage_->lock());
        ULONGLONG target;
        const HRESULT hr = SeekTarget(move, origin, position_, storage_->size(), &target);
        if (FAILED(hr)) return hr;
        if (target > kMaxSize) return DISP_E_OVERFLOW;
        position_ = target;
        if (newPosition) *newPosition = position_;
        return S_OK;
    }

    HRESULT SetSize(ULONGLONG size) override {
        if (size > kMaxSize) return DISP_E_OVERFLOW;
        std::lock_guard<std::mutex> hold(storage_->lock());
        return storage_->SetSize(size);
    }

    HRESULT CopyTo(IStream* target, ULONGLONG size, ULONGLONG* read, ULONGLONG* written) override {
        if (read) *read = 0;
        if (written) *written = 0;
        if (!target) return STG_E_INVALIDPOINTER;
        std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kCopyChunk]);
        if (!chunk) return E_OUTOFMEMORY;
        {
            // Only the bytes there now: a target sharing the storage grows it.
            std::lock_guard<std::mutex> hold(storage_->lock());
            uint64_t end = storage_->size();
            size = std::min<ULONGLONG>(size, position_ < end ? end - position_ : 0);
        }
        ULONGLONG totalRead = 0, totalWritten = 0;
        HRESULT hr = S_OK;
        while (totalRead < size) {
            ULONG want = ULONG(std::min<ULONGLONG>(kCopyChunk, size - totalRead));
            ULONG got = 0;
            // Read takes the lock only for its step: the target may be a
            // clone sharing this storage.
            hr = Read(chunk.get(), want, &got);
            if (FAILED(hr) || got == 0) break;
            totalRead += got;
            ULONG put = 0;
            hr = target->Write(chunk.get(), got, &put);
            totalWritten += put;
            if (FAILED(hr)) break;
            if (put < got) {
                hr = STG_E_MEDIUMFULL;
                break;
            }
        }
        if (read) *read = totalRead;
        if (written) *written = totalWritten;
        return FAILED(hr) ? hr : S_OK;
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return STG_E_INVALIDFUNCTION; }

    // Also the creation and last write times, so lastModify means something.
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> hold(storage_->lock());
        *stat = STATSTG{};
        stat->type = DWORD(kStreamTypeMemory);
        stat->cbSize = storage_->size();
        stat->ctime = storage_->created();
        stat->mtime = stat->atime = storage_->modified();
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }

    HRESULT Clone(IStream** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        uint64_t position;
        {
            std::lock_guard<std::mutex> hold(storage_->lock());
            position = position_;
        }
        *out = new (std::nothrow) MemoryDevice(storage_, position);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::shared_ptr<Storage> storage_;
    uint64_t position_;  // guarded by the storage's lock
};

}  // namespace

HRESULT CreateMemoryDevice(ULONG threshold, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::shared_ptr<Storage> storage;
    try {
        storage = std::make_shared<Storage>(threshold);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *out = new (std::nothrow) MemoryDevice(std::move(storage));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT MemoryDeviceParts(IStream* device, ULONGLONG* inPages, ULONGLONG* inFile) {
    if (!device || !inPages || !inFile) return E_POINTER;
    ComPtr<IUnknown> probe;
    if (FAILED(device->QueryInterface(kIidMemoryDevice, probe.out_void()))) return E_NOINTERFACE;
    auto* memory = static_cast<MemoryDevice*>(static_cast<IStream*>(probe.get()));
    std::lock_guard<std::mutex> hold(memory->storage().lock());
    memory->storage().Parts(inPages, inFile);
    return S_OK;
}

}  // namespace tarnix
