// "Scripting.FileSystemObject" and its File, Folder and collection objects
// over the file-system core (see file_system.h).
#include "classic/file_system.h"

#include <fcntl.h>
#include <sys/random.h>

#include <cstdio>

#include "automation/script_error.h"
#include "classic/classic_errors.h"
#include "classic/classic_ids.h"
#include "classic/descriptor_stream.h"
#include "classic/drives.h"
#include "classic/member_results.h"
#include "classic/text_stream.h"
#include "library/file_stream.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/disk_path.h"
#include "platform/process_paths.h"
#include "platform/win32_error.h"
#include "store/file_store.h"
#include "system/file_system_object.h"

namespace tarnix {

namespace {

constexpr uint32_t kErrInvalidCall = 5;
constexpr uint32_t kErrFileNotFound = 53;
constexpr uint32_t kErrFileExists = 58;
constexpr uint32_t kErrDeviceUnavailable = 68;
constexpr uint32_t kErrPermissionDenied = 70;
constexpr uint32_t kErrPathNotFound = 76;
constexpr uint32_t kErrorInvalidDrive = 15;

constexpr LONG kForReading = 1;
constexpr LONG kForWriting = 2;
constexpr LONG kForAppending = 8;
constexpr LONG kFormatUnicode = -1;

std::u16string Text(BSTR b) {
    return std::u16string(BstrView(b));
}

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

bool DriveRoot(char letter, std::string* root) {
    return ConfiguredDriveRoot(letter, root);
}

HRESULT DiskText(const std::string& disk, BSTR* out) {
    return TextResult(Utf8ToUtf16(disk), out);
}

// A file or folder of a loaded package below the application folder, where
// the disk has none: the store's entry as a snapshot.
bool StoreEntry(const std::string& disk, fs::Entry* entry) {
    const std::string app = AppPath();
    if (disk.size() <= app.size() || disk.compare(0, app.size(), app) != 0) return false;
    std::string virtualPath = "\\" + disk.substr(app.size());
    for (char& c : virtualPath)
        if (c == '/') c = '\\';
    StoreFile file = OpenStoreFile(virtualPath);
    if (!file.isFile() && !file.isFolder()) return false;
    entry->path = disk;
    entry->name = disk.substr(disk.rfind('/') + 1);
    entry->folder = file.isFolder();
    entry->size = double(file.Size());
    entry->attributes = entry->folder ? fs::kAttrDirectory | fs::kAttrReadOnly : fs::kAttrReadOnly;
    const SYSTEMTIME time = file.Time();
    SystemTimeToDate(time, &entry->modified);
    entry->created = entry->accessed = entry->modified;
    return true;
}

// The disk's entry, else the package store's.
HRESULT StatOrStore(const std::string& disk, fs::Entry* entry) {
    const HRESULT hr = fs::Stat(disk, entry);
    return SUCCEEDED(hr) || !StoreEntry(disk, entry) ? hr : S_OK;
}

HRESULT NewTextStream(ComPtr<StreamObject> stream, LONG mode, IDispatch** out,
                      std::function<HRESULT()> closeAction) {
    auto text = NewObject<TextStreamObject>(std::move(stream), TextStreamMode(mode));
    if (closeAction) text->SetCloseAction(std::move(closeAction));
    return HandOut(text->dispatch(), out);
}

}  // namespace

// --- shared helpers ----------------------------------------------------------------------

namespace classic_fs {

HRESULT Classic(HRESULT hr) {
    if (SUCCEEDED(hr)) return hr;
    switch (uint32_t(hr)) {
        case uint32_t(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)):
            return ScriptErrorHResult(kErrFileNotFound);
        case uint32_t(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)):
            return ScriptErrorHResult(kErrPathNotFound);
        case uint32_t(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)):
        case uint32_t(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)):
            return ScriptErrorHResult(kErrFileExists);
        case uint32_t(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)):
        case uint32_t(HRESULT_FROM_WIN32(ERROR_DIR_NOT_EMPTY)):
            return ScriptErrorHResult(kErrPermissionDenied);
        case uint32_t(HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME)):
            return RaiseClassicError(ScriptErrorHResult(kErrPathNotFound),
                                     u"Path not found: network (UNC) paths are not supported");
        case uint32_t(HRESULT_FROM_WIN32(kErrorInvalidDrive)):
            return RaiseClassicError(
                ScriptErrorHResult(kErrDeviceUnavailable),
                u"Device unavailable: the drive letter has no folder in the "
                u"[Drives] section of the configuration (for example C=/srv/data)");
        default:
            return hr;
    }
}

