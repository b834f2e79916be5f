#include "library/file_stream_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "automation/com_object.h"
#include "platform/codepage.h"
#include "platform/disk_path.h"
#include "platform/file_open.h"
#include "platform/process_paths.h"
#include "platform/sync.h"
#include "platform/virtual_path.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

CriticalSection& AppFolderLock() {
    static CriticalSection lock;
    return lock;
}

std::string& AppFolderSetting() {
    static std::string folder;
    return folder;
}

HRESULT LastErrnoStatus() {
    return ErrnoStatus(errno ? errno : EIO);
}

// The open file shared by a stream and its clones, with one buffer that is
// either a read-ahead window or pending writes.
class OpenFile {
public:
    OpenFile(int fd, std::string path, std::string tempPath)
        : fd_(fd), path_(std::move(path)), tempPath_(std::move(tempPath)) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (!tempPath_.empty()) {
            ::close(fd_);
            ::unlink(tempPath_.c_str());  // never committed: the target stays as it was
        } else {
            FlushWrites();
            ::close(fd_);
        }
    }

    bool writable() const { return writable_; }
    void set_writable() { writable_ = true; }
    const std::string& path() const { return path_; }

    HRESULT Read(uint64_t offset, uint8_t* target, size_t size, size_t* done) {
        *done = 0;
        HRESULT hr = FlushWrites();
        if (FAILED(hr)) return hr;
        while (*done < size) {
            uint64_t at = offset + *done;
            if (at >= windowStart_ && at < windowStart_ + windowLength_) {
                size_t n = std::min<size_t>(size - *done, windowStart_ + windowLength_ - at);
                std::memcpy(target + *done, buffer_.data() + (at - windowStart_), n);
                *done += n;
                continue;
            }
            if (size - *done >= kBufferSize) {  // large reads bypass the window
                ssize_t n = ::pread(fd_, target + *done, size - *done, off_t(at));
                if (n < 0) return LastErrnoStatus();
                if (n == 0) break;
                *done += size_t(n);
                continue;
            }
            hr = Fill(at);
            if (FAILED(hr)) return hr;
            if (windowLength_ == 0) break;  // end of file
        }
        return S_OK;
    }

    HRESULT Write(uint64_t offset, const uint8_t* source, size_t size) {
        windowLength_ = 0;  // the read-ahead may be stale now
        if (pendingLength_ && offset != pendingStart_ + pendingLength_) {
            HRESULT hr = FlushWrites();
            if (FAILED(hr)) return hr;
        }
        if (pendingLength_ + size > kBufferSize) {
            HRESULT hr = FlushWrites();
            if (FAILED(hr)) return hr;
            if (size >= kBufferSize) return WriteThrough(offset, source, size);
        }
        if (!EnsureBuffer()) return E_OUTOFMEMORY;
        if (pendingLength_ == 0) pendingStart_ = offset;
        std::memcpy(buffer_.data() + pendingLength_, source, size);
        pendingLength_ += size;
        return S_OK;
    }

    HRESULT Size(uint64_t* size) {
        HRESULT hr = FlushWrites();
        if (FAILED(hr)) return hr;
        struct stat st;
        if (::fstat(fd_, &st) != 0) return LastErrnoStatus();
        *size = uint64_t(st.st_size);
        return S_OK;
    }

    HRESULT Truncate(uint64_t size) {
        HRESULT hr = FlushWrites();
        if (FAILED(hr)) return hr;
        windowLength_ = 0;
        if (size > uint64_t(std::numeric_limits<off_t>::max())) return STG_E_INVALIDPARAMETER;
        return ::ftruncate(fd_, off_t(size)) == 0 ? S_OK : LastErrnoStatus();
    }

    HRESULT Stat(STATSTG* stat) {
        HRESULT hr = FlushWrites();
        if (FAILED(hr)) return hr;
        struct stat st;
        if (::fstat(fd_, &st) != 0) return LastErrnoStatus();
        stat->cbSize = uint64_t(st.st_size);
        stat->mtime = FileTimeOf(st.st_mtim);
        stat->ctime = FileTimeOf(st.st_ctim);
        stat->atime = FileTimeOf(st.st_atim);
        return S_OK;
    }

    // Makes the written data the target file (once); later calls only flush.
    HRESULT Commit() {
        HRESULT hr = FlushWrites();
        if (FAILED(hr) || tempPath_.empty()) return hr;
        if (::fsync(fd_) != 0) return LastErrnoStatus();
        if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return LastErrnoStatus();
        tempPath_.clear();
        SyncFolder();
        return S_OK;
    }

    HRESULT FlushWrites() {
        if (pendingLength_ == 0) return S_OK;
        size_t length = pendingLength_;
        pendingLength_ = 0;
        return WriteThrough(pendingStart_, buffer_.data(), length);
    }

