// The VARIANT operators. Each operand is first read into an Operand (a flat
// view of its value: no copies, texts borrowed), then the operation picks the
// result type from the operand kinds and computes in that type. Integer and
// Double operands take the short ways (no allocation at all); Currency and
// DECIMAL are computed exactly.

#include "automation/variant_ops.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "automation/date_text.h"
#include "automation/decimal.h"
#include "automation/dispatch.h"
#include "automation/number_text.h"
#include "platform/datetime.h"

namespace tarnix {

namespace {

// Default members that return objects are followed this far.
constexpr int kMaxValueDepth = 8;

// What an operand holds once read. The integer kinds are ordered by width.
enum class Kind : uint8_t {
    kEmpty,
    kNull,
    kBool,
    kUI1,
    kI2,
    kI4,
    kI8,
    kR4,
    kR8,
    kCy,
    kDecimal,
    kDate,
    kText,
};

struct Operand {
    Kind kind = Kind::kEmpty;
    int64_t i = 0;  // Bool (-1/0), UI1, I2, I4, I8
    double r = 0;   // R4, R8, Date
    CY cy{};
    DECIMAL dec{};
    std::u16string_view text;
};

bool IsInteger(Kind k) {
    return k >= Kind::kBool && k <= Kind::kI8;
}

// --- reading operands ------------------------------------------------------------

HRESULT ReadOperand(const VARIANT* v, Operand* op, Variant* holder, int depth);

// The value of an object's default member (DISPID_VALUE, property get).
HRESULT ReadObject(IUnknown* object, bool isDispatch, Operand* op, Variant* holder, int depth) {
    if (!object || depth >= kMaxValueDepth) return DISP_E_TYPEMISMATCH;
    ComPtr<IDispatch> dispatch;
    if (isDispatch) {
        dispatch = ComPtr<IDispatch>(static_cast<IDispatch*>(object));
    } else if (FAILED(object->QueryInterface(IDispatch::iid, dispatch.out_void())) || !dispatch) {
        return DISP_E_TYPEMISMATCH;
    }
    DISPPARAMS noArgs{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    EXCEPINFO excep{};
    UINT argErr = 0;
    HRESULT hr = dispatch->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET,
                                  &noArgs, &value, &excep, &argErr);
    ClearExcepInfo(&excep);
    if (FAILED(hr)) {
        VariantClear(&value);
        return hr;
    }
    // The holder keeps the value (and any text the operand borrows) alive.
    *holder = Variant::Take(value);
    return ReadOperand(holder, op, holder, depth + 1);
}

HRESULT ReadOperand(const VARIANT* v, Operand* op, Variant* holder, int depth) {
    if (!v) return E_INVALIDARG;
    v = VariantDeref(v);
    if (!v) return E_INVALIDARG;
    const bool ref = (v->vt & VT_BYREF) != 0;
    if (ref && !v->byref) return E_INVALIDARG;
    const VARTYPE vt = VARTYPE(v->vt & ~VT_BYREF);
    if (vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    switch (vt) {
        case VT_EMPTY:
            op->kind = Kind::kEmpty;
            return S_OK;
        case VT_NULL:
            op->kind = Kind::kNull;
            return S_OK;
        case VT_BOOL:
            op->kind = Kind::kBool;
            op->i = (ref ? *v->pboolVal : v->boolVal) ? -1 : 0;
            return S_OK;
        case VT_UI1:
            op->kind = Kind::kUI1;
            op->i = ref ? *v->pbVal : v->bVal;
            return S_OK;
        case VT_I1:
            op->kind = Kind::kI2;
            op->i = int8_t(ref ? *v->pcVal : v->cVal);
            return S_OK;
        case VT_I2:
            op->kind = Kind::kI2;
            op->i = ref ? *v->piVal : v->iVal;
            return S_OK;
        case VT_UI2:
            op->kind = Kind::kI4;
            op->i = ref ? *v->puiVal : v->uiVal;
            return S_OK;
        case VT_I4:
            op->kind = Kind::kI4;
            op->i = ref ? *v->plVal : v->lVal;
            return S_OK;
        case VT_INT:
            op->kind = Kind::kI4;
            op->i = ref ? *v->pintVal : v->intVal;
            return S_OK;
        case VT_UI4:
            op->kind = Kind::kI8;
            op->i = ref ? *v->pulVal : v->ulVal;
            return S_OK;
        case VT_UINT:
            op->kind = Kind::kI8;
            op->i = ref ? *v->puintVal : v->uintVal;
            return S_OK;
        case VT_I8:
            op->kind = Kind::kI8;
            op->i = ref ? *v->pllVal : v->llVal;
            return S_OK;
        case VT_UI8: {
            uint64_t u = ref ? *v->pullVal : v->ullVal;
            if (u > uint64_t(INT64_MAX)) return DISP_E_OVERFLOW;
            op->kind = Kind::kI8;
            op->i = int64_t(u);
            return S_OK;
        }
        case VT_R4:
            op->kind = Kind::kR4;
            op->r = ref ? *v->pfltVal : v->fltVal;
            return S_OK;
        case VT_R8:
            op->kind = Kind::kR8;
            op->r = ref ? *v->pdblVal : v->dblVal;
            return S_OK;
        case VT_DATE:
            op->kind = Kind::kDate;
            op->r = ref ? *v->pdate : v->date;
            return S_OK;
        case VT_CY:
            op->kind = Kind::kCy;
            op->cy = ref ? *v->pcyVal : v->cyVal;
            return S_OK;
        case VT_DECIMAL:
            op->kind = Kind::kDecimal;
            op->dec = ref ? *v->pdecVal : v->decVal;
            op->dec.wReserved = 0;
            return IsValidDecimal(op->dec) ? S_OK : E_INVALIDARG;
        case VT_BSTR:
            op->kind = Kind::kText;
            op->text = BstrView(ref ? *v->pbstrVal : v->bstrVal);
            return S_OK;
        case VT_DISPATCH:
            return ReadObject(ref ? *v->ppdispVal : v->pdispVal, true, op, holder, depth);
        case VT_UNKNOWN:
            return ReadObject(ref ? *v->ppunkVal : v->punkVal, false, op, holder, depth);
        case VT_ERROR:
            return DISP_E_TYPEMISMATCH;
        default:
            return DISP_E_BADVARTYPE;
    }
}

// Turns an operand into a number for arithmetic: Boolean as Integer, text
// as Double. EMPTY stays EMPTY (value 0) so that it can take the other type.
HRESULT MakeNumeric(Operand* op) {
    switch (op->kind) {
        case Kind::kBool:
            op->kind = Kind::kI2;
            return S_OK;
        case Kind::kText: {
            double d = 0;
            HRESULT hr = TextToR8(op->text, &d);
            if (FAILED(hr)) return hr;
            op->kind = Kind::kR8;
            op->r = d;
            return S_OK;
        }
        default:
            return S_OK;
    }
}

// --- storing results -------------------------------------------------------------

void StoreI2(VARIANT* out, int64_t v) {
    out->vt = VT_I2;
    out->iVal = SHORT(v);
}
void StoreI4(VARIANT* out, int64_t v) {
    out->vt = VT_I4;
    out->lVal = LONG(v);
}
void StoreR8(VARIANT* out, double v) {
    out->vt = VT_R8;
    out->dblVal = v;
}
void StoreBool(VARIANT* out, bool v) {
    out->vt = VT_BOOL;
    out->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
}
void StoreDecimal(VARIANT* out, const DECIMAL& dec) {
    out->decVal = dec;
    out->vt = VT_DECIMAL;  // overlays decVal.wReserved
}

// An integer result of kind `k` (UI1, I2, I4), promoted to the next wider
// type while it does not fit: Byte -> Integer -> Long -> Double.
void StorePromoted(VARIANT* out, Kind k, int64_t v) {
    if (k == Kind::kUI1 && v >= 0 && v <= 255) {
        out->vt = VT_UI1;
        out->bVal = BYTE(v);
    } else if (k <= Kind::kI2 && v >= SHRT_MIN && v <= SHRT_MAX) {
        StoreI2(out, v);
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
        StoreI4(out, v);
    } else {
        StoreR8(out, double(v));
    }
}

HRESULT StoreI8(VARIANT* out, int64_t v) {
    out->vt = VT_I8;
    out->llVal = v;
    return S_OK;
}

HRESULT StoreDouble(VARIANT* out, double v) {
    if (!std::isfinite(v)) return DISP_E_OVERFLOW;
    StoreR8(out, v);
    return S_OK;
}

// A Single result, or a Double when it does not fit.
HRESULT StoreSingle(VARIANT* out, double v) {
    if (!std::isfinite(v)) return DISP_E_OVERFLOW;
    if (std::fabs(v) > double(FLT_MAX)) {
        StoreR8(out, v);
    } else {
        out->vt = VT_R4;
        out->fltVal = float(v);
    }
    return S_OK;
}

// A Date result, or a Double when it leaves the calendar.
HRESULT StoreDate(VARIANT* out, double v) {
    if (!std::isfinite(v)) return DISP_E_OVERFLOW;
    if (IsValidDate(v)) {
        out->vt = VT_DATE;
        out->date = v;
    } else {
        StoreR8(out, v);
    }
    return S_OK;
}

HRESULT StoreCy(VARIANT* out, int128_t v) {
    if (v > INT64_MAX || v < INT64_MIN) return DISP_E_OVERFLOW;
    out->vt = VT_CY;
    out->cyVal.int64 = int64_t(v);
    return S_OK;
}

// Writes a computed value into the caller's result, which may have been an
// operand: the operands have been read by now.
HRESULT Finish(VARIANT* result, HRESULT hr, VARIANT* out) {
    if (!result) {
        VariantClear(out);
        return E_POINTER;
    }
    VariantClear(result);
    if (FAILED(hr)) {
        VariantClear(out);
        return hr;
    }
    *result = *out;
    return S_OK;
}

// --- conversions of operands ---------------------------------------------------

double ToDouble(const Operand& op) {
    switch (op.kind) {
        case Kind::kR4:
        case Kind::kR8:
        case Kind::kDate:
            return op.r;
        case Kind::kCy:
            return CyToR8(op.cy);
        case Kind::kDecimal:
            return DecimalToR8(op.dec);
        default:
            return double(op.i);  // EMPTY is 0
    }
}

HRESULT ToCy(const Operand& op, int128_t* out) {
    switch (op.kind) {
        case Kind::kR4:
        case Kind::kR8:
        case Kind::kDate: {
            CY cy;
            HRESULT hr = CyFromR8(op.r, &cy);
            *out = cy.int64;
            return hr;
        }
        case Kind::kCy:
            *out = op.cy.int64;
            return S_OK;
        case Kind::kDecimal: {
            CY cy;
            HRESULT hr = DecimalToCy(op.dec, &cy);
            *out = cy.int64;
            return hr;
        }
        default:
            *out = int128_t(op.i) * 10000;
            return S_OK;
    }
}

HRESULT ToDecimal(const Operand& op, DECIMAL* out) {
    switch (op.kind) {
        case Kind::kR4:
            return DecimalFromR4(float(op.r), out);
        case Kind::kR8:
        case Kind::kDate:
            return DecimalFromR8(op.r, out);
        case Kind::kCy:
            *out = DecimalFromCy(op.cy);
            return S_OK;
        case Kind::kDecimal:
            *out = op.dec;
            return S_OK;
        default:
            *out = DecimalFromI8(op.i);
            return S_OK;
    }
}

// Rounds (half to even) to a Long, the operand type of the integer and
// bitwise operators.
HRESULT ToLong(const Operand& op, int64_t* out) {
    int128_t v = 0;
    switch (op.kind) {
        case Kind::kR4:
        case Kind::kR8:
        case Kind::kDate: {
            double r = RoundHalfEven(op.r);
            if (!(r >= -2147483648.0 && r <= 2147483647.0)) return DISP_E_OVERFLOW;
            *out = int64_t(r);
            return S_OK;
        }
        case Kind::kCy: {
            int64_t q = op.cy.int64 / 10000, rem = op.cy.int64 % 10000;
            int64_t absRem = rem < 0 ? -rem : rem;
            if (absRem > 5000 || (absRem == 5000 && (q & 1))) q += rem < 0 ? -1 : 1;
            v = q;
            break;
        }
        case Kind::kDecimal:
            v = DecimalToInteger(op.dec);
            break;
        default:
            v = op.i;
            break;
    }
    if (v < INT32_MIN || v > INT32_MAX) return DISP_E_OVERFLOW;
    *out = int64_t(v);
    return S_OK;
}

// --- exact DECIMAL arithmetic ------------------------------------------------------

// An unsigned 256-bit integer in little-endian 32-bit limbs: room for a
// product of two 96-bit magnitudes and for a magnitude scaled by 10^28.
struct Wide {
    static constexpr int kLimbs = 8;
    uint32_t limb[kLimbs] = {};
};

Wide WideFrom(uint128_t v) {
    Wide w;
    for (int i = 0; i < 4; ++i) w.limb[i] = uint32_t(v >> (32 * i));
    return w;
}

bool IsZero(const Wide& w) {
    for (uint32_t l : w.limb)
        if (l) return false;
    return true;
}

void MulSmall(Wide* w, uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t& l : w->limb) {
        uint64_t t = uint64_t(l) * m + carry;
        l = uint32_t(t);
        carry = t >> 32;
    }
}

uint32_t DivSmall(Wide* w, uint32_t d) {
    uint64_t rem = 0;
    for (int i = Wide::kLimbs - 1; i >= 0; --i) {
        uint64_t cur = rem << 32 | w->limb[i];
        w->limb[i] = uint32_t(cur / d);
        rem = cur % d;
    }
    return uint32_t(rem);
}

Wide MulWide(const Wide& a, const Wide& b) {
    Wide r;
    for (int i = 0; i < Wide::kLimbs; ++i) {
        uint64_t carry = 0;
        for (int j = 0; i + j < Wide::kLimbs; ++j) {
            uint64_t t = uint64_t(a.limb[i]) * b.limb[j] + r.limb[i + j] + carry;
            r.limb[i + j] = uint32_t(t);
            carry = t >> 32;
        }
    }
    return r;
}

int CompareWide(const Wide& a, const Wide& b) {
    for (int i = Wide::kLimbs - 1; i >= 0; --i)
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    return 0;
}

void AddWide(Wide* a, const Wide& b) {
    uint64_t carry = 0;
    for (int i = 0; i < Wide::kLimbs; ++i) {
        uint64_t t = uint64_t(a->limb[i]) + b.limb[i] + carry;
        a->limb[i] = uint32_t(t);
        carry = t >> 32;
    }
}

void SubWide(Wide* a, const Wide& b) {  // a >= b
    int64_t borrow = 0;
    for (int i = 0; i < Wide::kLimbs; ++i) {
        int64_t t = int64_t(a->limb[i]) - b.limb[i] - borrow;
        borrow = t < 0;
        a->limb[i] = uint32_t(t + (borrow << 32));
    }
}

// value = w * 10^pwr10, as digits.
void WideToDigits(Wide w, int pwr10, bool negative, DecimalDigits* out) {
    *out = DecimalDigits();
    uint8_t reversed[80];
    int n = 0;
    while (!IsZero(w)) reversed[n++] = uint8_t(DivSmall(&w, 10));
    while (n > 0) out->Append(reversed[--n]);
    out->pwr10 += pwr10;  // Append counts dropped digits in pwr10 already
    out->negative = negative;
    out->Trim();
}

bool IsNegative(const DECIMAL& d) {
    return (d.sign & DECIMAL_NEG) != 0;
}

HRESULT DecimalAddSub(const DECIMAL& a, const DECIMAL& b, bool subtract, DECIMAL* out) {
    int scale = a.scale > b.scale ? a.scale : b.scale;
    Wide x = WideFrom(DecimalMagnitude(a)), y = WideFrom(DecimalMagnitude(b));
    for (int i = a.scale; i < scale; ++i) MulSmall(&x, 10);
    for (int i = b.scale; i < scale; ++i) MulSmall(&y, 10);
    bool negA = IsNegative(a), negB = IsNegative(b) != subtract;
    bool negative = negA;
    if (negA == negB) {
        AddWide(&x, y);
    } else if (CompareWide(x, y) >= 0) {
        SubWide(&x, y);
    } else {
        SubWide(&y, x);
        x = y;
        negative = negB;
    }
    DecimalDigits d;
    WideToDigits(x, -scale, negative, &d);
    return DigitsToDecimal(d, out);
}

HRESULT DecimalMul(const DECIMAL& a, const DECIMAL& b, DECIMAL* out) {
    Wide p = MulWide(WideFrom(DecimalMagnitude(a)), WideFrom(DecimalMagnitude(b)));
    DecimalDigits d;
    WideToDigits(p, -(a.scale + b.scale), IsNegative(a) != IsNegative(b), &d);
    return DigitsToDecimal(d, out);
}

HRESULT DecimalDiv(const DECIMAL& a, const DECIMAL& b, DECIMAL* out) {
    uint128_t divisor = DecimalMagnitude(b);
    if (divisor == 0) return DISP_E_DIVBYZERO;
    uint128_t dividend = DecimalMagnitude(a);
    DecimalDigits d;
    d.negative = IsNegative(a) != IsNegative(b);
    // Integer part, then fraction digits until the quotient is exact or has
    // more digits than a DECIMAL keeps (the rest only decides rounding).
    uint128_t q = dividend / divisor, r = dividend % divisor;
    uint8_t reversed[40];
    int n = 0;
    for (; q != 0; q /= 10) reversed[n++] = uint8_t(q % 10);
    while (n > 0) d.Append(reversed[--n]);
    int exponent = 0;
    while (r != 0 && d.count < 31 && exponent > -64) {
        r *= 10;  // r < divisor < 2^96: no overflow
        d.Append(int(r / divisor));
        r %= divisor;
        --exponent;
    }
    d.sticky = d.sticky || r != 0;
    d.pwr10 += exponent + int(b.scale) - int(a.scale);
    d.Trim();
    return DigitsToDecimal(d, out);
}

// --- arithmetic --------------------------------------------------------------------

enum class Arith { kAdd, kSub, kMul };

// Position in the order of precision of + and - (Byte .. Decimal).
int AddRank(Kind k) {
    switch (k) {
        case Kind::kUI1:
            return 0;
        case Kind::kI2:
            return 1;
        case Kind::kI4:
            return 2;
        case Kind::kI8:
            return 3;
        case Kind::kR4:
            return 4;
        case Kind::kR8:
            return 5;
        case Kind::kCy:
            return 6;
        default:
            return 7;  // Decimal
    }
}

// Multiplication ranks Currency below Double.
int MulRank(Kind k) {
    if (k == Kind::kCy) return 5;
    if (k == Kind::kR8) return 6;
    return AddRank(k);
}

Kind ResultKind(Arith op, const Operand& a, const Operand& b) {
    if (a.kind == Kind::kEmpty && b.kind == Kind::kEmpty) return Kind::kI2;
    if (a.kind == Kind::kEmpty)
        return b.kind == Kind::kDate && op == Arith::kMul ? Kind::kR8 : b.kind;
    if (b.kind == Kind::kEmpty)
        return a.kind == Kind::kDate && op == Arith::kMul ? Kind::kR8 : a.kind;
    Kind ka = a.kind, kb = b.kind;
    if (op != Arith::kMul && (ka == Kind::kDate || kb == Kind::kDate)) {
        return op == Arith::kSub && ka == Kind::kDate && kb == Kind::kDate ? Kind::kR8
                                                                           : Kind::kDate;
    }
    if (ka == Kind::kDate) ka = Kind::kR8;
    if (kb == Kind::kDate) kb = Kind::kR8;
    int (*rank)(Kind) = op == Arith::kMul ? MulRank : AddRank;
    Kind hi = rank(ka) >= rank(kb) ? ka : kb;
    Kind lo = hi == ka ? kb : ka;
    if (hi == Kind::kR4 && (lo == Kind::kI4 || lo == Kind::kI8)) return Kind::kR8;
    return hi;
}

HRESULT ArithCy(Arith op, const Operand& a, const Operand& b, VARIANT* out) {
    int128_t x, y;
    HRESULT hr = ToCy(a, &x);
    if (SUCCEEDED(hr)) hr = ToCy(b, &y);
    if (FAILED(hr)) return hr;
    switch (op) {
        case Arith::kAdd:
            return StoreCy(out, x + y);
        case Arith::kSub:
            return StoreCy(out, x - y);
        case Arith::kMul: {
            int128_t p = x * y;  // |x|, |y| < 2^63
            int128_t q = p / 10000, rem = p % 10000;
            int128_t absRem = rem < 0 ? -rem : rem;
            if (absRem > 5000 || (absRem == 5000 && (q & 1))) q += rem < 0 ? -1 : 1;
            return StoreCy(out, q);
        }
    }
    return E_UNEXPECTED;
}

HRESULT ArithDecimal(Arith op, const Operand& a, const Operand& b, VARIANT* out) {
    DECIMAL x{}, y{}, r{};
    HRESULT hr = ToDecimal(a, &x);
    if (SUCCEEDED(hr)) hr = ToDecimal(b, &y);
    if (SUCCEEDED(hr)) {
        hr = op == Arith::kMul ? DecimalMul(x, y, &r) : DecimalAddSub(x, y, op == Arith::kSub, &r);
    }
    if (SUCCEEDED(hr)) StoreDecimal(out, r);
    return hr;
}

HRESULT ArithI8(Arith op, int64_t x, int64_t y, VARIANT* out) {
    int64_t r = 0;
    bool overflow = op == Arith::kAdd   ? __builtin_add_overflow(x, y, &r)
                    : op == Arith::kSub ? __builtin_sub_overflow(x, y, &r)
                                        : __builtin_mul_overflow(x, y, &r);
    return overflow ? DISP_E_OVERFLOW : StoreI8(out, r);
}

// Dates count as their continuous (linear) day number in sums and differences:
// before 1899 the fraction of a DATE runs the other way.
double Linear(const Operand& op) {
    return op.kind == Kind::kDate ? DateToLinear(op.r) : ToDouble(op);
}

double Apply(Arith op, double x, double y) {
    return op == Arith::kAdd ? x + y : op == Arith::kSub ? x - y : x * y;
}

// Operands already numeric (or EMPTY), neither NULL.
HRESULT ArithNumbers(Arith op, const Operand& a, const Operand& b, VARIANT* out) {
    Kind k = ResultKind(op, a, b);
    switch (k) {
        case Kind::kUI1:
        case Kind::kI2:
        case Kind::kI4: {
            // Both operands are at most Long: the exact result fits 64 bits.
            int64_t r = op == Arith::kAdd ? a.i + b.i : op == Arith::kSub ? a.i - b.i : a.i * b.i;
            StorePromoted(out, k, r);
            return S_OK;
        }
        case Kind::kI8:
            return ArithI8(op, a.i, b.i, out);
        case Kind::kR4:
            return StoreSingle(out, Apply(op, ToDouble(a), ToDouble(b)));
        case Kind::kDate:
            return StoreDate(out, LinearToDate(Apply(op, Linear(a), Linear(b))));
        case Kind::kCy:
            return ArithCy(op, a, b, out);
        case Kind::kDecimal:
            return ArithDecimal(op, a, b, out);
        default:
            if (op == Arith::kSub && a.kind == Kind::kDate && b.kind == Kind::kDate)
                return StoreDouble(out, Linear(a) - Linear(b));  // days between
            return StoreDouble(out, Apply(op, ToDouble(a), ToDouble(b)));
    }
}

HRESULT Concatenate(std::u16string_view a, std::u16string_view b, VARIANT* out) {
    size_t total = a.size() + b.size();
    if (total > 0x7FFFFFF0u) return E_OUTOFMEMORY;
    BSTR s = SysAllocStringLen(nullptr, UINT(total));
    if (!s) return E_OUTOFMEMORY;
    if (!a.empty()) std::memcpy(s, a.data(), a.size() * sizeof(OLECHAR));
    if (!b.empty()) std::memcpy(s + a.size(), b.data(), b.size() * sizeof(OLECHAR));
    out->vt = VT_BSTR;
    out->bstrVal = s;
    return S_OK;
}

HRESULT CopyText(std::u16string_view text, VARIANT* out) {
    return Concatenate(text, {}, out);
}

HRESULT Arithmetic(Arith op, const VARIANT* left, const VARIANT* right, VARIANT* out) {
    Operand a, b;
    Variant ha, hb;
    HRESULT hr = ReadOperand(left, &a, &ha, 0);
    if (SUCCEEDED(hr)) hr = ReadOperand(right, &b, &hb, 0);
    if (FAILED(hr)) return hr;
    if (a.kind == Kind::kNull || b.kind == Kind::kNull) {
        out->vt = VT_NULL;
        return S_OK;
    }
    if (op == Arith::kAdd) {
        // Texts join; a text plus EMPTY is that text.
        if (a.kind == Kind::kText && b.kind == Kind::kText) return Concatenate(a.text, b.text, out);
        if (a.kind == Kind::kText && b.kind == Kind::kEmpty) return CopyText(a.text, out);
        if (b.kind == Kind::kText && a.kind == Kind::kEmpty) return CopyText(b.text, out);
    }
    hr = MakeNumeric(&a);
    if (SUCCEEDED(hr)) hr = MakeNumeric(&b);
    if (FAILED(hr)) return hr;
    return ArithNumbers(op, a, b, out);
}

// The common cases, straight from the VARIANTs: Integer, Long and Double.
// False when the general path must decide.
bool FastArith(Arith op, const VARIANT* left, const VARIANT* right, VARIANT* out, HRESULT* hr) {
    if (!left || !right) return false;
    VARTYPE lt = left->vt, rt = right->vt;
    if ((lt == VT_I4 || lt == VT_I2) && (rt == VT_I4 || rt == VT_I2)) {
        int64_t x = lt == VT_I4 ? left->lVal : left->iVal;
        int64_t y = rt == VT_I4 ? right->lVal : right->iVal;
        int64_t r = op == Arith::kAdd ? x + y : op == Arith::kSub ? x - y : x * y;
        StorePromoted(out, lt == VT_I4 || rt == VT_I4 ? Kind::kI4 : Kind::kI2, r);
        *hr = S_OK;
        return true;
    }
    if (lt == VT_R8 && rt == VT_R8) {
        *hr = StoreDouble(out, Apply(op, left->dblVal, right->dblVal));
        return true;
    }
    if ((lt == VT_R8 && (rt == VT_I4 || rt == VT_I2)) ||
        (rt == VT_R8 && (lt == VT_I4 || lt == VT_I2))) {
        double x = lt == VT_R8 ? left->dblVal : lt == VT_I4 ? left->lVal : left->iVal;
        double y = rt == VT_R8 ? right->dblVal : rt == VT_I4 ? right->lVal : right->iVal;
        *hr = StoreDouble(out, Apply(op, x, y));
        return true;
    }
    return false;
}

HRESULT BinaryArith(Arith op, const VARIANT* left, const VARIANT* right, VARIANT* result) {
    VARIANT out;
    VariantInit(&out);
    HRESULT hr;
    if (!FastArith(op, left, right, &out, &hr)) hr = Arithmetic(op, left, right, &out);
    return Finish(result, hr, &out);
}

// Reads both operands for an operator whose operands are numbers; *isNull
// when either is NULL (the result is then NULL).
HRESULT ReadNumbers(const VARIANT* left, const VARIANT* right, Operand* a, Operand* b, Variant* ha,
                    Variant* hb, bool* isNull) {
    HRESULT hr = ReadOperand(left, a, ha, 0);
    if (SUCCEEDED(hr)) hr = ReadOperand(right, b, hb, 0);
    if (FAILED(hr)) return hr;
    *isNull = a->kind == Kind::kNull || b->kind == Kind::kNull;
    if (*isNull) return S_OK;
    hr = MakeNumeric(a);
    return SUCCEEDED(hr) ? MakeNumeric(b) : hr;
}

HRESULT Divide(const VARIANT* left, const VARIANT* right, VARIANT* out) {
    Operand a, b;
    Variant ha, hb;
    bool isNull = false;
    HRESULT hr = ReadNumbers(left, right, &a, &b, &ha, &hb, &isNull);
    if (FAILED(hr)) return hr;
    if (isNull) {
        out->vt = VT_NULL;
        return S_OK;
    }
    if (a.kind == Kind::kDecimal || b.kind == Kind::kDecimal) {
        DECIMAL x{}, y{}, r{};
        hr = ToDecimal(a, &x);
        if (SUCCEEDED(hr)) hr = ToDecimal(b, &y);
        if (SUCCEEDED(hr)) hr = DecimalDiv(x, y, &r);
        if (SUCCEEDED(hr)) StoreDecimal(out, r);
        return hr;
    }
    double y = ToDouble(b);
    if (y == 0) return DISP_E_DIVBYZERO;
    return StoreDouble(out, ToDouble(a) / y);
}

// Result kind of \ and Mod: Byte, Integer or Long (the widest operand).
Kind IntegerResultKind(const Operand& a, const Operand& b) {
    auto kindOf = [](Kind k) {
        if (k == Kind::kEmpty || k == Kind::kUI1) return Kind::kUI1;
        if (k == Kind::kI2) return Kind::kI2;
        if (k == Kind::kI8) return Kind::kI8;
        return Kind::kI4;
    };
    Kind x = kindOf(a.kind), y = kindOf(b.kind);
    return x > y ? x : y;
}

HRESULT IntegerDivide(bool modulus, const VARIANT* left, const VARIANT* right, VARIANT* out) {
    Operand a, b;
    Variant ha, hb;
    bool isNull = false;
    HRESULT hr = ReadNumbers(left, right, &a, &b, &ha, &hb, &isNull);
    if (FAILED(hr)) return hr;
    if (isNull) {
        out->vt = VT_NULL;
        return S_OK;
    }
    Kind k = IntegerResultKind(a, b);
    int64_t x = a.i, y = b.i;
    // A 64-bit operand is used as it is; every other one rounds to a Long.
    if (a.kind != Kind::kI8) hr = ToLong(a, &x);
    if (SUCCEEDED(hr) && b.kind != Kind::kI8) hr = ToLong(b, &y);
    if (FAILED(hr)) return hr;
    if (y == 0) return DISP_E_DIVBYZERO;
    if (k == Kind::kI8) {
        if (x == INT64_MIN && y == -1) return modulus ? StoreI8(out, 0) : DISP_E_OVERFLOW;
        return StoreI8(out, modulus ? x % y : x / y);
    }
    // Truncating division; the remainder has the sign of the dividend.
    StorePromoted(out, k, modulus ? x % y : x / y);
    return S_OK;
}

HRESULT Power(const VARIANT* left, const VARIANT* right, VARIANT* out) {
    Operand a, b;
    Variant ha, hb;
    bool isNull = false;
    HRESULT hr = ReadNumbers(left, right, &a, &b, &ha, &hb, &isNull);
    if (FAILED(hr)) return hr;
    if (isNull) {
        out->vt = VT_NULL;
        return S_OK;
    }
    double x = ToDouble(a), y = ToDouble(b);
    if (x == 0 && y < 0) return DISP_E_DIVBYZERO;
    double r = std::pow(x, y);
    if (std::isnan(r)) return E_INVALIDARG;  // a negative base with a fractional exponent
    return StoreDouble(out, r);
}

// --- concatenation ---------------------------------------------------------------

// The text of an operand, formatted into inline buffers (no allocation).
struct TextPiece {
    std::u16string_view text;  // when the operand is a text
    NumberText number;
    DateText date;
    std::string_view ascii;  // points into number or date
    bool isAscii = false;

