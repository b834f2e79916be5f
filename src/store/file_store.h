#pragma once
// The file store: every script, page and data file the program loads by
// virtual path ('\'-separated, rooted at '\', compared without case; see
// platform/virtual_path.h) is opened here.
//
// Two layers. CKemFileStore (the upper) keeps entries in memory: files and
// folders of mounted packages (Tarnix.LoadLibrary) and the files of the
// package appended to the executable once they were first opened; a map
// from lower-case path to entry plus a list in most-recently-used order,
// under one lock. Entries are never evicted; mounting a path again replaces
// its entry, and open views keep the entry they were opened on alive.
// CKemBaseFileStore (the lower) knows the appended package (its directory,
// read at start-up; files are deciphered and inflated on first open, under
// its own lock) and the disk.
//
// A virtual path is served, in this order, by an entry, the appended
// package, a virtual folder (the resolver the system object installs: the
// longest folder prefix maps to a disk folder), or the application folder
// (AppPath followed by the path). Disk lookups take the exact spelling
// first, then each component without regard to case. Disk files are opened
// read-only and never cached.
//
// A virtual path never leads above its root: ".." stops there (see
// NormalizeVirtualPath), and a path holding a NUL byte names nothing.
// Symlinks inside the application folder and the virtual folders are
// followed: those trees are the operator's own. Only regular files and
// folders are served; a FIFO, socket or device is "nothing".

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/interfaces.h"
#include "platform/wintypes.h"

namespace tarnix {

// Maps a normalised virtual path to a disk path when it lies in a virtual
// folder; false when no folder matches (the application folder then serves).
using StoreFolderResolver = std::function<bool(std::string_view virtualPath, std::string* disk)>;
void SetStoreFolderResolver(StoreFolderResolver resolver);

// The disk path a virtual path maps to (folders first, then AppPath), before
// any case-insensitive lookup; empty when the path cannot be normalised.
std::string StoreDiskPath(std::string_view virtualPath);

// A file or folder held in memory. Its bytes never change once it is made.
struct StoreEntry {
    std::string path;  // lower-case virtual path
    bool folder = false;
    std::string data;
    SYSTEMTIME time{};     // whole seconds, no day of week
    std::string dateText;  // HttpDateText(time)
};

// An entry (a folder when `data` is empty); day of week and milliseconds
// of `time` are cleared.
std::shared_ptr<const StoreEntry> MakeStoreEntry(std::string path, std::optional<std::string> data,
                                                 const SYSTEMTIME& time);
// A file's last-write time as a time record (UTC, whole seconds).
SYSTEMTIME StoreTimeRecord(time_t seconds);

// An open store file: a view of an entry (its own position), a disk file
// (read-only descriptor, owned), a folder, or nothing. Movable, not
// copyable; closes its descriptor.
class StoreFile {
public:
    enum class Kind { kNone, kFile, kFolder };

    StoreFile() = default;
    StoreFile(StoreFile&& other) noexcept;
    StoreFile& operator=(StoreFile&& other) noexcept;
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;
    ~StoreFile();

    Kind kind() const { return kind_; }
    bool isFile() const { return kind_ == Kind::kFile; }
    bool isFolder() const { return kind_ == Kind::kFolder; }

    // The whole content (from the start, whatever the position); false on a
    // read error or for folders.
    bool ReadAll(std::string* bytes);
    // Reads up to `size` bytes at the position; 0 at the end; -1 on error.
    int64_t Read(void* buffer, size_t size);
    // Moves the position (origin as for IStream); false when it cannot.
    bool Seek(int64_t move, int origin, uint64_t* position);
    uint64_t Size() const;  // 0 for folders
    // A view of an entry: its bytes, without copying (valid while this file
    // or another holder keeps the entry).
    bool isMemory() const { return entry_ != nullptr && !entry_->folder; }
    std::string_view MemoryBytes() const;
    // The last write time in UTC, with day of week and milliseconds 0 (all
    // fields 0 for folders).
    SYSTEMTIME Time() const;
    // Time() as "Sun, 06 Nov 1994 08:49:37 GMT" (HttpDateText of datetime.h);
    // empty for folders.
    std::string DateText() const;

private:
    friend class CKemFileStore;
    Kind kind_ = Kind::kNone;
    int fd_ = -1;
    std::shared_ptr<const StoreEntry> entry_;
    uint64_t position_ = 0;
};

// The lower layer: the package appended to the executable, then the disk.
class CKemBaseFileStore {
public:
    CKemBaseFileStore() = default;
    ~CKemBaseFileStore();
    CKemBaseFileStore(const CKemBaseFileStore&) = delete;
    CKemBaseFileStore& operator=(const CKemBaseFileStore&) = delete;

