#pragma once
// "Scripting.FileSystemObject" with its File, Folder and Files/SubFolders
// objects: the classic face of the file-system core
// (library/file_system_core.h); files open as the classic TextStream.
//
// Paths follow the core: '\' and '/' both separate, a leading '\' is the
// application folder, a leading '/' an absolute path, "C:\..." a folder of
// the [Drives] section of the configuration (C=/srv/data), UNC refused.
// Errors keep the classic numbers: 53 file not found, 58 file already
// exists, 70 permission denied, 76 path not found, 68 device unavailable (a
// drive letter without a mapping, named in the text).

#include <string>
#include <vector>

#include "automation/enumerator.h"
#include "automation/object_base.h"
#include "library/file_system_core.h"

namespace tarnix {

class TextStreamObject;

class ClassicFileSystem final : public TableObject<ClassicFileSystem> {
public:
    ClassicFileSystem() = default;
    static InterfaceTable Table();

    HRESULT BuildPath(BSTR path, BSTR name, BSTR* out);
    HRESULT GetDriveName(BSTR path, BSTR* out);
    HRESULT GetParentFolderName(BSTR path, BSTR* out);
    HRESULT GetFileName(BSTR path, BSTR* out);
    HRESULT GetBaseName(BSTR path, BSTR* out);
    HRESULT GetExtensionName(BSTR path, BSTR* out);
    HRESULT GetAbsolutePathName(BSTR path, BSTR* out);
    HRESULT GetTempName(BSTR* out);
    HRESULT DriveExists(BSTR given, bool* out);
    HRESULT FileExists(BSTR path, bool* out);
    HRESULT FolderExists(BSTR path, bool* out);
    HRESULT GetFile(BSTR path, IDispatch** out);
    HRESULT GetFolder(BSTR path, IDispatch** out);
    HRESULT GetSpecialFolder(LONG which, IDispatch** out);
    HRESULT DeleteFile(BSTR given, bool force);
    HRESULT DeleteFolder(BSTR given, bool force);
    HRESULT MoveFile(BSTR source, BSTR target);
    HRESULT MoveFolder(BSTR source, BSTR target);
    HRESULT CopyFile(BSTR source, BSTR target, bool overwrite);
    HRESULT CopyFolder(BSTR source, BSTR target, bool overwrite);
    HRESULT CreateFolder(BSTR path, IDispatch** out);
    HRESULT CreateTextFile(BSTR path, bool overwrite, bool unicode, IDispatch** out);
    HRESULT OpenTextFile(BSTR path, LONG mode, bool create, LONG format, IDispatch** out);
    HRESULT GetDrive(BSTR given, IDispatch** out);
    HRESULT GetDrives(IDispatch** out);
    HRESULT GetStandardStream(LONG which, bool unicode, IDispatch** out);

private:
    ~ClassicFileSystem() override = default;
};

// --- C++ helpers shared by the classic objects --------------------------------

namespace classic_fs {
// The disk path of a script path, or the classic error.
HRESULT Map(BSTR path, std::string* disk);
// A core status as the classic error (S_OK stays).
HRESULT Classic(HRESULT hr);
// Opens `disk` as a TextStream (IOMode 1, 2 or 8; format 0 system code
// page, -1 UTF-16LE, -2 the default). Writing replaces the file atomically.
HRESULT OpenText(const std::string& disk, LONG mode, bool create, LONG format, IDispatch** out);
// The copy rules of CopyFile/MoveFile: wildcards in the source's last
// component, a target ending in a separator or a wildcard source means "into
// that folder".
HRESULT Transfer(BSTR source, BSTR target, bool folders, bool move, bool overwrite);
}  // namespace classic_fs

class ClassicFile : public TableObject<ClassicFile> {
public:
    explicit ClassicFile(fs::Entry entry) : entry_(std::move(entry)) {}
    static InterfaceTable Table();

    HRESULT GetPath(BSTR* out);
    HRESULT GetName(BSTR* out);
    HRESULT GetShortPath(BSTR* out);
    HRESULT GetShortName(BSTR* out);
    HRESULT GetSize(VARIANT* out);
    HRESULT GetType(BSTR* out);
    HRESULT GetAttributes(LONG* out);
    HRESULT GetDateCreated(DateValue* out);
    HRESULT GetDateLastModified(DateValue* out);
    HRESULT GetDateLastAccessed(DateValue* out);
    HRESULT GetParentFolder(IDispatch** out);
    HRESULT Copy(BSTR target, bool overwrite);
    HRESULT Move(BSTR target);
    HRESULT Delete(bool force);
    HRESULT OpenAsTextStream(LONG mode, LONG format, IDispatch** out);
    HRESULT GetDrive(IDispatch** out);

    const fs::Entry& entry() const { return entry_; }

protected:
    ~ClassicFile() override = default;
    fs::Entry entry_;
};

class ClassicFolder final : public TableObject<ClassicFolder, ClassicFile> {
public:
    explicit ClassicFolder(fs::Entry entry) : TableObject(std::move(entry)) {}
    static InterfaceTable Table();

    HRESULT GetFiles(IDispatch** out);
    HRESULT GetSubFolders(IDispatch** out);
    HRESULT GetIsRootFolder(bool* out);
    HRESULT CreateTextFile(BSTR name, bool overwrite, bool unicode, IDispatch** out);

private:
    ~ClassicFolder() override = default;
};

// Files and SubFolders: a snapshot of one folder's entries.
class ClassicEntryList final : public TableObject<ClassicEntryList>, public EnumerableItems {
public:
    ClassicEntryList(std::vector<fs::Entry> entries, bool folders)
        : entries_(std::move(entries)), folders_(folders) {}
    static InterfaceTable Table();

    HRESULT GetCount(LONG* out);
    HRESULT GetItem(const VARIANT& key, IDispatch** out);
    HRESULT NewEnum(IUnknown** out);

    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override { return ULONG(entries_.size()); }

private:
    ~ClassicEntryList() override = default;
    std::vector<fs::Entry> entries_;
    bool folders_;
};

// A File or Folder object for the entry.
ComPtr<IDispatch> NewClassicEntry(const fs::Entry& entry);

}  // namespace tarnix
