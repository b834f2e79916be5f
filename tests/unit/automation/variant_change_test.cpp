#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "automation/decimal.h"
#include "automation/dispatch.h"
#include "automation/safearray.h"
#include "automation/variant.h"
#include "platform/datetime.h"
#include "variant_test_values.h"

namespace tarnix {
namespace {

using namespace testing_values;

// Converts `src` (which it then clears) and describes the result or status.
std::string Convert(VARIANT src, VARTYPE vt, uint16_t flags = 0) {
    VARIANT dest;
    VariantInit(&dest);
    HRESULT hr = VariantChangeType(&dest, &src, flags, vt);
    std::string out = SUCCEEDED(hr) ? Describe(dest) : StatusName(hr);
    if (FAILED(hr) && dest.vt != VT_EMPTY) out += " (dest changed)";
    VariantClear(&dest);
    VariantClear(&src);
    return out;
}

struct Case {
    VARIANT (*make)();
    VARTYPE vt;
    uint16_t flags;
    const char* expected;
};

void RunTable(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        VARIANT src = c.make();
        std::string from = Describe(src);
        EXPECT_EQ(Convert(src, c.vt, c.flags), c.expected)
            << "row " << i << ": " << from << " -> vt " << c.vt;
    }
}

template <size_t N>
void RunTable(const Case (&cases)[N]) {
    RunTable(cases, N);
}

// --- tables -----------------------------------------------------------------------

TEST(VariantChangeType, EmptyAndNull) {
    const Case cases[] = {
        {[] { return Empty(); }, VT_I2, 0, "I2:0"},
        {[] { return Empty(); }, VT_UI1, 0, "UI1:0"},
        {[] { return Empty(); }, VT_I8, 0, "I8:0"},
        {[] { return Empty(); }, VT_R8, 0, "R8:0"},
        {[] { return Empty(); }, VT_R4, 0, "R4:0"},
        {[] { return Empty(); }, VT_CY, 0, "CY:0"},
        {[] { return Empty(); }, VT_DECIMAL, 0, "DEC:0e-0"},
        {[] { return Empty(); }, VT_DATE, 0, "DATE:1899-12-30 00:00:00"},
        {[] { return Empty(); }, VT_BSTR, 0, "BSTR:"},
        {[] { return Empty(); }, VT_BOOL, 0, "BOOL:0"},
        {[] { return Empty(); }, VT_NULL, 0, "NULL"},
        {[] { return Empty(); }, VT_EMPTY, 0, "EMPTY"},
        {[] { return Empty(); }, VT_DISPATCH, 0, "DISPATCH:null"},
        {[] { return Empty(); }, VT_UNKNOWN, 0, "UNKNOWN:null"},
        {[] { return Empty(); }, VT_ERROR, 0, "TYPEMISMATCH"},
        {[] { return Null(); }, VT_NULL, 0, "NULL"},
        {[] { return Null(); }, VT_EMPTY, 0, "EMPTY"},
        {[] { return Null(); }, VT_I4, 0, "TYPEMISMATCH"},
        {[] { return Null(); }, VT_BSTR, 0, "TYPEMISMATCH"},
        {[] { return Null(); }, VT_BOOL, 0, "TYPEMISMATCH"},
        {[] { return Null(); }, VT_DATE, 0, "TYPEMISMATCH"},
        {[] { return Null(); }, VT_DISPATCH, 0, "TYPEMISMATCH"},
        {[] { return I4(0); }, VT_NULL, 0, "TYPEMISMATCH"},
        {[] { return Str(""); }, VT_NULL, 0, "TYPEMISMATCH"},
        {[] { return I4(7); }, VT_EMPTY, 0, "EMPTY"},
        {[] { return I4(7); }, VT_VARIANT, 0, "I4:7"},
        {[] { return Str("x"); }, VT_VARIANT, 0, "BSTR:x"},
    };
    RunTable(cases);
}

TEST(VariantChangeType, BetweenNumbers) {
    const Case cases[] = {
        {[] { return I2(-5); }, VT_I4, 0, "I4:-5"},
        {[] { return I1(-128); }, VT_I2, 0, "I2:-128"},
        {[] { return UI1(200); }, VT_I1, 0, "OVERFLOW"},
        {[] { return I4(-1); }, VT_UI4, 0, "OVERFLOW"},
        {[] { return UI4(4294967295u); }, VT_I8, 0, "I8:4294967295"},
        {[] { return UI4(4294967295u); }, VT_INT, 0, "OVERFLOW"},
        {[] { return Int(-7); }, VT_I2, 0, "I2:-7"},
        {[] { return UI8(UINT64_MAX); }, VT_I8, 0, "OVERFLOW"},
        {[] { return I8(INT64_MIN); }, VT_R8, 0, "R8:-9223372036854775808"},
        {[] { return UI8(UINT64_MAX); }, VT_R8, 0, "R8:18446744073709551616"},
        {[] { return I4(123456789); }, VT_R4, 0, "R4:123456792"},
        {[] { return R8(1.5); }, VT_R4, 0, "R4:1.5"},
        {[] { return R8(1e39); }, VT_R4, 0, "OVERFLOW"},
        {[] { return R8(-1e39); }, VT_R4, 0, "OVERFLOW"},
        {[] { return R4(0.1f); }, VT_R8, 0, "R8:0.10000000149011612"},
        {[] { return R8(1.23456); }, VT_CY, 0, "CY:12346"},
        {[] { return R8(-2.5); }, VT_CY, 0, "CY:-25000"},
        {[] { return R8(1e15); }, VT_CY, 0, "OVERFLOW"},
        {[] { return I8(922337203685477); }, VT_CY, 0, "CY:9223372036854770000"},
        {[] { return I8(922337203685478); }, VT_CY, 0, "OVERFLOW"},
        {[] { return Cy(15000); }, VT_R8, 0, "R8:1.5"},
        {[] { return Cy(15000); }, VT_R4, 0, "R4:1.5"},
        {[] { return Cy(15000); }, VT_DECIMAL, 0, "DEC:15000e-4"},
        {[] { return Cy(-1); }, VT_I4, 0, "I4:0"},
        {[] { return R8(0.1); }, VT_DECIMAL, 0, "DEC:1e-1"},
        {[] { return R4(0.1f); }, VT_DECIMAL, 0, "DEC:1e-1"},
        {[] { return R8(1e30); }, VT_DECIMAL, 0, "OVERFLOW"},
        {[] { return I8(INT64_MIN); }, VT_DECIMAL, 0, "DEC:-9223372036854775808e-0"},
        {[] { return UI8(UINT64_MAX); }, VT_DECIMAL, 0, "DEC:18446744073709551615e-0"},
        {[] { return Dec(15, 1, true); }, VT_R8, 0, "R8:-1.5"},
        {[] { return Dec(123456, 5, false); }, VT_CY, 0, "CY:12346"},
        {[] { return Dec(UINT64_MAX, 0, false); }, VT_I8, 0, "OVERFLOW"},
        {[] { return Dec(UINT64_MAX, 0, false); }, VT_UI8, 0, "UI8:18446744073709551615"},
        {[] { return Dec(5, 40, false); }, VT_BSTR, 0, "INVALIDARG"},  // scale beyond 28
        {[] { return Dec(5, 40, false); }, VT_I4, 0, "INVALIDARG"},
        {[] { return R8(37623.5); }, VT_DATE, 0, "DATE:2003-01-02 12:00:00"},
        {[] { return I4(37623); }, VT_DATE, 0, "DATE:2003-01-02 00:00:00"},
        {[] { return Cy(-12500); }, VT_DATE, 0, "DATE:1899-12-29 06:00:00"},
        {[] { return R8(2958466.0); }, VT_DATE, 0, "OVERFLOW"},
        {[] { return R8(-657435.0); }, VT_DATE, 0, "OVERFLOW"},
        {[] { return R8(-657434.5); }, VT_DATE, 0, "DATE:100-01-01 12:00:00"},
        {[] { return Date(37623.75); }, VT_R8, 0, "R8:37623.75"},
        {[] { return Date(37623.75); }, VT_I4, 0, "I4:37624"},
        {[] { return Date(37623.75); }, VT_CY, 0, "CY:376237500"},
    };
    RunTable(cases);
}

TEST(VariantChangeType, BankersRoundingToIntegers) {
    const Case cases[] = {
        {[] { return R8(2.5); }, VT_I2, 0, "I2:2"},
        {[] { return R8(3.5); }, VT_I2, 0, "I2:4"},
        {[] { return R8(-2.5); }, VT_I2, 0, "I2:-2"},
        {[] { return R8(-3.5); }, VT_I2, 0, "I2:-4"},
        {[] { return R8(0.5); }, VT_I4, 0, "I4:0"},
        {[] { return R8(1.5); }, VT_I4, 0, "I4:2"},
        {[] { return R8(2.5000001); }, VT_I4, 0, "I4:3"},
        {[] { return R8(32767.4); }, VT_I2, 0, "I2:32767"},
        {[] { return R8(32767.5); }, VT_I2, 0, "OVERFLOW"},
        {[] { return R8(-32768.5); }, VT_I2, 0, "I2:-32768"},
        {[] { return R8(254.5); }, VT_UI1, 0, "UI1:254"},
        {[] { return R8(255.5); }, VT_UI1, 0, "OVERFLOW"},
        {[] { return R8(-0.5); }, VT_UI1, 0, "UI1:0"},
        {[] { return R8(-0.6); }, VT_UI1, 0, "OVERFLOW"},
        {[] { return R4(2.5f); }, VT_I4, 0, "I4:2"},
        {[] { return R4(3.5f); }, VT_UI2, 0, "UI2:4"},
        {[] { return Cy(25000); }, VT_I2, 0, "I2:2"},
        {[] { return Cy(35000); }, VT_I2, 0, "I2:4"},
        {[] { return Cy(-25000); }, VT_I2, 0, "I2:-2"},
        {[] { return Cy(-25001); }, VT_I2, 0, "I2:-3"},
        {[] { return Dec(25, 1, false); }, VT_I4, 0, "I4:2"},
        {[] { return Dec(35, 1, true); }, VT_I4, 0, "I4:-4"},
        {[] { return Str("2.5"); }, VT_I2, 0, "I2:2"},
        {[] { return Str("3.5"); }, VT_I2, 0, "I2:4"},
        {[] { return Date(2.5); }, VT_I4, 0, "I4:2"},
        {[] { return R8(NAN); }, VT_I4, 0, "OVERFLOW"},
        {[] { return R8(INFINITY); }, VT_I8, 0, "OVERFLOW"},
    };
    RunTable(cases);
}

// Each integer type at both ends of its range and one past them.
TEST(VariantChangeType, IntegerBoundaries) {
    struct Bound {
        VARTYPE vt;
        const char *min, *max, *belowMin, *aboveMax;
    } bounds[] = {
        {VT_I1, "-128", "127", "-129", "128"},
        {VT_UI1, "0", "255", "-1", "256"},
        {VT_I2, "-32768", "32767", "-32769", "32768"},
        {VT_UI2, "0", "65535", "-1", "65536"},
        {VT_I4, "-2147483648", "2147483647", "-2147483649", "2147483648"},
        {VT_INT, "-2147483648", "2147483647", "-2147483649", "2147483648"},
        {VT_UI4, "0", "4294967295", "-1", "4294967296"},
        {VT_UINT, "0", "4294967295", "-1", "4294967296"},
        {VT_I8, "-9223372036854775808", "9223372036854775807", "-9223372036854775809",
         "9223372036854775808"},
        {VT_UI8, "0", "18446744073709551615", "-1", "18446744073709551616"},
    };
    for (const Bound& b : bounds) {
        for (const char* ok : {b.min, b.max}) {
            std::string shown = Convert(Str(ok), b.vt);
            EXPECT_EQ(shown.substr(shown.find(':') + 1), ok) << "vt " << b.vt;
            // The value goes back to the same text.
            VARIANT v = Str(ok), n, t;
            VariantInit(&n);
            VariantInit(&t);
            ASSERT_EQ(VariantChangeType(&n, &v, 0, b.vt), S_OK);
            ASSERT_EQ(VariantChangeType(&t, &n, 0, VT_BSTR), S_OK);
            EXPECT_EQ(BstrToUtf8(t.bstrVal), ok);
            VariantClear(&v);
            VariantClear(&t);
        }
        EXPECT_EQ(Convert(Str(b.belowMin), b.vt), "OVERFLOW") << "vt " << b.vt;
        EXPECT_EQ(Convert(Str(b.aboveMax), b.vt), "OVERFLOW") << "vt " << b.vt;
        if (b.vt != VT_I8 && b.vt != VT_UI8) {
            // Doubles hold these bounds exactly.
            double lo = 0, hi = 0;
            std::from_chars(b.min, b.min + std::strlen(b.min), lo);
            std::from_chars(b.max, b.max + std::strlen(b.max), hi);
            EXPECT_NE(Convert(R8(lo), b.vt), "OVERFLOW") << "vt " << b.vt;
            EXPECT_NE(Convert(R8(hi), b.vt), "OVERFLOW") << "vt " << b.vt;
            EXPECT_EQ(Convert(R8(lo - 1), b.vt), "OVERFLOW") << "vt " << b.vt;
            EXPECT_EQ(Convert(R8(hi + 1), b.vt), "OVERFLOW") << "vt " << b.vt;
            EXPECT_EQ(Convert(I8(int64_t(hi) + 1), b.vt), "OVERFLOW") << "vt " << b.vt;
        }
    }
    EXPECT_EQ(Convert(R8(9223372036854775808.0), VT_I8), "OVERFLOW");
    EXPECT_EQ(Convert(R8(-9223372036854775808.0), VT_I8), "I8:-9223372036854775808");
    EXPECT_EQ(Convert(R8(18446744073709551616.0), VT_UI8), "OVERFLOW");
}

TEST(VariantChangeType, Texts) {
    const Case cases[] = {
        {[] { return Str("123"); }, VT_I4, 0, "I4:123"},
        {[] { return Str(" 1,000 "); }, VT_I4, 0, "I4:1000"},
        {[] { return Str("(5)"); }, VT_I4, 0, "I4:-5"},
        {[] { return Str("5-"); }, VT_I2, 0, "I2:-5"},
        {[] { return Str("$5.25"); }, VT_R8, 0, "R8:5.25"},
        {[] { return Str("1e3"); }, VT_I4, 0, "I4:1000"},
        {[] { return Str("1.5"); }, VT_CY, 0, "CY:15000"},
        {[] { return Str("1.50"); }, VT_DECIMAL, 0, "DEC:15e-1"},
        {[] { return Str("&HFF"); }, VT_I4, 0, "I4:255"},
        {[] { return Str("&HFFFF"); }, VT_I2, 0, "I2:-1"},
        {[] { return Str("&HFFFF"); }, VT_I4, 0, "I4:65535"},
        {[] { return Str("&HFFFFFFFF"); }, VT_I4, 0, "I4:-1"},
        {[] { return Str("&HFFFFFFFF"); }, VT_UI4, 0, "UI4:4294967295"},
        {[] { return Str("&HFFFFFFFF"); }, VT_R8, 0, "R8:-1"},
        {[] { return Str("&HFF"); }, VT_UI1, 0, "UI1:255"},
        {[] { return Str("&HFF"); }, VT_I1, 0, "I1:-1"},
        {[] { return Str("&H1FF"); }, VT_UI1, 0, "OVERFLOW"},
        {[] { return Str("&O777"); }, VT_I4, 0, "I4:511"},
        {[] { return Str("abc"); }, VT_I4, 0, "TYPEMISMATCH"},
        {[] { return Str(""); }, VT_I4, 0, "TYPEMISMATCH"},
        {[] { return Str(""); }, VT_R8, 0, "TYPEMISMATCH"},
        {[] { return Str("99999"); }, VT_I2, 0, "OVERFLOW"},
        {[] { return Str("1e400"); }, VT_R8, 0, "OVERFLOW"},
        {[] { return Str("3.5e38"); }, VT_R4, 0, "OVERFLOW"},
        {[] { return Str("0.1"); }, VT_R8, 0, "R8:0.1"},
        {[] { return Str("0.1"); }, VT_R4, 0, "R4:0.1"},
        {[] { return Str("1/2/2003 4:05:06 PM"); }, VT_DATE, 0, "DATE:2003-01-02 16:05:06"},
        {[] { return Str("January 2, 2003"); }, VT_DATE, 0, "DATE:2003-01-02 00:00:00"},
        {[] { return Str("2/30/2003"); }, VT_DATE, 0, "TYPEMISMATCH"},
        {[] { return Str("16:05"); }, VT_DATE, 0, "DATE:1899-12-30 16:05:00"},
        {[] { return I4(-5); }, VT_BSTR, 0, "BSTR:-5"},
        {[] { return UI1(255); }, VT_BSTR, 0, "BSTR:255"},
        {[] { return I1(-128); }, VT_BSTR, 0, "BSTR:-128"},
        {[] { return UI2(65535); }, VT_BSTR, 0, "BSTR:65535"},
        {[] { return UI8(UINT64_MAX); }, VT_BSTR, 0, "BSTR:18446744073709551615"},
        {[] { return I8(INT64_MIN); }, VT_BSTR, 0, "BSTR:-9223372036854775808"},
        {[] { return R8(1e15); }, VT_BSTR, 0, "BSTR:1E+15"},
        {[] { return R8(0.5); }, VT_BSTR, 0, "BSTR:0.5"},
        {[] { return R8(-0.0); }, VT_BSTR, 0, "BSTR:0"},
        {[] { return R8(1.0 / 3); }, VT_BSTR, 0, "BSTR:0.333333333333333"},
        {[] { return R4(0.1f); }, VT_BSTR, 0, "BSTR:0.1"},
        {[] { return Cy(-1); }, VT_BSTR, 0, "BSTR:-0.0001"},
        {[] { return Cy(15000); }, VT_BSTR, 0, "BSTR:1.5"},
        {[] { return Dec(1500, 3, true); }, VT_BSTR, 0, "BSTR:-1.5"},
        {[] { return Date(37623.0 + 57906.0 / 86400); }, VT_BSTR, 0, "BSTR:1/2/2003 4:05:06 PM"},
        {[] { return Date(37623.0); }, VT_BSTR, 0, "BSTR:1/2/2003"},
        {[] { return Date(0.5); }, VT_BSTR, 0, "BSTR:12:00:00 PM"},
        {[] { return Date(-1e7); }, VT_BSTR, 0, "OVERFLOW"},
        {[] { return Str("text"); }, VT_BSTR, 0, "BSTR:text"},
    };
    RunTable(cases);
}

TEST(VariantChangeType, Booleans) {
    const Case cases[] = {
        {[] { return Bool(true); }, VT_BSTR, 0, "BSTR:-1"},
        {[] { return Bool(false); }, VT_BSTR, 0, "BSTR:0"},
        {[] { return Bool(true); }, VT_BSTR, VARIANT_ALPHABOOL, "BSTR:True"},
        {[] { return Bool(false); }, VT_BSTR, VARIANT_ALPHABOOL, "BSTR:False"},
        {[] { return Bool(true); }, VT_BSTR, VARIANT_LOCALBOOL, "BSTR:True"},
        {[] { return Bool(true); }, VT_I2, 0, "I2:-1"},
        {[] { return Bool(true); }, VT_I8, 0, "I8:-1"},
        {[] { return Bool(true); }, VT_UI1, 0, "UI1:255"},
        {[] { return Bool(true); }, VT_UI2, 0, "UI2:65535"},
        {[] { return Bool(true); }, VT_UI4, 0, "UI4:4294967295"},
        {[] { return Bool(false); }, VT_UI1, 0, "UI1:0"},
        {[] { return Bool(true); }, VT_R8, 0, "R8:-1"},
        {[] { return Bool(true); }, VT_CY, 0, "CY:-10000"},
        {[] { return Bool(true); }, VT_DECIMAL, 0, "DEC:-1e-0"},
        {[] { return Bool(true); }, VT_DATE, 0, "DATE:1899-12-29 00:00:00"},
        {[] { return I4(5); }, VT_BOOL, 0, "BOOL:-1"},
        {[] { return I4(0); }, VT_BOOL, 0, "BOOL:0"},
        {[] { return R8(0.1); }, VT_BOOL, 0, "BOOL:-1"},
        {[] { return R8(-0.0); }, VT_BOOL, 0, "BOOL:0"},
        {[] { return Cy(1); }, VT_BOOL, 0, "BOOL:-1"},
        {[] { return Dec(0, 3, true); }, VT_BOOL, 0, "BOOL:0"},
        {[] { return Date(0.5); }, VT_BOOL, 0, "BOOL:-1"},
        {[] { return Str("True"); }, VT_BOOL, 0, "BOOL:-1"},
        {[] { return Str(" false "); }, VT_BOOL, 0, "BOOL:0"},
        {[] { return Str("TRUE"); }, VT_BOOL, 0, "BOOL:-1"},
        {[] { return Str("5"); }, VT_BOOL, 0, "BOOL:-1"},
        {[] { return Str("0"); }, VT_BOOL, 0, "BOOL:0"},
        {[] { return Str("yes"); }, VT_BOOL, 0, "TYPEMISMATCH"},
        {[] { return Str("True"); }, VT_I4, 0, "TYPEMISMATCH"},
    };
    RunTable(cases);
}

TEST(VariantChangeType, ErrorsAndBadTypes) {
    const Case cases[] = {
        {[] { return Err(DISP_E_PARAMNOTFOUND); }, VT_I4, 0, "I4:-2147352572"},
        {[] { return Err(DISP_E_PARAMNOTFOUND); }, VT_INT, 0, "INT:-2147352572"},
        {[] { return Err(DISP_E_PARAMNOTFOUND); }, VT_ERROR, 0, "ERROR:80020004"},
        {[] { return Err(DISP_E_PARAMNOTFOUND); }, VT_VARIANT, 0, "ERROR:80020004"},
        {[] { return Err(DISP_E_PARAMNOTFOUND); }, VT_BSTR, 0, "TYPEMISMATCH"},
        {[] { return Err(DISP_E_PARAMNOTFOUND); }, VT_R8, 0, "TYPEMISMATCH"},
        {[] { return Err(DISP_E_PARAMNOTFOUND); }, VT_BOOL, 0, "TYPEMISMATCH"},
        {[] { return I4(5); }, VT_ERROR, 0, "ERROR:00000005"},
        {[] { return R8(5); }, VT_ERROR, 0, "TYPEMISMATCH"},
        {[] { return I4(5); }, VT_DISPATCH, 0, "TYPEMISMATCH"},
        {[] { return Str("x"); }, VT_UNKNOWN, 0, "TYPEMISMATCH"},
        {[] { return I4(5); }, 15, 0, "BADVARTYPE"},
        {[] { return I4(5); }, VT_VOID, 0, "BADVARTYPE"},
        {[] { return I4(5); }, VT_HRESULT, 0, "BADVARTYPE"},
        {[] { return I4(5); }, 0x0FFF, 0, "BADVARTYPE"},
        {[] { return I4(5); }, VT_I4 | VT_BYREF, 0, "BADVARTYPE"},
        {[] { return I4(5); }, VT_ARRAY | VT_EMPTY, 0, "BADVARTYPE"},
        {[] { return I4(5); }, VT_ARRAY | VT_I4, 0, "TYPEMISMATCH"},
        {[] { return Typed(15); }, VT_I4, 0, "BADVARTYPE"},
        {[] { return Typed(VT_VOID); }, VT_BSTR, 0, "BADVARTYPE"},
    };
    RunTable(cases);

    VARIANT v = I4(1);
    EXPECT_EQ(VariantChangeType(nullptr, &v, 0, VT_I4), E_INVALIDARG);
    EXPECT_EQ(VariantChangeType(&v, nullptr, 0, VT_I4), E_INVALIDARG);
}

TEST(VariantChangeType, ArraysConvertOnlyToThemselves) {
    uint8_t bytes[3] = {1, 2, 3};
    VARIANT arr;
    VariantInit(&arr);
    ASSERT_EQ(VariantFromBytes(bytes, 3, &arr), S_OK);

    VARIANT dest;
    VariantInit(&dest);
    ASSERT_EQ(VariantChangeType(&dest, &arr, 0, VT_ARRAY | VT_UI1), S_OK);
    EXPECT_EQ(dest.vt, VT_ARRAY | VT_UI1);
    EXPECT_NE(dest.parray, arr.parray);  // a copy
    EXPECT_EQ(SafeArrayElementCount(dest.parray), 3u);
    VariantClear(&dest);

    ASSERT_EQ(VariantChangeType(&dest, &arr, 0, VT_VARIANT), S_OK);
    EXPECT_EQ(dest.vt, VT_ARRAY | VT_UI1);
    VariantClear(&dest);

    EXPECT_EQ(VariantChangeType(&dest, &arr, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&dest, &arr, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(dest.vt, VT_EMPTY);
    VariantClear(&arr);
}

// Byte arrays and strings convert into each other byte for byte (odd counts
// give odd-length strings), as scripts' binary string functions expect.
TEST(VariantChangeType, ByteArraysAndStringsShareTheirBytes) {
    const uint8_t bytes[3] = {'A', 0, 'B'};
    Variant arr;
    ASSERT_EQ(VariantFromBytes(bytes, 3, &arr), S_OK);
    Variant text;
    ASSERT_EQ(VariantChangeType(&text, &arr, 0, VT_BSTR), S_OK);
    ASSERT_EQ(text.vt, VT_BSTR);
    EXPECT_EQ(SysStringByteLen(text.bstrVal), 3u);
    EXPECT_EQ(std::memcmp(text.bstrVal, bytes, 3), 0);

    Variant back;
    ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_ARRAY | VT_UI1), S_OK);
    ASSERT_EQ(back.vt, VT_ARRAY | VT_UI1);
    ASSERT_EQ(SafeArrayElementCount(back.parray), 3u);
    EXPECT_EQ(std::memcmp(back.parray->pvData, bytes, 3), 0);

    Variant empty;
    ASSERT_EQ(VariantFromBytes(bytes, 0, &empty), S_OK);
    Variant emptyText;
    ASSERT_EQ(VariantChangeType(&emptyText, &empty, 0, VT_BSTR), S_OK);
    EXPECT_EQ(SysStringByteLen(emptyText.bstrVal), 0u);

    // Only vectors of bytes take part.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    Variant matrix;
    matrix.vt = VT_ARRAY | VT_UI1;
    matrix.parray = SafeArrayCreate(VT_UI1, 2, bounds);
    Variant dest;
    EXPECT_EQ(VariantChangeType(&dest, &matrix, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&dest, &text, 0, VT_ARRAY | VT_I2), DISP_E_TYPEMISMATCH);
}

// --- references, in-place conversion, failures ---------------------------------------

TEST(VariantChangeType, ByRefSourcesAreReadThroughTheReference) {
    LONG i4 = 42;
    VARIANT ref = Typed(VT_BYREF | VT_I4);
    ref.plVal = &i4;
    EXPECT_EQ(Convert(ref, VT_BSTR), "BSTR:42");

    char i1 = char(-5);
    ref = Typed(VT_BYREF | VT_I1);
    ref.pcVal = &i1;
    EXPECT_EQ(Convert(ref, VT_I4), "I4:-5");

    Bstr text(u"2.5");
    BSTR raw = text.get();
    ref = Typed(VT_BYREF | VT_BSTR);
    ref.pbstrVal = &raw;
    EXPECT_EQ(Convert(ref, VT_R8), "R8:2.5");
    EXPECT_EQ(raw, text.get());  // the referenced text is neither freed nor replaced

    DECIMAL dec{};
    SetDecimal(&dec, 25, 1, true);
    ref = Typed(VT_BYREF | VT_DECIMAL);
    ref.pdecVal = &dec;
    EXPECT_EQ(Convert(ref, VT_R8), "R8:-2.5");

    VARIANT_BOOL b = VARIANT_TRUE;
    ref = Typed(VT_BYREF | VT_BOOL);
    ref.pboolVal = &b;
    EXPECT_EQ(Convert(ref, VT_BSTR, VARIANT_ALPHABOOL), "BSTR:True");

    VARIANT inner = R8(0.25);
    VARIANT outer = Typed(VT_BYREF | VT_VARIANT);
    outer.pvarVal = &inner;
    VARIANT outer2 = Typed(VT_BYREF | VT_VARIANT);
    outer2.pvarVal = &outer;
    EXPECT_EQ(Convert(outer2, VT_BSTR), "BSTR:0.25");

    ref = Typed(VT_BYREF | VT_I4);
    ref.plVal = nullptr;
    EXPECT_EQ(Convert(ref, VT_BSTR), "INVALIDARG");
}

TEST(VariantChangeType, InPlace) {
    VARIANT v = Str("123");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(Describe(v), "I4:123");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(v), "BSTR:123");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);  // same type in place
    EXPECT_EQ(Describe(v), "BSTR:123");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_DECIMAL), S_OK);
    EXPECT_EQ(Describe(v), "DEC:123e-0");
    VariantClear(&v);

    // A BYREF variant converted in place becomes a value; the target stays.
    LONG target = 9;
    VARIANT ref = Typed(VT_BYREF | VT_I4);
    ref.plVal = &target;
    ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(ref), "BSTR:9");
    EXPECT_EQ(target, 9);
    VariantClear(&ref);
}

