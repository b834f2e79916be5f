#pragma once
// The file store: every script, page and data file the program loads by
// virtual path ('\'-separated, rooted at '\', compared without case; see
// platform/virtual_path.h) is opened here.
//
// A virtual path is served, in this order, by a mounted package entry (later),
// a virtual folder (the resolver the system object installs: the longest
// folder prefix maps to a disk folder), or the application folder (AppPath
// followed by the path). Disk lookups take the exact spelling first, then
// each component without regard to case. Disk files are opened read-only and
// never cached.
//
// A virtual path never leads above its root: ".." stops there (see
// NormalizeVirtualPath), and a path holding a NUL byte names nothing.
// Symlinks inside the application folder and the virtual folders are
// followed: those trees are the operator's own. Only regular files and
// folders are served; a FIFO, socket or device is "nothing".

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// An open store file: a disk file (read-only descriptor, owned), a folder,
// or nothing. Movable, not copyable; closes its descriptor.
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
    // The last write time in UTC, with day of week and milliseconds 0 (all
    // fields 0 for folders).
    SYSTEMTIME Time() const;
    // Time() as "Sun, 06 Nov 1994 08:49:37 GMT" (HttpDateText of datetime.h);
    // empty for folders.
    std::string DateText() const;

private:
    friend StoreFile OpenStoreFile(std::string_view virtualPath);
    Kind kind_ = Kind::kNone;
    int fd_ = -1;
};

// Opens a virtual path (normalised first) through the store.
StoreFile OpenStoreFile(std::string_view virtualPath);

// Reads a whole file for script loading: 0 with the bytes, 404 when the path
// is missing or a folder, 500 when it cannot be read.
int ReadStoreFile(std::string_view virtualPath, std::string* bytes);

// An IStream over a store file (Read, Seek, Stat; the rest E_NOTIMPL); a
// missing file or a folder gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
// Read returns S_FALSE when it read nothing; Stat gives the size and Time()
// as mtime, no name. The stream shares one position: one caller at a time.
HRESULT OpenStoreStream(std::string_view virtualPath, IStream** out);

}  // namespace tarnix