    size_t size() const { return isAscii ? ascii.size() : text.size(); }
    void CopyTo(OLECHAR* dest) const {
        if (!isAscii) {
            if (!text.empty()) std::memcpy(dest, text.data(), text.size() * sizeof(OLECHAR));
            return;
        }
        for (char c : ascii) *dest++ = OLECHAR(static_cast<unsigned char>(c));
    }
};

HRESULT PieceOf(const Operand& op, TextPiece* p) {
    auto number = [p](NumberText t) {
        p->number = t;
        p->ascii = p->number.view();
        p->isAscii = true;
    };
    switch (op.kind) {
        case Kind::kEmpty:
        case Kind::kNull:
            return S_OK;
        case Kind::kText:
            p->text = op.text;
            return S_OK;
        case Kind::kBool:
            number(FormatBool(op.i ? VARIANT_TRUE : VARIANT_FALSE, true));
            return S_OK;
        case Kind::kUI1:
        case Kind::kI2:
        case Kind::kI4:
        case Kind::kI8:
            number(FormatI8(op.i));
            return S_OK;
        case Kind::kR4:
            number(FormatR4(float(op.r)));
            return S_OK;
        case Kind::kR8:
            number(FormatR8(op.r));
            return S_OK;
        case Kind::kCy:
            number(FormatCy(op.cy));
            return S_OK;
        case Kind::kDecimal:
            number(FormatDecimal(op.dec));
            return S_OK;
        case Kind::kDate: {
            HRESULT hr = FormatDateText(op.r, &p->date);
            if (FAILED(hr)) return hr;
            p->ascii = p->date.view();
            p->isAscii = true;
            return S_OK;
        }
    }
    return DISP_E_TYPEMISMATCH;
}

// The string a value holds directly or through references; null otherwise.
const BSTR* HeldString(const VARIANT* v) {
    while (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    if (!v) return nullptr;
    if (v->vt == VT_BSTR) return &v->bstrVal;
    if (v->vt == (VT_BYREF | VT_BSTR)) return v->pbstrVal;
    return nullptr;
}

// Two strings joined byte for byte. Byte strings (ChrB, MidB, binary data
// read into a string) may have an odd byte length, which a join by
// characters would drop.
HRESULT ConcatenateBytes(BSTR a, BSTR b, VARIANT* out) {
    const size_t la = SysStringByteLen(a), lb = SysStringByteLen(b);
    if (la + lb > 0x7FFFFFF0u) return E_OUTOFMEMORY;
    BSTR s = SysAllocStringByteLen(nullptr, UINT(la + lb));
    if (!s) return E_OUTOFMEMORY;
    if (la) std::memcpy(s, a, la);
    if (lb) std::memcpy(reinterpret_cast<char*>(s) + la, b, lb);
    out->vt = VT_BSTR;
    out->bstrVal = s;
    return S_OK;
}

HRESULT Cat(const VARIANT* left, const VARIANT* right, VARIANT* out) {
    Operand a, b;
    Variant ha, hb;
    HRESULT hr = ReadOperand(left, &a, &ha, 0);
    if (SUCCEEDED(hr)) hr = ReadOperand(right, &b, &hb, 0);
    if (FAILED(hr)) return hr;
    if (a.kind == Kind::kNull && b.kind == Kind::kNull) {
        out->vt = VT_NULL;
        return S_OK;
    }
    if (a.kind == Kind::kText && b.kind == Kind::kText) {
        const BSTR* x = HeldString(left);
        const BSTR* y = HeldString(right);
        if (x && y && ((SysStringByteLen(*x) | SysStringByteLen(*y)) & 1))
            return ConcatenateBytes(*x, *y, out);
        return Concatenate(a.text, b.text, out);
    }
    TextPiece pa, pb;
    hr = PieceOf(a, &pa);
    if (SUCCEEDED(hr)) hr = PieceOf(b, &pb);
    if (FAILED(hr)) return hr;
    size_t total = pa.size() + pb.size();
    if (total > 0x7FFFFFF0u) return E_OUTOFMEMORY;
    BSTR s = SysAllocStringLen(nullptr, UINT(total));
    if (!s) return E_OUTOFMEMORY;
    pa.CopyTo(s);
    pb.CopyTo(s + pa.size());
    out->vt = VT_BSTR;
    out->bstrVal = s;
    return S_OK;
}

// --- logic ---------------------------------------------------------------------------

enum class Logic { kAnd, kOr, kXor, kEqv, kImp };

// Reads an operand of a bitwise operator: a Boolean, or an integer of kind
// UI1, I2, I4 or I8; other numbers round to a Long; texts are numbers or
// "True"/"False". EMPTY is an Integer 0.
HRESULT ReadLogical(const VARIANT* v, Operand* op, Variant* holder) {
    HRESULT hr = ReadOperand(v, op, holder, 0);
    if (FAILED(hr) || op->kind == Kind::kNull) return hr;
    switch (op->kind) {
        case Kind::kEmpty:
            op->kind = Kind::kI2;
            op->i = 0;
            return S_OK;
        case Kind::kBool:
        case Kind::kUI1:
        case Kind::kI2:
        case Kind::kI4:
        case Kind::kI8:
            return S_OK;
        case Kind::kText: {
            double d = 0;
            if (SUCCEEDED(TextToR8(op->text, &d))) {
                op->kind = Kind::kR8;
                op->r = d;
                break;
            }
            VARIANT_BOOL b = 0;
            hr = ParseBoolText(op->text, &b);
            if (FAILED(hr)) return hr;
            op->kind = Kind::kBool;
            op->i = b ? -1 : 0;
            return S_OK;
        }
        default:
            break;
    }
    int64_t x = 0;
    hr = ToLong(*op, &x);
    if (FAILED(hr)) return hr;
    op->kind = Kind::kI4;
    op->i = x;
    return S_OK;
}

int64_t ApplyLogic(Logic op, int64_t x, int64_t y) {
    switch (op) {
        case Logic::kAnd:
            return x & y;
        case Logic::kOr:
            return x | y;
        case Logic::kXor:
            return x ^ y;
        case Logic::kEqv:
            return ~(x ^ y);
        case Logic::kImp:
            return ~x | y;
    }
    return 0;
}

void StoreLogical(VARIANT* out, Kind k, int64_t v) {
    switch (k) {
        case Kind::kBool:
            StoreBool(out, v != 0);
            break;
        case Kind::kUI1:
            out->vt = VT_UI1;
            out->bVal = BYTE(v);
            break;
        case Kind::kI2:
            StoreI2(out, v);
            break;
        case Kind::kI4:
            StoreI4(out, v);
            break;
        default:
            StoreI8(out, v);
            break;
    }
}

// All bits set in an operand of kind k (True, 255, -1).
bool AllOnes(Kind k, int64_t v) {
    return k == Kind::kUI1 ? v == 255 : v == -1;
}

// A NULL operand with a known one: the cases where the known value alone
// decides (False And Null is False, True Or Null is True, False Imp Null
// and Null Imp True are True); NULL otherwise.
void LogicWithNull(Logic op, const Operand* known, bool knownIsLeft, VARIANT* out) {
    out->vt = VT_NULL;
    if (!known) return;
    Kind k = known->kind;
    int64_t v = known->i;
    switch (op) {
        case Logic::kAnd:
            if (v == 0) StoreLogical(out, k, 0);
            break;
        case Logic::kOr:
            if (AllOnes(k, v)) StoreLogical(out, k, v);
            break;
        case Logic::kImp:
            if (knownIsLeft && v == 0) StoreLogical(out, k, k == Kind::kUI1 ? 255 : -1);
            if (!knownIsLeft && AllOnes(k, v)) StoreLogical(out, k, v);
            break;
        default:
            break;
    }
}

Kind LogicResultKind(Kind a, Kind b) {
    if (a == b) return a;
    Kind hi = a > b ? a : b;
    return hi <= Kind::kUI1 ? Kind::kI2 : hi;  // Boolean with Byte is an Integer
}

HRESULT LogicOp(Logic op, const VARIANT* left, const VARIANT* right, VARIANT* out) {
    Operand a, b;
    Variant ha, hb;
    HRESULT hr = ReadLogical(left, &a, &ha);
    if (SUCCEEDED(hr)) hr = ReadLogical(right, &b, &hb);
    if (FAILED(hr)) return hr;
    bool nullA = a.kind == Kind::kNull, nullB = b.kind == Kind::kNull;
    if (nullA || nullB) {
        LogicWithNull(op, nullA && nullB ? nullptr : nullA ? &b : &a, nullB, out);
        return S_OK;
    }
    StoreLogical(out, LogicResultKind(a.kind, b.kind), ApplyLogic(op, a.i, b.i));
    return S_OK;
}

HRESULT BinaryLogic(Logic op, const VARIANT* left, const VARIANT* right, VARIANT* result) {
    VARIANT out;
    VariantInit(&out);
    HRESULT hr;
    if (left && right && left->vt == VT_BOOL && right->vt == VT_BOOL) {
        StoreBool(&out, ApplyLogic(op, left->boolVal ? -1 : 0, right->boolVal ? -1 : 0) != 0);
        hr = S_OK;
    } else {
        hr = LogicOp(op, left, right, &out);
    }
    return Finish(result, hr, &out);
}

// --- unary operators ------------------------------------------------------------

// Reads the operand of a numeric unary operator; EMPTY and Booleans become
// Integers, texts Doubles.
HRESULT ReadUnary(const VARIANT* in, Operand* op, Variant* holder) {
    HRESULT hr = ReadOperand(in, op, holder, 0);
    if (FAILED(hr) || op->kind == Kind::kNull) return hr;
    if (op->kind == Kind::kEmpty) {
        op->kind = Kind::kI2;
        op->i = 0;
        return S_OK;
    }
    return MakeNumeric(op);
}

HRESULT StoreSameKind(Kind k, double v, VARIANT* out) {
    if (k == Kind::kR4) return StoreSingle(out, v);
    if (k == Kind::kDate) return StoreDate(out, v);
    return StoreDouble(out, v);
}

DECIMAL WithSign(DECIMAL d, bool negative) {
    d.sign = negative && DecimalMagnitude(d) != 0 ? DECIMAL_NEG : 0;
    return d;
}

HRESULT Negate(const Operand& op, bool absolute, VARIANT* out) {
    switch (op.kind) {
        case Kind::kUI1:
            if (absolute) {
                out->vt = VT_UI1;
                out->bVal = BYTE(op.i);
                return S_OK;
            }
            StoreI2(out, -op.i);
            return S_OK;
        case Kind::kI2:
        case Kind::kI4:
            StorePromoted(out, op.kind, absolute && op.i >= 0 ? op.i : -op.i);
            return S_OK;
        case Kind::kI8:
            if (op.i == INT64_MIN) return DISP_E_OVERFLOW;
            return StoreI8(out, absolute && op.i >= 0 ? op.i : -op.i);
        case Kind::kCy:
            return StoreCy(
                out, absolute && op.cy.int64 >= 0 ? int128_t(op.cy.int64) : -int128_t(op.cy.int64));
        case Kind::kDecimal:
            StoreDecimal(out, WithSign(op.dec, !absolute && !IsNegative(op.dec)));
            return S_OK;
        default:
            return StoreSameKind(op.kind, absolute ? std::fabs(op.r) : -op.r, out);
    }
}

HRESULT Unary(const VARIANT* in, VARIANT* result,
              HRESULT (*apply)(const Operand& op, VARIANT* out)) {
    VARIANT out;
    VariantInit(&out);
    Operand op;
    Variant holder;
    HRESULT hr = ReadUnary(in, &op, &holder);
    if (SUCCEEDED(hr)) {
        if (op.kind == Kind::kNull) {
            out.vt = VT_NULL;
        } else {
            hr = apply(op, &out);
        }
    }
    return Finish(result, hr, &out);
}

uint128_t PowerOfTen(int n) {
    uint128_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Fix (toward zero) or Int (toward minus infinity) of a number.
HRESULT Truncate(const Operand& op, bool floor, VARIANT* out) {
    switch (op.kind) {
        case Kind::kUI1:
        case Kind::kI2:
        case Kind::kI4:
        case Kind::kI8:
            StoreLogical(out, op.kind, op.i);  // already whole
            return S_OK;
        case Kind::kCy: {
            int64_t v = op.cy.int64, q = v / 10000;
            if (floor && v % 10000 < 0) --q;
            return StoreCy(out, int128_t(q) * 10000);
        }
        case Kind::kDecimal: {
            uint128_t p = PowerOfTen(op.dec.scale), mag = DecimalMagnitude(op.dec);
            uint128_t q = mag / p;
            bool negative = IsNegative(op.dec);
            if (floor && negative && mag % p != 0) ++q;  // q < 2^96: cannot overflow
            DECIMAL d{};
            SetDecimal(&d, q, 0, negative && q != 0);
            StoreDecimal(out, d);
            return S_OK;
        }
        default:
            return StoreSameKind(op.kind, floor ? std::floor(op.r) : std::trunc(op.r), out);
    }
}

// Rounds a magnitude with `drop` digits too many, half to even.
uint128_t DropDigits(uint128_t mag, int drop) {
    uint128_t p = PowerOfTen(drop);
    uint128_t q = mag / p, r = mag % p, half = p / 2;
    if (r > half || (r == half && (q & 1))) ++q;
    return q;
}

// Rounds the number a Double (or Single) prints as, so that 2.675 rounds like
// the text "2.675" and Round(0.1 + 0.2, 2) is the Double nearest 0.3.
HRESULT RoundFloating(const Operand& op, int decimals, VARIANT* out) {
    if (!std::isfinite(op.r) || op.r == std::trunc(op.r)) {
        return StoreSameKind(op.kind, op.r, out);  // whole numbers stay exact
    }
    DecimalDigits d;
    DigitsFromDouble(op.r, op.kind == Kind::kR4 ? 7 : 15, &d);
    if (d.pwr10 >= -decimals) {
        double v = 0;
        HRESULT hr = DigitsToDouble(d, &v);
        return FAILED(hr) ? hr : StoreSameKind(op.kind, v, out);
    }
    // Digits below the rounding point: the kept value is under 10^15.
    uint128_t mag = 0;
    HRESULT hr = RoundDigitsScaled(d, decimals, ~uint128_t(0), &mag);
    if (FAILED(hr)) return hr;
    DecimalDigits rounded;
    WideToDigits(WideFrom(mag), -decimals, d.negative, &rounded);
    if (rounded.count == 0) return StoreSameKind(op.kind, d.negative ? -0.0 : 0.0, out);
    double v = 0;
    hr = DigitsToDouble(rounded, &v);
    return FAILED(hr) ? hr : StoreSameKind(op.kind, v, out);
}

HRESULT RoundOperand(const Operand& op, int decimals, VARIANT* out) {
    switch (op.kind) {
        case Kind::kUI1:
        case Kind::kI2:
        case Kind::kI4:
        case Kind::kI8:
            StoreLogical(out, op.kind, op.i);
            return S_OK;
        case Kind::kCy: {
            if (decimals >= 4) return StoreCy(out, op.cy.int64);
            int64_t p = 1;
            for (int i = decimals; i < 4; ++i) p *= 10;
            int64_t v = op.cy.int64, q = v / p, rem = v % p;
            int64_t absRem = rem < 0 ? -rem : rem;
            if (absRem * 2 > p || (absRem * 2 == p && (q & 1))) q += rem < 0 ? -1 : 1;
            return StoreCy(out, int128_t(q) * p);
        }
        case Kind::kDecimal: {
            if (decimals >= op.dec.scale) {
                StoreDecimal(out, op.dec);
                return S_OK;
            }
            uint128_t q = DropDigits(DecimalMagnitude(op.dec), op.dec.scale - decimals);
            DECIMAL d{};
            SetDecimal(&d, q, decimals, IsNegative(op.dec) && q != 0);
            StoreDecimal(out, d);
            return S_OK;
        }
        default:
            return RoundFloating(op, decimals, out);
    }
}

HRESULT NotOperand(const VARIANT* in, VARIANT* out) {
    Operand op;
    Variant holder;
    HRESULT hr = ReadLogical(in, &op, &holder);
    if (FAILED(hr)) return hr;
    if (op.kind == Kind::kNull) {
        out->vt = VT_NULL;
        return S_OK;
    }
    StoreLogical(out, op.kind, ~op.i);
    return S_OK;
}

// --- comparison --------------------------------------------------------------------

// Upper case of a UTF-16 code unit for comparisons without case: ASCII,
// Latin-1, Latin Extended-A, Greek, Cyrillic and the full-width Latin
// letters (the scripts' texts are overwhelmingly in these).
char16_t FoldCase(char16_t c) {
    if (c < 0x80) return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (evenUpper && (c & 1)) return char16_t(c - 1);
        if (oddUpper && !(c & 1)) return char16_t(c - 1);
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return char16_t(c - 0x20);
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return char16_t(c - 0x25);
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return char16_t(c - 0x3F);
    if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
    if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) && (c & 1))
        return char16_t(c - 1);
    if (c >= 0xFF41 && c <= 0xFF5A) return char16_t(c - 0x20);
    return c;
}

HRESULT Order(int c) {
    return c < 0 ? VARCMP_LT : c > 0 ? VARCMP_GT : VARCMP_EQ;
}

HRESULT CompareText(std::u16string_view a, std::u16string_view b, ULONG flags) {
    if (!(flags & NORM_IGNORECASE)) return Order(a.compare(b));
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y) return x < y ? VARCMP_LT : VARCMP_GT;
    }
    return Order(a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0);
}

