// Drive objects over the mount table and statvfs (see drives.h).
#include "classic/drives.h"

#include <dirent.h>
#include <mntent.h>
#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>

#include "automation/script_error.h"
#include "classic/classic_errors.h"
#include "classic/classic_ids.h"
#include "classic/file_system.h"
#include "classic/member_results.h"
#include "library/file_system_core.h"
#include "platform/codepage.h"
#include "system/file_system_object.h"

namespace tarnix {

namespace {

constexpr uint32_t kErrInvalidCall = 5;
constexpr uint32_t kErrDeviceUnavailable = 68;

// The kernel's own views and other file systems that hold no user files.
bool IsPseudoFileSystem(std::string_view type) {
    static const char* const kPseudo[] = {
        "proc",     "sysfs",       "devpts", "cgroup",   "cgroup2",    "mqueue",    "debugfs",
        "tracefs",  "securityfs",  "pstore", "bpf",      "autofs",     "hugetlbfs", "fusectl",
        "configfs", "binfmt_misc", "nsfs",   "devtmpfs", "rpc_pipefs", "efivarfs",  "selinuxfs"};
    for (const char* p : kPseudo)
        if (type == p) return true;
    return false;
}

std::vector<DriveInfo> Mounts() {
    std::vector<DriveInfo> mounts;
    FILE* table = setmntent("/proc/self/mounts", "r");
    if (!table) return mounts;
    struct mntent entry {};
    char buffer[4096];
    while (getmntent_r(table, &entry, buffer, sizeof buffer)) {
        if (IsPseudoFileSystem(entry.mnt_type)) continue;
        DriveInfo d;
        d.root = d.mount = entry.mnt_dir;
        d.type = entry.mnt_type;
        d.device = entry.mnt_fsname;
        // A later mount on the same point hides the earlier one.
        std::erase_if(mounts, [&](const DriveInfo& m) { return m.mount == d.mount; });
        mounts.push_back(std::move(d));
    }
    endmntent(table);
    return mounts;
}

// The longest mount point that holds `path` (resolved).
bool MountHolding(const std::string& path, DriveInfo* drive) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return false;
    const std::string real = resolved;
    size_t best = 0;
    bool found = false;
    for (DriveInfo& m : Mounts()) {
        const bool holds =
            m.mount == "/" || real == m.mount ||
            (real.size() > m.mount.size() && real.compare(0, m.mount.size(), m.mount) == 0 &&
             real[m.mount.size()] == '/');
        if (holds && m.mount.size() >= best) {
            best = m.mount.size();
            *drive = m;
            found = true;
        }
    }
    return found;
}

// The file system's label, where /dev/disk/by-label lists the device.
std::string LabelOf(const std::string& device) {
    char target[PATH_MAX];
    if (device.empty() || device[0] != '/' || !realpath(device.c_str(), target)) return {};
    DIR* dir = opendir("/dev/disk/by-label");
    if (!dir) return {};
    std::string label;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        char linked[PATH_MAX];
        const std::string path = std::string("/dev/disk/by-label/") + e->d_name;
        if (realpath(path.c_str(), linked) && std::string(linked) == target) {
            label = e->d_name;
            break;
        }
    }
    closedir(dir);
    return label;
}

}  // namespace

std::vector<DriveInfo> ListDrives() {
    std::vector<DriveInfo> drives;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        DriveInfo d;
        if (DriveOfLetter(letter, &d)) drives.push_back(std::move(d));
    }
    for (DriveInfo& m : Mounts()) drives.push_back(std::move(m));
    return drives;
}

bool DriveOfLetter(char letter, DriveInfo* drive) {
    std::string root;
    if (!ConfiguredDriveRoot(letter, &root)) return false;
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    DriveInfo mount;
    MountHolding(root, &mount);
    *drive = mount;
    drive->letter = letter;
    drive->root = root;
    return true;
}

bool DriveOfPath(const std::string& disk, DriveInfo* drive) {
    return MountHolding(disk, drive);
}

// --- Drive --------------------------------------------------------------------------

InterfaceTable ClassicDrive::Table() {
    using D = ClassicDrive;
    return {u"Drive",
            classic::iid::IDrive,
            {
                PropGet(u"Path", 0, &D::GetPath),
                PropGet(u"DriveLetter", 0x2710, &D::GetDriveLetter),
                PropGet(u"ShareName", 0x2711, &D::GetShareName),
                PropGet(u"DriveType", 0x2712, &D::GetDriveType),
                PropGet(u"RootFolder", 0x2713, &D::GetRootFolder),
                PropGet(u"AvailableSpace", 0x2714, &D::GetAvailableSpace),
                PropGet(u"FreeSpace", 0x2715, &D::GetFreeSpace),
                PropGet(u"TotalSize", 0x2716, &D::GetTotalSize),
                PropGet(u"VolumeName", 0x2717, &D::GetVolumeName),
                PropGet(u"FileSystem", 0x2718, &D::GetFileSystem),
                PropGet(u"SerialNumber", 0x2719, &D::GetSerialNumber),
                PropGet(u"IsReady", 0x271A, &D::GetIsReady),
            }};
}

bool ClassicDrive::Sizes(VolumeSizes* sizes) {
    struct statvfs s {};
    if (statvfs(info_.root.c_str(), &s) != 0) return false;
    sizes->available = double(s.f_bavail) * double(s.f_frsize);
    sizes->free = double(s.f_bfree) * double(s.f_frsize);
    sizes->total = double(s.f_blocks) * double(s.f_frsize);
    sizes->fsid = s.f_fsid;
    return true;
}

