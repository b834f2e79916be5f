// InStr, InStrRev, Replace, Split, Join and Filter. All of them search with
// Finder and build their results with one allocation, so they stay linear
// in the length of the text.
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "automation/safearray.h"
#include "automation/script_error.h"
#include "engines/vbscript/builtin_args.h"
#include "engines/vbscript/string_functions.h"
#include "engines/vbscript/string_text.h"

namespace tarnix::vbs::strings {

namespace {

HRESULT Invalid() {
    return ScriptErrorHResult(5);
}

bool EitherNull(const VARIANT& a, const VARIANT& b, VARIANT* result) {
    if (a.vt != VT_NULL && b.vt != VT_NULL) return false;
    result->vt = VT_NULL;
    return true;
}

// A text argument with a default for when it is not given (Null: 94).
HRESULT OptionalText(const VARIANT* args, int count, int i, std::u16string_view fallback,
                     TextArg* out) {
    if (IsMissingArg(args, count, i)) {
        out->text = fallback;
        return S_OK;
    }
    return ReadText(Arg(args, i), out);
}

OLECHAR* Append(OLECHAR* out, std::u16string_view text) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    return out + text.size();
}

}  // namespace

// InStr([start, ]string1, string2[, compare]): the start (and so the compare)
// is only there when at least three arguments are given.
HRESULT StrInStr(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    int32_t start = 1;
    int first = 0;
    if (count >= 3) {
        first = 1;
        HRESULT hr = OptionalLong(args, count, 0, 1, &start);
        if (FAILED(hr)) return hr;
        if (start < 1) return Invalid();
    }
    bool textCompare;
    HRESULT hr = ReadCompare(args, count, 3, &textCompare);
    if (FAILED(hr)) return hr;
    if (EitherNull(Arg(args, first), Arg(args, first + 1), result)) return S_OK;
    TextArg s, find;
    if (FAILED(hr = ReadText(Arg(args, first), &s)) ||
        FAILED(hr = ReadText(Arg(args, first + 1), &find)))
        return hr;
    LONG position = 0;
    if (!s.text.empty() && size_t(start) <= s.text.size() + 1) {
        if (find.text.empty()) {
            position = start;
        } else {
            size_t at = Finder(find.text, textCompare).Find(s.text, size_t(start) - 1);
            position = at == Finder::npos ? 0 : LONG(at + 1);
        }
    }
    *result = VariantFromI4(position);
    return S_OK;
}

// InStrRev(string1, string2[, start[, compare]]): the last match lying wholly
// within the first `start` characters (-1: all of them).
HRESULT StrInStrRev(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    int32_t start;
    HRESULT hr = OptionalLong(args, count, 2, -1, &start);
    if (FAILED(hr)) return hr;
    if (start == 0 || start < -1) return Invalid();
    bool textCompare;
    if (FAILED(hr = ReadCompare(args, count, 3, &textCompare))) return hr;
    // Unlike InStr, InStrRev gives no Null: a Null text is error 94.
    if (Arg(args, 0).vt == VT_NULL || Arg(args, 1).vt == VT_NULL) return ScriptErrorHResult(94);
    TextArg s, find;
    if (FAILED(hr = ReadText(Arg(args, 0), &s)) || FAILED(hr = ReadText(Arg(args, 1), &find)))
        return hr;
    const size_t end = start == -1 ? s.text.size() : size_t(start);
    LONG position = 0;
    if (!s.text.empty() && end <= s.text.size()) {
        if (find.text.empty()) {
            position = LONG(end);
        } else {
            size_t at = Finder(find.text, textCompare).FindLast(s.text, end);
            position = at == Finder::npos ? 0 : LONG(at + 1);
        }
    }
    *result = VariantFromI4(position);
    return S_OK;
}

// Replace(expression, find, replacewith[, start[, count[, compare]]]). The
// result begins at `start`: the text before it is dropped, as scripts expect.
HRESULT StrReplace(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    int32_t start, limit;
    bool textCompare;
    HRESULT hr = OptionalLong(args, count, 3, 1, &start);
    if (FAILED(hr)) return hr;
    if (start < 1) return Invalid();
    if (FAILED(hr = OptionalLong(args, count, 4, -1, &limit))) return hr;
    if (limit < -1) return Invalid();
    if (FAILED(hr = ReadCompare(args, count, 5, &textCompare))) return hr;
    TextArg expression, find, replacement;
    if (FAILED(hr = ReadText(Arg(args, 0), &expression)) ||
        FAILED(hr = ReadText(Arg(args, 1), &find)) ||
        FAILED(hr = ReadText(Arg(args, 2), &replacement)))
        return hr;
    if (size_t(start) > expression.text.size()) return SetResultText(result, {});
    const std::u16string_view s = expression.text.substr(size_t(start) - 1);
    if (find.text.empty() || limit == 0) return SetResultText(result, s);

    // Counted first, then found again while copying: no list of matches.
    const Finder finder(find.text, textCompare);
    const size_t m = finder.size();
    const size_t most = limit < 0 ? SIZE_MAX : size_t(limit);
    size_t matches = 0;
    for (size_t at = 0; matches < most && (at = finder.Find(s, at)) != Finder::npos; at += m)
        ++matches;
    if (matches == 0) return SetResultText(result, s);

    const size_t length = s.size() - matches * m + matches * replacement.text.size();
    OLECHAR* out = NewResultText(result, length);
    if (!out) return E_OUTOFMEMORY;
    size_t done = 0;
    for (size_t i = 0; i < matches; ++i) {
        size_t at = finder.Find(s, done);
        out = Append(out, s.substr(done, at - done));
        out = Append(out, replacement.text);
        done = at + m;
    }
    Append(out, s.substr(done));
    return S_OK;
}