// Exact comparison of two digit strings.
int CompareDigits(const DecimalDigits& a, const DecimalDigits& b) {
    bool negA = a.negative && a.count, negB = b.negative && b.count;
    if (negA != negB) return negA ? -1 : 1;
    int sign = negA ? -1 : 1;
    if (a.count == 0 || b.count == 0) return sign * ((a.count != 0) - (b.count != 0));
    int64_t magA = int64_t(a.count) + a.pwr10, magB = int64_t(b.count) + b.pwr10;
    if (magA != magB) return magA < magB ? -sign : sign;
    for (int i = 0; i < a.count || i < b.count; ++i) {
        int x = i < a.count ? a.digit[i] : 0, y = i < b.count ? b.digit[i] : 0;
        if (x != y) return x < y ? -sign : sign;
    }
    return 0;
}

void DigitsOf(const Operand& op, DecimalDigits* d) {
    switch (op.kind) {
        case Kind::kR4:
        case Kind::kR8:
        case Kind::kDate:
            DigitsFromDouble(op.r, 17, d);
            return;
        case Kind::kCy:
            DigitsFromDecimal(DecimalFromCy(op.cy), d);
            return;
        case Kind::kDecimal:
            DigitsFromDecimal(op.dec, d);
            return;
        default:
            DigitsFromDecimal(DecimalFromI8(op.i), d);
            return;
    }
}

