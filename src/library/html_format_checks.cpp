// The sanitizer's checks of attribute values that a browser would act on:
// URLs (after entity decoding and with blanks and control characters
// removed, as browsers remove them) and inline style values.

#include <algorithm>
#include <array>

#include "library/html_format.h"

namespace tarnix {

namespace {

struct NamedEntity {
    std::string_view name;  // without '&' and ';'
    char value;
};

// The named references that spell characters of URL schemes and style
// syntax. Any other reference stays as written, and a leftover '&' where a
// scheme or a style value is read makes the value unsafe, so an entity
// unknown here can never hide a scheme.
constexpr NamedEntity kEntities[] = {
    {"Tab", '\t'},   {"NewLine", '\n'}, {"amp", '&'},    {"apos", '\''},  {"bsol", '\\'},
    {"colon", ':'},  {"comma", ','},    {"commat", '@'}, {"excl", '!'},   {"gt", '>'},
    {"lpar", '('},   {"lt", '<'},       {"num", '#'},    {"period", '.'}, {"quest", '?'},
    {"quot", '"'},   {"rpar", ')'},     {"semi", ';'},   {"sol", '/'},    {"nbsp", ' '},
    {"hyphen", '-'}, {"dash", '-'},     {"ast", '*'},    {"midast", '*'}, {"equals", '='},
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsAlnum(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | cp >> 6));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | cp >> 12));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | cp >> 18));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

// A numeric reference at `at` ("&#106;", "&#x6A", leading zeros, the ';'
// optional as browsers allow); false when none starts there.
bool DecodeNumeric(std::string_view s, size_t* at, std::string* out) {
    size_t i = *at + 2;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    const size_t first = i;
    uint32_t cp = 0;
    while (i < s.size() && (hex ? IsHexDigit(s[i]) : IsDigit(s[i]))) {
        const char c = s[i++];
        const uint32_t d = IsDigit(c) ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
        cp = std::min<uint32_t>(cp * (hex ? 16 : 10) + d, 0x110000);
    }
    if (i == first) return false;
    if (i < s.size() && s[i] == ';') ++i;
    AppendUtf8(cp, out);
    *at = i;
    return true;
}

bool DecodeNamed(std::string_view s, size_t* at, std::string* out) {
    size_t i = *at + 1;
    while (i < s.size() && IsAlnum(s[i])) ++i;
    if (i >= s.size() || s[i] != ';') return false;
    const std::string_view name = s.substr(*at + 1, i - *at - 1);
    for (const NamedEntity& e : kEntities) {
        if (e.name == name) {
            out->push_back(e.value);
            *at = i + 1;
            return true;
        }
    }
    return false;
}

// The value with the character references above decoded.
std::string DecodeReferences(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '&') {
            const bool numeric = i + 1 < s.size() && s[i + 1] == '#';
            if (numeric ? DecodeNumeric(s, &i, &out) : DecodeNamed(s, &i, &out)) continue;
        }
        out.push_back(s[i++]);
    }
    return out;
}

// Drops spaces and ASCII control characters: browsers remove tabs and line
// breaks anywhere in a URL and control characters around it; removing them
// everywhere can only make more values look like schemes, never fewer.
std::string WithoutBlanks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        const auto b = uint8_t(c);
        if (b > 0x20 && b != 0x7F) out.push_back(c);
    }
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool UrlIsSafe(const std::string& url) {
    const size_t end = url.find_first_of(":/?#");
    const std::string_view head = std::string_view(url).substr(0, end);
    // An undecoded reference where the scheme would be could still spell one.
    if (head.find('&') != head.npos) return false;
    if (end == url.npos || url[end] != ':') return true;  // relative
    const std::string scheme = Lower(std::string(head));
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ftp";
}

// Removes /* ... */ comments (an unclosed one runs to the end).
std::string WithoutComments(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "/*") == 0) {
            const size_t close = s.find("*/", i + 2);
            if (close == s.npos) break;
            i = close + 2;
            continue;
        }
        out.push_back(s[i++]);
    }
    return out;
}

// Words that make a style value run code or load behaviour in some browser.
constexpr std::string_view kActiveStyleWords[] = {
    "expression",   "javascript:", "vbscript:", "livescript:", "behavior", "behaviour",
    "-moz-binding", "@import",     "&",         "<",           ">",
};

}  // namespace

bool IsSafeHtmlUrl(std::string_view value) {
    return UrlIsSafe(WithoutBlanks(DecodeReferences(value)));
}

bool IsSafeStyleValue(std::string_view value) {
    const std::string decoded = DecodeReferences(value);
    // CSS escapes can spell any word; plain inline styles do not need them.
    if (decoded.find('\\') != decoded.npos) return false;
    const std::string flat = Lower(WithoutBlanks(WithoutComments(decoded)));
    for (std::string_view word : kActiveStyleWords)
        if (flat.find(word) != flat.npos) return false;
    for (size_t at = flat.find("url("); at != flat.npos; at = flat.find("url(", at + 4)) {
        const size_t close = flat.find(')', at + 4);
        if (close == flat.npos) return false;
        std::string target = flat.substr(at + 4, close - at - 4);
        target.erase(std::remove(target.begin(), target.end(), '\''), target.end());
        target.erase(std::remove(target.begin(), target.end(), '"'), target.end());
        if (!UrlIsSafe(target)) return false;
    }
    return true;
}

}  // namespace tarnix
