#pragma once
// The classic Drive object and Drives collection on Linux. A drive is
// either a letter of the [Drives] section of the configuration (C=/srv/data:
// DriveLetter "C", Path "C:", its root the mapped folder) or a mounted file
// system (DriveLetter "", Path and root the mount point). Sizes come from
// statvfs, the file-system name from the mount table, the volume name from
// the file system's label where the system lists one, the serial number from
// the file-system identifier.

#include <string>
#include <vector>

#include "automation/enumerator.h"
#include "automation/object_base.h"

namespace tarnix {

struct DriveInfo {
    char letter = 0;     // 'A'..'Z', or 0 for a mount point
    std::string root;    // the folder the drive starts at
    std::string mount;   // the mount point holding the root
    std::string type;    // file-system type as the mount table names it
    std::string device;  // the mounted device or source
};

// The mounted file systems that hold files (not the kernel's own views such
// as proc or sysfs), in the order of the mount table, and the mapped letters.
std::vector<DriveInfo> ListDrives();
// The drive that a mapped letter names; false without a mapping.
bool DriveOfLetter(char letter, DriveInfo* drive);
// The mount that holds the existing path `disk`.
bool DriveOfPath(const std::string& disk, DriveInfo* drive);

class ClassicDrive final : public TableObject<ClassicDrive> {
public:
    explicit ClassicDrive(DriveInfo info = {}) : info_(std::move(info)) {}
    static InterfaceTable Table();

    HRESULT GetPath(BSTR* out);
    HRESULT GetDriveLetter(BSTR* out);
    HRESULT GetShareName(BSTR* out);
    HRESULT GetDriveType(LONG* out);
    HRESULT GetRootFolder(IDispatch** out);
    HRESULT GetAvailableSpace(VARIANT* out);
    HRESULT GetFreeSpace(VARIANT* out);
    HRESULT GetTotalSize(VARIANT* out);
    HRESULT GetVolumeName(BSTR* out);
    HRESULT GetFileSystem(BSTR* out);
    HRESULT GetSerialNumber(LONG* out);
    HRESULT GetIsReady(bool* out);

private:
    ~ClassicDrive() override = default;
    struct VolumeSizes {
        double available = 0, free = 0, total = 0;
        unsigned long fsid = 0;
    };
    // statvfs of the root; false when the drive is not ready.
    bool Sizes(VolumeSizes* sizes);
    HRESULT SizeResult(double VolumeSizes::*field, VARIANT* out);
    DriveInfo info_;
};

class ClassicDriveList final : public TableObject<ClassicDriveList>, public EnumerableItems {
public:
    explicit ClassicDriveList(std::vector<DriveInfo> drives = {}) : drives_(std::move(drives)) {}
    static InterfaceTable Table();

    HRESULT GetItem(const VARIANT& key, IDispatch** out);
    HRESULT GetCount(LONG* out);
    HRESULT NewEnum(IUnknown** out);

    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override { return ULONG(drives_.size()); }

private:
    ~ClassicDriveList() override = default;
    std::vector<DriveInfo> drives_;
};

// The Drive that a drive name gives: "C", "C:", "C:\" (a mapped letter) or
// an absolute path (the mount holding it). Classic errors otherwise.
HRESULT GetClassicDrive(std::u16string_view given, IDispatch** out);

}  // namespace tarnix
