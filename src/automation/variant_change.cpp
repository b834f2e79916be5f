// VariantChangeType: conversions between the automation value types.
//
// Rules (en-US only; the LCID of VariantChangeTypeEx is accepted and
// ignored, and VARIANT_NOUSEROVERRIDE changes nothing, since there are no
// user overrides here):
// - BYREF sources are read through their reference; the source is never
//   modified; dest may be src; on failure dest is left as it was.
// - Same type: a copy (texts and arrays deep, objects AddRef'd).
// - EMPTY becomes 0, "", False, DATE 0 (and a null object for DISPATCH or
//   UNKNOWN). NULL converts only to NULL. Only EMPTY and NULL convert to NULL.
//   Anything converts to EMPTY (the value is dropped) and to VARIANT (a copy).
// - ERROR converts to and from I4 and INT (the status code) only.
// - Objects converting to anything but DISPATCH/UNKNOWN/VARIANT/EMPTY are
//   read through their default member (DISPID_VALUE, property get, no
//   arguments) and the value converted in turn, unless VARIANT_NOVALUEPROP
//   is given. A null object, an UNKNOWN without IDispatch, or the flag give
//   DISP_E_TYPEMISMATCH; a failing Invoke gives its status.
// - Arrays convert only to their own type (a copy) or to VARIANT; besides,
//   a one-dimensional byte array and a BSTR convert into each other byte
//   for byte.
// - A DECIMAL with a scale above 28 or a stray sign byte gives E_INVALIDARG.
// - Floating point, currency and DECIMAL become integers by rounding half to
//   even; every value out of the target's range gives DISP_E_OVERFLOW.
// - BOOL is -1/0 as a number, and all bits set for unsigned targets (a True
//   byte is 255); "True"/"False" as text with VARIANT_ALPHABOOL or
//   VARIANT_LOCALBOOL (the local language is English), else "-1"/"0".
// - Texts and numbers: number_text.h; texts and dates: date_text.h.

#include <cfloat>
#include <cmath>
#include <cstring>

#include "automation/date_text.h"
#include "automation/decimal.h"
#include "automation/dispatch.h"
#include "automation/number_text.h"
#include "automation/safearray.h"
#include "platform/datetime.h"