HRESULT Map(BSTR path, std::string* disk) {
    return Classic(fs::MapPath(Text(path), &DriveRoot, disk));
}

HRESULT OpenText(const std::string& disk, LONG mode, bool create, LONG format, IDispatch** out) {
    if (mode != kForReading && mode != kForWriting && mode != kForAppending)
        return ScriptErrorHResult(kErrInvalidCall);
    const bool unicode = format == kFormatUnicode;
    fs::Entry entry;
    const HRESULT found = StatOrStore(disk, &entry);
    if (SUCCEEDED(found) && entry.folder) return ScriptErrorHResult(kErrPermissionDenied);
    if (FAILED(found) && (mode == kForReading || !create)) return Classic(found);
    if (SUCCEEDED(found) && mode != kForReading && (entry.attributes & fs::kAttrReadOnly))
        return ScriptErrorHResult(kErrPermissionDenied);

    auto stream = NewObject<FileStreamObject>();
    HRESULT hr = S_OK;
    std::function<HRESULT()> commit;
    bool writeBom = false;
    if (mode == kForWriting) {
        // Written under a temporary name and renamed over the target on close.
        std::string temp;
        hr = Classic(fs::CreateTemporaryBeside(disk, &temp));
        if (FAILED(hr)) return hr;
        Bstr tempPath(Utf8ToUtf16(temp));
        hr = Classic(stream->OpenPath(tempPath.get(), FileStreamObject::kModeWrite, 0));
        if (FAILED(hr)) {
            unlink(temp.c_str());
            return hr;
        }
        commit = [temp, disk]() {
            return rename(temp.c_str(), disk.c_str()) == 0 ? S_OK : HResultFromErrno(errno);
        };
        writeBom = unicode;
    } else {
        const SHORT bits = mode == kForReading ? FileStreamObject::kModeRead
                                               : SHORT(FileStreamObject::kModeWrite |
                                                       FileStreamObject::kModeAppend |
                                                       FileStreamObject::kModeOpenOrCreate);
        Bstr path(Utf8ToUtf16(disk));
        hr = Classic(stream->OpenPath(path.get(), bits, 0));
        if (FAILED(hr)) return hr;
        double size = 0;
        stream->GetSize(&size);
        writeBom = unicode && mode == kForAppending && size == 0;
        if (unicode && mode == kForReading) {
            // Skip the byte order mark when there is one.
            unsigned char bom[2] = {};
            ULONG read = 0;
            stream->Read(bom, 2, &read);
            if (!(read == 2 && bom[0] == 0xFF && bom[1] == 0xFE))
                stream->Seek(0, STREAM_SEEK_SET, nullptr);
        }
    }
    // (Opening resets the stream's code page.)
    hr = stream->PutCodePage(LONG(unicode ? CP_UTF16LE : CP_ACP));
    if (FAILED(hr)) return hr;
    if (writeBom) {
        static const unsigned char kBom[2] = {0xFF, 0xFE};
        ULONG written = 0;
        hr = stream->Write(kBom, 2, &written);
        if (FAILED(hr)) return hr;
    }
    return NewTextStream(ComPtr<StreamObject>(std::move(stream)), mode, out, std::move(commit));
}

HRESULT Transfer(BSTR sourceArg, BSTR targetArg, bool folders, bool move, bool overwrite) {
    std::string source, target;
    HRESULT hr = Map(sourceArg, &source);
    if (SUCCEEDED(hr)) hr = Map(targetArg, &target);
    if (FAILED(hr)) return hr;
    std::vector<fs::Entry> matches;
    hr = fs::Expand(source, folders, &matches);
    if (FAILED(hr)) return Classic(hr);
    const std::u16string targetText = Text(targetArg);
    const bool intoFolder =
        fs::HasWildcard(source) || (!targetText.empty() && IsSeparator(targetText.back()));
    fs::Entry targetEntry;
    const bool targetExists = SUCCEEDED(fs::Stat(target, &targetEntry));
    if (intoFolder && (!targetExists || !targetEntry.folder))
        return ScriptErrorHResult(kErrPathNotFound);
    for (const fs::Entry& e : matches) {
        std::string to = intoFolder ? JoinPath(target, e.name) : target;
        if (!intoFolder && targetExists && targetEntry.folder && !folders)
            return ScriptErrorHResult(kErrPermissionDenied);  // a file onto a folder
        if (move)
            hr = fs::MoveEntry(e.path, to);
        else if (folders)
            hr = fs::CopyTree(e.path, to, overwrite);
        else
            hr = fs::CopyFileAtomic(e.path, to, overwrite);
        if (FAILED(hr)) return Classic(hr);
    }
    return S_OK;
}

}  // namespace classic_fs

