#pragma once
// URL decoding: '+' to a space, %XX to a byte, %uXXXX to a UTF-16 code unit.
// Shared by the request path and by form and query parsing.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix::http {

// Decodes `bytes`, reading the decoded bytes in code page `cp` (0: the
// thread's current code page). A '%' not followed by two hexadecimal digits
// (or 'u' and four) is kept as it is. `out` is replaced. False only when the
// code page is not accepted.
bool UrlDecode(std::string_view bytes, uint32_t cp, std::u16string* out);

// Decodes a request path into path info in the thread's code page: as UTF-8
// when `utf8` is set, otherwise in the thread's code page. Returns 0, or the
// status 400 when the decoded path holds a NUL (it would cut the path short
// wherever it is handed on as a C string).
int DecodeRequestPath(std::string_view url, bool utf8, std::string* path_info);

}  // namespace tarnix::http
