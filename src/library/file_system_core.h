#pragma once
// The file-system core behind "Tarnix.FileSystem" and the classic
// "Scripting.FileSystemObject": mapping of script paths to disk paths,
// entry snapshots, and copy, move and delete with wildcards.
//
// Script paths: '\' and '/' both separate components; a leading '/' is an
// absolute path, a leading single '\' names the application folder (no
// climbing above it), "X:\..." maps through the drive resolver (no climbing
// above the mapped root), two leading separators (UNC) are refused, and any
// other path is relative to the application folder. A name that does not
// exist as spelt is matched without regard to letter case.
//
// Failures are Win32 statuses (HRESULT_FROM_WIN32): ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_FILE_EXISTS / ERROR_ALREADY_EXISTS,
// ERROR_ACCESS_DENIED, ERROR_BAD_PATHNAME (UNC) and ERROR_INVALID_DRIVE
// (a drive letter without a mapping).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace tarnix::fs {

// The folder a drive letter ('A'..'Z') maps to; false when it has none.
using DriveResolver = std::function<bool(char letter, std::string* root)>;

// One entry on disk as taken when it was looked at.
struct Entry {
    std::string name;  // as the directory lists it
    std::string path;  // full disk path
    bool folder = false;
    double size = 0;
    uint16_t attributes = 0;  // classic bits: 1 read-only, 2 hidden, 16 directory, 32 archive
    DATE created = 0, modified = 0, accessed = 0;  // UTC
};

constexpr uint16_t kAttrReadOnly = 1;
constexpr uint16_t kAttrHidden = 2;
constexpr uint16_t kAttrDirectory = 16;

// The disk path of a script path (see above), with the real spelling of the
// components that exist. A trailing separator is dropped unless the result
// is a root.
HRESULT MapPath(std::u16string_view scriptPath, const DriveResolver& drives, std::string* disk);

// Path text arithmetic on script paths (either separator).
std::u16string BuildPath(std::u16string_view path, std::u16string_view name);
std::u16string FileNameOf(std::u16string_view path);
std::u16string BaseNameOf(std::u16string_view path);
std::u16string ExtensionOf(std::u16string_view path);
std::u16string ParentOf(std::u16string_view path);

// The type text of an entry: "File folder", "TXT File" (the extension in
// capitals), or "File" without an extension.
std::u16string TypeNameOf(const Entry& entry);

// True when the last component holds '*' or '?'.
bool HasWildcard(std::string_view path);
// Classic wildcard match ('*' any run, '?' one character), ignoring ASCII case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Snapshot of the entry at `disk`; ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND.
HRESULT Stat(const std::string& disk, Entry* entry);
// The folder's entries (not "." and ".."), sorted by name ignoring case.
HRESULT List(const std::string& folder, std::vector<Entry>* files, std::vector<Entry>* folders);
// The entries the last component of `disk` matches (wildcards allowed),
// files or folders by `folders`. ERROR_FILE_NOT_FOUND when none matches.
HRESULT Expand(const std::string& disk, bool folders, std::vector<Entry>* matches);

// Copies a file; the target appears complete or not at all (a temporary
// file in the target folder, then rename). Existing target: ERROR_FILE_EXISTS
// unless `overwrite`; a read-only target is ERROR_ACCESS_DENIED.
HRESULT CopyFileAtomic(const std::string& from, const std::string& to, bool overwrite);
// Copies a folder tree (overwrite applies to each file).
HRESULT CopyTree(const std::string& from, const std::string& to, bool overwrite);
// Renames; ERROR_ALREADY_EXISTS when the target exists. Across file
// systems: copy, then delete.
HRESULT MoveEntry(const std::string& from, const std::string& to);
// Deletes a file; read-only without `force` is ERROR_ACCESS_DENIED.
HRESULT DeleteFile(const std::string& disk, bool force);
// Deletes a folder: its contents too when `recursive`.
HRESULT DeleteFolder(const std::string& disk, bool recursive, bool force);
// The read-only bit (kAttrReadOnly) as the write bits of the mode; the
// other bits are synthesised and cannot be set.
HRESULT SetAttributes(const std::string& disk, uint16_t attributes);
// Creates one folder (its parent must exist).
HRESULT CreateFolder(const std::string& disk);
// A temporary file next to `target` (mkstemp), its path in *temp.
HRESULT CreateTemporaryBeside(const std::string& target, std::string* temp);
// A new empty file named "~tnx" + unique suffix + ".tmp" in `folder`.
HRESULT CreateTempName(const std::string& folder, std::string* path);

}  // namespace tarnix::fs
