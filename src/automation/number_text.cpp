#include "automation/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tarnix {

namespace {

class TextBuilder {
public:
    explicit TextBuilder(NumberText* out) : out_(out) { out_->size = 0; }
    void Put(char c) {
        if (out_->size < sizeof out_->text) out_->text[out_->size++] = c;
    }
    void Put(std::string_view s) {
        for (char c : s) Put(c);
    }
    void PutDigits(const DecimalDigits& d, int from, int to) {
        for (int i = from; i < to; ++i) Put(char('0' + (i < d.count ? d.digit[i] : 0)));
    }
    void PutZeros(int n) {
        while (n-- > 0) Put('0');
    }

private:
    NumberText* out_;
};

NumberText Literal(std::string_view s) {
    NumberText t;
    TextBuilder(&t).Put(s);
    return t;
}

template <typename Int>
NumberText FormatInteger(Int v) {
    NumberText t;
    t.size = uint8_t(std::to_chars(t.text, t.text + sizeof t.text, v).ptr - t.text);
    return t;
}

// Plain positional form of digits * 10^pwr10 (no exponent), sign included.
void PutPositional(const DecimalDigits& d, TextBuilder& b) {
    if (d.count == 0) {
        b.Put('0');
        return;
    }
    if (d.negative) b.Put('-');
    int intDigits = d.count + d.pwr10;  // digits left of the point
    if (intDigits <= 0) {
        b.Put("0.");
        b.PutZeros(-intDigits);
        b.PutDigits(d, 0, d.count);
    } else if (d.pwr10 >= 0) {
        b.PutDigits(d, 0, d.count);
        b.PutZeros(d.pwr10);
    } else {
        b.PutDigits(d, 0, intDigits);
        b.Put('.');
        b.PutDigits(d, intDigits, d.count);
    }
}

// The number is rounded to `precision` significant digits (15 for doubles,
// 7 for floats) and trailing zeros are dropped. With e the power of ten of
// the first significant digit, it is written positionally when that needs
// neither more than `precision` digits before the point (e < precision) nor
// more than `precision` digits after it (e.g. 0.333333333333333 has 15 and
// stays, 1/30 would need 16 and does not); otherwise in the E form: the
// mantissa digits with a point after the first, "E", the exponent's sign
// always, and at least two exponent digits: 1E+15, 1.23456789012346E+20,
// 3.33333333333333E-02, 1E-16, 1.5E+300.
NumberText FormatFloating(double v, int precision) {
    if (std::isnan(v)) return Literal("-1.#IND");
    if (std::isinf(v)) return Literal(v < 0 ? "-1.#INF" : "1.#INF");
    if (v == 0) return Literal("0");  // also negative zero
    DecimalDigits d;
    DigitsFromDouble(v, precision, &d);
    int e = d.count - 1 + d.pwr10;
    int fractionDigits = d.pwr10 < 0 ? -d.pwr10 : 0;
    NumberText t;
    TextBuilder b(&t);
    if (e < precision && fractionDigits <= precision) {
        PutPositional(d, b);
        return t;
    }
    if (d.negative) b.Put('-');
    b.PutDigits(d, 0, 1);
    if (d.count > 1) {
        b.Put('.');
        b.PutDigits(d, 1, d.count);
    }
    b.Put(e < 0 ? "E-" : "E+");
    int ae = e < 0 ? -e : e;
    if (ae < 10) b.Put('0');
    char exp[8];
    b.Put(std::string_view(exp, size_t(std::to_chars(exp, exp + sizeof exp, ae).ptr - exp)));
    return t;
}

bool IsBlank(char16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0;
}

bool IsDigit(char16_t c) {
    return c >= '0' && c <= '9';
}

int RadixDigit(char16_t c, int base) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    return v < base ? v : -1;
}

