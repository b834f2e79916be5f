#include "library/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "automation/bstr.h"
#include "automation/library_ids.h"
#include "library/file_stream_target.h"
#include "library/url_reader.h"
#include "platform/codepage.h"
#include "platform/disk_path.h"
#include "platform/file_open.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

constexpr std::u16string_view kStoreScheme = u"tarnix";

HRESULT AccessDenied() {
    SetLastError(ERROR_ACCESS_DENIED);
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
}

bool IsAppFolderPath(std::u16string_view path) {
    return !path.empty() && path[0] == u'\\' && (path.size() == 1 || path[1] != u'\\');
}

bool IsSchemeChar(char16_t c, bool first) {
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first) return letter;
    return letter || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// The scheme of a URL: two or more characters before the first ':' (one
// character is a drive letter). Text that cannot be a scheme, such as a
// relative path with a ':' in a file name, makes no URL.
std::u16string_view UrlScheme(std::u16string_view path) {
    size_t colon = path.find(u':');
    if (colon == std::u16string_view::npos || colon < 2) return {};
    for (size_t i = 0; i < colon; ++i) {
        if (!IsSchemeChar(path[i], i == 0)) return {};
    }
    return path.substr(0, colon);
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// A script's disk path: a leading single '\' is the application folder,
// every other '\' a '/'.
std::string DiskPathOf(std::u16string_view path) {
    if (IsAppFolderPath(path)) return ScriptDiskPath(path);
    return ToPhysicalSeparators(Utf16ToUtf8(path));
}

// The path with the real spelling of its folder (and of the file, if it
// exists), so a new file lands in the folder a case-blind lookup finds.
std::string ResolveForOpen(const std::string& path) {
    std::string resolved;
    if (ResolveDiskPath(path, &resolved)) return resolved;
    std::string folder = DirectoryOf(path);
    if (!folder.empty() && ResolveDiskPath(folder, &resolved)) {
        return JoinPath(resolved, std::string_view(path).substr(folder.size()));
    }
    return path;
}

}  // namespace

InterfaceTable FileStreamObject::Table() {
    using F = FileStreamObject;
    return {u"IFileStream",
            iid::IFileStream,
            {
                Method(u"Create", 101, &F::Create, Default(true)),
                Method(u"Open", 102, &F::OpenPath, Default(1, 3)),
            }};
}

HRESULT FileStreamObject::Create(BSTR path, bool overwrite) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    Close();
    std::u16string_view text = BstrView(path);
    if (text.find(u'\0') != std::u16string_view::npos) return E_INVALIDARG;
    int flags = O_RDWR | O_CREAT | (overwrite ? O_TRUNC : O_EXCL);
    return OpenDiskFile(DiskPathOf(text), flags, kModeAccess, false);
}

HRESULT FileStreamObject::OpenPath(BSTR path, SHORT mode, SHORT share) {
    // Share modes cannot be enforced on Linux (locks there are advisory), so
    // `share` is accepted and not used.
    (void)share;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    Close();
    std::u16string_view text = BstrView(path);
    if (text.find(u'\0') != std::u16string_view::npos) return E_INVALIDARG;

    if (IsAppFolderPath(text)) {
        if (mode != kModeRead) return E_INVALIDARG;
        return OpenAppFolderFile(text.substr(1));
    }
    std::u16string_view scheme = UrlScheme(text);
    if (!scheme.empty()) {
        if (mode != kModeRead) return E_INVALIDARG;
        if (EqualsIgnoringCase(scheme, kStoreScheme)) {
            return OpenAppFolderFile(text.substr(scheme.size() + 1));
        }
        return OpenUrl(text);
    }

    SHORT access = SHORT(mode & kModeAccess);
    int flags = access == kModeAccess ? O_RDWR : access == kModeWrite ? O_WRONLY : O_RDONLY;
    if (mode & kModeOpenOrCreate) flags |= O_CREAT;
    return OpenDiskFile(DiskPathOf(text), flags, access, (mode & kModeAppend) != 0);
}

HRESULT FileStreamObject::Attach(IUnknown*) {
    return E_NOTIMPL;
}

HRESULT FileStreamObject::OpenDiskFile(const std::string& diskPath, int flags, SHORT access,
                                       bool append) {
    std::string path = ResolveForOpen(diskPath);
    // Not blocking, so opening a FIFO without a writer cannot hang.
    // A file missing on disk may still be in the file store (a packaged file).
    int fd = OpenFileOrStore(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return ErrnoStatus(errno);
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
    } else {
        int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) err = errno;
    }
    if (!err && append && ::lseek(fd, 0, SEEK_END) < 0) err = errno;
    if (err) {
        ::close(fd);
        return ErrnoStatus(err);
    }
    UseFileDescriptor(fd, kStreamTypeFile);
    access_ = access;
    return S_OK;
}

HRESULT FileStreamObject::OpenAppFolderFile(std::u16string_view rest) {
    while (!rest.empty() && (rest.front() == u'/' || rest.front() == u'\\')) {
        rest.remove_prefix(1);
    }
    std::u16string path = u"\\";
    path.append(rest);
    ComPtr<IStream> stream;
    HRESULT hr = OpenFileLoadStream(ScriptDiskPath(path), stream.out());
    if (FAILED(hr)) return hr;
    UseAttached(std::move(stream), kStreamTypeClosed);
    access_ = kModeRead;
    readOnlyStream_ = true;
    return S_OK;
}

HRESULT FileStreamObject::OpenUrl(std::u16string_view url) {
    ComPtr<IStream> stream;
    HRESULT hr = ReadUrl(Utf16ToUtf8(url), stream.out());
    if (FAILED(hr)) return hr;
    UseAttached(std::move(stream), kStreamTypeClosed);
    access_ = kModeRead;
    readOnlyStream_ = true;
    return S_OK;
}

HRESULT FileStreamObject::DeviceRead(void* buffer, ULONG size, ULONG* read) {
    if (!(access_ & kModeRead)) {
        if (read) *read = 0;
        return AccessDenied();
    }
    return StreamObject::DeviceRead(buffer, size, read);
}

HRESULT FileStreamObject::DeviceWrite(const void* buffer, ULONG size, ULONG* written) {
    if (!(access_ & kModeWrite)) {
        if (written) *written = 0;
        return readOnlyStream_ ? STG_E_ACCESSDENIED : AccessDenied();
    }
    return StreamObject::DeviceWrite(buffer, size, written);
}

HRESULT FileStreamObject::DeviceSetSize(ULONGLONG size) {
    if (!(access_ & kModeWrite)) return readOnlyStream_ ? STG_E_ACCESSDENIED : AccessDenied();
    return StreamObject::DeviceSetSize(size);
}

void FileStreamObject::CloseDevice() {
    StreamObject::CloseDevice();
    access_ = kModeAccess;
    readOnlyStream_ = false;
}

}  // namespace tarnix
