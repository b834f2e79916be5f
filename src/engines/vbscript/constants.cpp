// The named constants (vbCrLf, vbTextCompare, ...). Numbers take the subtype
// a literal of the same value has: an Integer when it fits in 16 bits, a Long
// otherwise; the colours and the MsgBox flags from vbMsgBoxHelpButton on are
// Longs whatever their value (vbBlack too).
#include <iterator>

#include "engines/vbscript/builtins.h"

namespace tarnix::vbs {

namespace {

// Number<N> writes the constant as an Integer or a Long and ignores its arguments. The choice is
// made at compile time: Number<8192> gives an Integer 8192, and Number<65536> gives a Long.
template <int32_t N>
HRESULT Number(const VARIANT*, int, VARIANT* result, BuiltinContext&) {
    // Only the taken branch is compiled. The bounds are the full 16-bit range, so vbObjectError
    // (-2147221504) and vbMsgBoxRight (524288) take the Long branch.
    if constexpr (N >= -32768 && N <= 32767) {
        result->vt = VT_I2;
        result->iVal = SHORT(N);
    } else {
        *result = VariantFromI4(N);
    }
    return S_OK;
}

// Long<N> always gives a Long, even for values that would fit in an Integer. So Long<0> (vbBlack)
// is a Long, while Number<0> (vbFalse) is an Integer.
template <int32_t N>
HRESULT Long(const VARIANT*, int, VARIANT* result, BuiltinContext&) {
    *result = VariantFromI4(N);
    return S_OK;
}

// The characters are template arguments. kText ends in a 0, but only sizeof...(Chars) characters
// go into the String. So Text<u'\0'> (vbNullChar) is a one-character text whose single character
// is zero, not an empty text.
template <char16_t... Chars>
HRESULT Text(const VARIANT*, int, VARIANT* result, BuiltinContext&) {
    // There is one static array per instantiation. It lives for the whole program, so the view
    // passed to VariantFromString never dangles.
    static constexpr char16_t kText[] = {Chars..., 0};
    *result = VariantFromString(std::u16string_view(kText, sizeof...(Chars)));
    return S_OK;
}

// A String whose text pointer is null (an empty text for every reader).
HRESULT NullString(const VARIANT*, int, VARIANT* result, BuiltinContext&) {
    result->vt = VT_BSTR;
    // This differs from an empty Text<> only in the pointer: the subtype is still String, but no
    // text is allocated.
    result->bstrVal = nullptr;
    return S_OK;
}

// Each entry is a name, the smallest and largest argument counts (both zero here, so no constant
// takes arguments) and the handler. Entries with equal values, such as vbCrLf and vbNewLine, share
// one template instantiation.
constexpr Builtin kConstants[] = {
    // Texts.
    {u"vbCr", 0, 0, Text<u'\r'>},
    {u"vbCrLf", 0, 0, Text<u'\r', u'\n'>},
    {u"vbFormFeed", 0, 0, Text<u'\f'>},
    {u"vbLf", 0, 0, Text<u'\n'>},
    {u"vbNewLine", 0, 0, Text<u'\r', u'\n'>},
    {u"vbNullChar", 0, 0, Text<u'\0'>},
    {u"vbNullString", 0, 0, NullString},
    {u"vbTab", 0, 0, Text<u'\t'>},
    {u"vbVerticalTab", 0, 0, Text<u'\v'>},
    // Errors and comparisons.
    {u"vbObjectError", 0, 0, Number<-2147221504>},
    {u"vbBinaryCompare", 0, 0, Number<0>},
    {u"vbTextCompare", 0, 0, Number<1>},
    {u"vbDatabaseCompare", 0, 0, Number<2>},
    // VarType results.
    {u"vbEmpty", 0, 0, Number<0>},
    {u"vbNull", 0, 0, Number<1>},
    {u"vbInteger", 0, 0, Number<2>},
    {u"vbLong", 0, 0, Number<3>},
    {u"vbSingle", 0, 0, Number<4>},
    {u"vbDouble", 0, 0, Number<5>},
    {u"vbCurrency", 0, 0, Number<6>},
    {u"vbDate", 0, 0, Number<7>},
    {u"vbString", 0, 0, Number<8>},
    {u"vbObject", 0, 0, Number<9>},
    {u"vbError", 0, 0, Number<10>},
    {u"vbBoolean", 0, 0, Number<11>},
    {u"vbVariant", 0, 0, Number<12>},
    {u"vbDataObject", 0, 0, Number<13>},
    {u"vbDecimal", 0, 0, Number<14>},
    {u"vbByte", 0, 0, Number<17>},
    {u"vbArray", 0, 0, Number<8192>},
    // MsgBox buttons, icons, defaults and modes.
    {u"vbOKOnly", 0, 0, Number<0>},
    {u"vbOKCancel", 0, 0, Number<1>},
    {u"vbAbortRetryIgnore", 0, 0, Number<2>},
    {u"vbYesNoCancel", 0, 0, Number<3>},
    {u"vbYesNo", 0, 0, Number<4>},
    {u"vbRetryCancel", 0, 0, Number<5>},
    {u"vbCritical", 0, 0, Number<16>},
    {u"vbQuestion", 0, 0, Number<32>},
    {u"vbExclamation", 0, 0, Number<48>},
    {u"vbInformation", 0, 0, Number<64>},
    {u"vbDefaultButton1", 0, 0, Number<0>},
    {u"vbDefaultButton2", 0, 0, Number<256>},
    {u"vbDefaultButton3", 0, 0, Number<512>},
    {u"vbDefaultButton4", 0, 0, Number<768>},
    {u"vbApplicationModal", 0, 0, Number<0>},
    {u"vbSystemModal", 0, 0, Number<4096>},
    {u"vbMsgBoxHelpButton", 0, 0, Long<16384>},
    {u"vbMsgBoxSetForeground", 0, 0, Number<65536>},
    {u"vbMsgBoxRight", 0, 0, Number<524288>},
    {u"vbMsgBoxRtlReading", 0, 0, Number<1048576>},
    // MsgBox results.
    {u"vbOK", 0, 0, Number<1>},
    {u"vbCancel", 0, 0, Number<2>},
    {u"vbAbort", 0, 0, Number<3>},
    {u"vbRetry", 0, 0, Number<4>},
    {u"vbIgnore", 0, 0, Number<5>},
    {u"vbYes", 0, 0, Number<6>},
    {u"vbNo", 0, 0, Number<7>},
    // Days of the week and the first week of the year.
    {u"vbUseSystemDayOfWeek", 0, 0, Number<0>},
    {u"vbSunday", 0, 0, Number<1>},
    {u"vbMonday", 0, 0, Number<2>},
    {u"vbTuesday", 0, 0, Number<3>},
    {u"vbWednesday", 0, 0, Number<4>},
    {u"vbThursday", 0, 0, Number<5>},
    {u"vbFriday", 0, 0, Number<6>},
    {u"vbSaturday", 0, 0, Number<7>},
    {u"vbUseSystem", 0, 0, Number<0>},
    {u"vbFirstJan1", 0, 0, Number<1>},
    {u"vbFirstFourDays", 0, 0, Number<2>},
    {u"vbFirstFullWeek", 0, 0, Number<3>},
    // Date formats.
    {u"vbGeneralDate", 0, 0, Number<0>},
    {u"vbLongDate", 0, 0, Number<1>},
    {u"vbShortDate", 0, 0, Number<2>},
    {u"vbLongTime", 0, 0, Number<3>},
    {u"vbShortTime", 0, 0, Number<4>},
    // Tristate.
    {u"vbUseDefault", 0, 0, Number<-2>},
    {u"vbTrue", 0, 0, Number<-1>},
    {u"vbFalse", 0, 0, Number<0>},
    // Colours (&HBBGGRR).
    {u"vbBlack", 0, 0, Long<0x000000>},
    {u"vbRed", 0, 0, Long<0x0000FF>},
    {u"vbGreen", 0, 0, Long<0x00FF00>},
    {u"vbYellow", 0, 0, Long<0x00FFFF>},
    {u"vbBlue", 0, 0, Long<0xFF0000>},
    {u"vbMagenta", 0, 0, Long<0xFF00FF>},
    {u"vbCyan", 0, 0, Long<0xFFFF00>},
    {u"vbWhite", 0, 0, Long<0xFFFFFF>},
};

}  // namespace

// This hands out a pointer to the static table and its entry count; no entries are copied.
BuiltinTable ConstantBuiltins() {
    return {kConstants, std::size(kConstants)};
}

}  // namespace tarnix::vbs
