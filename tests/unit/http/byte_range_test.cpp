// Byte ranges: parsing the header and fitting it to a file's size.
#include "http/byte_range.h"

#include <gtest/gtest.h>

namespace tarnix::http {
namespace {

// Each row pairs a Range value and file size with the expected fit. For "bytes=-500" on 2000
// bytes, the last 500 bytes give first 1500 and count 500. An end past the file is cut back:
// 100-99999 gives 100 and 1900. A start at or past the end is kUnsatisfiable. Files of 0 or 1 byte
// are served whole even for ranges past their end. Reversed, multiple, non-byte, malformed or
// overflowing ranges also give kWhole. The last two rows need 64-bit offsets.
TEST(ByteRangeTest, ParseAndFit) {
    struct Row {
        const char* value;
        uint64_t size;
        RangeFit fit;
        uint64_t first, count;
    };
    const Row rows[] = {
        {"bytes=-500", 2000, RangeFit::kPart, 1500, 500},
        {"bytes=0-0", 2000, RangeFit::kPart, 0, 1},
        {"bytes=0-1999", 2000, RangeFit::kPart, 0, 2000},
        {"bytes=100-", 2000, RangeFit::kPart, 100, 1900},
        {"bytes=100-99999", 2000, RangeFit::kPart, 100, 1900},
        {"BYTES= 1 - 2 ", 2000, RangeFit::kPart, 1, 2},
        {"bytes=1999-1999", 2000, RangeFit::kPart, 1999, 1},
        {"bytes=-5000", 2000, RangeFit::kPart, 0, 2000},
        {"bytes=2000-", 2000, RangeFit::kUnsatisfiable, 0, 2000},
        {"bytes=2000-3000", 2000, RangeFit::kUnsatisfiable, 0, 2000},
        {"bytes=-0", 2000, RangeFit::kUnsatisfiable, 0, 2000},
        {"bytes=0-5", 0, RangeFit::kWhole, 0, 0},
        {"bytes=-5", 0, RangeFit::kWhole, 0, 0},
        {"bytes=0-0", 1, RangeFit::kWhole, 0, 1},
        {"bytes=5-", 1, RangeFit::kWhole, 0, 1},
        {"bytes=-1", 1, RangeFit::kWhole, 0, 1},
        {"bytes=1-1", 2, RangeFit::kPart, 1, 1},
        {"bytes=5-", 11, RangeFit::kPart, 5, 6},
        {"bytes=5-1", 2000, RangeFit::kWhole, 0, 2000},
        {"bytes=0-1,5-6", 2000, RangeFit::kWhole, 0, 2000},
        {"items=0-1", 2000, RangeFit::kWhole, 0, 2000},
        {"bytes=abc", 2000, RangeFit::kWhole, 0, 2000},
        {"bytes=-", 2000, RangeFit::kWhole, 0, 2000},
        {"bytes=1-x", 2000, RangeFit::kWhole, 0, 2000},
        {"bytes=--5", 2000, RangeFit::kWhole, 0, 2000},
        {"bytes=99999999999999999999-", 2000, RangeFit::kWhole, 0, 2000},
        {"", 2000, RangeFit::kWhole, 0, 2000},
        {"bytes=4294967296-4294967300", 5000000000ULL, RangeFit::kPart, 4294967296ULL, 5},
        {"bytes=-1", 5000000000ULL, RangeFit::kPart, 4999999999ULL, 1},
    };
    for (const Row& row : rows) {
        // Both outputs start at 7, and every row expects them rewritten, so FitByteRange must
        // write first and count for all three fits, not only kPart.
        uint64_t first = 7, count = 7;
        EXPECT_EQ(FitByteRange(ParseByteRange(row.value), row.size, &first, &count), row.fit)
            << row.value;
        EXPECT_EQ(first, row.first) << row.value;
        EXPECT_EQ(count, row.count) << row.value;
    }
}

}  // namespace
}  // namespace tarnix::http
