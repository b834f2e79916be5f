// Reading script files: directives, includes, the combined source and its
// line map.

#include <algorithm>
#include <array>

#include "automation/name_hash.h"
#include "platform/codepage.h"
#include "platform/virtual_path.h"
#include "script/script.h"
#include "script/script_site.h"
#include "store/file_store.h"

namespace tarnix {
namespace {

enum class Directive { kNone, kInclude, kLanguage, kDebug, kTransaction };

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// The directive at text[at] ('#'): it counts only when a blank or tab follows.
Directive MatchDirective(std::u16string_view text, size_t at, size_t* length) {
    struct Keyword {
        std::u16string_view name;
        Directive directive;
    };
    static constexpr std::array<Keyword, 4> kKeywords = {{
        {u"#include", Directive::kInclude},
        {u"#language", Directive::kLanguage},
        {u"#debug", Directive::kDebug},
        {u"#transaction", Directive::kTransaction},
    }};
    for (const Keyword& k : kKeywords) {
        size_t end = at + k.name.size();
        if (end < text.size() && IsBlank(text[end]) &&
            NamesEqual(text.substr(at, k.name.size()), k.name)) {
            *length = k.name.size();
            return k.directive;
        }
    }
    return Directive::kNone;
}

// The directive's value from `at` (after the keyword): one opening and one
// closing double quote dropped, blanks around it trimmed. *lineEnd is where
// the line's CR or LF (or the text's end) is.
std::u16string_view DirectiveValue(std::u16string_view text, size_t at, size_t* lineEnd) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at < text.size() && text[at] == u'"') ++at;
    size_t end = at;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    *lineEnd = end;
    while (end > at && IsBlank(text[end - 1])) --end;
    std::u16string_view value = text.substr(at, end - at);
    if (!value.empty() && value.back() == u'"') value.remove_suffix(1);
    return value;
}

// "Required" 3, "Requires_New" 2, "Supported" 1, "Not_Supported" 0; -1 else.
LONG TransactionMode(std::u16string_view value) {
    if (NamesEqual(value, u"Required")) return kTransactionRequired;
    if (NamesEqual(value, u"Requires_New")) return kTransactionRequiresNew;
    if (NamesEqual(value, u"Supported")) return kTransactionSupported;
    if (NamesEqual(value, u"Not_Supported")) return kTransactionNotSupported;
    return -1;
}

}  // namespace

int CKemScript::ParseSourceText(const std::string& bytes, std::u16string* combined, int fileIndex) {
    std::u16string text;
    const auto first = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && first(0) == 0xFF && first(1) == 0xFE) {
        ToUtf16(CP_UTF16LE, std::string_view(bytes).substr(2), &text);
    } else if (bytes.size() >= 2 && first(0) == 0xFE && first(1) == 0xFF) {
        ToUtf16(CP_UTF16BE, std::string_view(bytes).substr(2), &text);
    } else {
        ToUtf16(CP_THREAD_ACP, bytes, &text);
        // A UTF-8 byte-order mark is no script text.
        if (!text.empty() && text.front() == u'\xFEFF') text.erase(0, 1);
    }
    // The engines read script text up to a NUL: one inside the file (a binary
    // file, UTF-32 text) would end the script there without a word.
    const size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos) {
        const auto line = std::count(text.begin(), text.begin() + ptrdiff_t(nul), u'\n');
        return ParserError(u"Invalid character", LONG(line + 1));
    }
    return ProcessDirectives(text, combined, fileIndex);
}