private:
    static FILETIME FileTimeOf(const timespec& t) {
        // 100 ns units since 1601-01-01.
        constexpr int64_t kEpochDifference = 116444736000000000LL;
        int64_t ticks = int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100 + kEpochDifference;
        return FILETIME{DWORD(uint64_t(ticks)), DWORD(uint64_t(ticks) >> 32)};
    }

    bool EnsureBuffer() {
        if (!buffer_.empty()) return true;
        try {
            buffer_.resize(kBufferSize);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    HRESULT Fill(uint64_t offset) {
        if (!EnsureBuffer()) return E_OUTOFMEMORY;
        windowLength_ = 0;
        ssize_t n = ::pread(fd_, buffer_.data(), kBufferSize, off_t(offset));
        if (n < 0) return LastErrnoStatus();
        windowStart_ = offset;
        windowLength_ = size_t(n);
        return S_OK;
    }

    HRESULT WriteThrough(uint64_t offset, const uint8_t* source, size_t size) {
        while (size) {
            ssize_t n = ::pwrite(fd_, source, size, off_t(offset));
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno == ENOSPC ? STG_E_MEDIUMFULL : LastErrnoStatus();
            }
            source += n;
            offset += uint64_t(n);
            size -= size_t(n);
        }
        return S_OK;
    }

    void SyncFolder() {
        std::string folder = DirectoryOf(path_);
        int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

    int fd_;
    std::string path_;
    std::string tempPath_;  // non-empty until committed
    bool writable_ = false;
    std::vector<uint8_t> buffer_;
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
    uint64_t pendingStart_ = 0;
    size_t pendingLength_ = 0;
};

class FileStream final : public ComObject<IStream> {
public:
    explicit FileStream(std::shared_ptr<OpenFile> file, uint64_t position = 0)
        : file_(std::move(file)), position_(position) {}

    HRESULT Read(void* target, ULONG size, ULONG* read) override {
        if (read) *read = 0;
        if (!target && size) return STG_E_INVALIDPOINTER;
        size_t done = 0;
        HRESULT hr = file_->Read(position_, static_cast<uint8_t*>(target), size, &done);
        position_ += done;
        if (read) *read = ULONG(done);
        return hr;
    }

    HRESULT Write(const void* source, ULONG size, ULONG* written) override {
        if (written) *written = 0;
        if (!source && size) return STG_E_INVALIDPOINTER;
        if (!file_->writable()) return STG_E_ACCESSDENIED;
        if (size == 0) return S_OK;
        HRESULT hr = file_->Write(position_, static_cast<const uint8_t*>(source), size);
        if (FAILED(hr)) return hr;
        position_ += size;
        if (written) *written = size;
        return S_OK;
    }

    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
        LONGLONG base;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = LONGLONG(position_);
                break;
            case STREAM_SEEK_END: {
                uint64_t size = 0;
                HRESULT hr = file_->Size(&size);
                if (FAILED(hr)) return hr;
                base = LONGLONG(size);
                break;
            }
            default:
                return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target;
        if (__builtin_add_overflow(base, move, &target) || target < 0) return STG_E_INVALIDFUNCTION;
        position_ = uint64_t(target);
        if (newPosition) *newPosition = position_;
        return S_OK;
    }

    HRESULT SetSize(ULONGLONG size) override {
        if (!file_->writable()) return STG_E_ACCESSDENIED;
        return file_->Truncate(size);
    }

    HRESULT CopyTo(IStream* target, ULONGLONG size, ULONGLONG* read, ULONGLONG* written) override {
        if (read) *read = 0;
        if (written) *written = 0;
        if (!target) return STG_E_INVALIDPOINTER;
        std::vector<uint8_t> chunk;
        try {
            chunk.resize(size_t(std::min<ULONGLONG>(size, kBufferSize)));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        ULONGLONG totalRead = 0, totalWritten = 0;
        HRESULT hr = S_OK;
        while (totalRead < size) {
            ULONG want = ULONG(std::min<ULONGLONG>(size - totalRead, chunk.size()));
            ULONG got = 0;
            hr = Read(chunk.data(), want, &got);
            if (FAILED(hr) || got == 0) break;
            totalRead += got;
            ULONG put = 0;
            hr = target->Write(chunk.data(), got, &put);
            totalWritten += put;
            if (FAILED(hr) || put < got) break;
        }
        if (read) *read = totalRead;
        if (written) *written = totalWritten;
        return FAILED(hr) ? hr : S_OK;
    }

    HRESULT Commit(DWORD) override { return file_->writable() ? file_->Commit() : S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG* stat, DWORD flags) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->grfMode = file_->writable() ? STGM_READWRITE : STGM_READ;
        HRESULT hr = file_->Stat(stat);
        if (FAILED(hr)) return hr;
        if (!(flags & STATFLAG_NONAME)) {
            std::u16string name = Utf8ToUtf16(file_->path());
            auto* copy = static_cast<OLECHAR*>(TaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
            if (!copy) return E_OUTOFMEMORY;
            std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
            stat->pwcsName = copy;
        }
        return S_OK;
    }

    HRESULT Clone(IStream** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = new (std::nothrow) FileStream(file_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::shared_ptr<OpenFile> file_;
    uint64_t position_;
};

HRESULT WrapFile(int fd, std::string path, std::string tempPath, bool writable, IStream** out) {
    std::shared_ptr<OpenFile> file;
    try {
        file = std::make_shared<OpenFile>(fd, std::move(path), std::move(tempPath));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    if (writable) file->set_writable();
    *out = new (std::nothrow) FileStream(std::move(file));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The target with the real spelling of its folder (and of the file, if it exists).
std::string ResolveTarget(const std::string& path) {
    std::string resolved;
    if (ResolveDiskPath(path, &resolved)) return resolved;
    std::string folder = DirectoryOf(path);
    std::string name = path.substr(folder.size());
    if (!folder.empty() && ResolveDiskPath(folder, &resolved)) return JoinPath(resolved, name);
    return path;
}

// A fresh file next to `target`, created with the usual permissions.
int CreateTempFile(const std::string& target, std::string* tempPath) {
    static std::atomic<unsigned> counter{0};
    std::string folder = DirectoryOf(target);
    std::string name = target.substr(folder.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempPath = folder + "." + name + ".tmp" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
        int fd = ::open(tempPath->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

void SetScriptPathAppFolder(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::lock_guard<CriticalSection> hold(AppFolderLock());
    AppFolderSetting() = std::move(folder);
}

std::string ScriptPathAppFolder() {
    std::lock_guard<CriticalSection> hold(AppFolderLock());
    const std::string& folder = AppFolderSetting();
    return folder.empty() ? AppPath() : folder;
}

std::string ScriptDiskPath(std::u16string_view path) {
    if (!path.empty() && path.front() == u'\\') {
        // A path in the application folder is a virtual path: ".." never
        // leaves the folder.
        std::string normal;
        if (!NormalizeVirtualPath(Utf16ToUtf8(path), &normal)) return {};
        return ScriptPathAppFolder() + ToPhysicalSeparators(normal).substr(1);
    }
    return ToPhysicalSeparators(Utf16ToUtf8(path));
}

HRESULT CreateFileSaveStream(const std::string& diskPath, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (diskPath.empty() || diskPath.back() == '/') return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    std::string target = ResolveTarget(diskPath);
    struct stat link;
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Replace the file the link names, not the link.
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    struct stat existing;
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    std::string tempPath;
    int fd = CreateTempFile(target, &tempPath);
    if (fd < 0) return LastErrnoStatus();
    if (exists) ::fchmod(fd, existing.st_mode & 07777);
    return WrapFile(fd, std::move(target), std::move(tempPath), true, out);
}

HRESULT OpenFileLoadStream(const std::string& diskPath, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A file missing on disk may still be in the file store (a packaged file).
    std::string path;
    if (!ResolveDiskPath(diskPath, &path)) path = diskPath;
    int fd = OpenFileOrStore(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LastErrnoStatus();
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    return WrapFile(fd, std::move(path), std::string(), false, out);
}

}  // namespace tarnix