TEST(VariantChangeType, FailureLeavesDestUnchangedAndSourceIsNeverModified) {
    VARIANT dest = Str("keep");
    BSTR kept = dest.bstrVal;
    VARIANT src = Str("abc");
    BSTR srcText = src.bstrVal;
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(dest.vt, VT_BSTR);
    EXPECT_EQ(dest.bstrVal, kept);
    EXPECT_EQ(BstrToUtf8(dest.bstrVal), "keep");

    EXPECT_EQ(VariantChangeType(&src, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(src.vt, VT_BSTR);
    EXPECT_EQ(src.bstrVal, srcText);

    VARIANT number = Str("5");
    BSTR numberText = number.bstrVal;
    ASSERT_EQ(VariantChangeType(&dest, &number, 0, VT_I4), S_OK);  // frees "keep"
    EXPECT_EQ(Describe(dest), "I4:5");
    EXPECT_EQ(number.vt, VT_BSTR);
    EXPECT_EQ(number.bstrVal, numberText);
    EXPECT_EQ(BstrToUtf8(number.bstrVal), "5");

    VARIANT big = R8(1e10);
    EXPECT_EQ(VariantChangeType(&dest, &big, 0, VT_I4), DISP_E_OVERFLOW);
    EXPECT_EQ(Describe(dest), "I4:5");

    VariantClear(&dest);
    VariantClear(&src);
    VariantClear(&number);
}

TEST(VariantChangeType, LocaleIsIgnored) {
    VARIANT v = R8(1.5);
    VARIANT dest;
    VariantInit(&dest);
    ASSERT_EQ(VariantChangeTypeEx(&dest, &v, 0x0407, 0, VT_BSTR), S_OK);  // German
    EXPECT_EQ(Describe(dest), "BSTR:1.5");
    VariantClear(&dest);
    VARIANT text = Str("1,5");  // the en-US thousands separator, not a decimal comma
    ASSERT_EQ(VariantChangeTypeEx(&dest, &text, 0x0407, 0, VT_R8), S_OK);
    EXPECT_EQ(Describe(dest), "R8:15");
    VariantClear(&text);
}

// --- objects ------------------------------------------------------------------------

// An object whose default member (DISPID_VALUE) returns a stored value or fails.
class ValueObject final : public IDispatch {
public:
    ValueObject() { VariantInit(&value_); }
    virtual ~ValueObject() { VariantClear(&value_); }

    void SetValue(const VARIANT& v) { VariantCopy(&value_, &v); }
    void Fail(HRESULT hr) { failure_ = hr; }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IUnknown::iid || riid == IDispatch::iid) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    ULONG Release() override { return ULONG(--refs); }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT*) override {
        ++invokes;
        lastId = id;
        lastFlags = flags;
        lastArgCount = params ? int(params->cArgs) : -1;
        if (failure_ != S_OK) {
            if (excep) excep->bstrDescription = SysAllocString(u"it failed");
            return failure_;
        }
        return result ? VariantCopy(result, &value_) : S_OK;
    }

    int refs = 1;
    int invokes = 0;
    DISPID lastId = 99;
    WORD lastFlags = 0;
    int lastArgCount = -2;

private:
    VARIANT value_;
    HRESULT failure_ = S_OK;
};

