// The system's FileSystem, File and Folder objects over the file-system core
// (see file_system_object.h).
#include "system/file_system_object.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "automation/bstr.h"
#include "automation/library_ids.h"
#include "library/simple_dictionary.h"
#include "platform/codepage.h"
#include "platform/content_type.h"
#include "platform/disk_path.h"
#include "platform/ini_file.h"
#include "platform/process_paths.h"
#include "platform/win32_error.h"
#include "store/file_store.h"
#include "system/system_object.h"

namespace tarnix {

namespace {

// Sub-folders watched for IsModified at most (inotify watches are a
// per-user resource).
constexpr size_t kMaxWatchedFolders = 1024;

std::u16string Text(BSTR b) {
    return std::u16string(BstrView(b));
}

// A failed allocation leaves *out null and reports E_OUTOFMEMORY.
HRESULT TextOut(std::u16string_view text, BSTR* out) {
    *out = SysAllocString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Disk paths and names are UTF-8; scripts receive them as UTF-16 text.
HRESULT DiskTextOut(const std::string& disk, BSTR* out) {
    return TextOut(Utf8ToUtf16(disk), out);
}

// The script path an entry object reports: a path that began with a single
// '\' stays such a path (separators made '\', "." and ".." resolved);
// others are the absolute path.
std::u16string ScriptPathOf(std::u16string_view given, const std::string& disk) {
    // A path is app-relative when it starts with one '\' and the next character, if any, is
    // neither '\' nor '/'. So "\web\x" qualifies, but "\\server\share" and "\/x" do not.
    const bool appRelative = !given.empty() && given[0] == u'\\' &&
                             (given.size() < 2 || (given[1] != u'\\' && given[1] != u'/'));
    const std::string app = AppPath();
    // The prefix is AppPath() without its last character. If AppPath() were "/srv/app/", then disk
    // "/srv/app/web/x" leaves "/web/x", reported as "\web\x", and disk "/srv/app" leaves nothing,
    // reported as "\". Disk paths outside that prefix fall through to the absolute path.
    if (appRelative && disk.starts_with(app.substr(0, app.size() - 1))) {
        std::u16string rest = Utf8ToUtf16(disk.substr(std::min(disk.size(), app.size() - 1)));
        for (char16_t& c : rest)
            if (c == u'/') c = u'\\';
        return rest.empty() ? u"\\" : rest;
    }
    return Utf8ToUtf16(disk);
}

void WatchTree(int fd, const std::string& folder, size_t* watched) {
    // The count caps the whole tree, not each level. Once kMaxWatchedFolders watches exist, later
    // or deeper sub-folders go unwatched and their changes are not seen.
    if (*watched >= kMaxWatchedFolders) return;
    constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                 IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE_SELF;
    // A folder that cannot be watched is skipped along with its whole subtree. A listing failure
    // stops the descent below a folder that is already watched.
    if (inotify_add_watch(fd, folder.c_str(), kEvents) < 0) return;
    ++*watched;
    std::vector<fs::Entry> files, folders;
    if (FAILED(fs::List(folder, &files, &folders))) return;
    for (const fs::Entry& d : folders) WatchTree(fd, d.path, watched);
}

}  // namespace

bool ConfiguredDriveRoot(char letter, std::string* root) {
    const std::string file = ConfigFileForScript(ScriptFullPath());
    *root = IniFile::ReadProfileString(file, "Drives", std::string(1, letter), "");
    // An absent or empty value means no mapping. A value not starting with '/' after separator
    // conversion is placed under AppPath(), so "data" becomes AppPath() + "data".
    if (root->empty()) return false;
    *root = ToPhysicalSeparators(*root);
    if ((*root)[0] != '/') *root = AppPath() + *root;
    return true;
}

bool ConfiguredSpecialFolder(const char* key, std::string* folder) {
    const std::string file = ConfigFileForScript(ScriptFullPath());
    *folder = IniFile::ReadProfileString(file, "SpecialFolders", key, "");
    if (folder->empty()) return false;
    *folder = ToPhysicalSeparators(*folder);
    if ((*folder)[0] != '/') *folder = AppPath() + *folder;
    return true;
}

ComPtr<IDispatch> NewFileSystemEntry(const fs::Entry& entry, std::u16string path) {
    // Folders get the watching Folder object and everything else gets a File object; either way
    // the caller receives the dispatch interface.
    if (entry.folder) {
        auto folder = NewObject<FolderEntryObject>(entry, std::move(path));
        return ComPtr<IDispatch>(folder->dispatch());
    }
    auto file = NewObject<FileEntryObject>(entry, std::move(path));
    return ComPtr<IDispatch>(file->dispatch());
}

// --- FileSystem ---------------------------------------------------------------------------

InterfaceTable FileSystemObject::Table() {
    using F = FileSystemObject;
    return {u"IFileSystem",
            iid::IFileSystem,
            {
                PropGet(u"Packages", 1, &F::GetPackages),
                Method(u"LoadPackage", 2, &F::LoadPackage),
                Method(u"RemovePackage", 3, &F::RemovePackage),
                Method(u"BuildPath", 4, &F::BuildPath, Default(u"")),
                Method(u"CopyFile", 5, &F::CopyFile, Default(true)),
                Method(u"CreateFolder", 6, &F::CreateFolder),
                Method(u"DeleteFile", 7, &F::DeleteFile, Default(false)),
                Method(u"DeleteFolder", 8, &F::DeleteFolder),
                Method(u"FileExists", 9, &F::FileExists),
                Method(u"GetBaseName", 10, &F::GetBaseName),
                Method(u"GetExtensionName", 11, &F::GetExtensionName),
                Method(u"GetFile", 12, &F::GetFile),
                Method(u"GetFileName", 13, &F::GetFileName),
                Method(u"GetFolder", 14, &F::GetFolder),
                Method(u"GetFullPathName", 15, &F::GetFullPathName),
                Method(u"GetParentFolderName", 16, &F::GetParentFolderName),
                Method(u"GetTempName", 17, &F::GetTempName, Default(u"")),
                Method(u"IsFolder", 18, &F::IsFolder),
                Method(u"MapPath", 19, &F::MapPath),
                Method(u"MoveFile", 20, &F::MoveFile, Default(false)),
                Method(u"SetFileAttributes", 21, &F::SetFileAttributes),
            }};
}

FileSystemObject& FileSystemObject::Instance() {
    // Created once, as a function-local static, which the language initialises thread-safely.
    // Detach keeps its only reference, so the object is never released and the returned reference
    // stays valid until the process ends.
    static FileSystemObject* const instance = NewObject<FileSystemObject>().Detach();
    return *instance;
}

HRESULT FileSystemObject::Map(BSTR path, std::string* disk) {
    // Every member maps script paths through the core with this file's drive lookup, so drive
    // letters resolve through the [Drives] section.
    return fs::MapPath(Text(path), &ConfiguredDriveRoot, disk);
}

HRESULT FileSystemObject::Entry(BSTR path, bool folder, IDispatch** out) {
    *out = nullptr;
    std::string disk;
    fs::Entry entry;
    HRESULT hr = Map(path, &disk);
    if (SUCCEEDED(hr)) hr = fs::Stat(disk, &entry);
    // Asking for the wrong kind fails as not found: GetFolder on a file gives
    // ERROR_PATH_NOT_FOUND, and GetFile on a folder gives ERROR_FILE_NOT_FOUND.
    if (SUCCEEDED(hr) && entry.folder != folder)
        hr = HRESULT_FROM_WIN32(folder ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    if (FAILED(hr)) return hr;
    *out = NewFileSystemEntry(entry, ScriptPathOf(Text(path), disk)).Detach();
    return S_OK;
}

HRESULT FileSystemObject::GetPackages(IDispatch** out) {
    // A fresh read-only view: package path -> mount folder.
    auto view = NewObject<SimpleDictionaryObject>();
    // Each call builds a new dictionary from the store's current packages, so a result that is
    // held does not follow later loads.
    for (const auto& [package, folder] : ProcessFileStore().LoadedPackages())
        view->SetString(Utf8ToUtf16(package), Utf8ToUtf16(folder));
    *out = view.Detach()->dispatch();
    return S_OK;
}

HRESULT FileSystemObject::LoadPackage(BSTR, BSTR, IDispatch** out) {
    // Packages are loaded through the system object; this member answers Nothing.
    *out = nullptr;
    return S_OK;
}

HRESULT FileSystemObject::RemovePackage(BSTR) {
    return E_NOTIMPL;
}

HRESULT FileSystemObject::BuildPath(BSTR path, BSTR name, BSTR* out) {
    std::u16string joined = fs::BuildPath(Text(path), Text(name));
    // Trailing separators are dropped unless they follow a ':' or are the whole text: "C:\dir\\"
    // becomes "C:\dir", while "C:\" and "\" stay as they are.
    while (joined.size() > 1 && (joined.back() == u'\\' || joined.back() == u'/') &&
           joined[joined.size() - 2] != u':')
        joined.pop_back();
    return TextOut(joined, out);
}

HRESULT FileSystemObject::CopyFile(BSTR source, BSTR target, bool overwrite) {
    std::string from, to;
    // Both paths are mapped before anything is copied, so an unmappable target fails without
    // touching the source.
    HRESULT hr = Map(source, &from);
    if (SUCCEEDED(hr)) hr = Map(target, &to);
    return FAILED(hr) ? hr : fs::CopyFileAtomic(from, to, overwrite);
}

HRESULT FileSystemObject::CreateFolder(BSTR path) {
    std::string disk;
    HRESULT hr = Map(path, &disk);
    return FAILED(hr) ? hr : fs::CreateFolder(disk);
}

HRESULT FileSystemObject::DeleteFile(BSTR path, bool force) {
    std::string disk;
    HRESULT hr = Map(path, &disk);
    return FAILED(hr) ? hr : fs::DeleteFile(disk, force);
}

HRESULT FileSystemObject::DeleteFolder(BSTR path) {
    std::string disk;
    HRESULT hr = Map(path, &disk);
    return FAILED(hr) ? hr : fs::DeleteFolder(disk, false, false);
}

HRESULT FileSystemObject::FileExists(BSTR path, bool* out) {
    std::string disk;
    fs::Entry entry;
    *out = SUCCEEDED(Map(path, &disk)) && SUCCEEDED(fs::Stat(disk, &entry));
    return S_OK;
}

HRESULT FileSystemObject::IsFolder(BSTR path, bool* out) {
    std::string disk;
    fs::Entry entry;
    *out = SUCCEEDED(Map(path, &disk)) && SUCCEEDED(fs::Stat(disk, &entry)) && entry.folder;
    return S_OK;
}

HRESULT FileSystemObject::GetBaseName(BSTR path, BSTR* out) {
    const std::u16string p = Text(path);
    // A path ending in a separator has no base name, so "a\b\" gives empty text; "a\b.txt" goes to
    // the core.
    const bool folderPath = !p.empty() && (p.back() == u'\\' || p.back() == u'/');
    return TextOut(folderPath ? u"" : fs::BaseNameOf(p), out);
}

HRESULT FileSystemObject::GetExtensionName(BSTR path, BSTR* out) {
    return TextOut(fs::ExtensionOf(Text(path)), out);
}

HRESULT FileSystemObject::GetFileName(BSTR path, BSTR* out) {
    const std::u16string p = Text(path);
    const bool folderPath = !p.empty() && (p.back() == u'\\' || p.back() == u'/');
    return TextOut(folderPath ? u"" : fs::FileNameOf(p), out);
}

HRESULT FileSystemObject::GetParentFolderName(BSTR path, BSTR* out) {
    return TextOut(fs::ParentOf(Text(path)), out);
}

HRESULT FileSystemObject::GetFile(BSTR path, IDispatch** out) {
    return Entry(path, false, out);
}

HRESULT FileSystemObject::GetFolder(BSTR path, IDispatch** out) {
    return Entry(path, true, out);
}

HRESULT FileSystemObject::GetFullPathName(BSTR path, BSTR* out) {
    std::string disk;
    // The full path is the mapped disk path converted from UTF-8; MapPath returns the same text.
    HRESULT hr = Map(path, &disk);
    return FAILED(hr) ? hr : DiskTextOut(disk, out);
}

HRESULT FileSystemObject::MapPath(BSTR path, BSTR* out) {
    return GetFullPathName(path, out);
}

HRESULT FileSystemObject::GetTempName(BSTR folder, BSTR* out) {
    std::string disk;
    // Without a folder, the name is made in TMPDIR when it is set and non-empty, else in /tmp,
    // used as a disk path without mapping. A given folder is mapped like any script path.
    if (Text(folder).empty()) {
        const char* tmp = getenv("TMPDIR");
        disk = tmp && *tmp ? tmp : "/tmp";
    } else {
        HRESULT hr = Map(folder, &disk);
        if (FAILED(hr)) return hr;
    }
    std::string created;
    HRESULT hr = fs::CreateTempName(disk, &created);
    return FAILED(hr) ? hr : DiskTextOut(created, out);
}

HRESULT FileSystemObject::MoveFile(BSTR source, BSTR target, bool /*delayed*/) {
    // There is no move at the next system start here: a failed move reports
    // its error whether or not it was asked to be delayed.
    std::string from, to;
    HRESULT hr = Map(source, &from);
    if (SUCCEEDED(hr)) hr = Map(target, &to);
    return FAILED(hr) ? hr : fs::MoveEntry(from, to);
}

HRESULT FileSystemObject::SetFileAttributes(BSTR path, SHORT attributes) {
    std::string disk;
    HRESULT hr = Map(path, &disk);
    // The value is passed on as its 16 bits, so a negative SHORT keeps its bit pattern.
    return FAILED(hr) ? hr : fs::SetAttributes(disk, uint16_t(attributes));
}

// --- File ----------------------------------------------------------------------------------

InterfaceTable FileEntryObject::Table() {
    using F = FileEntryObject;
    return {u"IFile",
            iid::IFile,
            {
                PropGet(u"Path", 0, &F::GetPath),
                PropGet(u"AbsolutePath", 1, &F::GetAbsolutePath),
                PropGet(u"Name", 2, &F::GetName),
                PropGet(u"Attributes", 3, &F::GetAttributes),
                PropGet(u"DateCreated", 4, &F::GetDateCreated),
                PropGet(u"DateLastModified", 5, &F::GetDateLastModified),
                PropGet(u"DateLastAccessed", 6, &F::GetDateLastAccessed),
                PropGet(u"Size", 7, &F::GetSize),
                PropGet(u"Type", 8, &F::GetType),
                PropGet(u"ContentType", 9, &F::GetContentType),
            }};
}

HRESULT FileEntryObject::GetPath(BSTR* out) {
    return TextOut(path_, out);
}

HRESULT FileEntryObject::GetAbsolutePath(BSTR* out) {
    return DiskTextOut(entry_.path, out);
}

HRESULT FileEntryObject::GetName(BSTR* out) {
    return DiskTextOut(entry_.name, out);
}

HRESULT FileEntryObject::GetAttributes(SHORT* out) {
    *out = SHORT(entry_.attributes);
    return S_OK;
}

HRESULT FileEntryObject::GetDateCreated(DateValue* out) {
    out->value = entry_.created;
    return S_OK;
}

HRESULT FileEntryObject::GetDateLastModified(DateValue* out) {
    out->value = entry_.modified;
    return S_OK;
}

HRESULT FileEntryObject::GetDateLastAccessed(DateValue* out) {
    out->value = entry_.accessed;
    return S_OK;
}

HRESULT FileEntryObject::GetSize(double* out) {
    *out = entry_.size;
    return S_OK;
}

HRESULT FileEntryObject::GetType(BSTR* out) {
    return TextOut(fs::TypeNameOf(entry_), out);
}

HRESULT FileEntryObject::GetContentType(VARIANT* out) {
    // Folders answer by leaving out untouched. For files, the type is chosen from the name alone,
    // not the content.
    if (entry_.folder) return S_OK;  // EMPTY
    out->vt = VT_BSTR;
    return DiskTextOut(ContentTypeOf(entry_.name), &out->bstrVal);
}

// --- Folder --------------------------------------------------------------------------------

FolderEntryObject::FolderEntryObject(fs::Entry entry, std::u16string path)
    : TableObject(std::move(entry), std::move(path)) {
    // The watch starts here, so IsModified reports changes since this object was made. The
    // non-blocking read lets IsModified poll without waiting, and close-on-exec keeps the
    // descriptor out of child processes.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    size_t watched = 0;
    if (watch_ >= 0) WatchTree(watch_, entry_.path, &watched);
    // When no folder could be watched, the descriptor is closed and watch_ is set to -1, so
    // IsModified then always answers false.
    if (watch_ >= 0 && watched == 0) {
        close(watch_);
        watch_ = -1;
    }
}

FolderEntryObject::~FolderEntryObject() {
    if (watch_ >= 0) close(watch_);
}

InterfaceTable FolderEntryObject::Table() {
    using F = FolderEntryObject;
    return {u"IFolder",
            iid::IFolder,
            {
                PropGet(u"Files", 16, &F::GetFiles),
                PropGet(u"SubFolders", 17, &F::GetSubFolders),
                PropGet(u"IsModified", 18, &F::GetIsModified),
            }};
}

HRESULT FolderEntryObject::BuildLists() {
    // files_ marks the lists as built. The folder is listed once, and the same two list objects
    // are returned on every later call, so they do not follow later changes.
    if (files_) return S_OK;
    std::vector<fs::Entry> files, folders;
    HRESULT hr = fs::List(entry_.path, &files, &folders);
    if (FAILED(hr)) return hr;
    auto fileList = NewObject<StringListObject>();
    auto folderList = NewObject<StringListObject>();
    // Child paths continue the folder's own path with exactly one separator: "\web" gives
    // "\web\a.txt", and "\web\" is not doubled.
    const std::u16string base =
        path_.empty() || path_.back() == u'\\' || path_.back() == u'/' ? path_ : path_ + u'\\';
    for (auto* list : {&files, &folders}) {
        for (const fs::Entry& e : *list) {
            std::u16string childPath = base + Utf8ToUtf16(e.name);
            // An absolute disk path keeps '/' separators: "/srv/web" plus "a.txt" first becomes
            // "/srv/web\a.txt" and then "/srv/web/a.txt".
            if (childPath[0] == u'/')
                for (char16_t& c : childPath)
                    if (c == u'\\') c = u'/';
            Variant item;
            item.vt = VT_DISPATCH;
            item.pdispVal = NewFileSystemEntry(e, std::move(childPath)).Detach();
            hr = (e.folder ? folderList : fileList)->Append(item);
            // A failed append returns before files_ is set, so the partly built lists are dropped
            // and the next call lists the folder again.
            if (FAILED(hr)) return hr;
        }
    }
    files_ = std::move(fileList);
    folders_ = std::move(folderList);
    return S_OK;
}

HRESULT FolderEntryObject::GetFiles(IDispatch** out) {
    HRESULT hr = BuildLists();
    if (FAILED(hr)) return hr;
    // The added reference goes to the caller, who then shares the cached list with this folder.
    files_->AddRef();
    *out = files_->dispatch();
    return S_OK;
}

HRESULT FolderEntryObject::GetSubFolders(IDispatch** out) {
    HRESULT hr = BuildLists();
    if (FAILED(hr)) return hr;
    folders_->AddRef();
    *out = folders_->dispatch();
    return S_OK;
}

HRESULT FolderEntryObject::GetIsModified(bool* out) {
    if (!modified_ && watch_ >= 0) {
        // The buffer is aligned for inotify records so the kernel can write whole events into it.
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = read(watch_, buffer, sizeof buffer);
        // A read that returns nothing on the non-blocking descriptor leaves modified_ false. Once
        // true, it stays true and no further events are read; the events read are discarded.
        if (n > 0) modified_ = true;  // anything at all counts
    }
    *out = modified_;
    return S_OK;
}

}  // namespace tarnix
