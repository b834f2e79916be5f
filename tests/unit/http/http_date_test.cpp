// HTTP dates: the three forms and the checks on impossible dates.
#include "http/http_date.h"

#include <gtest/gtest.h>

namespace tarnix::http {
namespace {

// Rows cover the three date forms. In the form with a two-digit year, 69 reads as 2069 and 70 as
// 1970. Leading spaces are allowed, and seconds up to 61 pass while 62 fails. The calendar is
// checked: 31 April and 29 February in 2023 and 1900 fail, while 2000 and 2024 pass. Month names
// must match case, the first form needs a two-digit day, and "GMT" is required.
TEST(HttpDateTest, Table) {
    struct Row {
        const char* text;
        bool valid;
        int year, month, day, hour, minute, second;
    };
    const Row rows[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 1994, 11, 6, 8, 49, 37},
        {"Sunday, 06-Nov-94 08:49:37 GMT", true, 1994, 11, 6, 8, 49, 37},
        {"Sun Nov  6 08:49:37 1994", true, 1994, 11, 6, 8, 49, 37},
        {"  Thu, 29 Feb 2024 23:59:59 GMT", true, 2024, 2, 29, 23, 59, 59},
        {"Tue, 29 Feb 2000 00:00:00 GMT", true, 2000, 2, 29, 0, 0, 0},
        {"Monday, 01-Jan-69 00:00:00 GMT", true, 2069, 1, 1, 0, 0, 0},
        {"Thursday, 01-Jan-70 00:00:00 GMT", true, 1970, 1, 1, 0, 0, 0},
        {"Sat Dec 31 12:00:61 2016", true, 2016, 12, 31, 12, 0, 61},
        {"Wed, 31 Apr 2024 00:00:00 GMT", false},
        {"Wed, 29 Feb 2023 00:00:00 GMT", false},
        {"Thu, 29 Feb 1900 00:00:00 GMT", false},
        {"Sun, 00 Nov 1994 08:49:37 GMT", false},
        {"Sun, 06 Nov 1994 24:00:00 GMT", false},
        {"Sun, 06 Nov 1994 08:60:00 GMT", false},
        {"Sun, 06 Nov 1994 08:49:62 GMT", false},
        {"Sun, 06 nov 1994 08:49:37 GMT", false},
        {"Sun, 06 Nok 1994 08:49:37 GMT", false},
        {"Sun, 06 Nov 1994 08:49:37", false},
        {"Sun, 6 Nov 1994 08:49:37 GMT", false},
        {"06 Nov 1994 08:49:37 GMT", false},
        {"", false},
        {"garbage", false},
    };
    for (const Row& row : rows) {
        SYSTEMTIME t;
        // Only wYear is preset, yet failed rows expect every field 0, so the parser must clear the
        // whole structure even when it returns false.
        t.wYear = 1;
        EXPECT_EQ(ParseHttpDate(row.text, &t), row.valid) << row.text;
        EXPECT_EQ(t.wYear, row.year) << row.text;
        EXPECT_EQ(t.wMonth, row.month) << row.text;
        EXPECT_EQ(t.wDay, row.day) << row.text;
        EXPECT_EQ(t.wHour, row.hour) << row.text;
        EXPECT_EQ(t.wMinute, row.minute) << row.text;
        EXPECT_EQ(t.wSecond, row.second) << row.text;
        // The weekday stays 0 in every row, whatever day name the text carries.
        EXPECT_EQ(t.wDayOfWeek, 0) << row.text;
        EXPECT_EQ(t.wMilliseconds, 0) << row.text;
    }
}

}  // namespace
}  // namespace tarnix::http