namespace tarnix {

namespace {

// Default members that return objects are followed this far.
constexpr int kMaxValueDepth = 8;

bool IsIntegerType(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

// Types a VARIANT may hold as a value (and so be converted to).
bool IsValueType(VARTYPE vt) {
    return (vt <= VT_DECIMAL && vt != VT_VARIANT) || IsIntegerType(vt);
}

// Types of array elements.
bool IsElementType(VARTYPE vt) {
    return vt > VT_NULL && (IsValueType(vt) || vt == VT_VARIANT);
}

int IntegerBits(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 8;
        case VT_I2:
        case VT_UI2:
            return 16;
        case VT_I8:
        case VT_UI8:
            return 64;
        default:
            return 32;
    }
}

bool IsSignedInteger(VARTYPE vt) {
    return vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_I8 || vt == VT_INT;
}

int128_t ReadInteger(const VARIANT& v) {
    switch (v.vt) {
        case VT_I1:
            return int8_t(v.cVal);  // char is unsigned on some targets
        case VT_UI1:
            return v.bVal;
        case VT_I2:
            return v.iVal;
        case VT_UI2:
            return v.uiVal;
        case VT_I4:
            return v.lVal;
        case VT_INT:
            return v.intVal;
        case VT_UI4:
            return v.ulVal;
        case VT_UINT:
            return v.uintVal;
        case VT_I8:
            return v.llVal;
        case VT_UI8:
            return v.ullVal;
        default:
            return 0;
    }
}

void StoreInteger(VARIANT* r, VARTYPE vt, int128_t x) {
    r->vt = vt;
    switch (vt) {
        case VT_I1:
            r->cVal = char(int8_t(x));
            break;
        case VT_UI1:
            r->bVal = BYTE(x);
            break;
        case VT_I2:
            r->iVal = SHORT(x);
            break;
        case VT_UI2:
            r->uiVal = USHORT(x);
            break;
        case VT_I4:
            r->lVal = LONG(x);
            break;
        case VT_INT:
            r->intVal = int32_t(x);
            break;
        case VT_UI4:
            r->ulVal = ULONG(x);
            break;
        case VT_UINT:
            r->uintVal = uint32_t(x);
            break;
        case VT_I8:
            r->llVal = int64_t(x);
            break;
        default:
            r->ullVal = uint64_t(x);
            break;
    }
}

// Copies the value a BYREF VARIANT points at into a VARIANT that borrows it
// (texts, objects and arrays are not copied; `value` must not be cleared).
HRESULT ReadValue(const VARIANT* src, VARIANT* value) {
    src = VariantDeref(src);
    if (!src) return E_INVALIDARG;
    *value = *src;
    if (!(src->vt & VT_BYREF)) return S_OK;
    VARTYPE vt = VARTYPE(src->vt & ~VT_BYREF);
    if (!src->byref) return E_INVALIDARG;
    value->vt = vt;
    if (vt & VT_ARRAY) {
        value->parray = *src->pparray;
        return S_OK;
    }
    switch (vt) {
        case VT_I1:
            value->cVal = *src->pcVal;
            break;
        case VT_UI1:
            value->bVal = *src->pbVal;
            break;
        case VT_I2:
            value->iVal = *src->piVal;
            break;
        case VT_UI2:
            value->uiVal = *src->puiVal;
            break;
        case VT_I4:
            value->lVal = *src->plVal;
            break;
        case VT_INT:
            value->intVal = *src->pintVal;
            break;
        case VT_UI4:
            value->ulVal = *src->pulVal;
            break;
        case VT_UINT:
            value->uintVal = *src->puintVal;
            break;
        case VT_I8:
            value->llVal = *src->pllVal;
            break;
        case VT_UI8:
            value->ullVal = *src->pullVal;
            break;
        case VT_R4:
            value->fltVal = *src->pfltVal;
            break;
        case VT_R8:
            value->dblVal = *src->pdblVal;
            break;
        case VT_DATE:
            value->date = *src->pdate;
            break;
        case VT_CY:
            value->cyVal = *src->pcyVal;
            break;
        case VT_BOOL:
            value->boolVal = *src->pboolVal;
            break;
        case VT_ERROR:
            value->scode = *src->pscode;
            break;
        case VT_BSTR:
            value->bstrVal = *src->pbstrVal;
            break;
        case VT_DISPATCH:
            value->pdispVal = *src->ppdispVal;
            break;
        case VT_UNKNOWN:
            value->punkVal = *src->ppunkVal;
            break;
        case VT_DECIMAL:
            value->decVal = *src->pdecVal;
            value->vt = VT_DECIMAL;  // decVal overlays vt
            break;
        default:
            return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

HRESULT StoreAscii(VARIANT* r, std::string_view text) {
    BSTR b = SysAllocStringLen(nullptr, UINT(text.size()));
    if (!b) return E_OUTOFMEMORY;
    for (size_t i = 0; i < text.size(); ++i) b[i] = OLECHAR(static_cast<unsigned char>(text[i]));
    r->vt = VT_BSTR;
    r->bstrVal = b;
    return S_OK;
}

std::u16string_view TextOf(const VARIANT& v) {
    return BstrView(v.bstrVal);
}

// --- numeric views of a scalar source (not BSTR, object, NULL or ERROR) ---------

enum class NumberKind { kInteger, kReal, kCurrency, kDecimal };

struct Number {
    NumberKind kind = NumberKind::kInteger;
    int128_t integer = 0;
    double real = 0;
    bool single = false;  // the real came from an R4
    CY cy{};
    DECIMAL dec{};
};

Number NumberOf(const VARIANT& v) {
    Number n;
    switch (v.vt) {
        case VT_EMPTY:
            break;
        case VT_BOOL:
            n.integer = v.boolVal ? -1 : 0;
            break;
        case VT_R4:
            n.kind = NumberKind::kReal;
            n.real = v.fltVal;
            n.single = true;
            break;
        case VT_R8:
            n.kind = NumberKind::kReal;
            n.real = v.dblVal;
            break;
        case VT_DATE:
            n.kind = NumberKind::kReal;
            n.real = v.date;
            break;
        case VT_CY:
            n.kind = NumberKind::kCurrency;
            n.cy = v.cyVal;
            break;
        case VT_DECIMAL:
            n.kind = NumberKind::kDecimal;
            n.dec = v.decVal;
            break;
        default:
            n.integer = ReadInteger(v);
            break;
    }
    return n;
}

bool IsNumericSource(VARTYPE vt) {
    return vt == VT_EMPTY || vt == VT_BOOL || vt == VT_R4 || vt == VT_R8 || vt == VT_DATE ||
           vt == VT_CY || vt == VT_DECIMAL || IsIntegerType(vt);
}

// Currency to integer, half to even.
int128_t RoundCy(CY v) {
    int64_t q = v.int64 / 10000, rem = v.int64 % 10000;  // rem has the sign of v
    int64_t absRem = rem < 0 ? -rem : rem;
    if (absRem > 5000 || (absRem == 5000 && (q & 1))) q += rem < 0 ? -1 : 1;
    return q;
}

HRESULT ToInteger(const VARIANT& v, VARTYPE vt, VARIANT* r) {
    int bits = IntegerBits(vt);
    bool isSigned = IsSignedInteger(vt);
    int128_t x = 0;
    if (v.vt == VT_BSTR) {
        ParsedNumber p;
        HRESULT hr = ParseNumberText(TextOf(v), &p);
        if (SUCCEEDED(hr)) hr = ParsedToInteger(p, bits, isSigned, &x);
        if (FAILED(hr)) return hr;
        StoreInteger(r, vt, x);
        return S_OK;
    }
    if (v.vt == VT_BOOL && !isSigned) {
        // True is all bits set.
        StoreInteger(r, vt, v.boolVal ? int128_t(~uint64_t(0)) : 0);
        return S_OK;
    }
    Number n = NumberOf(v);
    switch (n.kind) {
        case NumberKind::kInteger:
            x = n.integer;
            break;
        case NumberKind::kReal: {
            double rounded = RoundHalfEven(n.real);
            double lo = isSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
            double hi = std::ldexp(1.0, isSigned ? bits - 1 : bits);
            if (!(rounded >= lo && rounded < hi)) return DISP_E_OVERFLOW;  // NaN too
            x = int128_t(rounded);
            break;
        }
        case NumberKind::kCurrency:
            x = RoundCy(n.cy);
            break;
        case NumberKind::kDecimal:
            x = DecimalToInteger(n.dec);
            break;
    }
    int128_t lo = isSigned ? -(int128_t(1) << (bits - 1)) : 0;
    int128_t hi = isSigned ? (int128_t(1) << (bits - 1)) - 1 : (int128_t(1) << bits) - 1;
    if (x < lo || x > hi) return DISP_E_OVERFLOW;
    StoreInteger(r, vt, x);
    return S_OK;
}

HRESULT ToR8(const VARIANT& v, double* out) {
    if (v.vt == VT_BSTR) {
        ParsedNumber p;
        HRESULT hr = ParseNumberText(TextOf(v), &p);
        return FAILED(hr) ? hr : ParsedToR8(p, out);
    }
    Number n = NumberOf(v);
    switch (n.kind) {
        case NumberKind::kInteger:
            *out = double(n.integer);
            break;
        case NumberKind::kReal:
            *out = n.real;
            break;
        case NumberKind::kCurrency:
            *out = CyToR8(n.cy);
            break;
        case NumberKind::kDecimal:
            *out = DecimalToR8(n.dec);
            break;
    }
    return S_OK;
}

HRESULT ToR4(const VARIANT& v, float* out) {
    if (v.vt == VT_BSTR) {
        ParsedNumber p;
        HRESULT hr = ParseNumberText(TextOf(v), &p);
        return FAILED(hr) ? hr : ParsedToR4(p, out);
    }
    Number n = NumberOf(v);
    switch (n.kind) {
        case NumberKind::kInteger:
            *out = float(n.integer);
            break;
        case NumberKind::kReal:
            if (std::fabs(n.real) > double(FLT_MAX)) return DISP_E_OVERFLOW;
            *out = float(n.real);
            break;
        case NumberKind::kCurrency:
            *out = float(CyToR8(n.cy));
            break;
        case NumberKind::kDecimal:
            *out = DecimalToR4(n.dec);
            break;
    }
    return S_OK;
}

HRESULT ToCy(const VARIANT& v, CY* out) {
    if (v.vt == VT_BSTR) {
        ParsedNumber p;
        HRESULT hr = ParseNumberText(TextOf(v), &p);
        return FAILED(hr) ? hr : ParsedToCy(p, out);
    }
    Number n = NumberOf(v);
    switch (n.kind) {
        case NumberKind::kInteger: {
            int128_t scaled = n.integer * 10000;
            if (scaled > INT64_MAX || scaled < INT64_MIN) return DISP_E_OVERFLOW;
            out->int64 = int64_t(scaled);
            return S_OK;
        }
        case NumberKind::kReal:
            return CyFromR8(n.real, out);
        case NumberKind::kCurrency:
            *out = n.cy;
            return S_OK;
        case NumberKind::kDecimal:
            return DecimalToCy(n.dec, out);
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToDecimal(const VARIANT& v, DECIMAL* out) {
    if (v.vt == VT_BSTR) {
        ParsedNumber p;
        HRESULT hr = ParseNumberText(TextOf(v), &p);
        return FAILED(hr) ? hr : ParsedToDecimal(p, out);
    }
    Number n = NumberOf(v);
    switch (n.kind) {
        case NumberKind::kInteger:
            *out = n.integer < 0 ? DecimalFromI8(int64_t(n.integer))
                                 : DecimalFromUI8(uint64_t(n.integer));
            return S_OK;
        case NumberKind::kReal:
            return n.single ? DecimalFromR4(float(n.real), out) : DecimalFromR8(n.real, out);
        case NumberKind::kCurrency:
            *out = DecimalFromCy(n.cy);
            return S_OK;
        case NumberKind::kDecimal:
            *out = n.dec;
            return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToDate(const VARIANT& v, DATE* out) {
    if (v.vt == VT_BSTR) return ParseDateText(TextOf(v), out);
    double d;
    HRESULT hr = ToR8(v, &d);
    if (FAILED(hr)) return hr;
    if (!IsValidDate(d)) return DISP_E_OVERFLOW;
    *out = d;
    return S_OK;
}

HRESULT ToBool(const VARIANT& v, VARIANT_BOOL* out) {
    if (v.vt == VT_BSTR) return ParseBoolText(TextOf(v), out);
    Number n = NumberOf(v);
    bool nonZero = false;
    switch (n.kind) {
        case NumberKind::kInteger:
            nonZero = n.integer != 0;
            break;
        case NumberKind::kReal:
            nonZero = n.real != 0;  // NaN is true
            break;
        case NumberKind::kCurrency:
            nonZero = n.cy.int64 != 0;
            break;
        case NumberKind::kDecimal:
            nonZero = DecimalMagnitude(n.dec) != 0;
            break;
    }
    *out = nonZero ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ToBstr(const VARIANT& v, uint16_t flags, VARIANT* r) {
    switch (v.vt) {
        case VT_EMPTY:
            return StoreAscii(r, "");
        case VT_BOOL:
            return StoreAscii(
                r, FormatBool(v.boolVal, flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)).view());
        case VT_R4:
            return StoreAscii(r, FormatR4(v.fltVal).view());
        case VT_R8:
            return StoreAscii(r, FormatR8(v.dblVal).view());
        case VT_CY:
            return StoreAscii(r, FormatCy(v.cyVal).view());
        case VT_DECIMAL:
            return StoreAscii(r, FormatDecimal(v.decVal).view());
        case VT_DATE: {
            DateText text;
            HRESULT hr = FormatDateText(v.date, &text);
            return FAILED(hr) ? hr : StoreAscii(r, text.view());
        }
        case VT_UI8:
            return StoreAscii(r, FormatUI8(v.ullVal).view());
        default:
            if (!IsIntegerType(v.vt)) return DISP_E_TYPEMISMATCH;
            return StoreAscii(r, FormatI8(int64_t(ReadInteger(v))).view());
    }
}

// A scalar value (no object, array, NULL or ERROR source) to a scalar type.
HRESULT ConvertScalar(const VARIANT& v, uint16_t flags, VARTYPE vt, VARIANT* r) {
    if (v.vt != VT_BSTR && !IsNumericSource(v.vt)) return DISP_E_TYPEMISMATCH;
    if (v.vt == VT_DECIMAL && !IsValidDecimal(v.decVal)) return E_INVALIDARG;
    if (IsIntegerType(vt)) return ToInteger(v, vt, r);
    HRESULT hr = DISP_E_TYPEMISMATCH;
    switch (vt) {
        case VT_R8:
            hr = ToR8(v, &r->dblVal);
            break;
        case VT_R4:
            hr = ToR4(v, &r->fltVal);
            break;
        case VT_CY:
            hr = ToCy(v, &r->cyVal);
            break;
        case VT_DATE:
            hr = ToDate(v, &r->date);
            break;
        case VT_BOOL:
            hr = ToBool(v, &r->boolVal);
            break;
        case VT_BSTR:
            return ToBstr(v, flags, r);
        case VT_DECIMAL: {
            DECIMAL dec{};
            hr = ToDecimal(v, &dec);
            if (SUCCEEDED(hr)) r->decVal = dec;  // overlays vt, set below
            break;
        }
        default:
            break;
    }
    if (SUCCEEDED(hr)) r->vt = vt;
    return hr;
}

HRESULT ChangeType(VARIANT* r, const VARIANT* src, LCID lcid, uint16_t flags, VARTYPE vt,
                   int depth);

// The value of an object's default member, converted to vt.
HRESULT ConvertObjectValue(const VARIANT& v, LCID lcid, uint16_t flags, VARTYPE vt, int depth,
                           VARIANT* r) {
    if ((flags & VARIANT_NOVALUEPROP) || !v.punkVal || depth >= kMaxValueDepth)
        return DISP_E_TYPEMISMATCH;
    ComPtr<IDispatch> dispatch;
    if (v.vt == VT_DISPATCH) {
        dispatch = ComPtr<IDispatch>(v.pdispVal);
    } else if (FAILED(v.punkVal->QueryInterface(IDispatch::iid, dispatch.out_void())) ||
               !dispatch) {
        return DISP_E_TYPEMISMATCH;
    }
    DISPPARAMS noArgs{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    EXCEPINFO excep{};
    UINT argErr = 0;
    HRESULT hr = dispatch->Invoke(DISPID_VALUE, GUID_NULL, lcid, DISPATCH_PROPERTYGET, &noArgs,
                                  &value, &excep, &argErr);
    ClearExcepInfo(&excep);  // the conversion reports only the status
    if (SUCCEEDED(hr)) hr = ChangeType(r, &value, lcid, flags, vt, depth + 1);
    VariantClear(&value);
    return hr;
}

HRESULT ConvertObject(const VARIANT& v, LCID lcid, uint16_t flags, VARTYPE vt, int depth,
                      VARIANT* r) {
    IUnknown* unknown = v.punkVal;
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        // Between the two object types: the same object through the other interface.
        r->vt = vt;
        r->punkVal = nullptr;
        if (!unknown) return S_OK;
        const IID& iid = vt == VT_DISPATCH ? IDispatch::iid : IUnknown::iid;
        void* other = nullptr;
        if (SUCCEEDED(unknown->QueryInterface(iid, &other)) && other) {
            r->byref = other;
            return S_OK;
        }
        r->vt = VT_EMPTY;
        return DISP_E_TYPEMISMATCH;
    }
    return ConvertObjectValue(v, lcid, flags, vt, depth, r);
}

// A byte vector and a string convert into each other byte for byte (the
// string's UTF-16 storage holds the bytes; an odd count gives an odd-length
// string), which is how scripts handle binary data with the B functions.
HRESULT StringFromBytes(SAFEARRAY* bytes, VARIANT* r) {
    if (!bytes || SafeArrayGetDim(bytes) != 1) return DISP_E_TYPEMISMATCH;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(bytes, 1, &lower);
    SafeArrayGetUBound(bytes, 1, &upper);
    const UINT count = upper >= lower ? UINT(int64_t(upper) - lower + 1) : 0;
    BSTR text = SysAllocStringByteLen(static_cast<const char*>(bytes->pvData), count);
    if (!text) return E_OUTOFMEMORY;
    r->vt = VT_BSTR;
    r->bstrVal = text;
    return S_OK;
}

HRESULT BytesFromString(BSTR text, VARIANT* r) {
    const UINT count = SysStringByteLen(text);
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, count);
    if (!bytes) return E_OUTOFMEMORY;
    if (count) std::memcpy(bytes->pvData, text, count);
    r->vt = VT_ARRAY | VT_UI1;
    r->parray = bytes;
    return S_OK;
}

HRESULT ChangeType(VARIANT* r, const VARIANT* src, LCID lcid, uint16_t flags, VARTYPE vt,
                   int depth) {
    if (vt & VT_BYREF) return DISP_E_BADVARTYPE;
    VARIANT v;
    HRESULT hr = ReadValue(src, &v);
    if (FAILED(hr)) return hr;
    VARTYPE from = v.vt;
    if ((from & VT_ARRAY) ? !IsElementType(VARTYPE(from & ~VT_ARRAY)) : !IsValueType(from))
        return DISP_E_BADVARTYPE;
    if (vt & VT_ARRAY) {
        if (!IsElementType(VARTYPE(vt & ~VT_ARRAY))) return DISP_E_BADVARTYPE;
        if (vt == (VT_ARRAY | VT_UI1) && from == VT_BSTR) return BytesFromString(v.bstrVal, r);
        return from == vt ? VariantCopy(r, &v) : DISP_E_TYPEMISMATCH;
    }
    if (!IsValueType(vt) && vt != VT_VARIANT) return DISP_E_BADVARTYPE;
    if (vt == VT_VARIANT || from == vt) return VariantCopy(r, &v);
    if (vt == VT_EMPTY) return S_OK;  // r is already empty
    if (vt == VT_BSTR && from == (VT_ARRAY | VT_UI1)) return StringFromBytes(v.parray, r);
    if (from & VT_ARRAY) return DISP_E_TYPEMISMATCH;

    switch (from) {
        case VT_NULL:
            return DISP_E_TYPEMISMATCH;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return ConvertObject(v, lcid, flags, vt, depth, r);
        case VT_ERROR:
            if (vt != VT_I4 && vt != VT_INT) return DISP_E_TYPEMISMATCH;
            StoreInteger(r, vt, v.scode);
            return S_OK;
        default:
            break;
    }
    switch (vt) {
        case VT_NULL:
            if (from != VT_EMPTY) return DISP_E_TYPEMISMATCH;
            r->vt = VT_NULL;
            return S_OK;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (from != VT_EMPTY) return DISP_E_TYPEMISMATCH;
            r->vt = vt;
            r->punkVal = nullptr;
            return S_OK;
        case VT_ERROR:
            if (from != VT_I4 && from != VT_INT) return DISP_E_TYPEMISMATCH;
            r->vt = VT_ERROR;
            r->scode = v.lVal;
            return S_OK;
        default:
            return ConvertScalar(v, flags, vt, r);
    }
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, uint16_t flags,
                            VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = ChangeType(&result, src, lcid, flags, vt, 0);
    if (SUCCEEDED(hr)) hr = VariantClear(dest);  // src has been read; dest may be src
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, src, LOCALE_EN_US, flags, vt);
}

}  // namespace tarnix
