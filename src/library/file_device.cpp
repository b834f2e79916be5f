#include "library/file_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/datetime.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

// A descriptor set non-blocking (a terminal or pipe shared with other
// code) still takes every byte: wait until it can take more.
bool WaitWritable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        const int n = ::poll(&p, 1, -1);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

HRESULT FileDeviceRead(int fd, void* buffer, ULONG size, ULONG* read) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    ULONG done = 0;
    HRESULT hr = S_OK;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n > 0) {
            done += ULONG(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) hr = ErrnoStatus();
        break;  // end of file
    }
    if (read) *read = done;
    if (FAILED(hr)) return hr;
    return done == size ? S_OK : S_FALSE;
}

HRESULT FileDeviceWrite(int fd, const void* buffer, ULONG size, ULONG* written) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    ULONG done = 0;
    HRESULT hr = S_OK;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0) {
            done += ULONG(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd)) continue;
        if (n == 0) errno = ENOSPC;  // a regular file that takes nothing is full
        hr = ErrnoStatus();
        break;
    }
    if (written) *written = done;
    return hr;
}

HRESULT FileDeviceSeek(int fd, LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
    int whence;
    switch (origin) {
        case STREAM_SEEK_SET:
            whence = SEEK_SET;
            break;
        case STREAM_SEEK_CUR:
            whence = SEEK_CUR;
            break;
        case STREAM_SEEK_END:
            whence = SEEK_END;
            break;
        default:
            return STG_E_INVALIDFUNCTION;
    }
    const off_t at = ::lseek(fd, off_t(move), whence);
    if (at < 0) return ErrnoStatus();
    if (newPosition) *newPosition = ULONGLONG(at);
    return S_OK;
}

HRESULT FileDeviceSetSize(int fd, ULONGLONG size) {
    if (size > ULONGLONG(INT64_MAX)) return E_INVALIDARG;
    while (::ftruncate(fd, off_t(size)) != 0) {
        if (errno != EINTR) return ErrnoStatus();
    }
    return S_OK;
}

HRESULT FileDeviceAtEnd(int fd, bool* atEnd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return ErrnoStatus();
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return ErrnoStatus();
    *atEnd = at >= st.st_size;
    return S_OK;
}

HRESULT FileDeviceLock(int fd, ULONGLONG offset, ULONGLONG size, bool lock) {
    if (offset > ULONGLONG(INT64_MAX) || size > ULONGLONG(INT64_MAX) - offset) return E_INVALIDARG;
    if (size == 0) return lock ? E_INVALIDARG : S_OK;  // a zero length would mean "to the end"
    struct flock region;
    std::memset(&region, 0, sizeof region);
    region.l_type = lock ? F_WRLCK : F_UNLCK;
    region.l_whence = SEEK_SET;
    region.l_start = off_t(offset);
    region.l_len = off_t(size);
    while (::fcntl(fd, F_OFD_SETLK, &region) != 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) {
            SetLastError(ERROR_LOCK_VIOLATION);
            return HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION);
        }
        return ErrnoStatus();
    }
    return S_OK;
}

HRESULT FileDeviceStat(int fd, SHORT type, STATSTG* stat) {
    if (!stat) return E_POINTER;
    struct stat st;
    if (::fstat(fd, &st) != 0) return ErrnoStatus();
    std::memset(stat, 0, sizeof *stat);
    stat->type = DWORD(type);
    stat->cbSize = ULONGLONG(st.st_size);
    TimespecToFileTime(st.st_mtim, &stat->mtime);
    TimespecToFileTime(st.st_ctim, &stat->ctime);
    TimespecToFileTime(st.st_atim, &stat->atime);
    stat->grfLocksSupported = 1;  // LOCK_WRITE
    return S_OK;
}

}  // namespace tarnix
