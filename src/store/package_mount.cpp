// Mounting a package file into the store (Tarnix.LoadLibrary's work): every
// stream is read and checked first, then all entries go in under one lock,
// so a damaged package leaves the store as it was.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/datetime.h"
#include "platform/virtual_path.h"
#include "store/file_store.h"
#include "store/package_format.h"

namespace tarnix {

namespace {

constexpr std::string_view kPackageMainScript = "\\main.kem";

HRESULT Refuse(std::string* error, std::string text) {
    *error = std::move(text);
    return REGDB_E_CLASSNOTREG;
}

// The package's bytes and time: from the disk for a path starting with '/',
// else through the store (so a package may lie in a package or a folder).
HRESULT ReadPackageBytes(CKemFileStore& store, std::string_view path, std::string* bytes,
                         SYSTEMTIME* time, std::string* error) {
    const std::string shown(path);
    if (!path.empty() && path.front() == '/') {
        int fd = ::open(shown.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Refuse(error, "Package \"" + shown + "\" not found.");
        struct stat st;
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const bool folder = !ok && S_ISDIR(st.st_mode);
        bytes->clear();
        // Read to the end: the size may change meanwhile.
        char buffer[65536];
        for (ssize_t n; ok && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                ok = false;
            else
                bytes->append(buffer, size_t(n));
        }
        ::close(fd);
        if (folder) return Refuse(error, "Package \"" + shown + "\" is a folder.");
        if (!ok) return Refuse(error, "Package \"" + shown + "\" cannot be read.");
        *time = StoreTimeRecord(st.st_mtim.tv_sec);
        return S_OK;
    }
    StoreFile file = store.Open(path);
    if (file.isFolder()) return Refuse(error, "Package \"" + shown + "\" is a folder.");
    if (!file.isFile()) return Refuse(error, "Package \"" + shown + "\" not found.");
    if (!file.ReadAll(bytes)) return Refuse(error, "Package \"" + shown + "\" cannot be read.");
    *time = file.Time();
    return S_OK;
}

}  // namespace

HRESULT CKemFileStore::LoadPackage(std::string_view packagePath, std::string_view mountFolder,
                                   bool* hasMain, std::string* error) {
    *hasMain = false;
    std::string mount;
    if (!mountFolder.empty() && !NormalizeVirtualPath(mountFolder, &mount))
        return Refuse(error, "The mount folder is too long.");
    while (!mount.empty() && mount.back() == '\\') mount.pop_back();  // the root becomes ""
    mount = LowerVirtualPath(mount);

    std::string bytes;
    SYSTEMTIME time{};
    HRESULT hr = ReadPackageBytes(*this, packagePath, &bytes, &time, error);
    if (FAILED(hr)) return hr;
    const std::span<const uint8_t> image(reinterpret_cast<const uint8_t*>(bytes.data()),
                                         bytes.size());
    PackageDirectory dir;
    std::string reason;
    const std::string prefix = "Package \"" + std::string(packagePath) + "\" ";
    if (FAILED(ReadPackageDirectory(image, &dir, &reason)))
        return Refuse(error, prefix + "refused: " + reason + ".");

    std::vector<EntryPtr> entries;
    entries.reserve(dir.entries.size() + 1);
    if (!mount.empty()) entries.push_back(MakeStoreEntry(mount, std::nullopt, time));
    for (const PackageEntry& entry : dir.entries) {
        std::string path = mount + entry.name;
        if (path.size() > kMaxVirtualPath)
            return Refuse(error, prefix + "refused: \"" + path + "\" is too long a path.");
        if (entry.name == kPackageMainScript) *hasMain = true;
        if (entry.folder) {
            entries.push_back(MakeStoreEntry(std::move(path), std::nullopt, time));
            continue;
        }
        std::string data;
        if (FAILED(ReadPackageFile(image, dir, entry, &data, &reason)))
            return Refuse(error, prefix + "refused: " + reason + ".");
        entries.push_back(MakeStoreEntry(std::move(path), std::move(data), time));
    }
    MountAll(std::move(entries));
    std::lock_guard<std::mutex> guard(lock_);
    packages_.emplace_back(std::string(packagePath), mount.empty() ? "\\" : mount);
    return S_OK;
}

HRESULT CKemFileStore::OpenStream(std::string_view virtualPath, IStream** out) {
    return NewStoreStream(Open(virtualPath), out);
}

}  // namespace tarnix
