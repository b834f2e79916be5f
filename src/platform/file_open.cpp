// open(2) with the file store's fallback (see file_open.h).

#include "platform/file_open.h"

#include <errno.h>
#include <fcntl.h>

#include <atomic>

namespace tarnix {

namespace {

std::atomic<FileOpenFallback> g_fallback{nullptr};

}  // namespace

void SetFileOpenFallback(FileOpenFallback fallback) {
    g_fallback.store(fallback, std::memory_order_release);
}

int OpenFileOrStore(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
    const int systemError = errno;
    const FileOpenFallback fallback = g_fallback.load(std::memory_order_acquire);
    if (fallback) fd = fallback(path, flags, mode);
    // The caller sees the system call's error whatever the fallback met.
    if (fd < 0) errno = systemError;
    return fd;
}

}  // namespace tarnix