HRESULT ClassicDrive::SizeResult(double VolumeSizes::*field, VARIANT* out) {
    VolumeSizes sizes;
    if (!Sizes(&sizes)) return ScriptErrorHResult(kErrDeviceUnavailable);
    *out = VariantFromR8(sizes.*field);
    return S_OK;
}

HRESULT ClassicDrive::GetPath(BSTR* out) {
    if (info_.letter) return TextResult(std::u16string{char16_t(info_.letter), u':'}, out);
    return TextResult(Utf8ToUtf16(info_.root), out);
}

HRESULT ClassicDrive::GetDriveLetter(BSTR* out) {
    return TextResult(info_.letter ? std::u16string(1, char16_t(info_.letter)) : u"", out);
}

HRESULT ClassicDrive::GetShareName(BSTR* out) {
    const bool network = info_.type.starts_with("nfs") || info_.type == "cifs" ||
                         info_.type == "smb3" || info_.type.starts_with("fuse.sshfs");
    return TextResult(network ? Utf8ToUtf16(info_.device) : u"", out);
}

// 2 fixed, 3 network, 5 RAM disk (1 removable and 4 CD-ROM are not told apart).
HRESULT ClassicDrive::GetDriveType(LONG* out) {
    BSTR share = nullptr;
    GetShareName(&share);
    const bool network = share && SysStringLen(share) > 0;
    SysFreeString(share);
    *out = network ? 3 : (info_.type == "tmpfs" || info_.type == "ramfs") ? 5 : 2;
    return S_OK;
}

HRESULT ClassicDrive::GetRootFolder(IDispatch** out) {
    fs::Entry entry;
    if (FAILED(fs::Stat(info_.root, &entry)) || !entry.folder)
        return RaiseClassicError(ScriptErrorHResult(kErrDeviceUnavailable),
                                 u"Device unavailable: the drive's folder does not exist");
    *out = NewClassicEntry(entry).Detach();
    return S_OK;
}

HRESULT ClassicDrive::GetAvailableSpace(VARIANT* out) {
    return SizeResult(&VolumeSizes::available, out);
}

HRESULT ClassicDrive::GetFreeSpace(VARIANT* out) {
    return SizeResult(&VolumeSizes::free, out);
}

HRESULT ClassicDrive::GetTotalSize(VARIANT* out) {
    return SizeResult(&VolumeSizes::total, out);
}

HRESULT ClassicDrive::GetVolumeName(BSTR* out) {
    return TextResult(Utf8ToUtf16(LabelOf(info_.device)), out);
}

HRESULT ClassicDrive::GetFileSystem(BSTR* out) {
    return TextResult(Utf8ToUtf16(info_.type), out);
}

HRESULT ClassicDrive::GetSerialNumber(LONG* out) {
    VolumeSizes sizes;
    if (!Sizes(&sizes)) return ScriptErrorHResult(kErrDeviceUnavailable);
    *out = LONG(uint32_t(sizes.fsid ^ (uint64_t(sizes.fsid) >> 32)));
    return S_OK;
}

HRESULT ClassicDrive::GetIsReady(bool* out) {
    VolumeSizes sizes;
    *out = Sizes(&sizes);
    return S_OK;
}

// --- Drives -------------------------------------------------------------------------

InterfaceTable ClassicDriveList::Table() {
    using L = ClassicDriveList;
    return {u"Drives",
            classic::iid::IDriveCollection,
            {
                PropGet(u"Item", 0, &L::GetItem),
                PropGet(u"Count", 1, &L::GetCount),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &L::NewEnum),
            }};
}

HRESULT ClassicDriveList::GetItem(const VARIANT& key, IDispatch** out) {
    const VARIANT* k = VariantDeref(&key);
    if (k->vt != VT_BSTR) return ScriptErrorHResult(kErrInvalidCall);
    return GetClassicDrive(k->bstrVal ? std::u16string_view(k->bstrVal) : u"", out);
}

HRESULT ClassicDriveList::GetCount(LONG* out) {
    *out = LONG(drives_.size());
    return S_OK;
}

HRESULT ClassicDriveList::NewEnum(IUnknown** out) {
    return CreateEnumerator(dispatch(), this, out);
}

HRESULT ClassicDriveList::EnumItem(ULONG index, VARIANT* out) {
    if (index >= drives_.size()) return S_FALSE;
    out->vt = VT_DISPATCH;
    out->pdispVal = NewObject<ClassicDrive>(drives_[index]).Detach()->dispatch();
    return S_OK;
}

HRESULT GetClassicDrive(std::u16string_view given, IDispatch** out) {
    DriveInfo drive;
    const bool letter =
        !given.empty() && given[0] < 0x80 &&
        ((given[0] | 0x20) >= u'a' && (given[0] | 0x20) <= u'z') &&
        (given.size() == 1 ||
         (given[1] == u':' &&
          (given.size() == 2 || (given.size() == 3 && (given[2] == u'\\' || given[2] == u'/')))));
    if (letter) {
        if (!DriveOfLetter(char((given[0] | 0x20) - 32), &drive))
            return RaiseClassicError(ScriptErrorHResult(kErrDeviceUnavailable),
                                     u"Device unavailable: the drive letter has no folder in the "
                                     u"[Drives] section of the configuration (for example "
                                     u"C=/srv/data)");
    } else if (!given.empty() && given[0] == u'/') {
        if (!DriveOfPath(Utf16ToUtf8(given), &drive))
            return RaiseClassicError(ScriptErrorHResult(kErrDeviceUnavailable),
                                     u"Device unavailable: no mounted file system holds the path");
    } else {
        return ScriptErrorHResult(kErrInvalidCall);
    }
    *out = NewObject<ClassicDrive>(std::move(drive)).Detach()->dispatch();
    return S_OK;
}

}  // namespace tarnix