// An object that only has IUnknown.
class PlainObject final : public IUnknown {
public:
    virtual ~PlainObject() = default;
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IUnknown::iid) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    ULONG Release() override { return ULONG(--refs); }
    int refs = 1;
};

VARIANT DispatchOf(IDispatch* d) {
    return VariantFromDispatch(d);
}
VARIANT UnknownOf(IUnknown* u) {
    VARIANT v = Typed(VT_UNKNOWN);
    v.punkVal = u;
    if (u) u->AddRef();
    return v;
}

TEST(VariantChangeTypeObjects, DefaultMemberGivesTheValue) {
    ValueObject obj;
    VARIANT value = Str("42");
    obj.SetValue(value);
    VariantClear(&value);

    EXPECT_EQ(Convert(DispatchOf(&obj), VT_I4), "I4:42");
    EXPECT_EQ(obj.invokes, 1);
    EXPECT_EQ(obj.lastId, DISPID_VALUE);
    EXPECT_EQ(obj.lastFlags, DISPATCH_PROPERTYGET);
    EXPECT_EQ(obj.lastArgCount, 0);
    EXPECT_EQ(Convert(DispatchOf(&obj), VT_BSTR), "BSTR:42");
    EXPECT_EQ(Convert(DispatchOf(&obj), VT_BOOL), "BOOL:-1");
    EXPECT_EQ(Convert(UnknownOf(&obj), VT_R8), "R8:42");  // through IDispatch
    EXPECT_EQ(obj.invokes, 4);

    // Not read: the flag, and conversions that keep the object.
    EXPECT_EQ(Convert(DispatchOf(&obj), VT_I4, VARIANT_NOVALUEPROP), "TYPEMISMATCH");
    EXPECT_EQ(Convert(DispatchOf(&obj), VT_EMPTY), "EMPTY");
    EXPECT_EQ(Convert(DispatchOf(&obj), VT_VARIANT), "DISPATCH:object");
    EXPECT_EQ(Convert(DispatchOf(&obj), VT_DISPATCH), "DISPATCH:object");
    EXPECT_EQ(obj.invokes, 4);

    IDispatch* disp = &obj;
    VARIANT ref = Typed(VT_BYREF | VT_DISPATCH);
    ref.ppdispVal = &disp;
    EXPECT_EQ(Convert(ref, VT_BSTR), "BSTR:42");
    EXPECT_EQ(obj.refs, 1);  // every reference taken was given back
}

