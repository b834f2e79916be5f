#include "engines/jscript/js_dispatch.h"

#include <string>
#include <vector>

#include "automation/enumerator.h"
#include "automation/interfaces.h"
#include "engines/jscript/dispatch_bridge.h"
#include "engines/jscript/errors.h"
#include "engines/jscript/js_heap.h"
#include "engines/jscript/value_convert.h"

namespace tarnix::jscript {

namespace {

// Answered only by JsDispatch, to recognise script objects coming back.
constexpr IID kJsDispatchIid = SpelledGuid(kInterfaceGuidGroup, "IJsDispatch");

constexpr std::string_view kReservedPrefix = "__tarnix";

struct CallFrame {
    DISPID id;
    WORD flags;
    duk_idx_t nargs;  // script arguments after the object (the put value for puts)
    const std::string* name;
    bool global;
    HRESULT hr;
};

// Runs protected: [object, args...] -> [result].
// A safe call runs in the caller's frame: the object sits below the arguments.
duk_ret_t InvokeProtected(duk_context* ctx, void* udata) {
    auto* frame = static_cast<CallFrame*>(udata);
    const duk_idx_t object = duk_get_top(ctx) - frame->nargs - 1;
    const duk_idx_t firstArg = object + 1;
    const bool put = frame->flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    if (frame->id == DISPID_NEWENUM) {
        if (put || !duk_is_array(ctx, object)) {
            frame->hr = DISP_E_MEMBERNOTFOUND;
            return 0;
        }
        duk_get_prop_string(ctx, object, "slice");
        duk_dup(ctx, object);
        duk_call_method(ctx, 0);  // a snapshot, read outside without side effects
        return 1;
    }
    if (frame->id == DISPID_VALUE) {
        if (put) {
            frame->hr = DISP_E_MEMBERNOTFOUND;
            return 0;
        }
        if (duk_is_callable(ctx, object) &&
            ((frame->flags & DISPATCH_METHOD) || frame->nargs > 0)) {
            duk_dup(ctx, object);
            duk_push_undefined(ctx);
            for (duk_idx_t i = 0; i < frame->nargs; ++i) duk_dup(ctx, firstArg + i);
            duk_call_method(ctx, frame->nargs);
            return 1;
        }
        duk_dup(ctx, object);
        duk_to_string(ctx, -1);  // the value of a script object in a host's eyes
        return 1;
    }
    duk_get_prop_lstring(ctx, object, frame->name->data(), frame->name->size());
    if (put) {
        duk_dup(ctx, firstArg);
        duk_put_prop_lstring(ctx, object, frame->name->data(), frame->name->size());
        duk_push_undefined(ctx);
        return 1;
    }
    if (frame->global && duk_is_undefined(ctx, -1) &&
        !duk_has_prop_lstring(ctx, object, frame->name->data(), frame->name->size())) {
        frame->hr = DISP_E_MEMBERNOTFOUND;
        return 0;
    }
    if (duk_is_callable(ctx, -1) && ((frame->flags & DISPATCH_METHOD) || frame->nargs > 0)) {
        duk_dup(ctx, object);
        for (duk_idx_t i = 0; i < frame->nargs; ++i) duk_dup(ctx, firstArg + i);
        duk_call_method(ctx, frame->nargs);
        return 1;
    }
    if (!(frame->flags & DISPATCH_PROPERTYGET) || frame->nargs > 0) {
        frame->hr = DISP_E_MEMBERNOTFOUND;
        return 0;
    }
    return 1;
}

void FillExcepInfo(const ErrorReport& report, EXCEPINFO* excep) {
    if (!excep) return;
    ClearExcepInfo(excep);
    excep->scode = report.number;
    excep->bstrSource = SysAllocString(std::u16string_view(report.source));
    excep->bstrDescription = SysAllocString(std::u16string_view(report.description));
}

}  // namespace

JsDispatch::JsDispatch(JsHeap& heap, uint32_t ref, bool global)
    : heap_(&heap), ref_(ref), global_(global) {
    heap.Attach(this);
}

JsDispatch::~JsDispatch() {
    if (heap_) {
        heap_->Detach(this);
        heap_->Drop(ref_);
    }
}

HRESULT JsDispatch::Create(duk_context* ctx, duk_idx_t idx, IDispatch** out) {
    JsHeap* heap = JsHeap::From(ctx);
    if (!heap) return E_UNEXPECTED;
    *out = new JsDispatch(*heap, heap->Keep(idx), false);
    return S_OK;
}

HRESULT JsDispatch::CreateGlobal(JsHeap& heap, IDispatch** out) {
    duk_push_global_object(heap.ctx());
    uint32_t ref = heap.Keep(-1);
    duk_pop(heap.ctx());
    *out = new JsDispatch(heap, ref, true);
    return S_OK;
}

JsDispatch* JsDispatch::FromDispatch(IDispatch* object) {
    void* self = nullptr;
    if (!object || FAILED(object->QueryInterface(kJsDispatchIid, &self)) || !self) return nullptr;
    auto* own = static_cast<JsDispatch*>(self);
    own->Release();  // the caller holds its own reference
    return own;
}

bool JsDispatch::PushIfOf(JsHeap* heap) const {
    if (!heap_ || heap_ != heap) return false;
    heap_->PushKept(ref_);
    return true;
}

void JsDispatch::DetachFromHeap() {
    heap_ = nullptr;
    ref_ = 0;
}

HRESULT JsDispatch::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IUnknown::iid || riid == IDispatch::iid || riid == kJsDispatchIid) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG JsDispatch::AddRef() {
    return ++refs_;
}