// Split(expression[, delimiter[, limit[, compare]]]): at most `limit` parts
// (-1: all); the last part holds the rest of the text. The parts are found
// twice (to count them, then to fill the array) rather than collected.
HRESULT StrSplit(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    int32_t limit;
    bool textCompare;
    HRESULT hr = OptionalLong(args, count, 2, -1, &limit);
    if (FAILED(hr)) return hr;
    if (limit < -1) return Invalid();
    if (FAILED(hr = ReadCompare(args, count, 3, &textCompare))) return hr;
    TextArg expression, delimiter;
    if (FAILED(hr = ReadText(Arg(args, 0), &expression)) ||
        FAILED(hr = OptionalText(args, count, 1, u" ", &delimiter)))
        return hr;
    const std::u16string_view s = expression.text;
    std::optional<Finder> finder;
    if (!delimiter.text.empty()) finder.emplace(delimiter.text, textCompare);
    auto forEachPart = [&](auto&& part) {
        size_t done = 0, parts = 0;
        while (finder && (limit < 0 || parts + 1 < size_t(limit))) {
            size_t at = finder->Find(s, done);
            if (at == Finder::npos) break;
            part(s.substr(done, at - done));
            ++parts;
            done = at + finder->size();
        }
        part(s.substr(done));
    };
    size_t parts = 0;
    if (!s.empty() && limit != 0) forEachPart([&](std::u16string_view) { ++parts; });
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(parts));
    if (!psa) return E_OUTOFMEMORY;
    if (parts > 0) {
        auto* data = static_cast<VARIANT*>(psa->pvData);
        bool ok = true;
        forEachPart(
            [&](std::u16string_view part) { ok = ok && SUCCEEDED(SetResultText(data++, part)); });
        if (!ok) {
            SafeArrayDestroy(psa);
            return E_OUTOFMEMORY;
        }
    }
    result->vt = VT_ARRAY | VT_VARIANT;
    result->parray = psa;
    return S_OK;
}

// Join(list[, delimiter]): the elements as text, separated by the delimiter.
// Join wants a one-dimensional list of texts: an object is 438, a list of
// several dimensions or holding a Null is 13.
HRESULT CheckJoinList(const VARIANT& v) {
    if (v.vt == VT_DISPATCH) return ScriptErrorHResult(438);
    if (!(v.vt & VT_ARRAY)) return S_OK;  // the general reading reports it
    SAFEARRAY* psa = (v.vt & VT_BYREF) ? *v.pparray : v.parray;
    if (!psa) return S_OK;
    if (SafeArrayGetDim(psa) != 1) return ScriptErrorHResult(13);
    if (psa->vt != VT_VARIANT) return S_OK;
    const auto* items = static_cast<const VARIANT*>(psa->pvData);
    for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i)
        if (VariantDeref(&items[i])->vt == VT_NULL) return ScriptErrorHResult(13);
    return S_OK;
}

HRESULT StrJoin(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    if (HRESULT check = CheckJoinList(Arg(args, 0)); FAILED(check)) return check;
    TextArg delimiter;
    HRESULT hr = OptionalText(args, count, 1, u" ", &delimiter);
    if (FAILED(hr)) return hr;
    std::vector<std::u16string_view> items;
    std::vector<Variant> holders;
    if (FAILED(hr = ReadTextArray(Arg(args, 0), &items, &holders))) return hr;
    size_t length = items.empty() ? 0 : (items.size() - 1) * delimiter.text.size();
    for (auto item : items) length += item.size();
    OLECHAR* out = NewResultText(result, length);
    if (!out) return E_OUTOFMEMORY;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out = Append(out, delimiter.text);
        out = Append(out, items[i]);
    }
    return S_OK;
}

// Filter(list, value[, include[, compare]]): the elements that contain value
// (or, with include False, those that do not), as a new zero-based array.
HRESULT StrFilter(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    std::vector<std::u16string_view> items;
    std::vector<Variant> holders;
    HRESULT hr = ReadTextArray(Arg(args, 0), &items, &holders);
    if (FAILED(hr)) return hr;
    TextArg value;
    if (FAILED(hr = ReadText(Arg(args, 1), &value))) return hr;
    bool include = true, textCompare;
    if (!IsMissingArg(args, count, 2)) {
        Variant flag;
        if (FAILED(hr = ConvertArg(Arg(args, 2), VT_BOOL, &flag))) return hr;
        include = flag.boolVal != VARIANT_FALSE;
    }
    if (FAILED(hr = ReadCompare(args, count, 3, &textCompare))) return hr;
    std::vector<std::u16string_view> kept;
    if (value.text.empty()) {
        if (include) kept = items;
    } else {
        const Finder finder(value.text, textCompare);
        for (auto item : items)
            if ((finder.Find(item, 0) != Finder::npos) == include) kept.push_back(item);
    }
    return SetResultStrings(result, kept);
}

}  // namespace tarnix::vbs::strings