TEST(VariantChangeTypeObjects, BetweenObjectTypes) {
    ValueObject obj;
    VARIANT src = DispatchOf(&obj);
    VARIANT dest;
    VariantInit(&dest);
    ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(dest.vt, VT_UNKNOWN);
    EXPECT_EQ(dest.punkVal, static_cast<IUnknown*>(&obj));
    EXPECT_EQ(obj.refs, 3);
    VariantClear(&dest);
    ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(dest.pdispVal, &obj);
    EXPECT_EQ(obj.refs, 3);
    VariantClear(&dest);
    VariantClear(&src);
    EXPECT_EQ(obj.refs, 1);
    EXPECT_EQ(Convert(UnknownOf(&obj), VT_DISPATCH), "DISPATCH:object");
    EXPECT_EQ(obj.refs, 1);

    PlainObject plain;
    EXPECT_EQ(Convert(UnknownOf(&plain), VT_DISPATCH), "TYPEMISMATCH");
    EXPECT_EQ(Convert(UnknownOf(&plain), VT_I4), "TYPEMISMATCH");
    EXPECT_EQ(Convert(UnknownOf(&plain), VT_UNKNOWN), "UNKNOWN:object");
    EXPECT_EQ(plain.refs, 1);
}

TEST(VariantChangeTypeObjects, NullObjects) {
    const Case cases[] = {
        {[] { return DispatchOf(nullptr); }, VT_I4, 0, "TYPEMISMATCH"},
        {[] { return DispatchOf(nullptr); }, VT_BSTR, 0, "TYPEMISMATCH"},
        {[] { return DispatchOf(nullptr); }, VT_DISPATCH, 0, "DISPATCH:null"},
        {[] { return DispatchOf(nullptr); }, VT_UNKNOWN, 0, "UNKNOWN:null"},
        {[] { return UnknownOf(nullptr); }, VT_DISPATCH, 0, "DISPATCH:null"},
        {[] { return UnknownOf(nullptr); }, VT_BOOL, 0, "TYPEMISMATCH"},
    };
    RunTable(cases);
}

