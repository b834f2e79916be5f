#include "system/folders.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/disk_path.h"
#include "platform/process_paths.h"
#include "platform/virtual_path.h"
#include "platform/win32_error.h"
#include "store/file_store.h"

namespace tarnix {
namespace {

constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

std::string_view SkipBlanks(std::string_view path) {
    size_t start = 0;
    while (start < path.size() && (path[start] == ' ' || path[start] == '\t')) ++start;
    return path.substr(start);
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "name:" with a name of at least two characters, so that a drive letter
// ("c:\data") is not taken for a scheme.
bool StartsWithUrlScheme(std::string_view path) {
    if (path.empty() || !IsAsciiLetter(path[0])) return false;
    size_t i = 1;
    while (i < path.size() && (IsAsciiLetter(path[i]) || (path[i] >= '0' && path[i] <= '9') ||
                               path[i] == '+' || path[i] == '-' || path[i] == '.'))
        ++i;
    return i >= 2 && i < path.size() && path[i] == ':';
}

// Text of a script argument in the system code page.
bool ArgumentText(BSTR text, std::string* out) {
    return FromUtf16(CP_ACP, BstrView(text), out);
}

}  // namespace

// --- path rules --------------------------------------------------------------------

bool NormalizeFolderVirtualPath(std::string_view path, std::string* out) {
    if (!NormalizeVirtualPath(SkipBlanks(path), out)) return false;
    if (out->size() > 1 && out->back() == '\\') out->pop_back();
    return true;
}

std::string NormalizeFolderDiskPath(std::string_view path) {
    path = SkipBlanks(path);
    std::string disk = ToPhysicalSeparators(path);
    if (StartsWithUrlScheme(disk)) {
        if (disk.back() != '/') disk += '/';
        return disk;
    }
    if (disk.empty() || disk[0] != '/') disk = AppPath() + disk;
    // Merge runs of separators.
    std::string merged;
    merged.reserve(disk.size() + 1);
    for (char c : disk) {
        if (c == '/' && !merged.empty() && merged.back() == '/') continue;
        merged += c;
    }
    if (merged.empty() || merged.back() != '/') merged += '/';
    return merged;
}

std::string MapVirtualPath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return {};
    std::string normalized;
    if (!NormalizeVirtualPath(path, &normalized)) return {};
    return AppPath() + ToPhysicalSeparators(std::string_view(normalized).substr(1));
}

HRESULT MapPathMember(BSTR path, BSTR* physical) {
    std::string text;
    if (!ArgumentText(path, &text)) return E_INVALIDARG;
    // A path that names nothing is an error, not an empty answer a script
    // would go on to use as a folder.
    if (text.find('\0') != std::string::npos) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    std::string normalized;
    if (!NormalizeVirtualPath(text, &normalized))
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    return AcpTextResult(MapVirtualPath(text), physical);
}

// --- VirtualFolders ----------------------------------------------------------------

size_t VirtualFolders::KeyHash::operator()(std::string_view key) const {
    size_t h = 0;
    for (char c : key) h = h * 33 + size_t(uint8_t(AsciiLower(c)));
    return h;
}

bool VirtualFolders::KeyEqual::operator()(std::string_view a, std::string_view b) const {
    return VirtualPathEquals(a, b);
}

VirtualFolders::VirtualFolders() : view_(NewObject<SimpleDictionaryObject>()) {}

VirtualFolders::~VirtualFolders() = default;

HRESULT VirtualFolders::Add(std::string_view virtualPath, std::string_view diskPath) {
    // A NUL would cut the disk path short of what was asked for.
    if (virtualPath.find('\0') != std::string_view::npos ||
        diskPath.find('\0') != std::string_view::npos)
        return E_INVALIDARG;
    std::string key;
    if (!NormalizeFolderVirtualPath(virtualPath, &key) || key == "\\") return E_INVALIDARG;
    std::string disk = NormalizeFolderDiskPath(diskPath);
    std::u16string viewKey, viewDisk;
    ToUtf16(CP_ACP, key, &viewKey);
    ToUtf16(CP_ACP, disk, &viewDisk);
    std::unique_lock guard(lock_);
    auto it = folders_.find(std::string_view(key));
    if (it != folders_.end()) {
        it->second.disk = std::move(disk);
    } else {
        Folder folder{key, std::move(disk)};
        folders_.emplace(std::move(key), std::move(folder));
    }
    // Changed under our lock, so the view always matches the table.
    return view_->SetString(viewKey, viewDisk);
}

void VirtualFolders::Remove(std::string_view virtualPath) {
    std::string key;
    if (!NormalizeFolderVirtualPath(virtualPath, &key)) return;
    std::unique_lock guard(lock_);
    auto it = folders_.find(std::string_view(key));
    if (it == folders_.end()) return;
    folders_.erase(it);
    std::u16string viewKey;
    ToUtf16(CP_ACP, key, &viewKey);
    view_->Remove(viewKey);
}

bool VirtualFolders::Resolve(std::string_view path, std::string* disk) const {
    std::shared_lock guard(lock_);
    if (folders_.empty() || path.empty() || path[0] != '\\') return false;
    // Try the whole path, then ever shorter prefixes of whole components,
    // down to (but not including) the root.
    size_t end = path.size();
    if (end > 1 && path[end - 1] == '\\') --end;
    while (end > 1) {
        auto it = folders_.find(path.substr(0, end));
        if (it != folders_.end()) {
            std::string_view rest = path.substr(end);
            if (!rest.empty() && rest[0] == '\\') rest.remove_prefix(1);
            *disk = it->second.disk;
            *disk += ToPhysicalSeparators(rest);
            return true;
        }
        end = path.rfind('\\', end - 1);
    }
    return false;
}

std::string VirtualFolders::ResolveFolder(std::string_view virtualPath) const {
    std::string normalized;
    std::string disk;
    if (virtualPath.find('\0') != std::string_view::npos ||
        !NormalizeVirtualPath(virtualPath, &normalized) || !Resolve(normalized, &disk))
        return {};
    return disk;
}

size_t VirtualFolders::Count() const {
    std::shared_lock guard(lock_);
    return folders_.size();
}

HRESULT VirtualFolders::GetFolders(IDispatch** out) {
    IDispatch* d = view_->dispatch();
    d->AddRef();
    *out = d;
    return S_OK;
}

HRESULT VirtualFolders::AddFolder(BSTR virtualPath, BSTR diskPath) {
    std::string key;
    std::string disk;
    if (!ArgumentText(virtualPath, &key) || !ArgumentText(diskPath, &disk)) return E_INVALIDARG;
    return Add(key, disk);
}

HRESULT VirtualFolders::RemoveFolder(BSTR virtualPath) {
    std::string key;
    if (!ArgumentText(virtualPath, &key)) return E_INVALIDARG;
    Remove(key);
    return S_OK;
}

void InstallStoreFolderResolver(std::shared_ptr<const VirtualFolders> folders) {
    if (!folders) {
        SetStoreFolderResolver(nullptr);
        return;
    }
    SetStoreFolderResolver(
        [folders = std::move(folders)](std::string_view path, std::string* disk) {
            return folders->Resolve(path, disk);
        });
}

}  // namespace tarnix
