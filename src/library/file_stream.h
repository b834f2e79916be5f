#pragma once
// "Tarnix.File" (IFileStream): the stream core over disk files, files of
// the application folder and URLs.
//
// Script paths:
//   - a leading '/' is an absolute path, opened in any mode;
//   - a leading single '\' (not two) names a file of the application folder
//     (ScriptPathAppFolder), read-only: Open with a Mode other than 1 gives
//     E_INVALIDARG;
//   - a path whose first ':' comes after two or more characters that form a
//     URL scheme (a letter, then letters, digits, '+', '-', '.') is a URL:
//     Mode must be 1; "tarnix:" (any case) names the rest of the path in the
//     application folder, any other scheme is read with ReadUrl into a
//     memory device. A single letter before the ':' is a drive-like name,
//     and a '/', '\' or other character outside a scheme before it (as in
//     "data/a:b.txt") makes a file name, not a URL;
//   - anything else is relative to the current directory.
// Other '\' are read as '/', and a name that does not exist as spelt is
// looked up without regard to letter case. Create takes disk paths only
// (a leading '\' creates the file in the application folder).
//
// Mode bits: 0-1 access (1 read, 2 write, 3 both); 0 asks for no access:
// the file is opened read-only for Size, Position and lastModify, and reads
// and writes give ERROR_ACCESS_DENIED as they do without the matching
// access bit. Bit 3 (8) moves to the end after opening (append); bit 4 (16)
// creates a missing file. Share bits are accepted but not enforced: Linux
// has no mandatory share modes, so other openers are not kept out (region
// locks, LockRegion, are the way to coordinate). Files are opened
// close-on-exec; new files get mode 0666 less the umask.
//
// Application-folder files and URLs are read-only streams (Type 2): writes
// and resizing give STG_E_ACCESSDENIED. Disk files are Type 1. Attach gives
// E_NOTIMPL; IBaseStream's Open (member 8) stays the memory stream's.

#include <string>
#include <string_view>

#include "library/stream_core.h"

namespace tarnix {

class FileStreamObject final : public TableObject<FileStreamObject, StreamObject> {
public:
    FileStreamObject() = default;
    static InterfaceTable Table();  // IFileStream: Create 101, Open 102

    // "Create": a new file for reading and writing; an existing one is
    // emptied when `overwrite`, else the call fails (ERROR_FILE_EXISTS).
    HRESULT Create(BSTR path, bool overwrite);
    // "Open"
    HRESULT OpenPath(BSTR path, SHORT mode, SHORT share);

    HRESULT Attach(IUnknown* object) override;

    // Mode bits of OpenPath.
    static constexpr SHORT kModeRead = 1;
    static constexpr SHORT kModeWrite = 2;
    static constexpr SHORT kModeAccess = 3;
    static constexpr SHORT kModeAppend = 8;
    static constexpr SHORT kModeOpenOrCreate = 16;

protected:
    ~FileStreamObject() override = default;

    // Refuse what the open mode does not allow, with the status a denied
    // access gives rather than that of a misused descriptor.
    HRESULT DeviceRead(void* buffer, ULONG size, ULONG* read) override;
    HRESULT DeviceWrite(const void* buffer, ULONG size, ULONG* written) override;
    HRESULT DeviceSetSize(ULONGLONG size) override;
    void CloseDevice() override;

private:
    HRESULT OpenDiskFile(const std::string& diskPath, int flags, SHORT access, bool append);
    HRESULT OpenAppFolderFile(std::u16string_view rest);
    HRESULT OpenUrl(std::u16string_view url);

    // What the device allows (kModeRead/kModeWrite bits). Application-folder
    // files and URLs are read-only; the memory device of IBaseStream's Open
    // allows both.
    SHORT access_ = kModeAccess;
    bool readOnlyStream_ = false;
};

}  // namespace tarnix
