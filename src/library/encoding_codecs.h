#pragma once
// The transformations behind the encoding object, as plain functions over
// bytes and UTF-16 text: Base32, Base64 and hexadecimal coding, the text
// escapes (HTML, XML, JavaScript, URL), CSV records, numbered-placeholder
// message formatting and raw deflate. They keep no state; the URL codings
// read the calling thread's current code page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace tarnix {

// --- binary to text (encoding_binary.cpp) ------------------------------------------
// Line lengths as scripts give them: negative means none; Base32/Base64 take
// at most 76; hexadecimal rounds down to even and takes 76 for anything
// above 74. With a line length L, CR LF follows every L output characters.
std::u16string Base64Encode(std::string_view bytes, int lineLength);
std::u16string Base32Encode(std::string_view bytes, int lineLength);
std::u16string HexEncode(std::string_view bytes, int lineLength);
// Lenient decoders: characters outside the alphabet (padding, blanks, line
// breaks) are skipped; Base64 also takes '-' and '_' for 62 and 63, Base32
// letters in either case; leftover bits are dropped. A hexadecimal digit
// without a partner is a byte of its own ("ABC" gives AB 0C).
std::string Base64Decode(std::u16string_view text);
std::string Base32Decode(std::u16string_view text);
std::string HexDecode(std::u16string_view text);

// Raw deflate (no header), zlib's default level. E_OUTOFMEMORY on failure.
HRESULT DeflateBytes(std::string_view bytes, std::string* out);
// Raw inflate. Input that stops early gives what it held; corrupt data is
// E_INVALIDARG; output that would exceed `limit` bytes is
// kInflateLimitExceeded (a decompression bomb is refused, not expanded).
constexpr HRESULT kInflateLimitExceeded = TARNIX_HR(0x8000000B);  // E_BOUNDS
HRESULT InflateBytes(std::string_view bytes, size_t limit, std::string* out);
// The limit Inflate applies: 256 MiB unless the environment variable
// TARNIX_INFLATE_LIMIT gives another number of bytes (read once).
size_t InflateLimit();

// --- text (encoding_text.cpp) --------------------------------------------------------
std::u16string HtmlEscape(std::u16string_view text);  // " & < >
std::u16string XmlEscape(std::u16string_view text);   // and '
std::u16string JsEscape(std::u16string_view text);    // TAB LF CR " ' / backslash
std::u16string SqlQuote(std::u16string_view text);    // ' doubled
// URL coding through the bytes of the current code page.
std::u16string UrlEncode(std::u16string_view text);
std::u16string UrlDecode(std::u16string_view text);
// %1..%8 (and %0, %s, %S for the first) replaced by the arguments.
std::u16string FormatPlaceholders(std::u16string_view format, const std::u16string_view* args,
                                  size_t count);

// One CSV field of CsvEncode: quoted when a string holds a quote, comma,
// CR or LF (quotes doubled); appended to `line`.
void AppendCsvField(std::u16string_view text, bool isString, std::u16string* line);
// Splits one record. An unclosed quote gives HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS).
HRESULT SplitCsvLine(std::u16string_view line, std::vector<std::u16string>* fields);

}  // namespace tarnix