ComPtr<IDispatch> NewClassicEntry(const fs::Entry& entry) {
    if (entry.folder) {
        auto folder = NewObject<ClassicFolder>(entry);
        return ComPtr<IDispatch>(folder->dispatch());
    }
    auto file = NewObject<ClassicFile>(entry);
    return ComPtr<IDispatch>(file->dispatch());
}

namespace {

HRESULT HandOutEntry(const std::string& disk, bool folder, IDispatch** out) {
    fs::Entry entry;
    HRESULT hr = StatOrStore(disk, &entry);
    if (FAILED(hr) || entry.folder != folder)
        return ScriptErrorHResult(folder ? kErrPathNotFound : kErrFileNotFound);
    *out = NewClassicEntry(entry).Detach();
    return S_OK;
}

}  // namespace

// --- FileSystemObject ---------------------------------------------------------------------

InterfaceTable ClassicFileSystem::Table() {
    using F = ClassicFileSystem;
    return {u"FileSystemObject",
            classic::iid::IFileSystem,
            {
                Method(u"BuildPath", 0x2710, &F::BuildPath),
                Method(u"GetDriveName", 0x2714, &F::GetDriveName),
                Method(u"GetParentFolderName", 0x2715, &F::GetParentFolderName),
                Method(u"GetFileName", 0x2716, &F::GetFileName),
                Method(u"GetBaseName", 0x2717, &F::GetBaseName),
                Method(u"GetExtensionName", 0x2718, &F::GetExtensionName),
                Method(u"GetAbsolutePathName", 0x2712, &F::GetAbsolutePathName),
                Method(u"GetTempName", 0x2713, &F::GetTempName),
                Method(u"DriveExists", 0x271F, &F::DriveExists),
                Method(u"FileExists", 0x2720, &F::FileExists),
                Method(u"FolderExists", 0x2721, &F::FolderExists),
                Method(u"GetFile", 0x271C, &F::GetFile),
                Method(u"GetFolder", 0x271D, &F::GetFolder),
                Method(u"GetSpecialFolder", 0x271E, &F::GetSpecialFolder),
                Method(u"DeleteFile", 0x4B0, &F::DeleteFile, Default(false)),
                Method(u"DeleteFolder", 0x4B1, &F::DeleteFolder, Default(false)),
                Method(u"MoveFile", 0x4B4, &F::MoveFile),
                Method(u"MoveFolder", 0x4B5, &F::MoveFolder),
                Method(u"CopyFile", 0x4B2, &F::CopyFile, Default(true)),
                Method(u"CopyFolder", 0x4B3, &F::CopyFolder, Default(true)),
                Method(u"CreateFolder", 0x460, &F::CreateFolder),
                Method(u"CreateTextFile", 0x44D, &F::CreateTextFile, Default(true, false)),
                Method(u"OpenTextFile", 0x44C, &F::OpenTextFile, Default(1, false, 0)),
                Method(u"GetDrive", 0x271B, &F::GetDrive),
                PropGet(u"Drives", 0x4E20, &F::GetDrives),
                Method(u"GetStandardStream", 0x4E2A, &F::GetStandardStream, Default(false)),
            }};
}

HRESULT ClassicFileSystem::BuildPath(BSTR path, BSTR name, BSTR* out) {
    return TextResult(fs::BuildPath(Text(path), Text(name)), out);
}

HRESULT ClassicFileSystem::GetDriveName(BSTR path, BSTR* out) {
    const std::u16string p = Text(path);
    const bool drive = p.size() >= 2 && p[1] == u':' && p[0] < 0x80 &&
                       AsciiLower(char(p[0])) >= 'a' && AsciiLower(char(p[0])) <= 'z';
    return TextResult(drive ? p.substr(0, 2) : u"", out);
}

