#pragma once
// "FileSystem" of the system object (IFileSystem) with its File (IFile) and
// Folder (IFolder) objects: the system's face of the file-system core
// (library/file_system_core.h), which the classic FileSystemObject shares.
//
// Paths map as the core maps them; drive letters go through the [Drives]
// section of the configuration (ConfiguredDriveRoot). Failures are the
// Win32 statuses of the core (0x8007xxxx), which reach scripts as the
// system's message text. File and folder objects are snapshots; a folder
// watches its subtree (inotify) from its creation so that IsModified tells
// whether anything changed since.

#include <string>
#include <vector>

#include "automation/object_base.h"
#include "library/file_system_core.h"
#include "library/string_list.h"

namespace tarnix {

// The folder the [Drives] section of the configuration beside the main
// script gives `letter` ('A'..'Z'; relative folders are taken below the
// application folder). False without a setting.
bool ConfiguredDriveRoot(char letter, std::string* root);

// The folder that `key` names in the [SpecialFolders] section of the same
// configuration ("Windows", "System", "Temporary"), relative folders below
// the application folder. False without a setting.
bool ConfiguredSpecialFolder(const char* key, std::string* folder);

class FileSystemObject final : public TableObject<FileSystemObject> {
public:
    FileSystemObject() = default;
    static InterfaceTable Table();

    // The process's one object (created on first use).
    static FileSystemObject& Instance();

    HRESULT GetPackages(IDispatch** out);
    HRESULT LoadPackage(BSTR name, BSTR path, IDispatch** out);
    HRESULT RemovePackage(BSTR name);
    HRESULT BuildPath(BSTR path, BSTR name, BSTR* out);
    HRESULT CopyFile(BSTR source, BSTR target, bool overwrite);
    HRESULT CreateFolder(BSTR path);
    HRESULT DeleteFile(BSTR path, bool force);
    HRESULT DeleteFolder(BSTR path);
    HRESULT FileExists(BSTR path, bool* out);
    HRESULT GetBaseName(BSTR path, BSTR* out);
    HRESULT GetExtensionName(BSTR path, BSTR* out);
    HRESULT GetFile(BSTR path, IDispatch** out);
    HRESULT GetFileName(BSTR path, BSTR* out);
    HRESULT GetFolder(BSTR path, IDispatch** out);
    HRESULT GetFullPathName(BSTR path, BSTR* out);
    HRESULT GetParentFolderName(BSTR path, BSTR* out);
    HRESULT GetTempName(BSTR folder, BSTR* out);
    HRESULT IsFolder(BSTR path, bool* out);
    HRESULT MapPath(BSTR path, BSTR* out);
    HRESULT MoveFile(BSTR source, BSTR target, bool delayed);
    HRESULT SetFileAttributes(BSTR path, SHORT attributes);

private:
    ~FileSystemObject() override = default;
    HRESULT Map(BSTR path, std::string* disk);
    HRESULT Entry(BSTR path, bool folder, IDispatch** out);
};

class FileEntryObject : public TableObject<FileEntryObject> {
public:
    FileEntryObject(fs::Entry entry, std::u16string path)
        : entry_(std::move(entry)), path_(std::move(path)) {}
    static InterfaceTable Table();

    HRESULT GetPath(BSTR* out);
    HRESULT GetAbsolutePath(BSTR* out);
    HRESULT GetName(BSTR* out);
    HRESULT GetAttributes(SHORT* out);
    HRESULT GetDateCreated(DateValue* out);
    HRESULT GetDateLastModified(DateValue* out);
    HRESULT GetDateLastAccessed(DateValue* out);
    HRESULT GetSize(double* out);
    HRESULT GetType(BSTR* out);
    HRESULT GetContentType(VARIANT* out);

protected:
    ~FileEntryObject() override = default;
    fs::Entry entry_;
    std::u16string path_;  // as the script gave it ('\' paths), else the absolute path
};

class FolderEntryObject final : public TableObject<FolderEntryObject, FileEntryObject> {
public:
    FolderEntryObject(fs::Entry entry, std::u16string path);
    static InterfaceTable Table();

    HRESULT GetFiles(IDispatch** out);
    HRESULT GetSubFolders(IDispatch** out);
    HRESULT GetIsModified(bool* out);

private:
    ~FolderEntryObject() override;
    HRESULT BuildLists();

    int watch_ = -1;  // inotify descriptor, -1 when none could be set up
    bool modified_ = false;
    ComPtr<StringListObject> files_, folders_;
};

// A File or Folder object for `entry`, whose script path is `path`.
ComPtr<IDispatch> NewFileSystemEntry(const fs::Entry& entry, std::u16string path);

}  // namespace tarnix