bool IsFloating(Kind k) {
    return k == Kind::kR4 || k == Kind::kR8 || k == Kind::kDate;
}

// Both operands numeric (EMPTY, Boolean, numbers, dates).
HRESULT CompareNumbers(const Operand& a, const Operand& b) {
    bool intA = a.kind == Kind::kEmpty || IsInteger(a.kind);
    bool intB = b.kind == Kind::kEmpty || IsInteger(b.kind);
    if (intA && intB) return Order(a.i < b.i ? -1 : a.i > b.i ? 1 : 0);
    bool exactA = !IsFloating(a.kind), exactB = !IsFloating(b.kind);
    if (exactA && exactB && a.kind != Kind::kDecimal && b.kind != Kind::kDecimal) {
        int128_t x = 0, y = 0;  // Currency with Currency or integers: cannot fail
        ToCy(a, &x);
        ToCy(b, &y);
        return Order(x < y ? -1 : x > y ? 1 : 0);
    }
    if (a.kind == Kind::kDecimal || b.kind == Kind::kDecimal) {
        if ((IsFloating(a.kind) && !std::isfinite(a.r)) ||
            (IsFloating(b.kind) && !std::isfinite(b.r))) {
            double x = ToDouble(a), y = ToDouble(b);
            return Order(x < y ? -1 : x > y ? 1 : 0);
        }
        DecimalDigits x, y;
        DigitsOf(a, &x);
        DigitsOf(b, &y);
        return Order(CompareDigits(x, y));
    }
    bool dates = a.kind == Kind::kDate || b.kind == Kind::kDate;
    double x = dates ? DateToLinear(ToDouble(a)) : ToDouble(a);
    double y = dates ? DateToLinear(ToDouble(b)) : ToDouble(b);
    return Order(x < y ? -1 : x > y ? 1 : 0);
}

