#pragma once
// URL decoding: '+' to a space, %XX to a byte, %uXXXX to a UTF-16 code unit.
// Used by the encoding object, request paths, and form and query parsing.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix {

// Decodes `bytes`, reading the decoded bytes in code page `cp` (0: the
// thread's current code page); bytes before a %u escape are converted on
// their own. A '%' not followed by two hexadecimal digits (or 'u' and four)
// is kept as it is. `out` is replaced. False (and `out` empty) only when the
// code page is not accepted.
bool UrlDecode(std::string_view bytes, uint32_t cp, std::u16string* out);

}  // namespace tarnix
