#include "platform/ini_file.h"

#include "platform/ascii.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace tarnix {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool IsQuoted(std::string_view s) {
    return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// The text to write so that reading gives `value` back.
std::string EncodeValue(std::string_view value) {
    const bool quote =
        IsQuoted(value) || (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
    if (!quote) return std::string(value);
    std::string out = "\"";
    out.append(value);
    out.push_back('"');
    return out;
}

bool ReadWholeFile(const std::string& path, std::string* data, bool* missing) {
    *missing = false;
    data->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return *missing;
    }
    char buf[16384];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n > 0) {
            data->append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok) data->clear();
    return ok;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes `data` to a new file next to `target` and renames it over `target`.
// Readers see either the old or the new file, never a partial one.
bool ReplaceFile(const std::string& path, std::string_view data) {
    // Replace the file a symbolic link points to, not the link.
    std::string target = path;
    struct stat st;
    const bool existed = ::lstat(path.c_str(), &st) == 0;
    if (existed && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) return false;
        target = real;
        std::free(real);
    }
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".tmp" +
               std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // 0666 so that a new file gets the permissions the umask allows.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    struct stat old;
    bool ok = true;
    if (::stat(target.c_str(), &old) == 0) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, data) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::mutex& ProfileMutex() {
    static std::mutex* const mutex = new std::mutex;  // used until the process ends
    return *mutex;
}

}  // namespace

void IniFile::Parse(Line* line) {
    line->kind = Kind::kOther;
    line->name.clear();
    line->value_pos = 0;
    const std::string_view text = Trim(line->text);
    if (text.empty()) return;
    if (text[0] == ';' || text[0] == '#') {
        line->kind = Kind::kComment;
        return;
    }
    if (text[0] == '[') {
        const size_t close = text.find(']');
        line->kind = Kind::kSection;
        line->name = Trim(text.substr(1, close == std::string_view::npos ? close : close - 1));
        return;
    }
    const size_t eq = line->text.find('=');
    if (eq == std::string::npos) return;
    const std::string_view name = Trim(std::string_view(line->text).substr(0, eq));
    if (name.empty()) return;
    line->kind = Kind::kKey;
    line->name = name;
    line->value_pos = eq + 1;
}

bool IniFile::Load(std::string path) {
    path_ = std::move(path);
    lines_.clear();
    bom_ = false;
    eol_ = "\n";
    std::string data;
    bool missing = false;
    if (!ReadWholeFile(path_, &data, &missing)) return false;
    std::string_view rest = data;
    if (rest.starts_with(kBom)) {
        bom_ = true;
        rest.remove_prefix(kBom.size());
    }
    bool first_eol = true;
    while (!rest.empty()) {
        Line line;
        const size_t nl = rest.find('\n');
        std::string_view text = rest.substr(0, nl);
        if (nl == std::string_view::npos) {
            rest = {};
        } else {
            rest.remove_prefix(nl + 1);
            line.eol = "\n";
            if (text.ends_with('\r')) {
                text.remove_suffix(1);
                line.eol = "\r\n";
            }
            if (first_eol) eol_ = line.eol;
            first_eol = false;
        }
        line.text = text;
        Parse(&line);
        lines_.push_back(std::move(line));
    }
    return true;
}

size_t IniFile::FindSection(std::string_view section) const {
    section = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::kSection && AsciiEqualsNoCase(lines_[i].name, section))
            return i;
    }
    return std::string::npos;
}

size_t IniFile::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Kind::kSection) ++i;
    return i;
}

size_t IniFile::FindKey(size_t header, std::string_view key) const {
    key = Trim(key);
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind == Kind::kKey && AsciiEqualsNoCase(lines_[i].name, key)) return i;
    }
    return std::string::npos;
}

std::vector<std::string> IniFile::SectionNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::kSection && FindSection(lines_[i].name) == i) {
            names.push_back(lines_[i].name);
        }
    }
    return names;
}

std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    const size_t header = FindSection(section);
    if (header == std::string::npos) return names;
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind == Kind::kKey && FindKey(header, lines_[i].name) == i) {
            names.push_back(lines_[i].name);
        }
    }
    return names;
}

