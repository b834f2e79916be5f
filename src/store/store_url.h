#pragma once
// The "tarnix:" URL scheme: store files by URL, for the program's own
// readers of URLs (streams, HTML windows, documents).

#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace tarnix {

// The media type and bytes of the store file a "tarnix:" URL names (scheme
// compared without case). The path is cut at its first '?' and then its
// first '#', %XX escapes are decoded, and it is resolved against the root by
// the virtual path rule ("tarnix:/a" and "tarnix:a" are the same file). The
// media type comes from the extension; "text/html" when it is unknown.
// E_INVALIDARG for another scheme, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// for a missing file or a folder.
HRESULT ReadStoreUrl(std::string_view url, std::string* mediaType, std::string* bytes);

}  // namespace tarnix