ULONG JsDispatch::Release() {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

HRESULT JsDispatch::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT JsDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT JsDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    if (!heap_) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        std::u16string_view wide = names[i] ? std::u16string_view(names[i]) : std::u16string_view();
        std::string name = ToCesu8(wide);
        bool known = i == 0 && !name.empty() &&
                     name.compare(0, kReservedPrefix.size(), kReservedPrefix) != 0;
        if (known && global_) {
            duk_context* ctx = heap_->ctx();
            duk_push_global_object(ctx);
            known = duk_has_prop_lstring(ctx, -1, name.data(), name.size());
            duk_pop(ctx);
        }
        if (known) {
            ids[i] = heap_->IdOfName(name);
        } else {
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

HRESULT JsDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excep, UINT*) {
    if (!heap_) return E_UNEXPECTED;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    JsHeap& heap = *heap_;
    duk_context* ctx = heap.ctx();
    JsHeap::Entry entry(heap);
    duk_idx_t top = duk_get_top(ctx);
    HRESULT hr = InvokeOnStack(id, flags, params, result);
    if (hr == DISP_E_EXCEPTION) {
        if (entry.outermost() && heap.owner()) {
            hr = heap.owner()->ReportThrown(ctx, -1, excep);
        } else {
            FillExcepInfo(DescribeThrown(ctx, -1), excep);
            KeepThrownForHost(ctx, -1);
        }
    }
    duk_set_top(ctx, top);
    return hr;
}

HRESULT JsDispatch::InvokeOnStack(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    duk_context* ctx = heap_->ctx();
    CallFrame frame{id, flags, 0, nullptr, global_, S_OK};
    if (id != DISPID_VALUE && id != DISPID_NEWENUM) {
        frame.name = heap_->NameOfId(id);
        if (!frame.name) return DISP_E_MEMBERNOTFOUND;
    }
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    if (put && params->cArgs == 0) return DISP_E_BADPARAMCOUNT;
    duk_require_stack(ctx, static_cast<duk_idx_t>(params->cArgs) + 8);
    heap_->PushKept(ref_);
    if (put) {
        PushVariant(ctx, params->rgvarg[0]);  // the named DISPID_PROPERTYPUT value comes first
        frame.nargs = 1;
    } else {
        UINT positional = params->cArgs - params->cNamedArgs;
        if (params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
        for (UINT i = positional; i-- > 0;) PushVariant(ctx, params->rgvarg[i]);
        frame.nargs = static_cast<duk_idx_t>(positional);
    }
    if (duk_safe_call(ctx, InvokeProtected, &frame, frame.nargs + 1, 1) != DUK_EXEC_SUCCESS)
        return DISP_E_EXCEPTION;
    if (FAILED(frame.hr)) return frame.hr;
    if (id == DISPID_NEWENUM) return EnumerateArray(result);
    if (result) return ToVariant(ctx, -1, result);
    return S_OK;
}

HRESULT JsDispatch::EnumerateArray(VARIANT* result) {
    duk_context* ctx = heap_->ctx();
    auto count = static_cast<duk_uarridx_t>(duk_get_length(ctx, -1));
    std::vector<Variant> items(count);
    for (duk_uarridx_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, -1, i);
        HRESULT hr = ToVariant(ctx, -1, &items[i]);
        duk_pop(ctx);
        if (FAILED(hr)) return hr;
    }
    if (!result) return S_OK;
    IUnknown* enumerator = nullptr;
    HRESULT hr = CreateSnapshotEnumerator(std::move(items), &enumerator);
    if (FAILED(hr)) return hr;
    result->vt = VT_UNKNOWN;
    result->punkVal = enumerator;
    return S_OK;
}

}  // namespace tarnix::jscript