HRESULT ClassicFileSystem::GetParentFolderName(BSTR path, BSTR* out) {
    return TextResult(fs::ParentOf(Text(path)), out);
}

HRESULT ClassicFileSystem::GetFileName(BSTR path, BSTR* out) {
    return TextResult(fs::FileNameOf(Text(path)), out);
}

HRESULT ClassicFileSystem::GetBaseName(BSTR path, BSTR* out) {
    return TextResult(fs::BaseNameOf(Text(path)), out);
}

HRESULT ClassicFileSystem::GetExtensionName(BSTR path, BSTR* out) {
    return TextResult(fs::ExtensionOf(Text(path)), out);
}

HRESULT ClassicFileSystem::GetAbsolutePathName(BSTR path, BSTR* out) {
    std::string disk;
    HRESULT hr = classic_fs::Map(path, &disk);
    return FAILED(hr) ? hr : DiskText(disk, out);
}

HRESULT ClassicFileSystem::GetTempName(BSTR* out) {
    // A name only, as the classic object gives ("rad" + five hex digits + ".tmp").
    uint32_t r = 0;
    if (getrandom(&r, sizeof r, 0) != sizeof r) return E_FAIL;
    char name[16];
    snprintf(name, sizeof name, "rad%05X.tmp", unsigned(r & 0xFFFFF));
    return TextResult(Utf8ToUtf16(name), out);
}

// A mapped drive letter ("C", "C:", "C:\..."), or an absolute path that a
// mounted file system holds.
HRESULT ClassicFileSystem::DriveExists(BSTR given, bool* out) {
    const std::u16string p = Text(given);
    std::string root;
    DriveInfo drive;
    *out = (!p.empty() && p[0] < 0x80 && AsciiLower(char(p[0])) >= 'a' &&
            AsciiLower(char(p[0])) <= 'z' && (p.size() == 1 || p[1] == u':') &&
            DriveRoot(char(AsciiLower(char(p[0])) - 32), &root)) ||
           (!p.empty() && p[0] == u'/' && DriveOfPath(Utf16ToUtf8(p), &drive));
    return S_OK;
}

HRESULT ClassicFileSystem::GetDrive(BSTR given, IDispatch** out) {
    return GetClassicDrive(Text(given), out);
}

HRESULT ClassicFileSystem::GetDrives(IDispatch** out) {
    *out = NewObject<ClassicDriveList>(ListDrives()).Detach()->dispatch();
    return S_OK;
}