// "&H1F" / "&O17" after the '&'.
HRESULT ParseRadix(std::u16string_view s, ParsedNumber* out) {
    if (s.empty()) return DISP_E_TYPEMISMATCH;
    int base = (s[0] == 'H' || s[0] == 'h') ? 16 : (s[0] == 'O' || s[0] == 'o') ? 8 : 0;
    if (base == 0) return DISP_E_TYPEMISMATCH;
    int shift = base == 16 ? 4 : 3;
    uint64_t value = 0;
    bool overflow = false;
    size_t i = 1;
    for (; i < s.size(); ++i) {
        int digit = RadixDigit(s[i], base);
        if (digit < 0) break;
        if (value >> (64 - shift)) overflow = true;
        value = value << shift | uint64_t(digit);
    }
    if (i == 1) return DISP_E_TYPEMISMATCH;
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i != s.size()) return DISP_E_TYPEMISMATCH;
    if (overflow) return DISP_E_OVERFLOW;
    out->radix = true;
    out->radixValue = value;
    return S_OK;
}

// Hexadecimal and octal texts stand for bit patterns. For a signed integer
// target of w bits, a value that fits in w bits is read as w-bit two's
// complement (CInt("&HFFFF") = -1, CLng("&HFFFF") = 65535,
// CLng("&HFFFFFFFF") = -1) and a larger one overflows; unsigned targets take
// the value as it is. Other targets (floating point, currency, DECIMAL) read
// up to 32 bits as a 32-bit two's complement number, as CLng would, and
// longer texts as an unsigned value.
int128_t RadixAsNumber(uint64_t v) {
    return v <= 0xFFFFFFFFu ? int128_t(int32_t(uint32_t(v))) : int128_t(v);
}

}  // namespace

NumberText FormatI8(int64_t v) {
    return FormatInteger(v);
}
NumberText FormatUI8(uint64_t v) {
    return FormatInteger(v);
}
NumberText FormatR8(double v) {
    return FormatFloating(v, 15);
}
NumberText FormatR4(float v) {
    return FormatFloating(double(v), 7);
}

NumberText FormatCy(CY v) {
    DecimalDigits d;
    DigitsFromDecimal(DecimalFromCy(v), &d);
    NumberText t;
    TextBuilder b(&t);
    PutPositional(d, b);
    return t;
}

NumberText FormatDecimal(const DECIMAL& v) {
    DecimalDigits d;
    DigitsFromDecimal(v, &d);
    NumberText t;
    TextBuilder b(&t);
    PutPositional(d, b);
    return t;
}

NumberText FormatBool(VARIANT_BOOL v, bool alpha) {
    if (alpha) return Literal(v ? "True" : "False");
    return Literal(v ? "-1" : "0");
}

// Accepted (all of the standard parse options): blanks around; one sign,
// leading or trailing; or parentheses for a negative number; one "$"
// before or after the digits; "," between integer digits; a decimal point;
// an exponent "e"/"E" with optional sign; or "&H"/"&O" followed by
// hexadecimal/octal digits. Nothing else may remain.
HRESULT ParseNumberText(std::u16string_view text, ParsedNumber* out) {
    *out = ParsedNumber();
    size_t i = 0, n = text.size();
    auto skipBlanks = [&] {
        while (i < n && IsBlank(text[i])) ++i;
    };
    skipBlanks();
    if (i < n && text[i] == '&') return ParseRadix(text.substr(i + 1), out);

    bool negative = false, sign = false, paren = false, closed = false, currency = false;
    for (;; ++i) {
        skipBlanks();
        if (i >= n) break;
        char16_t c = text[i];
        if ((c == '+' || c == '-') && !sign && !paren) {
            sign = true;
            negative = c == '-';
        } else if (c == '(' && !paren && !sign) {
            paren = true;
        } else if (c == '$' && !currency) {
            currency = true;
        } else {
            break;
        }
    }

    DecimalDigits& d = out->decimal;
    int digitsSeen = 0;
    for (; i < n; ++i) {
        if (IsDigit(text[i])) {
            d.Append(text[i] - '0');
            ++digitsSeen;
        } else if (text[i] != ',' || digitsSeen == 0) {
            break;
        }
    }
    if (i < n && text[i] == '.') {
        for (++i; i < n && IsDigit(text[i]); ++i) {
            d.Append(text[i] - '0');
            --d.pwr10;
            ++digitsSeen;
        }
    }
    if (digitsSeen == 0) return DISP_E_TYPEMISMATCH;

    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        int64_t exponent = 0;
        int expDigits = 0;
        for (; i < n && IsDigit(text[i]); ++i, ++expDigits)
            if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
        if (expDigits == 0) return DISP_E_TYPEMISMATCH;
        d.pwr10 = int(d.pwr10 + (expNegative ? -exponent : exponent));
    }

    for (;; ++i) {
        skipBlanks();
        if (i >= n) break;
        char16_t c = text[i];
        if ((c == '+' || c == '-') && !sign && !paren) {
            sign = true;
            negative = c == '-';
        } else if (c == ')' && paren && !closed) {
            closed = true;
        } else if (c == '$' && !currency) {
            currency = true;
        } else {
            return DISP_E_TYPEMISMATCH;
        }
    }
    if (paren && !closed) return DISP_E_TYPEMISMATCH;
    d.negative = negative || paren;
    d.Trim();
    return S_OK;
}