    // Looks at the last 12 bytes of `path` (the executable) for a package and
    // reads its directory when there is one: S_OK with a package, S_FALSE
    // without (nothing else is read), REGDB_E_CLASSNOTREG with the reason in
    // `error` for a damaged one (then nothing is attached).
    HRESULT AttachExecutable(const std::string& path, std::string* error);
    void Detach();
    bool hasPackage() const;
    // The first file of the appended package ("" without one).
    std::string firstFile() const;

    enum class Lookup { kAbsent, kFolder, kFile, kDamaged };
    // Looks `lowerPath` (normalised, lower case, no trailing '') up in the
    // appended package; a file is deciphered and inflated into `data`, with
    // the executable's time. A damaged stream gives kDamaged with the reason.
    Lookup OpenPackaged(const std::string& lowerPath, std::string* data, SYSTEMTIME* time,
                        std::string* error);

private:
    mutable std::mutex lock_;  // the image, the map and the directory
    const uint8_t* image_ = nullptr;
    size_t imageSize_ = 0;
    SYSTEMTIME time_{};
    struct Directory;
    std::unique_ptr<Directory> directory_;
};

// The process's store (the upper layer).
class CKemFileStore {
public:
    CKemFileStore();
    CKemFileStore(const CKemFileStore&) = delete;
    CKemFileStore& operator=(const CKemFileStore&) = delete;

    CKemBaseFileStore& base() { return base_; }

    // Opens a virtual path (normalised first).
    StoreFile Open(std::string_view virtualPath);
    static SYSTEMTIME GetTime(const StoreFile& file) { return file.Time(); }
    static std::string GetDateText(const StoreFile& file) { return file.DateText(); }

    // Inserts or replaces the entry at `virtualPath`: a file with `data`, or
    // a folder when `data` is empty. False when the path is not valid.
    bool Mount(std::string_view virtualPath, std::optional<std::string> data,
               const SYSTEMTIME& time);

    // Mounts every file and folder of the package at `packagePath` (a virtual
    // path, or an absolute disk path starting with '/') below `mountFolder`
    // (a normalised virtual path; "" or "\" for the root), all at once or
    // not at all. `hasMain` tells whether the package holds "\main.kem".
    // A missing package, a folder or a damaged package gives
    // REGDB_E_CLASSNOTREG with a message in `error`.
    HRESULT LoadPackage(std::string_view packagePath, std::string_view mountFolder, bool* hasMain,
                        std::string* error);
    // The packages loaded so far: (package path, mount folder), in order.
    std::vector<std::pair<std::string, std::string>> LoadedPackages() const;

    HRESULT OpenStream(std::string_view virtualPath, IStream** out);

    // Entry paths, most recently used first.
    std::vector<std::string> EntryPaths() const;
    // Forgets every entry and loaded package and detaches the appended
    // package (for tests).
    void Clear();

private:
    using EntryPtr = std::shared_ptr<const StoreEntry>;
    StoreFile View(EntryPtr entry);
    // Inserts under lock_ held by the caller.
    void InsertLocked(EntryPtr entry);
    void MountAll(std::vector<EntryPtr> entries);

    mutable std::mutex lock_;
    std::list<EntryPtr> recent_;  // most recently used first
    std::unordered_map<std::string, std::list<EntryPtr>::iterator> map_;
    std::vector<std::pair<std::string, std::string>> packages_;
    CKemBaseFileStore base_;
};

// The one store of the process, made on first use (which also installs the
// store's fallback for OpenFileOrStore, platform/file_open.h).
CKemFileStore& ProcessFileStore();
void InstallStoreOpenFallback();

// Start-up: looks for a package appended to the running executable and, when
// there is one, attaches it. S_FALSE without; an error with the reason for a
// damaged one. Reads only the executable's last 12 bytes when there is none.
HRESULT AttachAppendedPackage(std::string* error);
// True when the running executable ends with a package trailer (12 bytes
// read, nothing else).
bool ExecutableHasPackage();

// Opens a virtual path (normalised first) through the process's store.
StoreFile OpenStoreFile(std::string_view virtualPath);

// Reads a whole file for script loading: 0 with the bytes, 404 when the path
// is missing or a folder, 500 when it cannot be read.
int ReadStoreFile(std::string_view virtualPath, std::string* bytes);

// An IStream over a store file (Read, Seek, Stat; the rest E_NOTIMPL); a
// missing file or a folder gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
// Read returns S_FALSE when it read nothing; Stat gives the size and Time()
// as mtime, no name. The stream shares one position: one caller at a time.
HRESULT OpenStoreStream(std::string_view virtualPath, IStream** out);
// The same over a file already open.
HRESULT NewStoreStream(StoreFile file, IStream** out);

}  // namespace tarnix