HRESULT Compare(const VARIANT* left, const VARIANT* right, ULONG flags) {
    Operand a, b;
    Variant ha, hb;
    HRESULT hr = ReadOperand(left, &a, &ha, 0);
    if (SUCCEEDED(hr)) hr = ReadOperand(right, &b, &hb, 0);
    if (FAILED(hr)) return hr;
    if (a.kind == Kind::kNull || b.kind == Kind::kNull) return VARCMP_NULL;
    bool textA = a.kind == Kind::kText, textB = b.kind == Kind::kText;
    if (textA || textB) {
        if (textA && textB) return CompareText(a.text, b.text, flags);
        if (a.kind == Kind::kEmpty || b.kind == Kind::kEmpty)
            return CompareText(a.text, b.text, flags);
        return textA ? VARCMP_GT : VARCMP_LT;  // a number is less than a text
    }
    return CompareNumbers(a, b);
}

}  // namespace

// --- public operators ------------------------------------------------------------

HRESULT VarAdd(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    return BinaryArith(Arith::kAdd, left, right, result);
}

HRESULT VarSub(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    return BinaryArith(Arith::kSub, left, right, result);
}

HRESULT VarMul(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    return BinaryArith(Arith::kMul, left, right, result);
}

HRESULT VarDiv(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    VARIANT out;
    VariantInit(&out);
    HRESULT hr;
    if (left && right && left->vt == VT_R8 && right->vt == VT_R8) {
        hr =
            right->dblVal == 0 ? DISP_E_DIVBYZERO : StoreDouble(&out, left->dblVal / right->dblVal);
    } else {
        hr = Divide(left, right, &out);
    }
    return Finish(result, hr, &out);
}

