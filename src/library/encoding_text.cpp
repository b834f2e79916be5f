// The text escapes, URL coding, CSV records and message formatting of the
// encoding object (see encoding_codecs.h).

#include "library/encoding_codecs.h"
#include "platform/codepage.h"
#include "platform/url_decode.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Copies `text`, replacing each character that `replacement` maps to a
// non-empty text.
template <class Replacement>
std::u16string Replace(std::u16string_view text, Replacement replacement) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 8);
    for (char16_t c : text) {
        const std::u16string_view r = replacement(c);
        if (r.empty()) {
            out.push_back(c);
        } else {
            out.append(r);
        }
    }
    return out;
}

std::u16string_view HtmlEntity(char16_t c) {
    switch (c) {
        case u'"':
            return u"&quot;";
        case u'&':
            return u"&amp;";
        case u'<':
            return u"&lt;";
        case u'>':
            return u"&gt;";
        default:
            return {};
    }
}

bool UrlKeeps(uint8_t b) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
    switch (b) {
        case '*':
        case '-':
        case '.':
        case '/':
        case ':':
        case '@':
        case '_':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::u16string HtmlEscape(std::u16string_view text) {
    return Replace(text, HtmlEntity);
}

std::u16string XmlEscape(std::u16string_view text) {
    return Replace(text, [](char16_t c) {
        return c == u'\'' ? std::u16string_view(u"&apos;") : HtmlEntity(c);
    });
}

std::u16string JsEscape(std::u16string_view text) {
    return Replace(text, [](char16_t c) -> std::u16string_view {
        switch (c) {
            case u'\t':
                return u"\\t";
            case u'\n':
                return u"\\n";
            case u'\r':
                return u"\\r";
            case u'"':
                return u"\\\"";
            case u'\'':
                return u"\\'";
            case u'/':
                return u"\\/";
            case u'\\':
                return u"\\\\";
            default:
                return {};
        }
    });
}

std::u16string SqlQuote(std::u16string_view text) {
    return Replace(text, [](char16_t c) {
        return c == u'\'' ? std::u16string_view(u"''") : std::u16string_view();
    });
}

std::u16string UrlEncode(std::u16string_view text) {
    const uint32_t cp = ThreadCodePage();
    std::string bytes;
    FromUtf16(cp, text, &bytes);
    std::string out;
    out.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        if (IsLeadByte(cp, b) && i + 1 < bytes.size()) {
            // A double-byte character travels as it is.
            out.push_back(char(b));
            out.push_back(bytes[++i]);
        } else if (UrlKeeps(b)) {
            out.push_back(char(b));
        } else {
            out.push_back('%');
            out.push_back(kHexDigits[b >> 4]);
            out.push_back(kHexDigits[b & 15]);
        }
    }
    std::u16string result;
    ToUtf16(cp, out, &result);
    return result;
}

std::u16string UrlDecode(std::u16string_view text) {
    const uint32_t cp = ThreadCodePage();
    std::string bytes;
    FromUtf16(cp, text, &bytes);
    std::u16string result;
    tarnix::UrlDecode(bytes, cp, &result);
    return result;
}

std::u16string FormatPlaceholders(std::u16string_view format, const std::u16string_view* args,
                                  size_t count) {
    auto arg = [&](size_t k) { return k < count ? args[k] : std::u16string_view(); };
    std::u16string out;
    out.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        if (++i == format.size()) break;  // a trailing '%' writes nothing
        const char16_t d = format[i];
        if (d >= u'1' && d <= u'8') {
            out.append(arg(size_t(d - u'1')));
        } else if (d == u'0' || d == u's' || d == u'S') {
            out.append(arg(0));
        } else {
            out.push_back(d);  // "%%" and any other pair give the character
        }
    }
    return out;
}

void AppendCsvField(std::u16string_view text, bool isString, std::u16string* line) {
    const bool hasQuote = isString && text.find(u'"') != text.npos;
    const bool quoted = hasQuote || (isString && text.find_first_of(u",\r\n") != text.npos);
    if (!quoted) {
        line->append(text);
        return;
    }
    line->push_back(u'"');
    for (char16_t c : text) {
        if (c == u'"') line->push_back(u'"');
        line->push_back(c);
    }
    line->push_back(u'"');
}

HRESULT SplitCsvLine(std::u16string_view line, std::vector<std::u16string>* fields) {
    fields->clear();
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        std::u16string field;
        if (i < n && line[i] == u'"') {
            for (++i;; ++i) {
                if (i >= n) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
                if (line[i] != u'"') {
                    field.push_back(line[i]);
                } else if (i + 1 < n && line[i + 1] == u'"') {
                    field.push_back(u'"');
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        }
        const size_t comma = line.find(u',', i);
        const size_t end = comma == line.npos ? n : comma;
        field.append(line.substr(i, end - i));
        fields->push_back(std::move(field));
        if (comma == line.npos) return S_OK;
        i = comma + 1;
    }
}

}  // namespace tarnix
