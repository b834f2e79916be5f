// The file store's two layers and its open files (see file_store.h).

#include "store/file_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "library/file_device.h"
#include "platform/datetime.h"
#include "platform/disk_path.h"
#include "platform/process_paths.h"
#include "platform/virtual_path.h"
#include "store/package_format.h"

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

// Hash buckets of the entry map and of the appended package's map.
constexpr size_t kStoreBuckets = 3049;

}  // namespace

// Whole seconds and no day of week, so that a time record compares and
// prints the same whichever way the file was reached.
SYSTEMTIME StoreTimeRecord(time_t seconds) {
    SYSTEMTIME out{};
    FILETIME ft;
    if (!TimeTToFileTime(seconds, &ft) || !FileTimeToSystemTime(ft, &out)) return SYSTEMTIME{};
    out.wDayOfWeek = 0;
    out.wMilliseconds = 0;
    return out;
}

// The key of the entry map: normalised, lower case, no trailing '' (the
// root keeps its one). False for a path that cannot be normalised.
bool StoreKey(std::string_view virtualPath, std::string* key) {
    if (virtualPath.find('\0') != std::string_view::npos) return false;
    std::string normalized;
    if (!NormalizeVirtualPath(virtualPath, &normalized)) return false;
    while (normalized.size() > 1 && normalized.back() == '\\') normalized.pop_back();
    *key = LowerVirtualPath(normalized);
    return true;
}

std::shared_ptr<const StoreEntry> MakeStoreEntry(std::string path, std::optional<std::string> data,
                                                 const SYSTEMTIME& time) {
    auto entry = std::make_shared<StoreEntry>();
    entry->path = std::move(path);
    entry->folder = !data.has_value();
    if (data) entry->data = std::move(*data);
    entry->time = time;
    entry->time.wDayOfWeek = 0;
    entry->time.wMilliseconds = 0;
    if (!entry->folder) entry->dateText = HttpDateText(entry->time);
    return entry;
}

