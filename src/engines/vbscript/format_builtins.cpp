// FormatNumber, FormatCurrency, FormatPercent and FormatDateTime, with the
// en-US regional defaults: two decimals, a leading zero, digits grouped by
// thousands with ",", "-1.00" for negative numbers and "($1.00)" for
// negative amounts of money.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "automation/date_text.h"
#include "automation/decimal.h"
#include "automation/script_error.h"
#include "engines/vbscript/builtin_args.h"
#include "engines/vbscript/builtins.h"
#include "engines/vbscript/date_parts.h"

namespace tarnix::vbs {

namespace {

constexpr HRESULT kInvalidArgument = ScriptErrorHResult(5);
constexpr int kMaxFractionDigits = 255;

enum class NumberKind { kNumber, kCurrency, kPercent };

struct NumberStyle {
    int digits = 2;
    bool leadingZero = true;
    bool parens = false;
    bool group = true;
};

// A tristate argument: vbUseDefault (-2) or omitted keeps `*value`,
// vbFalse (0) clears it, anything else sets it.
HRESULT ArgTristate(const VARIANT* args, int count, int i, bool* value) {
    if (IsMissingArg(args, count, i)) return S_OK;
    int32_t v;
    HRESULT hr = ArgLong(Arg(args, i), &v);
    if (FAILED(hr)) return hr;
    if (v != -2) *value = v != 0;
    return S_OK;
}

HRESULT ArgStyle(const VARIANT* args, int count, NumberKind kind, NumberStyle* style) {
    style->parens = kind == NumberKind::kCurrency;
    if (!IsMissingArg(args, count, 1)) {
        int32_t digits;
        HRESULT hr = ArgLong(Arg(args, 1), &digits);
        if (FAILED(hr)) return hr;
        if (digits < -1 || digits > kMaxFractionDigits) return kInvalidArgument;
        if (digits != -1) style->digits = digits;
    }
    HRESULT hr = ArgTristate(args, count, 2, &style->leadingZero);
    if (SUCCEEDED(hr)) hr = ArgTristate(args, count, 3, &style->parens);
    if (SUCCEEDED(hr)) hr = ArgTristate(args, count, 4, &style->group);
    return hr;
}

// The exact decimal digits of the value: doubles as the 15 digits they print
// with, singles as 7, currency and decimals as they are.
HRESULT ArgDigits(const VARIANT& v, DecimalDigits* out) {
    switch (v.vt) {
        case VT_CY:
            DigitsFromDecimal(DecimalFromCy(v.cyVal), out);
            return S_OK;
        case VT_DECIMAL:
            DigitsFromDecimal(v.decVal, out);
            return S_OK;
        case VT_R4:
            if (!std::isfinite(v.fltVal)) return ScriptErrorHResult(6);
            DigitsFromDouble(v.fltVal, 7, out);
            return S_OK;
        case VT_EMPTY:
        case VT_BOOL:
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_INT:
        case VT_UINT: {
            Variant dec;
            HRESULT hr = ConvertArg(v, VT_DECIMAL, &dec);
            if (FAILED(hr)) return hr;
            DigitsFromDecimal(dec.decVal, out);
            return S_OK;
        }
        default: {
            double d;
            HRESULT hr = ArgDouble(v, &d);
            if (FAILED(hr)) return hr;
            if (!std::isfinite(d)) return ScriptErrorHResult(6);
            DigitsFromDouble(d, 15, out);
            return S_OK;
        }
    }
}

// The number rounded half away from zero to `fraction` decimals, as plain
// digits: `integer` (at least "0") and `fractionDigits` (exactly `fraction`).
void RoundDigits(const DecimalDigits& d, int fraction, std::string* integer,
                 std::string* fractionDigits) {
    // Digit i of d has the power of ten d.pwr10 + d.count - 1 - i.
    int top = std::max(d.count + d.pwr10 - 1, 0);
    std::string buf(size_t(top + 1 + fraction), '0');  // powers top .. -fraction
    for (int i = 0; i < d.count; ++i) {
        int power = d.pwr10 + d.count - 1 - i;
        if (power >= -fraction) buf[size_t(top - power)] = char('0' + d.digit[i]);
    }
    int next = d.pwr10 + d.count + fraction;  // index of the digit of power -fraction-1
    if (next >= 0 && next < d.count && d.digit[next] >= 5) {
        size_t j = buf.size();
        while (j > 0 && buf[j - 1] == '9') buf[--j] = '0';
        if (j == 0) {
            buf.insert(buf.begin(), '1');
            ++top;
        } else {
            ++buf[j - 1];
        }
    }
    size_t intLength = size_t(top + 1);
    size_t firstNonZero = buf.find_first_not_of('0');
    size_t start = std::min(firstNonZero, intLength - 1);
    integer->assign(buf, start, intLength - start);
    fractionDigits->assign(buf, intLength, std::string::npos);
}

std::u16string NumberBody(const std::string& integer, const std::string& fraction,
                          const NumberStyle& style) {
    std::u16string out;
    bool zeroInteger = integer == "0";
    if (!zeroInteger || style.leadingZero || fraction.empty()) {
        for (size_t i = 0; i < integer.size(); ++i) {
            if (style.group && i > 0 && (integer.size() - i) % 3 == 0) out += u',';
            out += char16_t(integer[i]);
        }
    }
    if (!fraction.empty()) {
        out += u'.';
        for (char c : fraction) out += char16_t(c);
    }
    return out;
}

std::u16string Decorate(std::u16string body, bool negative, NumberKind kind,
                        const NumberStyle& style) {
    switch (kind) {
        case NumberKind::kCurrency:
            body.insert(0, u"$");
            break;
        case NumberKind::kPercent:
            body += u'%';
            break;
        case NumberKind::kNumber:
            break;
    }
    if (!negative) return body;
    return style.parens ? u"(" + body + u")" : u"-" + body;
}

HRESULT FormatValue(const VARIANT* args, int count, VARIANT* result, NumberKind kind) {
    if (Arg(args, 0).vt == VT_NULL) return ScriptErrorHResult(13);  // not 94
    NumberStyle style;
    HRESULT hr = ArgStyle(args, count, kind, &style);
    if (FAILED(hr)) return hr;
    DecimalDigits digits;
    if (FAILED(hr = ArgDigits(Arg(args, 0), &digits))) return hr;
    if (digits.IsZero()) digits.negative = false;  // a negative zero double
    if (kind == NumberKind::kPercent && !digits.IsZero()) digits.pwr10 += 2;
    std::string integer, fraction;
    RoundDigits(digits, style.digits, &integer, &fraction);
    // The sign stays when the value rounds to zero: "-0.00".
    *result = VariantFromString(
        Decorate(NumberBody(integer, fraction, style), digits.negative, kind, style));
    return S_OK;
}

HRESULT FormatNumber(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    return FormatValue(args, count, result, NumberKind::kNumber);
}

HRESULT FormatCurrency(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    return FormatValue(args, count, result, NumberKind::kCurrency);
}

HRESULT FormatPercent(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    return FormatValue(args, count, result, NumberKind::kPercent);
}

// --- dates --------------------------------------------------------------------------

void PutNumber(std::u16string* out, int v, int minDigits) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), char16_t('0' + v % 10));
        v /= 10;
    } while (v > 0);
    if (int(digits.size()) < minDigits) out->append(size_t(minDigits) - digits.size(), u'0');
    *out += digits;
}