HRESULT VarIdiv(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = IntegerDivide(false, left, right, &out);
    return Finish(result, hr, &out);
}

HRESULT VarMod(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = IntegerDivide(true, left, right, &out);
    return Finish(result, hr, &out);
}

HRESULT VarPow(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = Power(left, right, &out);
    return Finish(result, hr, &out);
}

HRESULT VarCat(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = Cat(left, right, &out);
    return Finish(result, hr, &out);
}

HRESULT VarAnd(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    return BinaryLogic(Logic::kAnd, left, right, result);
}

HRESULT VarOr(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    return BinaryLogic(Logic::kOr, left, right, result);
}

HRESULT VarXor(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    return BinaryLogic(Logic::kXor, left, right, result);
}

HRESULT VarEqv(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    return BinaryLogic(Logic::kEqv, left, right, result);
}

HRESULT VarImp(const VARIANT* left, const VARIANT* right, VARIANT* result) {
    return BinaryLogic(Logic::kImp, left, right, result);
}

HRESULT VarNeg(const VARIANT* in, VARIANT* result) {
    return Unary(in, result,
                 [](const Operand& op, VARIANT* out) { return Negate(op, false, out); });
}

HRESULT VarAbs(const VARIANT* in, VARIANT* result) {
    return Unary(in, result, [](const Operand& op, VARIANT* out) { return Negate(op, true, out); });
}

