// "tarnix:" URLs (see store_url.h).

#include "store/store_url.h"

#include "platform/ascii.h"
#include "platform/content_type.h"
#include "platform/virtual_path.h"
#include "platform/win32_error.h"
#include "store/file_store.h"

namespace tarnix {

namespace {

constexpr std::string_view kScheme = "tarnix:";
constexpr std::string_view kUnknownType = "application/octet-stream";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded; a '%' not followed by two hex digits stays.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int high, low;
        if (text[i] == '%' && i + 2 < text.size() && (high = HexValue(text[i + 1])) >= 0 &&
            (low = HexValue(text[i + 2])) >= 0) {
            out.push_back(char(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

HRESULT ReadStoreUrl(std::string_view url, std::string* mediaType, std::string* bytes) {
    mediaType->clear();
    bytes->clear();
    if (url.size() < kScheme.size() || !AsciiEqualsNoCase(url.substr(0, kScheme.size()), kScheme))
        return E_INVALIDARG;
    std::string_view rest = url.substr(kScheme.size());
    rest = rest.substr(0, rest.find('?'));
    rest = rest.substr(0, rest.find('#'));
    const std::string decoded = PercentDecoded(rest);
    std::string path;
    if (decoded.find('\0') != std::string::npos || !NormalizeVirtualPath("\\", decoded, &path))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    StoreFile file = OpenStoreFile(path);
    if (!file.isFile() || !file.ReadAll(bytes)) {
        bytes->clear();
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    *mediaType = ContentTypeOf(path);
    if (*mediaType == kUnknownType) *mediaType = "text/html";
    return S_OK;
}

}  // namespace tarnix
