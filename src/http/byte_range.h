#pragma once
// The byte range of a request ("Range: bytes=..."), parsed when the header
// arrives and fitted to the file's size when the file is served. Sizes and
// offsets are 64-bit so files over 2 GB are served in parts as well.

#include <cstdint>
#include <string_view>

namespace tarnix::http {

struct ByteRange {
    enum class Kind : uint8_t {
        kNone,    // no Range header, or one we ignore (serve the whole file)
        kFromTo,  // bytes=first-last
        kFrom,    // bytes=first-
        kSuffix,  // bytes=-length (the last `length` bytes)
    };
    Kind kind = Kind::kNone;
    uint64_t first = 0;
    uint64_t last = 0;  // for kSuffix: the suffix length
};

// Parses a Range header value. Anything but one well-formed byte range
// (another unit, a list of ranges, first > last, numbers too large) gives
// kNone: the request is then answered with the whole file, which a server
// may always do.
ByteRange ParseByteRange(std::string_view value);

enum class RangeFit : uint8_t {
    kWhole,          // send the whole file (200)
    kPart,           // send [*first, *first + *count) (206)
    kUnsatisfiable,  // nothing of the file is in the range (416)
};

// Fits `range` to a file of `size` bytes: an end past the file is clamped to
// its last byte, a suffix longer than the file covers all of it. A file of
// at most one byte is always sent whole.
RangeFit FitByteRange(const ByteRange& range, uint64_t size, uint64_t* first, uint64_t* count);

}  // namespace tarnix::http