TEST(VariantChangeTypeObjects, FailingDefaultMember) {
    ValueObject obj;
    obj.Fail(DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Convert(DispatchOf(&obj), VT_I4), "MEMBERNOTFOUND");
    obj.Fail(DISP_E_EXCEPTION);  // its exception record is released
    EXPECT_EQ(Convert(DispatchOf(&obj), VT_BSTR), "EXCEPTION");
    EXPECT_EQ(obj.refs, 1);
}

TEST(VariantChangeTypeObjects, DefaultMembersAreFollowed) {
    ValueObject inner, outer;
    VARIANT v = R8(2.5);
    inner.SetValue(v);
    VARIANT innerRef = DispatchOf(&inner);
    outer.SetValue(innerRef);
    VariantClear(&innerRef);
    EXPECT_EQ(Convert(DispatchOf(&outer), VT_I2), "I2:2");
    EXPECT_EQ(inner.invokes, 1);

    // An object whose default member returns itself ends in a mismatch.
    ValueObject self;
    VARIANT selfRef = DispatchOf(&self);
    self.SetValue(selfRef);
    VariantClear(&selfRef);
    EXPECT_EQ(Convert(DispatchOf(&self), VT_I4), "TYPEMISMATCH");
    EXPECT_GT(self.invokes, 1);
    VARIANT empty = Empty();
    self.SetValue(empty);  // break the cycle
    EXPECT_EQ(self.refs, 1);
    outer.SetValue(empty);
    EXPECT_EQ(inner.refs, 1);
}

}  // namespace
}  // namespace tarnix
