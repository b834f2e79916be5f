#include "store/file_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "library/file_device.h"
#include "platform/datetime.h"
#include "platform/disk_path.h"
#include "platform/process_paths.h"
#include "platform/virtual_path.h"

namespace tarnix {
namespace {

// The resolver is swapped as a whole; an open copies the pointer under the
// lock and calls it outside, so a resolver may itself take locks freely.
struct ResolverSlot {
    std::mutex mutex;
    std::shared_ptr<const StoreFolderResolver> resolver;
};

ResolverSlot& Resolver() {
    static ResolverSlot* const slot = new ResolverSlot;  // used until the process ends
    return *slot;
}

std::shared_ptr<const StoreFolderResolver> CurrentResolver() {
    ResolverSlot& slot = Resolver();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.resolver;
}

// A normalised virtual path -> its disk path (before the case-insensitive lookup).
std::string DiskPathOf(const std::string& normalized) {
    if (auto resolver = CurrentResolver(); resolver && *resolver) {
        std::string disk;
        if ((*resolver)(normalized, &disk)) return disk;
    }
    return AppPath() + ToPhysicalSeparators(std::string_view(normalized).substr(1));
}

// Opens `path` for reading: a descriptor of a regular file, -1 with
// `*folder` set for a directory, -1 otherwise. O_NONBLOCK keeps a FIFO
// from stalling the opener; it does not affect regular files.
int OpenDiskEntry(const std::string& path, bool* folder) {
    *folder = false;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    struct stat st;
    if (fd < 0) {
        // A folder without read permission still names a folder.
        *folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return -1;
    }
    return fd;
}

int64_t ReadSome(int fd, void* buffer, size_t size) {
    size = std::min<size_t>(size, size_t(std::numeric_limits<ssize_t>::max()));
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

void SetStoreFolderResolver(StoreFolderResolver resolver) {
    auto next = resolver ? std::make_shared<const StoreFolderResolver>(std::move(resolver))
                         : std::shared_ptr<const StoreFolderResolver>();
    ResolverSlot& slot = Resolver();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.resolver.swap(next);
    // The previous resolver goes when `next` does, after the lock.
}

std::string StoreDiskPath(std::string_view virtualPath) {
    // A NUL would cut the disk path short of what the caller asked for.
    if (virtualPath.find('\0') != std::string_view::npos) return {};
    std::string normalized;
    if (!NormalizeVirtualPath(virtualPath, &normalized)) return {};
    return DiskPathOf(normalized);
}

// --- StoreFile ------------------------------------------------------------------

StoreFile::StoreFile(StoreFile&& other) noexcept
    : kind_(std::exchange(other.kind_, Kind::kNone)), fd_(std::exchange(other.fd_, -1)) {}

StoreFile& StoreFile::operator=(StoreFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        kind_ = std::exchange(other.kind_, Kind::kNone);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

StoreFile::~StoreFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool StoreFile::ReadAll(std::string* bytes) {
    bytes->clear();
    if (fd_ < 0) return false;
    // Read to the end rather than trusting the size: the file may grow or
    // shrink while it is read.
    size_t used = 0;
    bytes->resize(std::max<size_t>(Size(), 4095) + 1);
    for (;;) {
        if (used == bytes->size()) bytes->resize(bytes->size() * 2);
        ssize_t n;
        do {
            n = ::pread(fd_, bytes->data() + used, bytes->size() - used, off_t(used));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            bytes->clear();
            return false;
        }
        if (n == 0) break;
        used += size_t(n);
    }
    bytes->resize(used);
    return true;
}

int64_t StoreFile::Read(void* buffer, size_t size) {
    if (fd_ < 0) return -1;
    return ReadSome(fd_, buffer, size);
}

bool StoreFile::Seek(int64_t move, int origin, uint64_t* position) {
    if (fd_ < 0) return false;
    ULONGLONG at = 0;
    if (FAILED(FileDeviceSeek(fd_, move, DWORD(origin), &at))) return false;
    if (position) *position = at;
    return true;
}

uint64_t StoreFile::Size() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return uint64_t(st.st_size);
}

SYSTEMTIME StoreFile::Time() const {
    SYSTEMTIME out{};
    struct stat st;
    struct tm utc;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || ::gmtime_r(&st.st_mtim.tv_sec, &utc) == nullptr) {
        return out;
    }
    // Whole seconds, and no day of week: a time record compares and prints
    // the same whichever way the file was reached.
    out.wYear = WORD(utc.tm_year + 1900);
    out.wMonth = WORD(utc.tm_mon + 1);
    out.wDay = WORD(utc.tm_mday);
    out.wHour = WORD(utc.tm_hour);
    out.wMinute = WORD(utc.tm_min);
    out.wSecond = WORD(utc.tm_sec);
    return out;
}

std::string StoreFile::DateText() const {
    if (fd_ < 0) return {};
    return HttpDateText(Time());
}

StoreFile OpenStoreFile(std::string_view virtualPath) {
    StoreFile file;
    const std::string disk = StoreDiskPath(virtualPath);
    if (disk.empty()) return file;
    bool folder = false;
    int fd = OpenDiskEntry(disk, &folder);
    if (fd < 0 && !folder) {
        std::string resolved;
        if (ResolveDiskPath(disk, &resolved) && resolved != disk) {
            fd = OpenDiskEntry(resolved, &folder);
        }
    }
    if (fd >= 0) {
        file.kind_ = StoreFile::Kind::kFile;
        file.fd_ = fd;
    } else if (folder) {
        file.kind_ = StoreFile::Kind::kFolder;
    }
    return file;
}

int ReadStoreFile(std::string_view virtualPath, std::string* bytes) {
    StoreFile file = OpenStoreFile(virtualPath);
    if (!file.isFile()) return 404;
    return file.ReadAll(bytes) ? 0 : 500;
}

}  // namespace tarnix