// 0 standard input, 1 output, 2 error: a TextStream over a copy of the
// descriptor (closing it leaves the process's own open).
HRESULT ClassicFileSystem::GetStandardStream(LONG which, bool unicode, IDispatch** out) {
    if (which < 0 || which > 2) return ScriptErrorHResult(kErrInvalidCall);
    const int fd = fcntl(int(which), F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return ScriptErrorHResult(kErrPermissionDenied);
    ComPtr<StreamObject> stream(NewObject<DescriptorStreamObject>(fd).get());
    if (unicode) stream->PutCodePage(LONG(CP_UTF16LE));
    const LONG mode = which == 0 ? kForReading : kForWriting;
    return HandOut(NewObject<TextStreamObject>(std::move(stream), TextStreamMode(mode))->dispatch(),
                   out);
}

HRESULT ClassicFileSystem::FileExists(BSTR path, bool* out) {
    std::string disk;
    fs::Entry entry;
    *out = SUCCEEDED(fs::MapPath(Text(path), &DriveRoot, &disk)) &&
           SUCCEEDED(StatOrStore(disk, &entry)) && !entry.folder;
    return S_OK;
}

HRESULT ClassicFileSystem::FolderExists(BSTR path, bool* out) {
    std::string disk;
    fs::Entry entry;
    *out = SUCCEEDED(fs::MapPath(Text(path), &DriveRoot, &disk)) &&
           SUCCEEDED(StatOrStore(disk, &entry)) && entry.folder;
    return S_OK;
}

HRESULT ClassicFileSystem::GetFile(BSTR path, IDispatch** out) {
    std::string disk;
    HRESULT hr = classic_fs::Map(path, &disk);
    return FAILED(hr) ? hr : HandOutEntry(disk, false, out);
}

HRESULT ClassicFileSystem::GetFolder(BSTR path, IDispatch** out) {
    std::string disk;
    HRESULT hr = classic_fs::Map(path, &disk);
    return FAILED(hr) ? hr : HandOutEntry(disk, true, out);
}

HRESULT ClassicFileSystem::GetSpecialFolder(LONG which, IDispatch** out) {
    // 0 (windows) and 1 (system): the folders of [SpecialFolders] Windows=
    // and System=, by default the application folder; 2: Temporary=, by
    // default the temporary folder of the environment.
    std::string folder;
    static const char* const kKeys[] = {"Windows", "System", "Temporary"};
    if (which >= 0 && which <= 2 && ConfiguredSpecialFolder(kKeys[which], &folder)) {
        // as configured
    } else if (which == 0 || which == 1) {
        folder = AppPath();
    } else if (which == 2) {
        const char* tmp = getenv("TMPDIR");
        folder = tmp && *tmp ? tmp : "/tmp";
    } else {
        return ScriptErrorHResult(kErrInvalidCall);
    }
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return HandOutEntry(folder, true, out);
}

HRESULT ClassicFileSystem::DeleteFile(BSTR given, bool force) {
    std::string disk;
    HRESULT hr = classic_fs::Map(given, &disk);
    std::vector<fs::Entry> matches;
    if (SUCCEEDED(hr)) hr = classic_fs::Classic(fs::Expand(disk, false, &matches));
    for (const fs::Entry& e : matches)
        if (FAILED(hr = classic_fs::Classic(fs::DeleteFile(e.path, force)))) break;
    return hr;
}

HRESULT ClassicFileSystem::DeleteFolder(BSTR given, bool force) {
    std::string disk;
    HRESULT hr = classic_fs::Map(given, &disk);
    std::vector<fs::Entry> matches;
    if (SUCCEEDED(hr)) hr = classic_fs::Classic(fs::Expand(disk, true, &matches));
    for (const fs::Entry& e : matches)
        if (FAILED(hr = classic_fs::Classic(fs::DeleteFolder(e.path, true, force)))) break;
    return hr;
}

HRESULT ClassicFileSystem::MoveFile(BSTR source, BSTR target) {
    return classic_fs::Transfer(source, target, false, true, false);
}

HRESULT ClassicFileSystem::MoveFolder(BSTR source, BSTR target) {
    return classic_fs::Transfer(source, target, true, true, false);
}

HRESULT ClassicFileSystem::CopyFile(BSTR source, BSTR target, bool overwrite) {
    return classic_fs::Transfer(source, target, false, false, overwrite);
}

HRESULT ClassicFileSystem::CopyFolder(BSTR source, BSTR target, bool overwrite) {
    return classic_fs::Transfer(source, target, true, false, overwrite);
}

HRESULT ClassicFileSystem::CreateFolder(BSTR path, IDispatch** out) {
    std::string disk;
    HRESULT hr = classic_fs::Map(path, &disk);
    if (SUCCEEDED(hr)) hr = classic_fs::Classic(fs::CreateFolder(disk));
    return FAILED(hr) ? hr : HandOutEntry(disk, true, out);
}

HRESULT ClassicFileSystem::CreateTextFile(BSTR path, bool overwrite, bool unicode,
                                          IDispatch** out) {
    std::string disk;
    HRESULT hr = classic_fs::Map(path, &disk);
    if (FAILED(hr)) return hr;
    fs::Entry entry;
    if (!overwrite && SUCCEEDED(fs::Stat(disk, &entry))) return ScriptErrorHResult(kErrFileExists);
    return classic_fs::OpenText(disk, kForWriting, true, unicode ? kFormatUnicode : 0, out);
}

HRESULT ClassicFileSystem::OpenTextFile(BSTR path, LONG mode, bool create, LONG format,
                                        IDispatch** out) {
    std::string disk;
    HRESULT hr = classic_fs::Map(path, &disk);
    return FAILED(hr) ? hr : classic_fs::OpenText(disk, mode, create, format, out);
}

// --- File ----------------------------------------------------------------------------------

InterfaceTable ClassicFile::Table() {
    using F = ClassicFile;
    return {u"File",
            classic::iid::IFile,
            {
                PropGet(u"Path", 0, &F::GetPath),
                PropGet(u"Name", 1000, &F::GetName),
                PropGet(u"ShortPath", 1002, &F::GetShortPath),
                PropGet(u"ShortName", 1001, &F::GetShortName),
                PropGet(u"Size", 1009, &F::GetSize),
                PropGet(u"Type", 1010, &F::GetType),
                PropGet(u"Attributes", 1005, &F::GetAttributes),
                PropGet(u"DateCreated", 1006, &F::GetDateCreated),
                PropGet(u"DateLastModified", 1008, &F::GetDateLastModified),
                PropGet(u"DateLastAccessed", 1007, &F::GetDateLastAccessed),
                PropGet(u"ParentFolder", 1004, &F::GetParentFolder),
                Method(u"Copy", 1202, &F::Copy, Default(true)),
                Method(u"Move", 1204, &F::Move),
                Method(u"Delete", 1200, &F::Delete, Default(false)),
                Method(u"OpenAsTextStream", 1100, &F::OpenAsTextStream, Default(1, 0)),
                PropGet(u"Drive", 1003, &F::GetDrive),
            }};
}

// The mapped letter whose folder holds the entry, else the mount holding it.
HRESULT ClassicFile::GetDrive(IDispatch** out) {
    for (DriveInfo& d : ListDrives()) {
        if (!d.letter) break;
        const std::string& root = d.root;
        if (entry_.path == root ||
            (entry_.path.size() > root.size() && entry_.path.compare(0, root.size(), root) == 0 &&
             entry_.path[root.size()] == '/')) {
            *out = NewObject<ClassicDrive>(std::move(d)).Detach()->dispatch();
            return S_OK;
        }
    }
    return GetClassicDrive(Utf8ToUtf16(entry_.path), out);
}

HRESULT ClassicFile::GetPath(BSTR* out) {
    return DiskText(entry_.path, out);
}

HRESULT ClassicFile::GetName(BSTR* out) {
    return DiskText(entry_.name, out);
}

HRESULT ClassicFile::GetShortPath(BSTR* out) {
    return GetPath(out);
}

HRESULT ClassicFile::GetShortName(BSTR* out) {
    return GetName(out);
}

namespace {

double TreeSize(const std::string& folder) {
    std::vector<fs::Entry> files, folders;
    if (FAILED(fs::List(folder, &files, &folders))) return 0;
    double total = 0;
    for (const fs::Entry& f : files) total += f.size;
    for (const fs::Entry& d : folders) total += TreeSize(d.path);
    return total;
}

HRESULT LocalDate(DATE utc, DateValue* out) {
    DATE local = utc;
    DateUtcToLocal(utc, &local);
    out->value = local;
    return S_OK;
}

}  // namespace

HRESULT ClassicFile::GetSize(VARIANT* out) {
    // The classic object's Size: a Long when it fits, else a Double.
    const double size = entry_.folder ? TreeSize(entry_.path) : entry_.size;
    *out = size <= 2147483647.0 ? VariantFromI4(LONG(size)) : VariantFromR8(size);
    return S_OK;
}

HRESULT ClassicFile::GetType(BSTR* out) {
    return TextResult(fs::TypeNameOf(entry_), out);
}

HRESULT ClassicFile::GetAttributes(LONG* out) {
    *out = entry_.attributes;
    return S_OK;
}

HRESULT ClassicFile::GetDateCreated(DateValue* out) {
    return LocalDate(entry_.created, out);
}

HRESULT ClassicFile::GetDateLastModified(DateValue* out) {
    return LocalDate(entry_.modified, out);
}

HRESULT ClassicFile::GetDateLastAccessed(DateValue* out) {
    return LocalDate(entry_.accessed, out);
}

HRESULT ClassicFile::GetParentFolder(IDispatch** out) {
    std::string parent = DirectoryOf(entry_.path);
    if (parent.size() > 1) parent.pop_back();
    if (parent.empty() || parent == entry_.path) {
        *out = nullptr;  // a root has none
        return S_OK;
    }
    return HandOutEntry(parent, true, out);
}

HRESULT ClassicFile::Copy(BSTR target, bool overwrite) {
    Bstr source(Utf8ToUtf16(entry_.path));
    return classic_fs::Transfer(source.get(), target, entry_.folder, false, overwrite);
}

HRESULT ClassicFile::Move(BSTR target) {
    Bstr source(Utf8ToUtf16(entry_.path));
    HRESULT hr = classic_fs::Transfer(source.get(), target, entry_.folder, true, false);
    if (SUCCEEDED(hr)) {
        // The object follows the entry to its new place.
        std::string disk;
        if (SUCCEEDED(classic_fs::Map(target, &disk))) {
            const std::u16string t = Text(target);
            if (!t.empty() && IsSeparator(t.back())) disk = JoinPath(disk, entry_.name);
            fs::Stat(disk, &entry_);
        }
    }
    return hr;
}

HRESULT ClassicFile::Delete(bool force) {
    return classic_fs::Classic(entry_.folder ? fs::DeleteFolder(entry_.path, true, force)
                                             : fs::DeleteFile(entry_.path, force));
}

HRESULT ClassicFile::OpenAsTextStream(LONG mode, LONG format, IDispatch** out) {
    if (entry_.folder) return ScriptErrorHResult(kErrPermissionDenied);
    return classic_fs::OpenText(entry_.path, mode, true, format, out);
}

// --- Folder --------------------------------------------------------------------------------

InterfaceTable ClassicFolder::Table() {
    using F = ClassicFolder;
    return {u"Folder",
            classic::iid::IFolder,
            {
                PropGet(u"IsRootFolder", 10000, &F::GetIsRootFolder),
                PropGet(u"SubFolders", 10002, &F::GetSubFolders),
                PropGet(u"Files", 10003, &F::GetFiles),
                Method(u"CreateTextFile", 10004, &F::CreateTextFile, Default(true, false)),
            }};
}

HRESULT ClassicFolder::GetFiles(IDispatch** out) {
    std::vector<fs::Entry> files, folders;
    HRESULT hr = classic_fs::Classic(fs::List(entry_.path, &files, &folders));
    if (FAILED(hr)) return hr;
    auto list = NewObject<ClassicEntryList>(std::move(files), false);
    return HandOut(list->dispatch(), out);
}

HRESULT ClassicFolder::GetSubFolders(IDispatch** out) {
    std::vector<fs::Entry> files, folders;
    HRESULT hr = classic_fs::Classic(fs::List(entry_.path, &files, &folders));
    if (FAILED(hr)) return hr;
    auto list = NewObject<ClassicEntryList>(std::move(folders), true);
    return HandOut(list->dispatch(), out);
}

HRESULT ClassicFolder::GetIsRootFolder(bool* out) {
    *out = entry_.path == "/";
    return S_OK;
}

HRESULT ClassicFolder::CreateTextFile(BSTR name, bool overwrite, bool unicode, IDispatch** out) {
    const std::u16string n = Text(name);
    Bstr path(n.starts_with(u"/") || n.starts_with(u"\\")
                  ? n
                  : Utf8ToUtf16(JoinPath(entry_.path, "")) + n);
    auto fso = NewObject<ClassicFileSystem>();
    return fso->CreateTextFile(path.get(), overwrite, unicode, out);
}

// --- Files and SubFolders ----------------------------------------------------------------

InterfaceTable ClassicEntryList::Table() {
    using L = ClassicEntryList;
    return {u"Files",
            classic::iid::IFileCollection,
            {
                PropGet(u"Item", 0, &L::GetItem),
                PropGet(u"Count", 1, &L::GetCount),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &L::NewEnum),
            }};
}

HRESULT ClassicEntryList::GetCount(LONG* out) {
    *out = LONG(entries_.size());
    return S_OK;
}

HRESULT ClassicEntryList::GetItem(const VARIANT& key, IDispatch** out) {
    const VARIANT& k = *VariantDeref(&key);
    if (k.vt != VT_BSTR) return ScriptErrorHResult(kErrInvalidCall);
    const std::string name = Utf16ToUtf8(Text(k.bstrVal));
    for (const fs::Entry& e : entries_) {
        if (AsciiEqualsNoCase(e.name, name)) {
            *out = NewClassicEntry(e).Detach();
            return S_OK;
        }
    }
    return ScriptErrorHResult(folders_ ? kErrPathNotFound : kErrFileNotFound);
}

HRESULT ClassicEntryList::NewEnum(IUnknown** out) {
    return CreateEnumerator(dispatch(), this, out);
}

HRESULT ClassicEntryList::EnumItem(ULONG index, VARIANT* out) {
    if (index >= entries_.size()) return S_FALSE;
    out->vt = VT_DISPATCH;
    out->pdispVal = NewClassicEntry(entries_[index]).Detach();
    return S_OK;
}

}  // namespace tarnix
