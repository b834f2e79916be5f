// Conversions between the Variant subtypes (CBool .. CStr), the radix texts
// (Hex, Oct) and the number functions that keep the subtype (Fix, Int,
// Round, Abs, Sgn).
#include <iterator>

#include "automation/script_error.h"
#include "automation/variant_ops.h"
#include "engines/vbscript/builtin_args.h"
#include "engines/vbscript/builtins.h"

namespace tarnix::vbs {

namespace {

// The script error a failed automation operation stands for.
HRESULT OperationError(HRESULT hr) {
    if (hr == DISP_E_OVERFLOW) return ScriptErrorHResult(6);
    if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_BADVARTYPE) return ScriptErrorHResult(13);
    if (hr == E_INVALIDARG) return ScriptErrorHResult(5);
    return hr;
}

template <VARTYPE vt>
HRESULT ConvertTo(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return ConvertArg(Arg(args, 0), vt, result);
}

// --- Hex and Oct -----------------------------------------------------------

// Integers, Bytes and Booleans are 16-bit values: their negative numbers show
// as 16-bit two's complement (Hex(-1) = "FFFF"); everything else is first
// rounded to a Long.
HRESULT RadixText(const VARIANT& v, int shift, VARIANT* result) {
    if (v.vt == VT_NULL) {
        result->vt = VT_NULL;
        return S_OK;
    }
    uint32_t bits;
    if (v.vt == VT_EMPTY) {
        bits = 0;
    } else if (v.vt == VT_I2 || v.vt == VT_BOOL) {
        bits = uint16_t(v.vt == VT_I2 ? v.iVal : v.boolVal);
    } else if (v.vt == VT_UI1) {
        bits = v.bVal;
    } else {
        int32_t n = 0;
        HRESULT hr = ArgLong(v, &n);
        if (FAILED(hr)) return hr;
        bits = uint32_t(n);
    }
    char16_t text[12];
    char16_t* end = std::end(text);
    char16_t* p = end;
    const uint32_t mask = (1u << shift) - 1;
    do {
        *--p = u"0123456789ABCDEF"[bits & mask];
        bits >>= shift;
    } while (bits != 0);
    *result = VariantFromString(std::u16string_view(p, size_t(end - p)));
    return S_OK;
}

HRESULT Hex(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return RadixText(Arg(args, 0), 4, result);
}

HRESULT Oct(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return RadixText(Arg(args, 0), 3, result);
}

// --- Fix, Int, Round, Abs, Sgn -----------------------------------------------
// Null passes through; the result keeps the argument's subtype (texts become
// Doubles, Empty and Booleans Integers).

HRESULT Fix(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return OperationError(VarFix(&Arg(args, 0), result));
}

HRESULT Int(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return OperationError(VarInt(&Arg(args, 0), result));
}

HRESULT Abs(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    return OperationError(VarAbs(&Arg(args, 0), result));
}

HRESULT Round(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    int32_t decimals = 0;
    if (!IsMissingArg(args, count, 1)) {
        HRESULT hr = ArgLong(Arg(args, 1), &decimals);
        if (FAILED(hr)) return hr;
        if (decimals < 0) return ScriptErrorHResult(5);
    }
    return OperationError(VarRound(&Arg(args, 0), decimals, result));
}

// -1, 0 or 1 as an Integer. Every value Sgn accepts keeps its sign as a
// Double (the smallest Decimal and Currency amounts included).
HRESULT Sgn(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    const VARIANT& v = Arg(args, 0);
    if (v.vt == VT_NULL) return ScriptErrorHResult(94);  // Invalid use of Null
    Variant number;
    HRESULT hr = VariantChangeType(&number, &v, 0, VT_R8);
    if (FAILED(hr)) return OperationError(hr);
    result->vt = VT_I2;
    result->iVal = SHORT((number.dblVal > 0) - (number.dblVal < 0));
    return S_OK;
}

constexpr Builtin kConversionBuiltins[] = {
    {u"CBool", 1, 1, ConvertTo<VT_BOOL>},
    {u"CByte", 1, 1, ConvertTo<VT_UI1>},
    {u"CCur", 1, 1, ConvertTo<VT_CY>},
    {u"CDbl", 1, 1, ConvertTo<VT_R8>},
    {u"CInt", 1, 1, ConvertTo<VT_I2>},
    {u"CLng", 1, 1, ConvertTo<VT_I4>},
    {u"CSng", 1, 1, ConvertTo<VT_R4>},
    {u"CStr", 1, 1, ConvertTo<VT_BSTR>},
    {u"Hex", 1, 1, Hex},
    {u"Oct", 1, 1, Oct},
    {u"Fix", 1, 1, Fix},
    {u"Int", 1, 1, Int},
    {u"Round", 1, 2, Round},
    {u"Abs", 1, 1, Abs},
    {u"Sgn", 1, 1, Sgn},
};

}  // namespace

BuiltinTable ConversionBuiltins() {
    return {kConversionBuiltins, std::size(kConversionBuiltins)};
}

}  // namespace tarnix::vbs
