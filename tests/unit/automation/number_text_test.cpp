#include "automation/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace tarnix {
namespace {

std::u16string U(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

TEST(NumberText, FormatR8) {
    struct {
        double v;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1, "-1"},
        {0.5, "0.5"},
        {-123.456, "-123.456"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {919.9999999999999, "920"},
        {0.999999999999906, "0.999999999999906"},
        // 15 digits after the point at most, 15 before it at most.
        {1.0 / 30, "3.33333333333333E-02"},
        {double(0.01f) + 0.01, "1.99999997764826E-02"},
        {1e14, "100000000000000"},
        {999999999999999, "999999999999999"},
        {1e15, "1E+15"},
        {1234567890123456.0, "1.23456789012346E+15"},
        {123456789012345678901.0, "1.23456789012346E+20"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {1e-15, "0.000000000000001"},
        {1.5e-15, "1.5E-15"},
        {1e-16, "1E-16"},
        {1e100, "1E+100"},
        {-1.5e-300, "-1.5E-300"},
        {DBL_MAX, "1.79769313486232E+308"},
        {5e-324, "4.94065645841247E-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatR8(c.v).view(), c.text) << c.text;
}

TEST(NumberText, FormatR4) {
    struct {
        float v;
        const char* text;
    } cases[] = {
        {0.1f, "0.1"},
        {1.0f / 3, "0.3333333"},
        {1.5f, "1.5"},
        {-2.0f, "-2"},
        {1234567.0f, "1234567"},
        {1e7f, "1E+07"},
        {16777217.0f, "1.677722E+07"},
        {1.0f / 30, "3.333334E-02"},  // the float is 0.033333335
        {0.01f, "0.01"},
        {FLT_MAX, "3.402823E+38"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatR4(c.v).view(), c.text) << c.text;
}

TEST(NumberText, FormatCurrencyDecimalIntegers) {
    EXPECT_EQ(FormatCy(CY{15000}).view(), "1.5");
    EXPECT_EQ(FormatCy(CY{-1}).view(), "-0.0001");
    EXPECT_EQ(FormatCy(CY{0}).view(), "0");
    EXPECT_EQ(FormatCy(CY{10000}).view(), "1");
    EXPECT_EQ(FormatCy(CY{123456789}).view(), "12345.6789");
    EXPECT_EQ(FormatCy(CY{INT64_MAX}).view(), "922337203685477.5807");
    EXPECT_EQ(FormatCy(CY{INT64_MIN}).view(), "-922337203685477.5808");

    DECIMAL dec{};
    SetDecimal(&dec, 150, 2, false);
    EXPECT_EQ(FormatDecimal(dec).view(), "1.5");
    SetDecimal(&dec, kDecimalMaxMagnitude, 0, true);
    EXPECT_EQ(FormatDecimal(dec).view(), "-79228162514264337593543950335");
    SetDecimal(&dec, kDecimalMaxMagnitude, 28, false);
    EXPECT_EQ(FormatDecimal(dec).view(), "7.9228162514264337593543950335");
    SetDecimal(&dec, 1, 28, true);
    EXPECT_EQ(FormatDecimal(dec).view(), "-0.0000000000000000000000000001");
    SetDecimal(&dec, 0, 5, true);
    EXPECT_EQ(FormatDecimal(dec).view(), "0");
    SetDecimal(&dec, 1000, 0, false);
    EXPECT_EQ(FormatDecimal(dec).view(), "1000");

    EXPECT_EQ(FormatI8(INT64_MIN).view(), "-9223372036854775808");
    EXPECT_EQ(FormatUI8(UINT64_MAX).view(), "18446744073709551615");
    EXPECT_EQ(FormatBool(VARIANT_TRUE, true).view(), "True");
    EXPECT_EQ(FormatBool(VARIANT_FALSE, true).view(), "False");
    EXPECT_EQ(FormatBool(VARIANT_TRUE, false).view(), "-1");
    EXPECT_EQ(FormatBool(VARIANT_FALSE, false).view(), "0");
}

// Round trip of every printed double: the text reads back to a value that
// prints the same.
TEST(NumberText, PrintedDoublesReadBack) {
    const double values[] = {1.0 / 3, 1e15, 1.5e-15, 123456789.125, -0.00001, 1e-300, 1.5e308};
    for (double v : values) {
        NumberText t = FormatR8(v);
        double back = 0;
        ASSERT_EQ(TextToR8(U(t.view()), &back), S_OK) << t.view();
        EXPECT_EQ(FormatR8(back).view(), t.view());
    }
    // Except the largest double, whose 15-digit text lies beyond it.
    double back = 0;
    EXPECT_EQ(TextToR8(U(FormatR8(DBL_MAX).view()), &back), DISP_E_OVERFLOW);
}

TEST(NumberText, ParseAcceptedForms) {
    struct {
        const char* text;
        double value;
    } cases[] = {
        {"123", 123},
        {"  123  ", 123},
        {"\t12\r\n", 12},
        {"000123", 123},
        {"+5", 5},
        {"-5", -5},
        {"- 5", -5},
        {"5-", -5},
        {"5 +", 5},
        {"(5)", -5},
        {"( 5 )", -5},
        {"$5", 5},
        {"-$5", -5},
        {"$-5", -5},
        {"5$", 5},
        {"($1,234.50)", -1234.5},
        {"1,000", 1000},
        {"1,234,567.89", 1234567.89},
        {"1,2,3", 123},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"1E+3", 1000},
        {"1.5e-3", 0.0015},
        {"-1.5E2", -150},
        {"0", 0},
        {"-0", 0},
        {"&HFF", 255},
        {"&hff", 255},
        {"&O17", 15},
        {"&o17", 15},
        {" &H10 ", 16},
        {"&HFFFF", 65535},
        {"&HFFFFFFFF", -1},  // up to 32 bits: two's complement
        {"&H80000000", -2147483648.0},
        {"&H100000000", 4294967296.0},
        {"&HFFFFFFFFFFFFFFFF", 18446744073709551615.0},
        {"1e-400", 0},
        {"0.1", 0.1},
        {"9007199254740993", 9007199254740992.0},
        // 68 digits: the dropped tail still decides the rounding.
        {"9007199254740993.0000000000000000000000000000000000000000000000000001",
         9007199254740994.0},
    };
    for (const auto& c : cases) {
        double v = -999;
        ASSERT_EQ(TextToR8(U(c.text), &v), S_OK) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(NumberText, ParseRejectedForms) {
    const char* mismatches[] = {
        "",      "   ",   "abc",   "1a",        "1 2",   "--5",   "-5-",   "(5",   "5)",
        "(-5)",  "-(5)",  "$$5",   ",5",        "1.2.3", "1e",    "1e+",   "e5",   ".",
        "+",     "$",     "&",     "&H",        "&HG",   "&X1",   "&H1 2", "&H-1", "-&H1",
        "1_000", "12 ab", "1.5,0", "1,000.5,0", "&17",   "1e5e5", "1..2",  "(5)-", "5-)",
    };
    for (const char* text : mismatches) {
        ParsedNumber n;
        EXPECT_EQ(ParseNumberText(U(text), &n), DISP_E_TYPEMISMATCH) << '"' << text << '"';
    }
    ParsedNumber n;
    EXPECT_EQ(ParseNumberText(u"&H10000000000000000", &n), DISP_E_OVERFLOW);
    EXPECT_EQ(ParseNumberText(u"&O2000000000000000000000", &n), DISP_E_OVERFLOW);
    EXPECT_EQ(ParseNumberText(u"&O1777777777777777777777", &n), S_OK);
    double v;
    EXPECT_EQ(TextToR8(u"1e400", &v), DISP_E_OVERFLOW);
    EXPECT_EQ(TextToR8(u"-1e99999999999", &v), DISP_E_OVERFLOW);
}

TEST(NumberText, ParsedToInteger) {
    struct {
        const char* text;
        int bits;
        bool isSigned;
        HRESULT hr;
        int64_t value;
    } cases[] = {
        {"2.5", 16, true, S_OK, 2},
        {"3.5", 16, true, S_OK, 4},
        {"-2.5", 16, true, S_OK, -2},
        {"-3.5", 16, true, S_OK, -4},
        {"0.5", 32, true, S_OK, 0},
        {"1.5", 32, true, S_OK, 2},
        {"2.50000000000000000000001", 32, true, S_OK, 3},
        {"32767.4", 16, true, S_OK, 32767},
        {"32767.5", 16, true, DISP_E_OVERFLOW, 0},
        {"-32768.5", 16, true, S_OK, -32768},
        {"-32769", 16, true, DISP_E_OVERFLOW, 0},
        {"&HFFFF", 16, true, S_OK, -1},
        {"&HFFFF", 32, true, S_OK, 65535},
        {"&HFFFFFFFF", 32, true, S_OK, -1},
        {"&H8000", 16, true, S_OK, -32768},
        {"&H10000", 16, true, DISP_E_OVERFLOW, 0},
        {"&HFF", 8, false, S_OK, 255},
        {"&HFF", 8, true, S_OK, -1},
        {"&H1FF", 8, false, DISP_E_OVERFLOW, 0},
        {"&HFFFFFFFF", 32, false, S_OK, 4294967295},
        {"&HFFFFFFFFFFFFFFFF", 64, true, S_OK, -1},
        {"&O177777", 16, true, S_OK, -1},
        {"-1", 8, false, DISP_E_OVERFLOW, 0},
        {"-0.4", 8, false, S_OK, 0},
        {"254.5", 8, false, S_OK, 254},
        {"255.5", 8, false, DISP_E_OVERFLOW, 0},
        {"9223372036854775807", 64, true, S_OK, INT64_MAX},
        {"9223372036854775808", 64, true, DISP_E_OVERFLOW, 0},
        {"-9223372036854775808", 64, true, S_OK, INT64_MIN},
        {"123456789012345678901234567890", 64, false, DISP_E_OVERFLOW, 0},
        {"1e3", 16, true, S_OK, 1000},
        {"1.5e1", 16, true, S_OK, 15},
        {"1,000", 32, true, S_OK, 1000},
        {"(5)", 32, true, S_OK, -5},
        {"1e-400", 32, true, S_OK, 0},
    };
    for (const auto& c : cases) {
        ParsedNumber n;
        ASSERT_EQ(ParseNumberText(U(c.text), &n), S_OK) << c.text;
        int128_t v = 0;
        EXPECT_EQ(ParsedToInteger(n, c.bits, c.isSigned, &v), c.hr) << c.text << "/" << c.bits;
        if (c.hr == S_OK) {
            EXPECT_EQ(int64_t(v), c.value) << c.text << "/" << c.bits;
        }
    }
    ParsedNumber n;
    ASSERT_EQ(ParseNumberText(u"&HFFFFFFFFFFFFFFFF", &n), S_OK);
    int128_t v = 0;
    ASSERT_EQ(ParsedToInteger(n, 64, false, &v), S_OK);
    EXPECT_EQ(uint64_t(v), UINT64_MAX);
    ASSERT_EQ(ParseNumberText(u"18446744073709551615", &n), S_OK);
    ASSERT_EQ(ParsedToInteger(n, 64, false, &v), S_OK);
    EXPECT_EQ(uint64_t(v), UINT64_MAX);
}

TEST(NumberText, ParsedToCurrencyAndDecimal) {
    struct {
        const char* text;
        HRESULT hr;
        int64_t cy;
    } cyCases[] = {
        {"1.23456", S_OK, 12346},
        {"0.00005", S_OK, 0},
        {"0.00015", S_OK, 2},
        {"$1,234.56", S_OK, 12345600},
        {"922337203685477.5807", S_OK, INT64_MAX},
        {"922337203685477.5808", DISP_E_OVERFLOW, 0},
        {"-922337203685477.5808", S_OK, INT64_MIN},
        {"&HFFFFFFFF", S_OK, -10000},
        {"&HFFFFFFFFFFFFFFFF", DISP_E_OVERFLOW, 0},
    };
    for (const auto& c : cyCases) {
        ParsedNumber n;
        ASSERT_EQ(ParseNumberText(U(c.text), &n), S_OK) << c.text;
        CY cy{};
        EXPECT_EQ(ParsedToCy(n, &cy), c.hr) << c.text;
        if (c.hr == S_OK) {
            EXPECT_EQ(cy.int64, c.cy) << c.text;
        }
    }

    struct {
        const char* text;
        HRESULT hr;
        const char* printed;
    } decCases[] = {
        {"0.1", S_OK, "0.1"},
        {"-1.50", S_OK, "-1.5"},
        {"79228162514264337593543950335", S_OK, "79228162514264337593543950335"},
        {"79228162514264337593543950336", DISP_E_OVERFLOW, nullptr},
        {"1.23456789012345678901234567890123", S_OK, "1.2345678901234567890123456789"},
        {"0.00000000000000000000000000005", S_OK, "0"},
        {"1e28", S_OK, "10000000000000000000000000000"},
        {"&HFFFF", S_OK, "65535"},
        {"&HFFFFFFFF", S_OK, "-1"},
    };
    for (const auto& c : decCases) {
        ParsedNumber n;
        ASSERT_EQ(ParseNumberText(U(c.text), &n), S_OK) << c.text;
        DECIMAL dec{};
        EXPECT_EQ(ParsedToDecimal(n, &dec), c.hr) << c.text;
        if (c.printed) {
            EXPECT_EQ(FormatDecimal(dec).view(), c.printed) << c.text;
        }
    }

    ParsedNumber n;
    float f = 0;
    ASSERT_EQ(ParseNumberText(u"0.1", &n), S_OK);
    ASSERT_EQ(ParsedToR4(n, &f), S_OK);
    EXPECT_EQ(f, 0.1f);
    ASSERT_EQ(ParseNumberText(u"3.5e38", &n), S_OK);
    EXPECT_EQ(ParsedToR4(n, &f), DISP_E_OVERFLOW);
}

TEST(NumberText, ParseBool) {
    struct {
        const char* text;
        HRESULT hr;
        VARIANT_BOOL value;
    } cases[] = {
        {"True", S_OK, VARIANT_TRUE},
        {"true", S_OK, VARIANT_TRUE},
        {" TRUE ", S_OK, VARIANT_TRUE},
        {"False", S_OK, VARIANT_FALSE},
        {"fAlSe", S_OK, VARIANT_FALSE},
        {"1", S_OK, VARIANT_TRUE},
        {"-1", S_OK, VARIANT_TRUE},
        {"0", S_OK, VARIANT_FALSE},
        {"0.0", S_OK, VARIANT_FALSE},
        {"0.5", S_OK, VARIANT_TRUE},
        {"&H0", S_OK, VARIANT_FALSE},
        {"&H1", S_OK, VARIANT_TRUE},
        {"yes", DISP_E_TYPEMISMATCH, 0},
        {"", DISP_E_TYPEMISMATCH, 0},
        {"truex", DISP_E_TYPEMISMATCH, 0},
        {"#TRUE", DISP_E_TYPEMISMATCH, 0},
        // The forms Write # puts in files are booleans too.
        {"#TRUE#", S_OK, VARIANT_TRUE},
        {"#false#", S_OK, VARIANT_FALSE},
    };
    for (const auto& c : cases) {
        VARIANT_BOOL b = 7;
        EXPECT_EQ(ParseBoolText(U(c.text), &b), c.hr) << c.text;
        if (c.hr == S_OK) {
            EXPECT_EQ(b, c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace tarnix