namespace {

// Messages about damaged package files found after start-up go to the
// standard error, once per line, as one write.
void ReportStoreProblem(const std::string& text) {
    const std::string line = "tarnix: " + text + "\n";
    FileDeviceWrite(2, line.data(), ULONG(line.size()), nullptr);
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
    : kind_(std::exchange(other.kind_, Kind::kNone)),
      fd_(std::exchange(other.fd_, -1)),
      entry_(std::move(other.entry_)),
      position_(std::exchange(other.position_, 0)) {}

StoreFile& StoreFile::operator=(StoreFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        kind_ = std::exchange(other.kind_, Kind::kNone);
        fd_ = std::exchange(other.fd_, -1);
        entry_ = std::move(other.entry_);
        position_ = std::exchange(other.position_, 0);
    }
    return *this;
}

StoreFile::~StoreFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string_view StoreFile::MemoryBytes() const {
    return isMemory() ? std::string_view(entry_->data) : std::string_view();
}

bool StoreFile::ReadAll(std::string* bytes) {
    bytes->clear();
    if (isMemory()) {
        bytes->assign(entry_->data);
        return true;
    }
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
    if (isMemory()) {
        const std::string& data = entry_->data;
        if (position_ >= data.size()) return 0;
        const size_t count = std::min<uint64_t>(size, data.size() - position_);
        std::memcpy(buffer, data.data() + position_, count);
        position_ += count;
        return int64_t(count);
    }
    if (fd_ < 0) return -1;
    return ReadSome(fd_, buffer, size);
}

bool StoreFile::Seek(int64_t move, int origin, uint64_t* position) {
    if (isMemory()) {
        // As for a file: any position at or after the start; reads past the
        // end give nothing.
        int64_t base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = int64_t(position_);
        else if (origin == STREAM_SEEK_END)
            base = int64_t(entry_->data.size());
        else if (origin != STREAM_SEEK_SET)
            return false;
        if ((move < 0 && base + move < 0) ||
            (move > 0 && base > std::numeric_limits<int64_t>::max() - move))
            return false;
        position_ = uint64_t(base + move);
        if (position) *position = position_;
        return true;
    }
    if (fd_ < 0) return false;
    ULONGLONG at = 0;
    if (FAILED(FileDeviceSeek(fd_, move, DWORD(origin), &at))) return false;
    if (position) *position = at;
    return true;
}

uint64_t StoreFile::Size() const {
    if (isMemory()) return entry_->data.size();
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return uint64_t(st.st_size);
}

SYSTEMTIME StoreFile::Time() const {
    if (isMemory()) return entry_->time;
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return SYSTEMTIME{};
    return StoreTimeRecord(st.st_mtim.tv_sec);
}

std::string StoreFile::DateText() const {
    if (isMemory()) return entry_->dateText;
    if (fd_ < 0) return {};
    return HttpDateText(Time());
}

namespace {

// Opens a normalised virtual path on disk: the folders, then AppPath.
StoreFile::Kind OpenOnDisk(const std::string& normalized, int* fdOut) {
    *fdOut = -1;
    const std::string disk = DiskPathOf(normalized);
    bool folder = false;
    int fd = OpenDiskEntry(disk, &folder);
    if (fd < 0 && !folder) {
        std::string resolved;
        if (ResolveDiskPath(disk, &resolved) && resolved != disk) {
            fd = OpenDiskEntry(resolved, &folder);
        }
    }
    if (fd >= 0) {
        *fdOut = fd;
        return StoreFile::Kind::kFile;
    }
    return folder ? StoreFile::Kind::kFolder : StoreFile::Kind::kNone;
}

}  // namespace

// --- CKemBaseFileStore --------------------------------------------------------------

struct CKemBaseFileStore::Directory {
    PackageDirectory package;
    std::unordered_map<std::string, size_t> index{kStoreBuckets};  // name -> entry
};

CKemBaseFileStore::~CKemBaseFileStore() {
    Detach();
}

HRESULT CKemBaseFileStore::AttachExecutable(const std::string& path, std::string* error) {
    Detach();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return S_FALSE;
    struct stat st;
    uint8_t trailer[kPackageTrailerSize];
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        uint64_t(st.st_size) < kPackageTrailerSize ||
        ::pread(fd, trailer, sizeof trailer, st.st_size - off_t(sizeof trailer)) !=
            ssize_t(sizeof trailer) ||
        !HasPackageSignature(trailer)) {
        ::close(fd);
        return S_FALSE;
    }
    // The image stays mapped for the life of the process (or until Detach):
    // appended files are inflated from it on first use.
    void* image = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (image == MAP_FAILED) {
        *error = "the executable cannot be read";
        return REGDB_E_CLASSNOTREG;
    }
    auto directory = std::make_unique<Directory>();
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(image), size_t(st.st_size));
    HRESULT hr = ReadPackageDirectory(bytes, &directory->package, error);
    if (FAILED(hr)) {
        ::munmap(image, size_t(st.st_size));
        return hr;
    }
    for (size_t i = 0; i < directory->package.entries.size(); ++i)
        directory->index[directory->package.entries[i].name] = i;
    std::lock_guard<std::mutex> guard(lock_);
    image_ = static_cast<const uint8_t*>(image);
    imageSize_ = size_t(st.st_size);
    time_ = StoreTimeRecord(st.st_mtim.tv_sec);
    directory_ = std::move(directory);
    return S_OK;
}

void CKemBaseFileStore::Detach() {
    std::lock_guard<std::mutex> guard(lock_);
    if (image_) ::munmap(const_cast<uint8_t*>(image_), imageSize_);
    image_ = nullptr;
    imageSize_ = 0;
    directory_.reset();
}

bool CKemBaseFileStore::hasPackage() const {
    std::lock_guard<std::mutex> guard(lock_);
    return directory_ != nullptr;
}

std::string CKemBaseFileStore::firstFile() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!directory_) return {};
    for (const PackageEntry& entry : directory_->package.entries)
        if (!entry.folder) return entry.name;
    return {};
}

CKemBaseFileStore::Lookup CKemBaseFileStore::OpenPackaged(const std::string& lowerPath,
                                                          std::string* data, SYSTEMTIME* time,
                                                          std::string* error) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!directory_) return Lookup::kAbsent;
    auto found = directory_->index.find(lowerPath);
    if (found == directory_->index.end()) return Lookup::kAbsent;
    const PackageEntry& entry = directory_->package.entries[found->second];
    *time = time_;
    if (entry.folder) return Lookup::kFolder;
    const std::span<const uint8_t> image(image_, imageSize_);
    if (FAILED(ReadPackageFile(image, directory_->package, entry, data, error)))
        return Lookup::kDamaged;
    return Lookup::kFile;
}

// --- CKemFileStore ------------------------------------------------------------------

CKemFileStore::CKemFileStore() : map_(kStoreBuckets) {}

StoreFile CKemFileStore::View(EntryPtr entry) {
    StoreFile file;
    file.kind_ = entry->folder ? StoreFile::Kind::kFolder : StoreFile::Kind::kFile;
    file.entry_ = std::move(entry);
    return file;
}

