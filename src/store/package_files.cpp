// Packages and folders on disk (see package_files.h).

#include "store/package_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>

#include "platform/ascii.h"
#include "platform/datetime.h"
#include "platform/virtual_path.h"

namespace tarnix {

namespace {

namespace fs = std::filesystem;

HRESULT Fail(std::string* error, std::string text, int err = 0) {
    if (err) text += std::string(": ") + std::strerror(err);
    *error = std::move(text);
    return E_FAIL;
}

DATE FileDate(const struct stat& st) {
    FILETIME ft;
    DATE date = 0;
    if (!TimeTToFileTime(st.st_mtim.tv_sec, &ft) || !FileTimeToDate(ft, &date)) return 0;
    return date;
}

bool EndsWithKem(std::string_view name) {
    return name.size() > 4 && AsciiEqualsNoCase(name.substr(name.size() - 4), ".kem");
}

// Index of the main script among `inputs`, or npos.
size_t FindMain(const std::vector<PackageInput>& inputs, const std::string& mainScript) {
    std::string wanted = mainScript.empty() ? "\\main.kem" : "\\" + mainScript;
    std::replace(wanted.begin(), wanted.end(), '/', '\\');
    std::string normalized;
    if (!NormalizeVirtualPath(wanted, &normalized)) return std::string::npos;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!inputs[i].folder && VirtualPathEquals(inputs[i].name, normalized)) return i;
    if (!mainScript.empty()) return std::string::npos;
    // No main.kem: the only script at the top, if there is exactly one.
    size_t found = std::string::npos;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& name = inputs[i].name;
        if (inputs[i].folder || name.find('\\', 1) != std::string::npos || !EndsWithKem(name))
            continue;
        if (found != std::string::npos) return std::string::npos;
        found = i;
    }
    return found;
}

// Makes the folders of `relative` (a '/'-separated path below `root`),
// refusing symbolic links and non-folders on the way.
HRESULT MakeFolders(const std::string& root, const std::string& relative, std::string* error) {
    std::string path = root;
    size_t start = 0;
    for (size_t slash; (slash = relative.find('/', start)) != std::string::npos;
         start = slash + 1) {
        path += '/';
        path.append(relative, start, slash - start);
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return Fail(error, "\"" + path + "\" is a symbolic link");
            if (!S_ISDIR(st.st_mode)) return Fail(error, "\"" + path + "\" is not a folder");
            continue;
        }
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            return Fail(error, "cannot make \"" + path + "\"", errno);
    }
    return S_OK;
}

void SetFileTime(const std::string& path, DATE time) {
    FILETIME ft;
    if (time == 0 || !DateToFileTime(time, &ft)) return;
    struct timespec times[2] = {{0, UTIME_OMIT}, {FileTimeToTimeT(ft), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

HRESULT ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
    bytes->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(error, "cannot open \"" + path + "\"", errno);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return Fail(error, "cannot read \"" + path + "\"", err);
        }
        if (n == 0) break;
        bytes->append(buffer, size_t(n));
    }
    ::close(fd);
    return S_OK;
}

HRESULT WriteFileAtomically(const std::string& path, const std::string& bytes, bool executable,
                            std::string* error) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return Fail(error, "cannot write \"" + path + "\"", errno);
    size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            break;
        }
        done += size_t(n);
    }
    // mkstemp makes 0600; give the file the usual mode less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (!err && ::fchmod(fd, (executable ? 0777 : 0666) & ~mask) != 0) err = errno;
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return Fail(error, "cannot write \"" + path + "\"", err);
    }
    return S_OK;
}

HRESULT CollectPackageFolder(const std::string& folder, const std::string& mainScript,
                             const std::vector<std::string>& skip,
                             std::vector<PackageInput>* inputs, std::string* error) {
    inputs->clear();
    std::error_code ec;
    const fs::path root(folder);
    if (!fs::is_directory(root, ec)) return Fail(error, "\"" + folder + "\" is not a folder");
    std::vector<fs::path> skipped;
    for (const std::string& path : skip) skipped.push_back(fs::weakly_canonical(path, ec));

    fs::recursive_directory_iterator it(root, ec), end;
    if (ec) return Fail(error, "cannot read \"" + folder + "\": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return Fail(error, "cannot read \"" + folder + "\": " + ec.message());
        const fs::path& path = it->path();
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;  // a dangling link
        const bool link = it->is_symlink(ec);
        const bool isFolder = S_ISDIR(st.st_mode);
        if ((isFolder && link) || (!isFolder && !S_ISREG(st.st_mode))) continue;
        if (std::find(skipped.begin(), skipped.end(), fs::weakly_canonical(path, ec)) !=
            skipped.end())
            continue;
        PackageInput input;
        input.name = "\\" + path.lexically_relative(root).generic_string();
        std::replace(input.name.begin(), input.name.end(), '/', '\\');
        input.folder = isFolder;
        input.time = FileDate(st);
        if (!isFolder) {
            HRESULT hr = ReadWholeFile(path.string(), &input.data, error);
            if (FAILED(hr)) return hr;
        }
        inputs->push_back(std::move(input));
    }
    for (PackageInput& input : *inputs) input.name = LowerVirtualPath(input.name);
    std::stable_sort(inputs->begin(), inputs->end(),
                     [](const PackageInput& a, const PackageInput& b) { return a.name < b.name; });
    const size_t main = FindMain(*inputs, mainScript);
    if (main == std::string::npos) {
        return Fail(error, mainScript.empty() ? "no main script in \"" + folder +
                                                    "\": add main.kem or name one with --main"
                                              : "the main script \"" + mainScript +
                                                    "\" is not in \"" + folder + "\"");
    }
    std::rotate(inputs->begin(), inputs->begin() + ptrdiff_t(main),
                inputs->begin() + ptrdiff_t(main) + 1);
    return S_OK;
}

HRESULT ExtractPackage(const std::string& image, const std::string& folder, std::string* error) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(image.data()),
                                         image.size());
    PackageDirectory dir;
    std::string reason;
    if (FAILED(ReadPackageDirectory(bytes, &dir, &reason)))
        return Fail(error, "not a valid package: " + reason);
    // Every stream is read and checked before anything is written.
    std::vector<std::string> contents(dir.entries.size());
    for (size_t i = 0; i < dir.entries.size(); ++i) {
        if (dir.entries[i].folder) continue;
        if (FAILED(ReadPackageFile(bytes, dir, dir.entries[i], &contents[i], &reason)))
            return Fail(error, "not a valid package: " + reason);
    }
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return Fail(error, "cannot make \"" + folder + "\"", errno);
    for (size_t i = 0; i < dir.entries.size(); ++i) {
        const PackageEntry& entry = dir.entries[i];
        // Names are normalised virtual paths: "\a\b" -> "a/b", never "..".
        std::string relative = entry.name.substr(1);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        if (entry.folder) relative += '/';
        HRESULT hr = MakeFolders(folder, relative, error);
        if (FAILED(hr)) return hr;
        if (entry.folder) continue;
        const std::string path = folder + "/" + relative;
        hr = WriteFileAtomically(path, contents[i], false, error);
        if (FAILED(hr)) return hr;
        SetFileTime(path, entry.time);
    }
    return S_OK;
}

}  // namespace tarnix
