#pragma once
// Code pages: the process and per-thread "ANSI" code page, and conversions
// between code-page bytes and UTF-16.
//
// Scripts name code pages by their platform numbers (1252, 932, 65001, ...).
// The process code page defaults to UTF-8 and may be chosen with the
// environment variable TARNIX_CODEPAGE (read once, the first time it is
// needed) or SetProcessCodePage. Each thread has a current code page that
// follows the process one until the thread sets its own.
//
// Accepted code pages: 65001 UTF-8, 20127 US-ASCII, 28591 ISO-8859-1,
// 1250, 1251, 1252, 932, 936, 949, 950 (double-byte), 1200 UTF-16LE,
// 1201 UTF-16BE and 65000 UTF-7 (only where iconv provides it).
// Wherever a code page is taken, 0 (CP_ACP) and 3 (CP_THREAD_ACP) mean the
// calling thread's current code page.
//
// Conversion rules (the platform's defaults, without error flags):
// - bytes that do not form a character become U+FFFD, one per rejected byte
//   (UTF-8: one per maximal ill-formed subsequence); an odd trailing byte of
//   UTF-16 input also becomes U+FFFD;
// - bytes that the 125x pages leave undefined decode to the C1 control of the
//   same value and encode back to that byte, so binary data survives a round
//   trip through those pages; 932 decodes its single bytes 0x80, 0xA0 and
//   0xFD-0xFF as the platform's table does (U+0080, U+F8F0-U+F8F3);
// - characters the target code page cannot hold, and lone surrogates, become
//   '?' (UTF-8 writes U+FFFD for a lone surrogate instead).

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix {

constexpr uint32_t CP_ACP = 0;
constexpr uint32_t CP_THREAD_ACP = 3;
constexpr uint32_t CP_UTF16LE = 1200;
constexpr uint32_t CP_UTF16BE = 1201;
constexpr uint32_t CP_US_ASCII = 20127;
constexpr uint32_t CP_LATIN1 = 28591;
constexpr uint32_t CP_UTF7 = 65000;
constexpr uint32_t CP_UTF8 = 65001;

// The process code page. Setting an invalid code page (or 0) is refused and
// returns false.
uint32_t ProcessCodePage();
bool SetProcessCodePage(uint32_t cp);

// The calling thread's current code page. SetThreadCodePage(0) makes the
// thread follow the process code page again; an invalid code page is refused.
uint32_t ThreadCodePage();
bool SetThreadCodePage(uint32_t cp);

// True for the accepted code pages listed above (0 is not a code page).
bool IsValidCodePage(uint32_t cp);

// `out` is replaced. False only when the code page is not accepted (then
// `out` is left empty); malformed input is replaced as described above.
bool ToUtf16(uint32_t cp, std::string_view bytes, std::u16string* out);
bool FromUtf16(uint32_t cp, std::u16string_view text, std::string* out);

std::u16string Utf8ToUtf16(std::string_view bytes);
std::string Utf16ToUtf8(std::u16string_view text);

// Text in the calling thread's current code page, and back.
std::u16string AcpToUtf16(std::string_view bytes);
std::string Utf16ToAcp(std::u16string_view text);

// True when `b` starts a two-byte character in a double-byte code page
// (932, 936, 949, 950); false for every other code page.
bool IsLeadByte(uint32_t cp, uint8_t b);

}  // namespace tarnix
