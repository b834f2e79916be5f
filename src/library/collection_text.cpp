#include "library/collection_text.h"

namespace tarnix {

namespace {

// The whitespace characters of the C locale's iswspace, plus the Unicode
// spaces, so that the result does not depend on the machine's locale.
bool IsSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

HRESULT AppendTextForm(const VARIANT& value, std::u16string* out) {
    const VARIANT& v = *VariantDeref(&value);
    if (v.vt == VT_BSTR) {
        out->append(BstrView(v.bstrVal));
        return S_OK;
    }
    Variant text;
    HRESULT hr = VariantChangeType(&text, &v, VARIANT_ALPHABOOL, VT_BSTR);
    if (FAILED(hr)) return hr;
    out->append(BstrView(text.bstrVal));
    return S_OK;
}

std::vector<std::u16string_view> SplitPieces(std::u16string_view text,
                                             std::u16string_view separator) {
    std::vector<std::u16string_view> pieces;
    if (separator.empty()) return pieces;
    const size_t zero = text.find(u'\0');
    if (zero != std::u16string_view::npos) text = text.substr(0, zero);
    const bool whitespace = separator == u" ";
    size_t at = 0;
    while (at < text.size()) {
        if (whitespace) {
            while (at < text.size() && IsSpace(text[at])) ++at;
            if (at == text.size()) break;
        }
        size_t end = text.find(separator, at);
        const bool last = end == std::u16string_view::npos;
        if (last) end = text.size();
        size_t pieceEnd = end;
        if (whitespace)
            while (pieceEnd > at && IsSpace(text[pieceEnd - 1])) --pieceEnd;
        pieces.push_back(text.substr(at, pieceEnd - at));
        if (last) break;
        at = end + separator.size();
    }
    return pieces;
}

HRESULT MakeStringValue(std::u16string_view text, VARIANT* out) {
    BSTR b = SysAllocString(text);
    if (!b) return E_OUTOFMEMORY;
    VariantInit(out);
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return S_OK;
}

HRESULT SplitIntoValues(std::u16string_view text, std::u16string_view separator,
                        std::vector<Variant>* values) {
    if (separator.empty()) return E_INVALIDARG;
    const auto pieces = SplitPieces(text, separator);
    values->clear();
    values->reserve(pieces.size());
    for (std::u16string_view piece : pieces) {
        Variant value;
        HRESULT hr = MakeStringValue(piece, &value);
        if (FAILED(hr)) return hr;
        values->push_back(std::move(value));
    }
    return S_OK;
}

}  // namespace tarnix
