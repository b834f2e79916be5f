// The byte-input rule of binary arguments.
#include "library/byte_input.h"

#include "automation/error_channel.h"
#include "automation/safearray.h"

namespace tarnix {
namespace {

// Numbers of a fixed size (HRESULT never forms arrays).
bool IsNumericElement(VARTYPE vt) {
    return VariantScalarSize(vt) != 0;
}

// Default values may themselves be objects; a chain this long is a loop.
constexpr int kMaxDefaultDepth = 8;

}  // namespace

HRESULT ByteInput::Read(const VARIANT& value) {
    data_ = nullptr;
    size_ = 0;
    const VARIANT* current = &value;
    for (int depth = 0;; ++depth) {
        const VARIANT* v = VariantDeref(current);
        const bool byRef = (v->vt & VT_BYREF) != 0;
        const VARTYPE type = VARTYPE(v->vt & ~VT_BYREF);
        if (type == VT_EMPTY) return S_OK;
        if (type == VT_BSTR) {
            BSTR text = byRef ? *v->pbstrVal : v->bstrVal;
            data_ = reinterpret_cast<const uint8_t*>(text);
            size_ = text ? SysStringByteLen(text) : 0;
            return S_OK;
        }
        if (type & VT_ARRAY) {
            SAFEARRAY* array = byRef ? *v->pparray : v->parray;
            if (!IsNumericElement(VARTYPE(type & VT_TYPEMASK))) return TYPE_E_TYPEMISMATCH;
            if (!array) return S_OK;
            return SafeArrayBytes(array, &data_, &size_) ? S_OK : TYPE_E_TYPEMISMATCH;
        }
        if (type != VT_DISPATCH && type != VT_UNKNOWN) return TYPE_E_TYPEMISMATCH;
        IUnknown* object = byRef ? (v->ppunkVal ? *v->ppunkVal : nullptr) : v->punkVal;
        if (!object) return DISP_E_UNKNOWNINTERFACE;
        if (depth >= kMaxDefaultDepth) return TYPE_E_TYPEMISMATCH;
        ComPtr<IDispatch> dispatch;
        if (FAILED(object->QueryInterface(IDispatch::iid, dispatch.out_void())))
            return TYPE_E_TYPEMISMATCH;
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        Variant next;
        HRESULT hr =
            dispatch->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                             &none, &next, CurrentExceptionRecord(), nullptr);
        if (FAILED(hr)) return hr;
        // The object stays alive through `dispatch` while its value replaces the old one.
        held_ = std::move(next);
        current = &held_;
    }
}

}  // namespace tarnix
