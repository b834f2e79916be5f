// URL decoding with %XX, %uXXXX and '+'.
#include "platform/url_decode.h"

#include "platform/codepage.h"

namespace tarnix {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of `count` hexadecimal digits at `at`, or -1.
int32_t HexRun(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return -1;
    int32_t value = 0;
    for (size_t i = at; i < at + count; ++i) {
        int digit = HexValue(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Converts the decoded bytes gathered so far and appends them to `out`.
bool FlushBytes(uint32_t cp, std::string* bytes, std::u16string* scratch, std::u16string* out) {
    if (bytes->empty()) return true;
    if (!ToUtf16(cp, *bytes, scratch)) return false;
    out->append(*scratch);
    bytes->clear();
    return true;
}

}  // namespace

bool UrlDecode(std::string_view text, uint32_t cp, std::u16string* out) {
    out->clear();
    std::string bytes;
    bytes.reserve(text.size());
    std::u16string scratch;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
            continue;
        }
        if (c != '%') {
            bytes.push_back(c);
            continue;
        }
        if (i + 1 < text.size() && (text[i + 1] == 'u' || text[i + 1] == 'U')) {
            int32_t unit = HexRun(text, i + 2, 4);
            if (unit >= 0) {
                if (!FlushBytes(cp, &bytes, &scratch, out)) {
                    out->clear();
                    return false;
                }
                out->push_back(static_cast<char16_t>(unit));
                i += 5;
                continue;
            }
        }
        int32_t byte = HexRun(text, i + 1, 2);
        if (byte >= 0) {
            bytes.push_back(static_cast<char>(byte));
            i += 2;
            continue;
        }
        bytes.push_back('%');
    }
    if (!FlushBytes(cp, &bytes, &scratch, out)) {
        out->clear();
        return false;
    }
    return true;
}

}  // namespace tarnix