std::vector<std::string> IniFile::EntryNames(std::string_view section) const {
    std::vector<std::string> names;
    const size_t header = FindSection(section);
    if (header == std::string::npos) return names;
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::kKey) {
            names.push_back(line.name);
        } else if (line.kind == Kind::kOther) {
            const std::string_view text = Trim(line.text);
            if (!text.empty()) names.emplace_back(text);
        }
    }
    return names;
}

bool IniFile::Read(std::string_view section, std::string_view key, std::string* value) const {
    const size_t header = FindSection(section);
    if (header == std::string::npos) return false;
    const size_t i = FindKey(header, key);
    if (i == std::string::npos) return false;
    std::string_view v = Trim(std::string_view(lines_[i].text).substr(lines_[i].value_pos));
    if (IsQuoted(v)) v = v.substr(1, v.size() - 2);
    value->assign(v);
    return true;
}

void IniFile::InsertLine(size_t pos, std::string text) {
    Line line;
    line.text = std::move(text);
    line.eol = eol_;
    if (pos == lines_.size() && !lines_.empty() && lines_.back().eol.empty()) {
        // Keep a file that ended without a line ending that way.
        lines_.back().eol = eol_;
        line.eol = {};
    }
    Parse(&line);
    lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(pos), std::move(line));
}

bool IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // An entry outside any section could not be read back.
    if (section.empty() || HasLineBreak(section) || section.find(']') != std::string_view::npos)
        return false;
    if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos ||
        key[0] == '[' || key[0] == ';' || key[0] == '#') {
        return false;
    }
    if (HasLineBreak(value)) return false;

    size_t header = FindSection(section);
    if (header != std::string::npos) {
        const size_t i = FindKey(header, key);
        if (i != std::string::npos) {
            // Keep the key's spelling and the spacing around '='.
            Line& line = lines_[i];
            size_t start = line.value_pos;
            while (start < line.text.size() && IsBlank(line.text[start])) ++start;
            line.text.resize(start);
            line.text.append(EncodeValue(value));
            return true;
        }
        size_t pos = header + 1;
        const size_t end = SectionEnd(header);
        for (size_t j = header + 1; j < end; ++j) {
            if (lines_[j].kind == Kind::kKey) pos = j + 1;
        }
        InsertLine(pos, std::string(key) + "=" + EncodeValue(value));
        return true;
    }
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) InsertLine(lines_.size(), "");
    InsertLine(lines_.size(), "[" + std::string(section) + "]");
    InsertLine(lines_.size(), std::string(key) + "=" + EncodeValue(value));
    return true;
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
    const size_t header = FindSection(section);
    if (header == std::string::npos) return false;
    bool found = false;
    for (size_t i = FindKey(header, key); i != std::string::npos; i = FindKey(header, key)) {
        lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(i));
        found = true;
    }
    return found;
}

bool IniFile::DeleteSection(std::string_view section) {
    bool found = false;
    for (size_t h = FindSection(section); h != std::string::npos; h = FindSection(section)) {
        size_t end = SectionEnd(h);
        if (end < lines_.size()) {
            while (end > h + 1 && lines_[end - 1].kind == Kind::kComment) --end;
        }
        lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(h),
                     lines_.begin() + static_cast<ptrdiff_t>(end));
        found = true;
    }
    return found;
}

bool IniFile::Save() {
    if (path_.empty()) return false;
    std::string data;
    if (bom_) data.append(kBom);
    for (const Line& line : lines_) {
        data.append(line.text);
        data.append(line.eol);
    }
    return ReplaceFile(path_, data);
}

std::string IniFile::ReadProfileString(const std::string& path, std::string_view section,
                                       std::string_view key, std::string_view default_value) {
    IniFile ini;
    std::string value;
    if (!ini.Load(path) || !ini.Read(section, key, &value)) return std::string(default_value);
    return value;
}

bool IniFile::WriteProfileString(const std::string& path, std::string_view section,
                                 std::string_view key, std::string_view value, int* ioError) {
    std::lock_guard<std::mutex> lock(ProfileMutex());
    int ignored = 0;
    int& error = ioError ? *ioError : ignored;
    error = 0;
    IniFile ini;
    errno = 0;
    if (!ini.Load(path)) {
        error = errno ? errno : EIO;
        return false;
    }
    if (!ini.Write(section, key, value)) return false;
    errno = 0;
    if (!ini.Save()) {
        error = errno ? errno : EIO;
        return false;
    }
    return true;
}

}  // namespace tarnix
