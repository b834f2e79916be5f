#pragma once
// Writing raw header lines into a response's header block: the one place
// where text from scripts becomes header bytes.

#include <cstddef>
#include <string_view>

namespace tarnix::http {

enum class HeaderLineResult {
    kAdded,
    kRefused,  // a CR, LF or NUL in the name or value, or a name that is empty,
               // holds a colon or white space: it would forge headers or a body
    kFull,     // the line does not fit; nothing was written
};

// Appends "name: value\r\n" at block[*used], advancing *used, when the whole
// line fits in `capacity` bytes; a line is never cut part-way.
HeaderLineResult AppendHeaderLine(std::string_view name, std::string_view value, char* block,
                                  size_t capacity, size_t* used);

// True when `text` can go into a header line unchanged (no CR, LF or NUL).
bool IsHeaderSafe(std::string_view text);

}  // namespace tarnix::http