int CKemScript::ProcessDirectives(std::u16string_view text, std::u16string* combined,
                                  int fileIndex) {
    size_t at = 0;
    uint32_t line = 1;
    // "#!/usr/bin/env tarnix" makes a script runnable by itself: that first
    // line is no script text (its line still counts).
    if (text.substr(0, 2) == u"#!") {
        while (at < text.size() && text[at] != u'\r' && text[at] != u'\n') ++at;
    }
    for (;;) {
        while (at < text.size() && (IsBlank(text[at]) || text[at] == u'\r' || text[at] == u'\n')) {
            if (text[at] == u'\n') ++line;
            ++at;
        }
        if (at >= text.size() || text[at] != u'#') break;
        size_t length = 0;
        Directive directive = MatchDirective(text, at, &length);
        if (directive == Directive::kNone) break;
        size_t lineEnd = at;
        std::u16string_view value = DirectiveValue(text, at + length, &lineEnd);
        at = lineEnd;
        switch (directive) {
            case Directive::kInclude: {
                std::u16string lower(value);
                std::transform(lower.begin(), lower.end(), lower.begin(), FoldCase);
                std::string path;
                FromUtf16(CP_THREAD_ACP, lower, &path);
                if (Include(path, true) != 0) return ParserError(u"", static_cast<LONG>(line));
                break;
            }
            case Directive::kLanguage:
                language_ = value;
                break;
            case Directive::kDebug:
                enableDebug_ = NamesEqual(value, u"on") || NamesEqual(value, u"true");
                if (NamesEqual(value, u"step")) stepDebug_ = true;
                break;
            case Directive::kTransaction:
                if (LONG mode = TransactionMode(value); mode >= 0) transaction_ = mode;
                break;
            case Directive::kNone:
                break;
        }
    }
    AppendCode(text.substr(at), combined, fileIndex, line);
    return kScriptOk;
}

void CKemScript::AppendCode(std::u16string_view code, std::u16string* combined, int fileIndex,
                            uint32_t firstLine) {
    site_->lineMap().push_back({combinedLines_, static_cast<uint32_t>(fileIndex), firstLine});
    combined->append(code);
    combined->append(u"\r\n");
    combinedLines_ += 1 + static_cast<uint32_t>(std::count(code.begin(), code.end(), u'\n'));
}

int CKemScript::ParserError(std::u16string_view description, LONG line) {
    // The innermost failure names the place; the includes around it keep it.
    if (error_.source.empty()) {
        error_.source = kScriptParserErrorSource;
        error_.file = AcpToUtf16(currentFile_);
        error_.line = line;
        if (!description.empty()) error_.description = description;
    }
    return kScriptLoadError;
}

int CKemScript::Include(std::string_view path, bool nested) {
    std::string resolved;
    bool relative = !currentFile_.empty() && (path.empty() || path.front() != '\\');
    bool ok = relative ? NormalizeVirtualPath(VirtualDirectory(currentFile_), path, &resolved)
                       : NormalizeVirtualPath(path, &resolved);
    if (!ok) resolved.assign(path);  // too long: reported as missing below
    return LoadFile(resolved, nested);
}

int CKemScript::LoadFile(std::string_view resolved, bool nested) {
    std::vector<std::string>& list = site_->includeList();
    auto found = std::find_if(list.begin(), list.end(), [resolved](const std::string& entry) {
        return VirtualPathEquals(entry, resolved);
    });
    size_t index = static_cast<size_t>(found - list.begin());
    if (found != list.end()) {
        if (includeFlags_[index]) {
            error_.description = u"Cyclic Include \"" + AcpToUtf16(resolved) + u"\"";
            return kScriptLoadError;
        }
        includeFlags_[index] = 1;
    } else {
        list.emplace_back(resolved);
        includeFlags_.push_back(1);
    }

    std::string bytes;
    int status = ReadStoreFile(resolved, &bytes);
    if (status != kScriptOk) {
        includeFlags_[index] = 0;
        if (status == kScriptNotFound && nested) {
            error_.description = u"Include File \"" + AcpToUtf16(resolved) + u"\" not found.";
        }
        return status == kScriptNotFound ? kScriptNotFound : kScriptLoadError;
    }
    ++diskFiles_;

    std::string saved = std::move(currentFile_);
    currentFile_.assign(resolved);
    int result = ParseSourceText(bytes, &combined_, static_cast<int>(index));
    includeFlags_[index] = 0;
    currentFile_ = std::move(saved);
    if (result == kScriptOk) site_->setCurrentFile(std::string(resolved));
    return result;
}

}  // namespace tarnix
