#pragma once
// Virtual folders: parts of the file store's tree ('\'-separated virtual
// paths) served from disk folders outside the application folder, and
// MapPath, which maps a virtual path below the application folder.
//
//     auto folders = std::make_shared<VirtualFolders>();
//     InstallStoreFolderResolver(folders);        // the store now consults it
//     folders->Add("\\docs", "/srv/manuals");     // \docs\a.kem -> /srv/manuals/a.kem
//     folders->ResolveFolder("\\DOCS\\x\\..\\a.kem");   // "/srv/manuals/a.kem"
//     MapVirtualPath("\\a\\..\\..\\b.kem");       // AppPath() + "b.kem"
//
// Virtual folder paths are normalised like every virtual path (leading blanks
// skipped, '/' and '\' both separate, "." and ".." resolved, a leading '\'
// ensured) and lose a trailing separator; they are compared without regard to
// ASCII case. The root itself cannot be a folder. Disk folders: leading blanks
// skipped, '\' read as '/', repeated separators merged, a trailing '/'
// ensured; a path that does not start with '/' lies below AppPath (an empty
// one is AppPath itself); a path starting with a URL scheme ("name:") is kept
// as it is.
//
// A path is served by the folder with the longest matching prefix made of
// whole components; the rest of the path follows the folder's disk path.
//
// Scripts see the table as Tarnix.Folders, an ISimpleDictionary (virtual path
// -> disk path, read-only to them) that only Add/Remove change.
//
// Texts are in the system code page.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "automation/interfaces.h"
#include "automation/variant.h"
#include "library/simple_dictionary.h"

namespace tarnix {

class VirtualFolders {
public:
    VirtualFolders();
    VirtualFolders(const VirtualFolders&) = delete;
    VirtualFolders& operator=(const VirtualFolders&) = delete;
    ~VirtualFolders();

    // --- C++ API -------------------------------------------------------------------
    // Adds or replaces a folder. E_INVALIDARG for the root, a virtual path
    // that normalises to more than kMaxVirtualPath bytes, or a NUL byte.
    HRESULT Add(std::string_view virtualPath, std::string_view diskPath);
    // Removes a folder; nothing when there is none.
    void Remove(std::string_view virtualPath);
    // For a normalised virtual path (as the store passes it): the disk path
    // when a folder serves it.
    bool Resolve(std::string_view normalizedPath, std::string* disk) const;
    // Normalises `virtualPath` first; the disk path, or empty when no folder
    // serves it.
    std::string ResolveFolder(std::string_view virtualPath) const;
    size_t Count() const;

    // --- script members (for Tarnix.Folders/AddFolder/RemoveFolder) ----------------
    HRESULT GetFolders(IDispatch** folders);
    HRESULT AddFolder(BSTR virtualPath, BSTR diskPath);
    HRESULT RemoveFolder(BSTR virtualPath);

private:
    struct Folder {
        std::string virtualPath;  // as first added
        std::string disk;
    };
    // Keys compared without regard to ASCII case, looked up by view.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const;
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    mutable std::shared_mutex lock_;
    std::unordered_map<std::string, Folder, KeyHash, KeyEqual> folders_;
    ComPtr<SimpleDictionaryObject> view_;
};

// Makes the file store resolve virtual paths through `folders` (null: no
// folders). The store keeps the table alive while it is installed.
void InstallStoreFolderResolver(std::shared_ptr<const VirtualFolders> folders);

// The folder path rules above: false when the virtual path is too long.
bool NormalizeFolderVirtualPath(std::string_view path, std::string* out);
std::string NormalizeFolderDiskPath(std::string_view path);

// MapPath: the virtual path normalised ('..' never climbs above the root)
// and placed below AppPath ('/'-separated; AppPath alone for the root).
// Virtual folders are not consulted. Empty when the path is too long or
// holds a NUL byte.
std::string MapVirtualPath(std::string_view path);
// The script member: text in, text out.
HRESULT MapPathMember(BSTR path, BSTR* physical);

}  // namespace tarnix
