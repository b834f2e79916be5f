#pragma once
// VARIANT: the tagged value that crosses every automation call, with the
// type codes, currency (CY) and DECIMAL layouts that saved data relies on.

#include "automation/bstr.h"
#include "platform/wintypes.h"

namespace tarnix {

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;
struct VARIANT;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// Currency: a 64-bit integer scaled by 10,000.
struct CY {
    int64_t int64;
};

// 96-bit unsigned integer (Hi32:Mid32:Lo32) scaled by 10^-scale, with a sign.
struct DECIMAL {
    uint16_t wReserved;  // overlays VARIANT::vt when stored in a VARIANT
    uint8_t scale;       // 0..28
    uint8_t sign;        // 0 or DECIMAL_NEG
    uint32_t Hi32;
    uint32_t Lo32;
    uint32_t Mid32;

    uint64_t Lo64() const { return uint64_t(Mid32) << 32 | Lo32; }
    void SetLo64(uint64_t v) {
        Lo32 = uint32_t(v);
        Mid32 = uint32_t(v >> 32);
    }
};
constexpr uint8_t DECIMAL_NEG = 0x80;
static_assert(sizeof(DECIMAL) == 16);

struct VARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                int64_t llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                float fltVal;
                double dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                int64_t* pllVal;
                float* pfltVal;
                double* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                void* byref;
                char cVal;
                USHORT uiVal;
                ULONG ulVal;
                uint64_t ullVal;
                int32_t intVal;
                uint32_t uintVal;
                DECIMAL* pdecVal;
                char* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                uint64_t* pullVal;
                int32_t* pintVal;
                uint32_t* puintVal;
            };
        };
        DECIMAL decVal;
    };
};
using VARIANTARG = VARIANT;
static_assert(sizeof(VARIANT) == 16);

// VariantChangeType flags.
constexpr uint16_t VARIANT_NOVALUEPROP = 0x01;
constexpr uint16_t VARIANT_ALPHABOOL = 0x02;
constexpr uint16_t VARIANT_NOUSEROVERRIDE = 0x04;
constexpr uint16_t VARIANT_LOCALBOOL = 0x10;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_EN_US = 0x0409;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);                        // releases what v owns, leaves VT_EMPTY
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);  // deep copy (BSTR, arrays), AddRef objects
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);  // as VariantCopy, following BYREF

// Converts src to type vt into dest (dest may equal src). Rules are the
// automation conversions in their en-US form; see variant_change.cpp.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, uint16_t flags,
                            VARTYPE vt);

// Bytes of a fixed-size scalar value (I1..UI8, R4, R8, CY, DATE, BOOL, ERROR,
// HRESULT); 0 for every other type.
size_t VariantScalarSize(VARTYPE vt);

// Follows VT_BYREF|VT_VARIANT chains to the VARIANT that holds the value.
const VARIANT* VariantDeref(const VARIANT* v);

// Small constructors for building arguments and results.
inline VARIANT VariantEmpty() {
    VARIANT v;
    VariantInit(&v);
    return v;
}
VARIANT VariantFromI4(LONG value);
VARIANT VariantFromR8(double value);
VARIANT VariantFromBool(bool value);
VARIANT VariantFromDate(DATE value);
VARIANT VariantFromString(std::u16string_view text);  // allocates a BSTR
VARIANT VariantFromUtf8(std::string_view text);       // allocates a BSTR
VARIANT VariantFromDispatch(IDispatch* object);       // AddRefs the object
VARIANT VariantMissing();                             // VT_ERROR, DISP_E_PARAMNOTFOUND
VARIANT VariantNull();

// Owning wrapper: clears its VARIANT when it goes.
class Variant : public VARIANT {
public:
    Variant() { VariantInit(this); }
    Variant(const VARIANT& v) {  // NOLINT: copies (deep)
        VariantInit(this);
        VariantCopy(this, &v);
    }
    // Takes over a plain VARIANT handed in by value (VariantFromString(...)).
    Variant(VARIANT&& v) noexcept : VARIANT(v) { VariantInit(&v); }  // NOLINT
    Variant(const Variant& v) : Variant(static_cast<const VARIANT&>(v)) {}
    Variant(Variant&& v) noexcept : VARIANT(v) { VariantInit(&v); }
    Variant& operator=(const Variant& v) {
        if (this != &v) VariantCopy(this, &v);
        return *this;
    }
    Variant& operator=(Variant&& v) noexcept {
        if (this != &v) {
            // The new value first, the old one released last: a release may
            // run code that reads or writes this variant.
            VARIANT old = *this;
            static_cast<VARIANT&>(*this) = v;
            VariantInit(&v);
            VariantClear(&old);
        }
        return *this;
    }
    ~Variant() { VariantClear(this); }

    // Takes over v without copying; v is left empty.
    static Variant Take(VARIANT& v) {
        Variant r;
        static_cast<VARIANT&>(r) = v;
        VariantInit(&v);
        return r;
    }
    VARIANT Detach() {
        VARIANT v = *this;
        VariantInit(this);
        return v;
    }
    void Clear() { VariantClear(this); }
};

}  // namespace tarnix
