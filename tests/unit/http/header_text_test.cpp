// Header value helpers: numbers, lists and entity tags.
#include "http/header_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnix::http {
namespace {

// A row of -1 means rejection. INT64_MAX is accepted and one more is refused, so values stop at 63
// bits although the output is uint64_t. Leading zeros are read; signs, spaces, exponents and hex
// are refused.
TEST(HeaderTextTest, ParseDecimal) {
    const std::pair<const char*, int64_t> rows[] = {
        {"0", 0},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", -1},
        {"", -1},
        {"-1", -1},
        {"+1", -1},
        {" 1", -1},
        {"1 ", -1},
        {"1e3", -1},
        {"0x10", -1},
    };
    for (const auto& [text, expected] : rows) {
        // 42 is a sentinel: a failed parse must leave the output untouched.
        uint64_t value = 42;
        bool ok = ParseDecimal(text, &value);
        EXPECT_EQ(ok, expected >= 0) << text;
        EXPECT_EQ(value, ok ? static_cast<uint64_t>(expected) : 42u) << text;
    }
}

// Tokens are trimmed and empty items between commas are skipped. Text after a ';' is passed as the
// parameter with spaces around the ';' removed, and a token with none gets an empty parameter.
TEST(HeaderTextTest, ListTokensAndParameters) {
    std::vector<std::string> seen;
    ForEachListToken(" gzip ;q=0.5, ,deflate,, br;level=1 ",
                     [&](std::string_view t, std::string_view p) {
                         seen.push_back(std::string(t) + "|" + std::string(p));
                     });
    const std::vector<std::string> expected = {"gzip|q=0.5", "deflate|", "br|level=1"};
    EXPECT_EQ(seen, expected);
}

// A weak W/ prefix is ignored on either side, and any tag in a comma list can match. "*" matches
// any ETag except an empty one. An unquoted tag or a longer tag does not match.
TEST(HeaderTextTest, EntityTagMatches) {
    struct Row {
        const char* if_none_match;
        const char* etag;
        bool match;
    };
    const Row rows[] = {
        {"\"abc\"", "\"abc\"", true},
        {"\"x\", \"abc\"", "\"abc\"", true},
        {"W/\"abc\"", "\"abc\"", true},
        {"\"abc\"", "W/\"abc\"", true},
        {"*", "\"abc\"", true},
        {"\"abcd\"", "\"abc\"", false},
        {"abc", "\"abc\"", false},
        {"", "\"abc\"", false},
        {"*", "", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(EntityTagMatches(row.if_none_match, row.etag), row.match)
            << row.if_none_match << " vs " << row.etag;
}

}  // namespace
}  // namespace tarnix::http
