// String and array-of-string functions: the character functions here, the
// byte, search and escape functions in string_bytes.cpp, string_search.cpp
// and string_escape.cpp.
#include "engines/vbscript/builtins.h"

#include <algorithm>
#include <iterator>

#include "automation/script_error.h"
#include "engines/vbscript/builtin_args.h"
#include "engines/vbscript/string_functions.h"
#include "engines/vbscript/string_text.h"

namespace tarnix::vbs {
namespace strings {
namespace {

HRESULT Invalid() {
    return ScriptErrorHResult(5);
}

VARIANT IntegerValue(int value) {
    VARIANT v = VariantEmpty();
    v.vt = VT_I2;
    v.iVal = SHORT(value);
    return v;
}

// The first character of a non-empty text (Null: 94, "": 5).
HRESULT FirstChar(const VARIANT& v, char16_t* out) {
    TextArg s;
    HRESULT hr = ReadText(v, &s);
    if (FAILED(hr)) return hr;
    if (s.text.empty()) return Invalid();
    *out = s.text[0];
    return S_OK;
}

HRESULT Asc(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    char16_t c;
    HRESULT hr = FirstChar(Arg(args, 0), &c);
    if (FAILED(hr)) return hr;
    *result = IntegerValue(AnsiFromChar(c));
    return S_OK;
}

// AscW gives the code unit as an Integer, so the upper half is negative.
HRESULT AscW(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    char16_t c;
    HRESULT hr = FirstChar(Arg(args, 0), &c);
    if (FAILED(hr)) return hr;
    *result = IntegerValue(int16_t(c));
    return S_OK;
}

HRESULT Chr(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    int32_t code;
    HRESULT hr = ArgLong(Arg(args, 0), &code);
    if (FAILED(hr)) return hr;
    if (code < 0 || code > 255) return Invalid();
    char16_t c = CharFromAnsi(uint8_t(code));
    return SetResultText(result, {&c, 1});
}

HRESULT ChrW(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    int32_t code;
    HRESULT hr = ArgLong(Arg(args, 0), &code);
    if (FAILED(hr)) return hr;
    if (code < -32768 || code > 65535) return Invalid();
    char16_t c = char16_t(code & 0xFFFF);
    return SetResultText(result, {&c, 1});
}

// Applies map to every code unit; Null stays Null.
template <char16_t (*Map)(char16_t)>
HRESULT MapText(const VARIANT* args, VARIANT* result) {
    const VARIANT& v = Arg(args, 0);
    if (v.vt == VT_NULL) {
        result->vt = VT_NULL;
        return S_OK;
    }
    TextArg s;
    HRESULT hr = ReadText(v, &s);
    if (FAILED(hr)) return hr;
    OLECHAR* out = NewResultText(result, s.text.size());
    if (!out) return E_OUTOFMEMORY;
    std::transform(s.text.begin(), s.text.end(), out, Map);
    return S_OK;
}

HRESULT LCase(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return MapText<LowerChar>(args, result);
}
HRESULT UCase(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return MapText<UpperChar>(args, result);
}

// Reads a text argument that gives Null for Null: *isNull is set and the
// caller returns Null.
HRESULT ReadNullableText(const VARIANT& v, TextArg* s, bool* isNull) {
    *isNull = v.vt == VT_NULL;
    return *isNull ? S_OK : ReadText(v, s);
}

// A length or count argument: Null 94, negative 5.
HRESULT ReadLength(const VARIANT& v, int32_t* out) {
    HRESULT hr = ArgLong(v, out);
    if (SUCCEEDED(hr) && *out < 0) return Invalid();
    return hr;
}

// Left and Right: the length is checked before the text, so that an
// invalid length is reported even for a Null text.
HRESULT Side(const VARIANT* args, VARIANT* result, bool left) {
    int32_t n;
    HRESULT hr = ReadLength(Arg(args, 1), &n);
    if (FAILED(hr)) return hr;
    TextArg s;
    bool isNull;
    hr = ReadNullableText(Arg(args, 0), &s, &isNull);
    if (FAILED(hr)) return hr;
    if (isNull) {
        result->vt = VT_NULL;
        return S_OK;
    }
    size_t take = std::min(size_t(n), s.text.size());
    return SetResultText(result,
                         left ? s.text.substr(0, take) : s.text.substr(s.text.size() - take));
}

HRESULT Left(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return Side(args, result, true);
}
HRESULT Right(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return Side(args, result, false);
}

HRESULT Mid(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    int32_t start, length = INT32_MAX;
    // A Null length is reported before anything about the start.
    if (!IsMissingArg(args, count, 2) && Arg(args, 2).vt == VT_NULL) return ScriptErrorHResult(94);
    HRESULT hr = ArgLong(Arg(args, 1), &start);
    if (FAILED(hr)) return hr;
    if (start < 1) return Invalid();
    if (!IsMissingArg(args, count, 2)) {
        hr = ReadLength(Arg(args, 2), &length);
        if (FAILED(hr)) return hr;
    }
    TextArg s;
    bool isNull;
    hr = ReadNullableText(Arg(args, 0), &s, &isNull);
    if (FAILED(hr)) return hr;
    if (isNull) {
        result->vt = VT_NULL;
        return S_OK;
    }
    if (size_t(start) > s.text.size()) return SetResultText(result, {});
    return SetResultText(result, s.text.substr(size_t(start) - 1, size_t(length)));
}

// Only the space character is trimmed, not tabs or line breaks.
HRESULT TrimText(const VARIANT* args, VARIANT* result, bool front, bool back) {
    TextArg s;
    bool isNull;
    HRESULT hr = ReadNullableText(Arg(args, 0), &s, &isNull);
    if (FAILED(hr)) return hr;
    if (isNull) {
        result->vt = VT_NULL;
        return S_OK;
    }
    std::u16string_view t = s.text;
    if (front) {
        size_t first = t.find_first_not_of(u' ');
        t.remove_prefix(first == t.npos ? t.size() : first);
    }
    if (back) {
        size_t last = t.find_last_not_of(u' ');
        t = t.substr(0, last == t.npos ? 0 : last + 1);
    }
    return SetResultText(result, t);
}

HRESULT LTrim(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return TrimText(args, result, true, false);
}
HRESULT RTrim(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return TrimText(args, result, false, true);
}
HRESULT Trim(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return TrimText(args, result, true, true);
}

HRESULT Repeat(VARIANT* result, int32_t n, char16_t c) {
    OLECHAR* out = NewResultText(result, size_t(n));
    if (!out) return E_OUTOFMEMORY;
    std::fill_n(out, n, c);
    return S_OK;
}

HRESULT Space(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    int32_t n;
    HRESULT hr = ReadLength(Arg(args, 0), &n);
    if (FAILED(hr)) return hr;
    return Repeat(result, n, u' ');
}

// String(number, character): character is a text (its first character) or
// an ANSI character code taken modulo 256. Null in either gives Null.
HRESULT String(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    const VARIANT& number = Arg(args, 0);
    const VARIANT& character = Arg(args, 1);
    if (number.vt == VT_NULL || character.vt == VT_NULL) {
        result->vt = VT_NULL;
        return S_OK;
    }
    int32_t n;
    HRESULT hr = ReadLength(number, &n);
    if (FAILED(hr)) return hr;
    char16_t c;
    if (character.vt == VT_BSTR) {
        hr = FirstChar(character, &c);
    } else {
        int32_t code;
        hr = ArgLong(character, &code);
        c = CharFromAnsi(uint8_t(code & 0xFF));
    }
    if (FAILED(hr)) return hr;
    return Repeat(result, n, c);
}

HRESULT StrReverse(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    TextArg s;
    HRESULT hr = ReadText(Arg(args, 0), &s);
    if (FAILED(hr)) return hr;
    OLECHAR* out = NewResultText(result, s.text.size());
    if (!out) return E_OUTOFMEMORY;
    std::reverse_copy(s.text.begin(), s.text.end(), out);
    return S_OK;
}

HRESULT StrComp(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    bool textCompare;
    HRESULT hr = ReadCompare(args, count, 2, &textCompare);
    if (FAILED(hr)) return hr;
    const VARIANT& a = Arg(args, 0);
    const VARIANT& b = Arg(args, 1);
    if (a.vt == VT_NULL || b.vt == VT_NULL) {
        result->vt = VT_NULL;
        return S_OK;
    }
    TextArg x, y;
    if (FAILED(hr = ReadText(a, &x)) || FAILED(hr = ReadText(b, &y))) return hr;
    *result = IntegerValue(CompareText(x.text, y.text, textCompare));
    return S_OK;
}

constexpr Builtin kStringBuiltins[] = {
    {u"Asc", 1, 1, Asc},
    {u"AscB", 1, 1, StrAscB},
    {u"AscW", 1, 1, AscW},
    {u"Chr", 1, 1, Chr},
    {u"ChrB", 1, 1, StrChrB},
    {u"ChrW", 1, 1, ChrW},
    {u"Escape", 1, 1, StrEscape},
    {u"Filter", 2, 4, StrFilter},
    {u"InStr", 2, 4, StrInStr},
    {u"InStrB", 2, 4, StrInStrB},
    {u"InStrRev", 2, 4, StrInStrRev},
    {u"Join", 1, 2, StrJoin},
    {u"LCase", 1, 1, LCase},
    {u"Left", 2, 2, Left},
    {u"LeftB", 2, 2, StrLeftB},
    {u"LenB", 1, 1, StrLenB},
    {u"LTrim", 1, 1, LTrim},
    {u"Mid", 2, 3, Mid},
    {u"MidB", 2, 3, StrMidB},
    {u"Replace", 3, 6, StrReplace},
    {u"Right", 2, 2, Right},
    {u"RightB", 2, 2, StrRightB},
    {u"RTrim", 1, 1, RTrim},
    {u"Space", 1, 1, Space},
    {u"Split", 1, 4, StrSplit},
    {u"StrComp", 2, 3, StrComp},
    {u"String", 2, 2, String},
    {u"StrReverse", 1, 1, StrReverse},
    {u"Trim", 1, 1, Trim},
    {u"UCase", 1, 1, UCase},
    {u"Unescape", 1, 1, StrUnescape},
};

}  // namespace
}  // namespace strings

BuiltinTable StringBuiltins() {
    return {strings::kStringBuiltins, std::size(strings::kStringBuiltins)};
}

}  // namespace tarnix::vbs
