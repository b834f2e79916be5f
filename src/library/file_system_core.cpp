// The file-system core (see file_system_core.h).
#include "library/file_system_core.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/disk_path.h"
#include "platform/process_paths.h"
#include "platform/win32_error.h"

namespace tarnix::fs {

namespace {

constexpr uint32_t kErrorInvalidDrive = 15;
// Temporary files of atomic writes; listings leave them out.
constexpr std::string_view kTemporaryPrefix = ".~tnx";

HRESULT Win32(uint32_t code) {
    return HRESULT_FROM_WIN32(code);
}

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

// Appends the components of `rest` to `base` ("." dropped, ".." removing one
// component but never one of the first `floor` characters).
std::string JoinClamped(std::string base, std::u16string_view rest) {
    const size_t floor = base.size();
    size_t i = 0;
    while (i <= rest.size()) {
        size_t end = i;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        const std::u16string_view part = rest.substr(i, end - i);
        if (part == u"..") {
            const size_t slash = base.find_last_of('/', base.size() > floor ? base.size() - 1 : 0);
            base.resize(slash == std::string::npos || slash + 1 < floor ? floor : slash + 1);
        } else if (!part.empty() && part != u".") {
            if (base.empty() || base.back() != '/') base += '/';
            base += Utf16ToUtf8(part);
        }
        i = end + 1;
    }
    if (base.size() > 1 && base.back() == '/' && base.size() > floor) base.pop_back();
    if (base.size() > 1 && base.back() == '/' && base != "/") base.pop_back();
    return base;
}

// The real spelling of the longest existing prefix, then the rest as given.
std::string RealSpelling(const std::string& path) {
    std::string resolved;
    if (ResolveDiskPath(path, &resolved)) return resolved;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return path;
    return RealSpelling(path.substr(0, slash)) + path.substr(slash);
}

DATE DateOf(const struct timespec& ts) {
    FILETIME ft{};
    DATE d = 0;
    if (TimespecToFileTime(ts, &ft)) FileTimeToDate(ft, &d);
    return d;
}

// Status of a missing entry: the file is missing, or its folder is.
HRESULT MissingStatus(const std::string& disk) {
    struct stat st {};
    const std::string dir = DirectoryOf(disk);
    if (dir.empty() || (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return Win32(ERROR_FILE_NOT_FOUND);
    return Win32(ERROR_PATH_NOT_FOUND);
}

}  // namespace

HRESULT MapPath(std::u16string_view path, const DriveResolver& drives, std::string* disk) {
    std::string mapped;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        return Win32(ERROR_BAD_PATHNAME);  // UNC
    } else if (!path.empty() && path[0] == u'/') {
        mapped = JoinClamped("/", path.substr(1));
    } else if (!path.empty() && path[0] == u'\\') {
        mapped = JoinClamped(AppPath(), path.substr(1));
    } else if (path.size() >= 2 && path[1] == u':' && path[0] < 0x80 &&
               AsciiLower(char(path[0])) >= 'a' && AsciiLower(char(path[0])) <= 'z') {
        std::string root;
        if (!drives || !drives(char(AsciiLower(char(path[0])) - 32), &root) || root.empty())
            return Win32(kErrorInvalidDrive);
        if (root.back() != '/') root += '/';
        mapped = JoinClamped(root, path.substr(2));
    } else {
        mapped = JoinClamped(AppPath(), path);
    }
    *disk = RealSpelling(mapped);
    return S_OK;
}

std::u16string BuildPath(std::u16string_view path, std::u16string_view name) {
    std::u16string out(path);
    if (name.empty()) return out;
    const bool pathEnds = !out.empty() && (IsSeparator(out.back()) || out.back() == u':');
    const bool nameStarts = IsSeparator(name.front());
    if (!out.empty() && !pathEnds && !nameStarts) out += u'\\';
    if (pathEnds && nameStarts) name.remove_prefix(1);
    return out + std::u16string(name);
}

std::u16string FileNameOf(std::u16string_view path) {
    while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1]) && path[start - 1] != u':') --start;
    return std::u16string(path.substr(start));
}

std::u16string BaseNameOf(std::u16string_view path) {
    std::u16string name = FileNameOf(path);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
    return name;
}

std::u16string ExtensionOf(std::u16string_view path) {
    if (!path.empty() && IsSeparator(path.back())) return u"";  // a folder path
    const std::u16string name = FileNameOf(path);
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

std::u16string ParentOf(std::u16string_view path) {
    while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
    size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1]) && path[end - 1] != u':') --end;
    if (end == 0) return u"";
    // Keep a root ("\", "/", "C:\") whole; drop the separator otherwise.
    size_t keep = end;
    while (keep > 0 && IsSeparator(path[keep - 1])) --keep;
    if (keep == 0 || path[keep - 1] == u':') return std::u16string(path.substr(0, end));
    return std::u16string(path.substr(0, keep));
}

