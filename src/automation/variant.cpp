#include "automation/variant.h"

#include <cstdlib>
#include <cstring>

#include "automation/dispatch.h"
#include "automation/interfaces.h"
#include "automation/safearray.h"
#include "platform/codepage.h"

namespace tarnix {

// Fixed-size scalar types: the bytes their value takes.
size_t VariantScalarSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
        case VT_HRESULT:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        default:
            return 0;
    }
}

void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // The variant is empty before what it held is freed: a release may run
    // script code (Class_Terminate) that reads or writes this same variant.
    const VARIANT old = *v;
    VariantInit(v);
    if (old.vt & VT_BYREF) return S_OK;
    if (old.vt & VT_ARRAY) {
        SafeArrayDestroy(old.parray);
        return S_OK;
    }
    switch (old.vt) {
        case VT_BSTR:
            SysFreeString(old.bstrVal);
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (old.punkVal) old.punkVal->Release();
            break;
        default:
            break;
    }
    return S_OK;
}

const VARIANT* VariantDeref(const VARIANT* v) {
    while (v && v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    return v;
}

// Copies the owned parts of `src` (already a plain copy in `dest`).
static HRESULT DeepenCopy(VARIANT* dest) {
    if (dest->vt & VT_BYREF) return S_OK;
    if (dest->vt & VT_ARRAY) {
        if (!dest->parray) return S_OK;
        SAFEARRAY* copy = nullptr;
        HRESULT hr = SafeArrayCopy(dest->parray, &copy);
        if (FAILED(hr)) return hr;
        dest->parray = copy;
        return S_OK;
    }
    switch (dest->vt) {
        case VT_BSTR:
            if (dest->bstrVal) {
                dest->bstrVal = SysCopyString(dest->bstrVal);
                if (!dest->bstrVal) return E_OUTOFMEMORY;
            }
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (dest->punkVal) dest->punkVal->AddRef();
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    VARIANT copy = *src;  // src may live inside dest: copy before clearing
    HRESULT hr = DeepenCopy(&copy);
    if (FAILED(hr)) return hr;
    // The new value is in place before the old one is released (see VariantClear).
    VARIANT old = *dest;
    *dest = copy;
    VariantClear(&old);
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    src = VariantDeref(src);
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    if (!src->byref) return E_INVALIDARG;

    VARTYPE base = VARTYPE(src->vt & ~VT_BYREF);
    VARIANT copy;
    VariantInit(&copy);
    copy.vt = base;
    if (base & VT_ARRAY) {
        copy.parray = *src->pparray;
    } else if (base == VT_DECIMAL) {
        copy.decVal = *src->pdecVal;
        copy.vt = VT_DECIMAL;
    } else if (base == VT_BSTR) {
        copy.bstrVal = *src->pbstrVal;
    } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
        copy.punkVal = *src->ppunkVal;
    } else if (size_t size = VariantScalarSize(base)) {
        std::memcpy(&copy.llVal, src->byref, size);
    } else {
        return DISP_E_BADVARTYPE;
    }
    HRESULT hr = DeepenCopy(&copy);
    if (FAILED(hr)) return hr;
    // The new value is in place before the old one is released (see VariantClear).
    VARIANT old = *dest;
    *dest = copy;
    VariantClear(&old);
    return S_OK;
}

VARIANT VariantFromI4(LONG value) {
    VARIANT v = VariantEmpty();
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT VariantFromR8(double value) {
    VARIANT v = VariantEmpty();
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

VARIANT VariantFromBool(bool value) {
    VARIANT v = VariantEmpty();
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANT VariantFromDate(DATE value) {
    VARIANT v = VariantEmpty();
    v.vt = VT_DATE;
    v.date = value;
    return v;
}

VARIANT VariantFromString(std::u16string_view text) {
    VARIANT v = VariantEmpty();
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

VARIANT VariantFromUtf8(std::string_view text) {
    return VariantFromString(Utf8ToUtf16(text));
}

VARIANT VariantFromDispatch(IDispatch* object) {
    VARIANT v = VariantEmpty();
    v.vt = VT_DISPATCH;
    v.pdispVal = object;
    if (object) object->AddRef();
    return v;
}

VARIANT VariantMissing() {
    VARIANT v = VariantEmpty();
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

VARIANT VariantNull() {
    VARIANT v = VariantEmpty();
    v.vt = VT_NULL;
    return v;
}

void ClearExcepInfo(EXCEPINFO* info) {
    if (!info) return;
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrHelpFile);
    std::memset(info, 0, sizeof(*info));
}

void CopyExcepInfo(EXCEPINFO* dest, const EXCEPINFO& src) {
    *dest = src;
    auto dup = [](BSTR s) { return s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr; };
    dest->bstrSource = dup(src.bstrSource);
    dest->bstrDescription = dup(src.bstrDescription);
    dest->bstrHelpFile = dup(src.bstrHelpFile);
}

void* TaskMemAlloc(size_t size) {
    return std::malloc(size ? size : 1);
}
void TaskMemFree(void* p) {
    std::free(p);
}

}  // namespace tarnix
