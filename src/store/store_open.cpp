// The file store behind the program's own file openers: a missing disk file
// below the application folder that the store holds (a packaged file) is
// served from there. Reading gets a private copy in an anonymous memory
// file that vanishes with its last descriptor; writing materialises the
// file, with its folders, at its real place below the application folder.

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "library/file_device.h"
#include "platform/file_open.h"
#include "platform/process_paths.h"
#include "store/file_store.h"

namespace tarnix {

namespace {

// `path` made absolute and lexically normalised ("." and ".." resolved by
// name, repeated '/' merged).
std::string AbsolutePath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full.front() != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return {};
        full = std::string(cwd) + "/" + full;
    }
    std::string out;
    size_t start = 0;
    while (start <= full.size()) {
        size_t slash = full.find('/', start);
        if (slash == std::string::npos) slash = full.size();
        const std::string_view part(full.data() + start, slash - start);
        if (part == "..") {
            const size_t last = out.rfind('/');
            out.resize(last == std::string::npos ? 0 : last);
        } else if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        start = slash + 1;
    }
    return out.empty() ? "/" : out;
}

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ULONG written = 0;
        const size_t step = std::min<size_t>(bytes.size() - done, 1u << 30);
        if (FAILED(FileDeviceWrite(fd, bytes.data() + done, ULONG(step), &written)) || !written)
            return false;
        done += written;
    }
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

// Makes the folders between `appPath` (ending with '/') and the file `path`.
bool MakeFolders(const std::string& appPath, const std::string& path) {
    for (size_t slash = path.find('/', appPath.size()); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// A read-only descriptor of an anonymous file holding `bytes`.
int PrivateCopy(std::string_view bytes) {
    int fd = ::memfd_create("~tarnix", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (!WriteAll(fd, bytes)) {
        ::close(fd);
        return -1;
    }
    // Reopened read-only, so the copy behaves as the file opened for reading.
    int reader = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) return fd;
    ::close(fd);
    return reader;
}

int StoreFallback(const std::string& path, int flags, mode_t mode) {
    const std::string appPath = AppPath();
    const std::string full = AbsolutePath(path);
    if (appPath.empty() || full.size() <= appPath.size() ||
        full.compare(0, appPath.size(), appPath) != 0)
        return -1;
    // The rest, from the separator that ends AppPath, is the virtual path.
    std::string virtualPath = full.substr(appPath.size() - 1);
    for (char& c : virtualPath)
        if (c == '/') c = '\\';
    StoreFile file = ProcessFileStore().Open(virtualPath);
    if (!file.isFile()) return -1;
    std::string bytes;
    if (!file.ReadAll(&bytes)) return -1;
    if ((flags & O_ACCMODE) == O_RDONLY) return PrivateCopy(bytes);

    if (!MakeFolders(appPath, full)) return -1;
    int fd = ::open(full.c_str(), flags | O_CREAT, mode);
    if (fd < 0) return -1;
    // O_TRUNC asked for an empty file: the packaged content is not wanted.
    if (!(flags & O_TRUNC) && !WriteAll(fd, bytes)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void InstallStoreOpenFallback() {
    SetFileOpenFallback(&StoreFallback);
}

}  // namespace tarnix