std::u16string TypeNameOf(const Entry& entry) {
    if (entry.folder) return u"File folder";
    std::u16string extension = ExtensionOf(Utf8ToUtf16(entry.name));
    for (char16_t& c : extension)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return extension.empty() ? u"File" : extension + u" File";
}

bool HasWildcard(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return last.find_first_of("*?") != std::string_view::npos;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // Iterative match with one backtrack point for the last '*'.
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++, mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1, n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

HRESULT Stat(const std::string& disk, Entry* entry) {
    struct stat st {};
    if (stat(disk.c_str(), &st) != 0) return MissingStatus(disk);
    const size_t slash = disk.rfind('/');
    entry->name = slash == std::string::npos ? disk : disk.substr(slash + 1);
    entry->path = disk;
    entry->folder = S_ISDIR(st.st_mode);
    entry->size = entry->folder ? 0 : double(st.st_size);
    uint16_t attributes = entry->folder ? kAttrDirectory : 0;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attributes |= kAttrReadOnly;
    if (!entry->name.empty() && entry->name[0] == '.') attributes |= kAttrHidden;
    entry->attributes = attributes;
    entry->modified = DateOf(st.st_mtim);
    entry->accessed = DateOf(st.st_atim);
    entry->created = DateOf(st.st_ctim);  // the status change time stands in
    return S_OK;
}

HRESULT List(const std::string& folder, std::vector<Entry>* files, std::vector<Entry>* folders) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return errno == ENOENT ? Win32(ERROR_PATH_NOT_FOUND) : HResultFromErrno(errno);
    while (const dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        if (name.starts_with(kTemporaryPrefix)) continue;  // a write not yet complete
        Entry e;
        if (FAILED(Stat(JoinPath(folder, name), &e))) continue;  // vanished meanwhile
        (e.folder ? folders : files)->push_back(std::move(e));
    }
    closedir(dir);
    auto byName = [](const Entry& a, const Entry& b) {
        return AsciiToLower(a.name) < AsciiToLower(b.name);
    };
    std::sort(files->begin(), files->end(), byName);
    std::sort(folders->begin(), folders->end(), byName);
    return S_OK;
}

HRESULT Expand(const std::string& disk, bool folders, std::vector<Entry>* matches) {
    if (!HasWildcard(disk)) {
        Entry e;
        HRESULT hr = Stat(disk, &e);
        if (FAILED(hr)) return hr;
        if (e.folder != folders)
            return Win32(folders ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        matches->push_back(std::move(e));
        return S_OK;
    }
    const size_t slash = disk.rfind('/');
    const std::string pattern = disk.substr(slash + 1);
    std::vector<Entry> fileList, folderList;
    HRESULT hr = List(disk.substr(0, std::max<size_t>(slash, 1)), &fileList, &folderList);
    if (FAILED(hr)) return hr;
    for (Entry& e : folders ? folderList : fileList)
        if (WildcardMatch(pattern, e.name)) matches->push_back(std::move(e));
    return matches->empty() ? Win32(folders ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND) : S_OK;
}

HRESULT CreateTemporaryBeside(const std::string& target, std::string* temp) {
    // O_EXCL with mode 0666 so that the umask gives the file its usual mode.
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, "%d.%u", int(getpid()), counter.fetch_add(1));
        std::string candidate = DirectoryOf(target) + std::string(kTemporaryPrefix) + suffix;
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            *temp = std::move(candidate);
            return S_OK;
        }
        if (errno != EEXIST)
            return errno == ENOENT ? Win32(ERROR_PATH_NOT_FOUND) : HResultFromErrno(errno);
    }
    return Win32(ERROR_FILE_EXISTS);
}

HRESULT CreateTempName(const std::string& folder, std::string* path) {
    std::string pattern = JoinPath(folder, "~tnxXXXXXX");
    int fd = mkstemp(pattern.data());
    if (fd < 0) return errno == ENOENT ? Win32(ERROR_PATH_NOT_FOUND) : HResultFromErrno(errno);
    close(fd);
    *path = pattern;
    return S_OK;
}

namespace {

HRESULT CopyContent(int in, int out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return HResultFromErrno(errno);
        if (n == 0) return S_OK;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return HResultFromErrno(errno);
            done += w;
        }
    }
}

}  // namespace

