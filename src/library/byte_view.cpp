// The binary view of script values (see byte_view.h).

#include "library/byte_view.h"

#include "automation/error_channel.h"
#include "automation/safearray.h"

namespace tarnix {

namespace {

// Objects whose default value is again an object are followed this far.
constexpr int kMaxDefaultValueDepth = 16;

// Bytes per element in the view of an array; 0: no view.
size_t ViewElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_BOOL:
        case VT_UI2:
            return 2;
        case VT_I4:
        case VT_R4:
        case VT_ERROR:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return 4;
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_I8:
        case VT_UI8:
            return 8;
        default:
            return 0;
    }
}

}  // namespace

bool IsObjectVariant(const VARIANT& v) {
    const VARTYPE base = v.vt & ~VARTYPE(VT_BYREF);
    return base == VT_DISPATCH || base == VT_UNKNOWN;
}

IUnknown* VariantObject(const VARIANT& v) {
    if (v.vt & VT_BYREF) return v.ppunkVal ? *v.ppunkVal : nullptr;
    return v.punkVal;
}

HRESULT DefaultPropertyValue(IUnknown* object, Variant* value) {
    if (!object) return DISP_E_UNKNOWNINTERFACE;
    ComPtr<IDispatch> dispatch;
    if (FAILED(object->QueryInterface(IDispatch::iid, dispatch.out_void())))
        return TYPE_E_TYPEMISMATCH;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    value->Clear();
    return dispatch->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                            &none, value, CurrentExceptionRecord(), nullptr);
}

ByteView::~ByteView() {
    Release();
}

void ByteView::Release() {
    if (locked_) SafeArrayUnaccessData(locked_);
    locked_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    scratch_.Clear();
}

HRESULT ByteView::Read(const VARIANT& value) {
    Release();
    const VARIANT* v = VariantDeref(&value);
    for (int depth = 0; IsObjectVariant(*v); ++depth) {
        if (depth == kMaxDefaultValueDepth) return TYPE_E_TYPEMISMATCH;
        Variant inner;
        HRESULT hr = DefaultPropertyValue(VariantObject(*v), &inner);
        if (FAILED(hr)) return hr;
        scratch_ = std::move(inner);
        v = VariantDeref(&scratch_);
    }
    if (v->vt & VT_ARRAY) {
        SAFEARRAY* array = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
        const size_t element = ViewElementSize(v->vt & VT_TYPEMASK);
        if (element == 0 || (array && array->cbElements != element)) return TYPE_E_TYPEMISMATCH;
        if (!array) return S_OK;
        void* bytes = nullptr;
        HRESULT hr = SafeArrayAccessData(array, &bytes);
        if (FAILED(hr)) return hr;
        locked_ = array;
        data_ = static_cast<const uint8_t*>(bytes);
        size_ = SafeArrayElementCount(array) * element;
        return S_OK;
    }
    BSTR text = nullptr;
    if (v->vt == (VT_BYREF | VT_BSTR)) {
        text = v->pbstrVal ? *v->pbstrVal : nullptr;
    } else if (v->vt == VT_BSTR) {
        text = v->bstrVal;
    } else if (v->vt != VT_EMPTY) {
        return TYPE_E_TYPEMISMATCH;
    }
    data_ = reinterpret_cast<const uint8_t*>(text);
    size_ = SysStringByteLen(text);
    return S_OK;
}

}  // namespace tarnix
