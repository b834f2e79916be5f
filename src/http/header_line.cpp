// Raw header lines, checked before they are written.
#include "http/header_line.h"

#include <cstring>

namespace tarnix::http {

bool IsHeaderSafe(std::string_view text) {
    // The explicit length 3 is what puts the NUL into the set; a plain literal would stop at it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

HeaderLineResult AppendHeaderLine(std::string_view name, std::string_view value, char* block,
                                  size_t capacity, size_t* used) {
    if (name.empty() || !IsHeaderSafe(name) || !IsHeaderSafe(value) ||
        name.find_first_of(": \t") != std::string_view::npos)
        return HeaderLineResult::kRefused;
    // For "X-A" and "b", the length is 3 + 2 + 1 + 2 = 8 bytes, counting the colon, the space and
    // the CRLF.
    size_t length = name.size() + 2 + value.size() + 2;
    // Testing *used > capacity first keeps capacity - *used from wrapping around as unsigned.
    if (*used > capacity || length > capacity - *used) return HeaderLineResult::kFull;
    char* out = block + *used;
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    std::memcpy(out, ": ", 2);
    out += 2;
    // The copy is skipped for an empty value, since data() of an empty view may be null.
    if (!value.empty()) std::memcpy(out, value.data(), value.size());
    out += value.size();
    std::memcpy(out, "\r\n", 2);
    *used += length;
    return HeaderLineResult::kAdded;
}

}  // namespace tarnix::http
