#pragma once
// Results that the classic objects' members hand back.

#include <string_view>

#include "automation/dispatch.h"

namespace tarnix {

// A new BSTR of `text` in *out.
inline HRESULT TextResult(std::u16string_view text, BSTR* out) {
    *out = SysAllocString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// `object` with a new reference in *out.
inline HRESULT HandOut(IDispatch* object, IDispatch** out) {
    object->AddRef();
    *out = object;
    return S_OK;
}

}  // namespace tarnix