HRESULT VarFix(const VARIANT* in, VARIANT* result) {
    return Unary(in, result,
                 [](const Operand& op, VARIANT* out) { return Truncate(op, false, out); });
}

HRESULT VarInt(const VARIANT* in, VARIANT* result) {
    return Unary(in, result,
                 [](const Operand& op, VARIANT* out) { return Truncate(op, true, out); });
}

HRESULT VarNot(const VARIANT* in, VARIANT* result) {
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = NotOperand(in, &out);
    return Finish(result, hr, &out);
}

HRESULT VarRound(const VARIANT* in, int decimals, VARIANT* result) {
    VARIANT out;
    VariantInit(&out);
    Operand op;
    Variant holder;
    HRESULT hr = decimals < 0 ? E_INVALIDARG : ReadUnary(in, &op, &holder);
    if (SUCCEEDED(hr)) {
        if (op.kind == Kind::kNull) {
            out.vt = VT_NULL;
        } else {
            hr = RoundOperand(op, decimals, &out);
        }
    }
    return Finish(result, hr, &out);
}

HRESULT VarCmp(const VARIANT* left, const VARIANT* right, LCID /*lcid*/, ULONG flags) {
    if (left && right) {
        VARTYPE lt = left->vt, rt = right->vt;
        if (lt == VT_I4 && rt == VT_I4)
            return Order((left->lVal > right->lVal) - (left->lVal < right->lVal));
        if (lt == VT_I2 && rt == VT_I2)
            return Order((left->iVal > right->iVal) - (left->iVal < right->iVal));
        if (lt == VT_R8 && rt == VT_R8)
            return Order((left->dblVal > right->dblVal) - (left->dblVal < right->dblVal));
        if (lt == VT_BSTR && rt == VT_BSTR)
            return CompareText(BstrView(left->bstrVal), BstrView(right->bstrVal), flags);
    }
    return Compare(left, right, flags);
}

}  // namespace tarnix