HRESULT ParsedToInteger(const ParsedNumber& n, int bits, bool isSigned, int128_t* out) {
    uint128_t range = uint128_t(1) << bits;  // 2^bits
    if (n.radix) {
        uint128_t v = n.radixValue;
        if (v >= range) return DISP_E_OVERFLOW;
        *out = isSigned && v >= range / 2 ? int128_t(v) - int128_t(range) : int128_t(v);
        return S_OK;
    }
    uint128_t limit = isSigned ? (n.decimal.negative ? range / 2 : range / 2 - 1)
                               : (n.decimal.negative ? 0 : range - 1);
    uint128_t mag;
    HRESULT hr = RoundDigitsScaled(n.decimal, 0, limit, &mag);
    if (FAILED(hr)) return hr;
    *out = n.decimal.negative ? -int128_t(mag) : int128_t(mag);
    return S_OK;
}

HRESULT ParsedToR8(const ParsedNumber& n, double* out) {
    if (n.radix) {
        *out = double(RadixAsNumber(n.radixValue));
        return S_OK;
    }
    return DigitsToDouble(n.decimal, out);
}

HRESULT ParsedToR4(const ParsedNumber& n, float* out) {
    if (n.radix) {
        *out = float(RadixAsNumber(n.radixValue));
        return S_OK;
    }
    return DigitsToFloat(n.decimal, out);
}

HRESULT ParsedToCy(const ParsedNumber& n, CY* out) {
    if (n.radix) {
        int128_t scaled = RadixAsNumber(n.radixValue) * 10000;
        if (scaled > INT64_MAX || scaled < INT64_MIN) return DISP_E_OVERFLOW;
        out->int64 = int64_t(scaled);
        return S_OK;
    }
    return DigitsToCy(n.decimal, out);
}

HRESULT ParsedToDecimal(const ParsedNumber& n, DECIMAL* out) {
    if (n.radix) {
        int128_t v = RadixAsNumber(n.radixValue);
        *out = v < 0 ? DecimalFromI8(int64_t(v)) : DecimalFromUI8(uint64_t(v));
        return S_OK;
    }
    return DigitsToDecimal(n.decimal, out);
}

HRESULT TextToR8(std::u16string_view text, double* out) {
    ParsedNumber n;
    HRESULT hr = ParseNumberText(text, &n);
    return FAILED(hr) ? hr : ParsedToR8(n, out);
}

namespace {

bool EqualsAsciiNoCase(std::u16string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t c = a[i];
        if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
        if (c != char16_t(b[i])) return false;
    }
    return true;
}

}  // namespace

HRESULT ParseBoolText(std::u16string_view text, VARIANT_BOOL* out) {
    std::u16string_view t = text;
    while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
    // "#TRUE#" and "#FALSE#" are the forms files written by Write # hold.
    if (EqualsAsciiNoCase(t, "true") || EqualsAsciiNoCase(t, "#true#")) {
        *out = VARIANT_TRUE;
        return S_OK;
    }
    if (EqualsAsciiNoCase(t, "false") || EqualsAsciiNoCase(t, "#false#")) {
        *out = VARIANT_FALSE;
        return S_OK;
    }
    ParsedNumber n;
    HRESULT hr = ParseNumberText(t, &n);
    if (hr == DISP_E_OVERFLOW) {  // a radix text too long for 64 bits is still non-zero
        *out = VARIANT_TRUE;
        return S_OK;
    }
    if (FAILED(hr)) return hr;
    bool nonZero = n.radix ? n.radixValue != 0 : !n.decimal.IsZero();
    *out = nonZero ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace tarnix
