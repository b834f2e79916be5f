#pragma once
// INI files: "[section]" headers and "key=value" lines.
//
// Names are compared without regard to ASCII case. Everything the file holds
// besides what is changed (comments starting with ';' or '#', blank lines,
// the order of lines, spacing, line endings, a UTF-8 byte order mark) is kept
// byte for byte. Reading trims blanks around names and values; a value
// enclosed in a matching pair of '"' or '\'' loses the pair. Lines before the
// first section header and lines that are neither headers, keys nor comments
// belong to no key and are only kept. With duplicate sections or keys the
// first one counts.
//
// Write puts a new key after the last key of its section, or right after the
// header when it has none (comments and blank lines after the last key stay
// below it, since they usually introduce the next section), and a new
// section at the end of the file after a blank line. It quotes a value that
// would otherwise not read back as written (blanks at either end, or
// enclosed in quotes). New lines use the file's line ending (that of its
// first line; "\n" for a new file).
//
// Save replaces the file atomically: a temporary file in the same folder is
// written, flushed to disk and renamed over it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnix {

class IniFile {
public:
    IniFile() = default;
    // Loads `path`; a missing file is an empty INI file.
    explicit IniFile(std::string path) { Load(std::move(path)); }

    // False when the file exists but cannot be read (the contents are then
    // empty). A missing file loads as an empty INI file.
    bool Load(std::string path);
    const std::string& path() const { return path_; }

    std::vector<std::string> SectionNames() const;
    // Each key once, as first written.
    std::vector<std::string> KeyNames(std::string_view section) const;
    // Every entry line of the section in file order: a key's name, a line
    // without '=' as a whole (trimmed). Blank lines and comments do not count.
    std::vector<std::string> EntryNames(std::string_view section) const;
    bool Read(std::string_view section, std::string_view key, std::string* value) const;

    // False when a name or the value cannot be stored: a CR or LF anywhere, an
    // empty key, '=' in a key or ']' in a section name, or a key starting with
    // '[', ';' or '#'.
    bool Write(std::string_view section, std::string_view key, std::string_view value);
    // False when there was nothing to delete. Duplicates go too. A section
    // goes with its lines up to the next header, except the comment lines
    // right above that header, which describe the next section.
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);

    bool Save();

    // Load-modify-save under a process-wide lock; reads see either the old or
    // the new file since saving renames.
    static std::string ReadProfileString(const std::string& path, std::string_view section,
                                         std::string_view key, std::string_view default_value);
    // False when the file cannot be read or written (`ioError`, when given,
    // receives the errno: ENOSPC on a full disk; the old file is kept) or the
    // entry cannot be written (an empty section or key, a line break;
    // `ioError` 0).
    static bool WriteProfileString(const std::string& path, std::string_view section,
                                   std::string_view key, std::string_view value,
                                   int* ioError = nullptr);

private:
    enum class Kind { kOther, kComment, kSection, kKey };
    struct Line {
        std::string text;      // without the line ending
        std::string_view eol;  // "\n", "\r\n" or "" (last line without one): literals
        Kind kind = Kind::kOther;
        std::string name;      // section or key name, trimmed
        size_t value_pos = 0;  // keys: offset just past the '='
    };
    static void Parse(Line* line);

    // First header named `section` (without case), or npos; End: the index
    // of the next header.
    size_t FindSection(std::string_view section) const;
    size_t SectionEnd(size_t header) const;
    size_t FindKey(size_t header, std::string_view key) const;
    void InsertLine(size_t pos, std::string text);

    std::string path_;
    bool bom_ = false;
    std::string_view eol_ = "\n";  // a literal
    std::vector<Line> lines_;
};

}  // namespace tarnix
