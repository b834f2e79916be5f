// Parsing "Range: bytes=..." and fitting the range to a file's size.
#include "http/byte_range.h"

#include "http/header_text.h"
#include "platform/ascii.h"

namespace tarnix::http {

// The "bytes=" unit is matched without case. For example, "bytes=500-999" gives kFromTo with first
// 500 and last 999, "bytes=9500-" gives kFrom, and "bytes=-200" gives kSuffix with last 200.
ByteRange ParseByteRange(std::string_view value) {
    constexpr std::string_view kUnit = "bytes=";
    ByteRange none;
    if (value.size() < kUnit.size() || !AsciiEqualsNoCase(value.substr(0, kUnit.size()), kUnit))
        return none;
    std::string_view range_text = TrimWhitespace(value.substr(kUnit.size()));
    size_t dash = range_text.find('-');
    // A text with no dash, or with a list of ranges, falls back to kNone, so the whole file is
    // sent.
    if (dash == std::string_view::npos || range_text.find(',') != std::string_view::npos) return none;
    std::string_view from = TrimWhitespace(range_text.substr(0, dash));
    std::string_view to = TrimWhitespace(range_text.substr(dash + 1));
    ByteRange range;
    if (from.empty()) {
        if (!ParseDecimal(to, &range.last)) return none;
        range.kind = ByteRange::Kind::kSuffix;
        return range;
    }
    if (!ParseDecimal(from, &range.first)) return none;
    if (to.empty()) {
        range.kind = ByteRange::Kind::kFrom;
        return range;
    }
    // A reversed pair such as "bytes=900-100" is not an error status; it also gives kNone.
    if (!ParseDecimal(to, &range.last) || range.last < range.first) return none;
    range.kind = ByteRange::Kind::kFromTo;
    return range;
}

// The outputs are preset to the whole file, so kWhole and kUnsatisfiable leave first 0 and count
// equal to size.
RangeFit FitByteRange(const ByteRange& range, uint64_t size, uint64_t* first, uint64_t* count) {
    *first = 0;
    *count = size;
    // A file of one byte (or none) is always sent whole.
    if (size <= 1) return RangeFit::kWhole;
    switch (range.kind) {
        case ByteRange::Kind::kNone:
            return RangeFit::kWhole;
        case ByteRange::Kind::kSuffix:
            // "bytes=-0" asks for no bytes at all.
            if (range.last == 0) return RangeFit::kUnsatisfiable;
            // A suffix at least as long as the file keeps the preset 0 and size, so it still
            // returns kPart. For a size of 1000 and "-200", first is 800 and count is 200.
            if (range.last < size) {
                *first = size - range.last;
                *count = range.last;
            }
            return RangeFit::kPart;
        case ByteRange::Kind::kFrom:
        case ByteRange::Kind::kFromTo: {
            if (range.first >= size) return RangeFit::kUnsatisfiable;
            // With a size of 1000 and "500-5000", last is clamped to 999 and count is 500. With
            // "500-", it runs to byte 999 as well.
            uint64_t last = size - 1;
            if (range.kind == ByteRange::Kind::kFromTo && range.last < last) last = range.last;
            *first = range.first;
            *count = last - range.first + 1;
            return RangeFit::kPart;
        }
    }
    // Reached only for a kind value outside the enumerators.
    return RangeFit::kWhole;
}

}  // namespace tarnix::http
