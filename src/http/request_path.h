#pragma once
// Decoding the request path into path info (URL decoding itself is in
// platform/url_decode.h).

#include <string>
#include <string_view>

namespace tarnix::http {

// Decodes a request path into path info in the thread's code page: as UTF-8
// when `utf8` is set, otherwise in the thread's code page. Returns 0, or the
// status 400 when the decoded path holds a NUL (it would cut the path short
// wherever it is handed on as a C string).
int DecodeRequestPath(std::string_view url, bool utf8, std::string* path_info);

}  // namespace tarnix::http