HRESULT CopyFileAtomic(const std::string& from, const std::string& to, bool overwrite) {
    struct stat source {
    }, target{};
    if (stat(from.c_str(), &source) != 0) return MissingStatus(from);
    if (S_ISDIR(source.st_mode)) return Win32(ERROR_FILE_NOT_FOUND);
    if (stat(to.c_str(), &target) == 0) {
        if (!overwrite) return Win32(ERROR_FILE_EXISTS);
        if (S_ISDIR(target.st_mode) || !(target.st_mode & S_IWUSR))
            return Win32(ERROR_ACCESS_DENIED);
        if (source.st_dev == target.st_dev && source.st_ino == target.st_ino)
            return Win32(ERROR_ACCESS_DENIED);  // a file onto itself
    }
    std::string temp;
    HRESULT hr = CreateTemporaryBeside(to, &temp);
    if (FAILED(hr)) return hr;
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    hr = in < 0 || out < 0 ? HResultFromErrno(errno) : CopyContent(in, out);
    if (SUCCEEDED(hr) && fchmod(out, source.st_mode & 07777) != 0) hr = HResultFromErrno(errno);
    if (out >= 0 && close(out) != 0 && SUCCEEDED(hr)) hr = HResultFromErrno(errno);
    if (in >= 0) close(in);
    if (SUCCEEDED(hr) && rename(temp.c_str(), to.c_str()) != 0) hr = HResultFromErrno(errno);
    if (FAILED(hr)) unlink(temp.c_str());
    return hr;
}

HRESULT CopyTree(const std::string& from, const std::string& to, bool overwrite) {
    std::vector<Entry> files, folders;
    HRESULT hr = List(from, &files, &folders);
    if (FAILED(hr)) return hr;
    struct stat st {};
    if (stat(to.c_str(), &st) != 0) {
        if (mkdir(to.c_str(), 0777) != 0) return HResultFromErrno(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        return Win32(ERROR_FILE_EXISTS);
    } else if (!overwrite) {
        return Win32(ERROR_FILE_EXISTS);
    }
    for (const Entry& f : files)
        if (FAILED(hr = CopyFileAtomic(f.path, JoinPath(to, f.name), overwrite))) return hr;
    for (const Entry& d : folders)
        if (FAILED(hr = CopyTree(d.path, JoinPath(to, d.name), overwrite))) return hr;
    return S_OK;
}

HRESULT MoveEntry(const std::string& from, const std::string& to) {
    struct stat st {};
    if (stat(from.c_str(), &st) != 0) return MissingStatus(from);
    const bool folder = S_ISDIR(st.st_mode);
    if (lstat(to.c_str(), &st) == 0) return Win32(ERROR_ALREADY_EXISTS);
    if (folder && (to + "/").starts_with(from + "/")) return Win32(ERROR_ACCESS_DENIED);
    if (rename(from.c_str(), to.c_str()) == 0) return S_OK;
    if (errno != EXDEV)
        return errno == ENOENT ? Win32(ERROR_PATH_NOT_FOUND) : HResultFromErrno(errno);
    HRESULT hr = folder ? CopyTree(from, to, false) : CopyFileAtomic(from, to, false);
    if (FAILED(hr)) return hr;
    return folder ? DeleteFolder(from, true, true) : DeleteFile(from, true);
}

HRESULT DeleteFile(const std::string& disk, bool force) {
    struct stat st {};
    if (lstat(disk.c_str(), &st) != 0) return MissingStatus(disk);
    if (S_ISDIR(st.st_mode)) return Win32(ERROR_FILE_NOT_FOUND);
    if (!force && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return Win32(ERROR_ACCESS_DENIED);
    return unlink(disk.c_str()) == 0 ? S_OK : HResultFromErrno(errno);
}

HRESULT DeleteFolder(const std::string& disk, bool recursive, bool force) {
    struct stat st {};
    if (lstat(disk.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Win32(ERROR_PATH_NOT_FOUND);
    if (recursive) {
        std::vector<Entry> files, folders;
        HRESULT hr = List(disk, &files, &folders);
        if (FAILED(hr)) return hr;
        for (const Entry& f : files)
            if (FAILED(hr = DeleteFile(f.path, force))) return hr;
        for (const Entry& d : folders)
            if (FAILED(hr = DeleteFolder(d.path, true, force))) return hr;
    }
    return rmdir(disk.c_str()) == 0 ? S_OK : HResultFromErrno(errno);
}

HRESULT SetAttributes(const std::string& disk, uint16_t attributes) {
    struct stat st {};
    if (stat(disk.c_str(), &st) != 0) return MissingStatus(disk);
    mode_t mode = st.st_mode & 07777;
    if (attributes & kAttrReadOnly) {
        mode &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else if (!(mode & (S_IWUSR | S_IWGRP | S_IWOTH))) {
        mode |= S_IWUSR;  // writable again, for the owner
    }
    return chmod(disk.c_str(), mode) == 0 ? S_OK : HResultFromErrno(errno);
}

HRESULT CreateFolder(const std::string& disk) {
    if (mkdir(disk.c_str(), 0777) == 0) return S_OK;
    if (errno == EEXIST) return Win32(ERROR_ALREADY_EXISTS);
    if (errno == ENOENT) return Win32(ERROR_PATH_NOT_FOUND);
    return HResultFromErrno(errno);
}

}  // namespace tarnix::fs
