// The rewrites of classic SQL spellings: what changes, and that literals,
// quoted names and comments never do.

#include "classic/sql_dialect.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace tarnix {
namespace {

TEST(ClassicSqlTest, TableOfStatements) {
    struct Case {
        const char16_t* in;
        const char16_t* out;  // nullptr: unchanged
    };
    const Case cases[] = {
        // TOP n becomes LIMIT n at the end of its own SELECT.
        {u"SELECT TOP 10 * FROM t ORDER BY a", u"SELECT * FROM t ORDER BY a LIMIT 10"},
        {u"select distinct top 3 name from t;", u"select distinct name from t LIMIT 3;"},
        {u"SELECT TOP (5) a FROM t", u"SELECT a FROM t LIMIT 5"},
        {u"SELECT * FROM (SELECT TOP 2 a FROM t ORDER BY a) x",
         u"SELECT * FROM (SELECT a FROM t ORDER BY a LIMIT 2) x"},
        {u"SELECT TOP 5 a FROM t WHERE b IN (SELECT c FROM u)",
         u"SELECT a FROM t WHERE b IN (SELECT c FROM u) LIMIT 5"},
        {u"SELECT TOP 5 a FROM t; SELECT TOP 2 b FROM u",
         u"SELECT a FROM t LIMIT 5; SELECT b FROM u LIMIT 2"},
        // What LIMIT cannot say exactly stays for SQLite to report.
        {u"SELECT TOP 10 PERCENT * FROM t", nullptr},
        {u"SELECT TOP 3 WITH TIES a FROM t ORDER BY a", nullptr},
        {u"SELECT TOP 1 a FROM t UNION SELECT b FROM u", nullptr},
        {u"SELECT TOP 1 a FROM t LIMIT 3", nullptr},
        {u"SELECT TOP x FROM t", nullptr},
        // Clock functions, booleans and date literals.
        {u"INSERT INTO t VALUES(Now(), #12/31/2024#, True, False)",
         u"INSERT INTO t VALUES(datetime('now','localtime'), '2024-12-31', 1, 0)"},
        {u"SELECT GETDATE ( )", u"SELECT datetime('now','localtime')"},
        {u"SELECT Date(), Time()", u"SELECT date('now','localtime'), time('now','localtime')"},
        {u"SELECT date('now'), datetime(d, '+1 day') FROM t", nullptr},
        {u"WHERE d > #2024-02-29 13:05#", u"WHERE d > '2024-02-29 13:05:00'"},
        {u"WHERE d = #1/2/99 3:04:05 PM#", u"WHERE d = '1999-01-02 15:04:05'"},
        {u"WHERE d = #1/2/29#", u"WHERE d = '2029-01-02'"},
        {u"WHERE t = #10:30 AM#", u"WHERE t = '10:30:00'"},
        {u"WHERE t = #12:00 AM#", u"WHERE t = '00:00:00'"},
        {u"WHERE d = #2/30/2024#", nullptr},
        {u"WHERE d = #2023/2/29#", nullptr},
        {u"WHERE d = #13/1/2024#", nullptr},
        {u"WHERE d = #not a date#", nullptr},
        {u"WHERE flag = true AND name = [true]", u"WHERE flag = 1 AND name = [true]"},
        // Literals, quoted names, comments and qualified names are never touched.
        {u"SELECT 'TOP 5', [TOP 5], \"Now()\", `True` FROM t WHERE a = 'it''s True #1/1/2020#'",
         nullptr},
        {u"SELECT \"a\"\"Now()\" FROM t", nullptr},
        {u"-- SELECT TOP 5 True Now()\nSELECT 1", nullptr},
        {u"/* Now() TOP 5 */ SELECT 1", nullptr},
        {u"SELECT t.True, x.Now(), False.a FROM t", nullptr},
        {u"SELECT 'unterminated TOP 5 True", nullptr},
        {u"SELECT [unterminated TOP 5 True", nullptr},
        {u"SELECT a FROM t WHERE b = ? AND c = :name", nullptr},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.in));
        const std::u16string expected = c.out ? c.out : c.in;
        EXPECT_EQ(Utf16ToUtf8(RewriteClassicSql(c.in)), Utf16ToUtf8(expected));
    }
}

// A rewrite never makes a quote, bracket or comment begin or end elsewhere:
// every statement keeps its literal text byte for byte.
TEST(ClassicSqlTest, LiteralsSurviveEveryRewrite) {
    const std::u16string literal = u"'x'' TOP 1 Now() #1/1/2020# True -- /*'";
    const std::u16string sql =
        u"SELECT TOP 2 a, Now(), True FROM t WHERE s = " + literal + u" AND d < #1/1/2020#";
    const std::u16string out = RewriteClassicSql(sql);
    EXPECT_NE(out.find(literal), std::u16string::npos);
    EXPECT_EQ(Utf16ToUtf8(out), "SELECT a, datetime('now','localtime'), 1 FROM t WHERE s = " +
                                    Utf16ToUtf8(literal) + " AND d < '2020-01-01' LIMIT 2");
}

}  // namespace
}  // namespace tarnix