void CKemFileStore::InsertLocked(EntryPtr entry) {
    auto found = map_.find(entry->path);
    if (found != map_.end()) {
        recent_.erase(found->second);
        map_.erase(found);
    }
    recent_.push_front(entry);
    map_.emplace(entry->path, recent_.begin());
}

StoreFile CKemFileStore::Open(std::string_view virtualPath) {
    std::string key;
    if (!StoreKey(virtualPath, &key)) return StoreFile();
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = map_.find(key);
        if (found != map_.end()) {
            recent_.splice(recent_.begin(), recent_, found->second);
            return View(*found->second);
        }
    }
    // Not cached: the appended package (inflated outside the entry lock, so
    // other opens go on meanwhile), then the disk.
    std::string data, error;
    SYSTEMTIME time{};
    const CKemBaseFileStore::Lookup lookup = base_.OpenPackaged(key, &data, &time, &error);
    if (lookup == CKemBaseFileStore::Lookup::kDamaged) {
        ReportStoreProblem("the packaged file \"" + key + "\" cannot be read: " + error);
        return StoreFile();
    }
    if (lookup != CKemBaseFileStore::Lookup::kAbsent) {
        const bool folder = lookup == CKemBaseFileStore::Lookup::kFolder;
        EntryPtr entry =
            MakeStoreEntry(key, folder ? std::nullopt : std::optional(std::move(data)), time);
        std::lock_guard<std::mutex> guard(lock_);
        // Another thread may have inflated the same file meanwhile: the
        // first entry stays, so every view shares one.
        auto found = map_.find(key);
        if (found != map_.end()) {
            recent_.splice(recent_.begin(), recent_, found->second);
            return View(*found->second);
        }
        InsertLocked(entry);
        return View(std::move(entry));
    }
    std::string normalized;
    if (!NormalizeVirtualPath(virtualPath, &normalized)) return StoreFile();
    StoreFile file;
    file.kind_ = OpenOnDisk(normalized, &file.fd_);
    return file;
}

bool CKemFileStore::Mount(std::string_view virtualPath, std::optional<std::string> data,
                          const SYSTEMTIME& time) {
    std::string key;
    if (!StoreKey(virtualPath, &key) || key == "\\") return false;
    EntryPtr entry = MakeStoreEntry(std::move(key), std::move(data), time);
    std::lock_guard<std::mutex> guard(lock_);
    InsertLocked(std::move(entry));
    return true;
}

void CKemFileStore::MountAll(std::vector<EntryPtr> entries) {
    std::lock_guard<std::mutex> guard(lock_);
    for (EntryPtr& entry : entries) InsertLocked(std::move(entry));
}

std::vector<std::string> CKemFileStore::EntryPaths() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> paths;
    paths.reserve(recent_.size());
    for (const EntryPtr& entry : recent_) paths.push_back(entry->path);
    return paths;
}

std::vector<std::pair<std::string, std::string>> CKemFileStore::LoadedPackages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return packages_;
}

void CKemFileStore::Clear() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        map_.clear();
        recent_.clear();
        packages_.clear();
    }
    base_.Detach();
}

CKemFileStore& ProcessFileStore() {
    // Never destroyed: views handed out keep their own entries, and threads
    // may still open files while the process ends.
    static CKemFileStore* const store = [] {
        InstallStoreOpenFallback();
        return new CKemFileStore;
    }();
    return *store;
}

bool ExecutableHasPackage() {
    int fd = ::open(ExePath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    uint8_t trailer[kPackageTrailerSize];
    const bool has = ::fstat(fd, &st) == 0 && uint64_t(st.st_size) >= sizeof trailer &&
                     ::pread(fd, trailer, sizeof trailer, st.st_size - off_t(sizeof trailer)) ==
                         ssize_t(sizeof trailer) &&
                     HasPackageSignature(trailer);
    ::close(fd);
    return has;
}

HRESULT AttachAppendedPackage(std::string* error) {
    return ProcessFileStore().base().AttachExecutable(ExePath(), error);
}

StoreFile OpenStoreFile(std::string_view virtualPath) {
    return ProcessFileStore().Open(virtualPath);
}

int ReadStoreFile(std::string_view virtualPath, std::string* bytes) {
    StoreFile file = OpenStoreFile(virtualPath);
    if (!file.isFile()) return 404;
    return file.ReadAll(bytes) ? 0 : 500;
}

}  // namespace tarnix