// "Monday, January 31, 2000"
std::u16string LongDate(const DateParts& p) {
    std::u16string out(DayNameText(p.dayOfWeek, false));
    out += u", ";
    out += MonthNameText(p.month, false);
    out += u' ';
    PutNumber(&out, p.day, 1);
    out += u", ";
    PutNumber(&out, p.year, 1);
    return out;
}

// "22:30"
std::u16string ShortTime(const DateParts& p) {
    std::u16string out;
    PutNumber(&out, p.hour, 2);
    out += u':';
    PutNumber(&out, p.minute, 2);
    return out;
}

std::u16string FromDateText(const DateText& text) {
    return std::u16string(text.view().begin(), text.view().end());
}

HRESULT FormatDateTime(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    int32_t form = 0;
    if (Arg(args, 0).vt == VT_NULL) return ScriptErrorHResult(13);  // not 94
    if (!IsMissingArg(args, count, 1)) {
        HRESULT hr = ArgLong(Arg(args, 1), &form);
        if (FAILED(hr)) return hr;
        if (form < 0 || form > 4) return kInvalidArgument;
    }
    DATE d;
    HRESULT hr = ArgDate(Arg(args, 0), &d);
    if (FAILED(hr)) return hr;
    DateParts parts;
    if (!SplitDate(d, &parts)) return ScriptErrorHResult(6);
    std::u16string text;
    DateText dateText;
    switch (form) {
        case 0:  // vbGeneralDate
            FormatDateText(d, &dateText, DateTextForm::kGeneral);
            text = FromDateText(dateText);
            break;
        case 1:  // vbLongDate
            text = LongDate(parts);
            break;
        case 2:  // vbShortDate
            FormatDateText(d, &dateText, DateTextForm::kDateOnly);
            text = FromDateText(dateText);
            break;
        case 3:  // vbLongTime
            FormatDateText(d, &dateText, DateTextForm::kTimeOnly);
            text = FromDateText(dateText);
            break;
        default:  // vbShortTime
            text = ShortTime(parts);
            break;
    }
    *result = VariantFromString(text);
    return S_OK;
}

constexpr Builtin kTable[] = {
    {u"FormatNumber", 1, 5, FormatNumber},
    {u"FormatCurrency", 1, 5, FormatCurrency},
    {u"FormatPercent", 1, 5, FormatPercent},
    {u"FormatDateTime", 1, 2, FormatDateTime},
};

}  // namespace

BuiltinTable FormatBuiltins() {
    return {kTable, std::size(kTable)};
}

}  // namespace tarnix::vbs
