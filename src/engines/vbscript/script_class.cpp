#include "engines/vbscript/script_class.h"

#include <algorithm>

#include "automation/name_hash.h"
#include "automation/release_queue.h"
#include "automation/safearray.h"
#include "engines/vbscript/vm.h"

namespace tarnix::vbs {

ScriptObject::ScriptObject(std::shared_ptr<Runtime> runtime, ClassInfo* cls)
    : rt_(std::move(runtime)), cls_(cls), fields_(size_t(cls->fieldCount)) {
    for (const ClassMember& m : cls->members) {
        if (m.kind != ClassMember::kField) continue;
        if (m.dims.empty()) {
            // Private a(): a dynamic array without storage until ReDim.
            if (m.isArray) fields_[size_t(m.field)].vt = VT_ARRAY | VT_VARIANT;
            continue;
        }
        SAFEARRAYBOUND bounds[kMaxSafeArrayDims];
        size_t n = std::min(m.dims.size(), size_t(kMaxSafeArrayDims));
        for (size_t i = 0; i < n; ++i) bounds[i] = SAFEARRAYBOUND{ULONG(int64_t(m.dims[i]) + 1), 0};
        SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, UINT(n), bounds);
        if (!psa) continue;
        psa->fFeatures |= FADF_FIXEDSIZE;  // Private a(2) is a fixed array, like Dim a(2)
        VARIANT& f = fields_[size_t(m.field)];
        f.vt = VT_ARRAY | VT_VARIANT;
        f.parray = psa;
    }
}

ScriptObject::~ScriptObject() = default;

ScriptObject* ScriptObject::Create(std::shared_ptr<Runtime> runtime, ClassInfo* cls) {
    return new ScriptObject(std::move(runtime), cls);
}

ScriptObject* ScriptObject::From(IUnknown* object) {
    if (!object) return nullptr;
    void* p = nullptr;
    if (FAILED(object->QueryInterface(iid, &p))) return nullptr;
    return static_cast<ScriptObject*>(p);  // the private IID adds no reference
}

HRESULT ScriptObject::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == iid) {  // engine-internal identity check: no reference added
        *out = this;
        return S_OK;
    }
    if (riid == IUnknown::iid || riid == IDispatch::iid) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG ScriptObject::AddRef() {
    return ++refs_;
}

ULONG ScriptObject::Release() {
    ULONG n = --refs_;
    if (n) return n;
    if (!terminated_ && cls_->terminate && !rt_->closed) {
        terminated_ = true;
        refs_ = 1;  // alive while Class_Terminate runs
        Terminate();
        n = --refs_;
        if (n) return n;
    }
    ReleaseQueue::Destroy(this, [](void* p) { delete static_cast<ScriptObject*>(p); });
    return 0;
}

// Runs Class_Terminate without disturbing an error being handled around it.
// The release that ran it has no caller to raise an error in: an error the
// terminate leaves unhandled is reported to the host at its own line, as an
// error of the run, and the releasing code goes on.
void ScriptObject::Terminate() {
    Vm& vm = rt_->vm();
    ErrorInfo saved = rt_->err();
    ErrorPosition pos = vm.lastErrorPosition();
    VARIANT result = VariantEmpty();
    const HRESULT hr = vm.Call(cls_->terminate, this, nullptr, 0, &result);
    VariantClear(&result);
    if (hr == E_FAIL && rt_->host) rt_->host->ReportRuntimeError();
    rt_->err() = saved;
    vm.RestoreErrorPosition(pos);
}

HRESULT ScriptObject::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT ScriptObject::GetTypeInfo(UINT, LCID, ITypeInfo**) {
    return E_NOTIMPL;
}

HRESULT ScriptObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        int m = i == 0 ? cls_->Find(names[i]) : -1;
        if (m >= 0 && cls_->members[size_t(m)].isPublic) {
            ids[i] = DISPID(m + 1);
        } else {
            ids[i] = DISPID_UNKNOWN;
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

InvokeArgs SplitDispParams(const DISPPARAMS* params, WORD flags) {
    InvokeArgs out;
    if (!params) return out;
    UINT named = params->cNamedArgs;
    UINT first = 0;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (named != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT ||
            params->cArgs == 0) {
            out.status = DISP_E_BADPARAMCOUNT;
            return out;
        }
        out.value = &params->rgvarg[0];
        first = 1;
    } else if (named) {
        out.status = DISP_E_NONAMEDARGS;
        return out;
    }
    for (UINT i = params->cArgs; i > first; --i) out.args.push_back(params->rgvarg[i - 1]);
    return out;
}

void FillExcepInfo(const ErrorInfo& err, EXCEPINFO* excep) {
    if (!excep) return;
    ClearExcepInfo(excep);
    excep->scode = err.number;
    excep->bstrSource = SysAllocString(err.source);
    excep->bstrDescription = SysAllocString(err.ReportDescription());
    if (!err.helpFile.empty()) excep->bstrHelpFile = SysAllocString(err.helpFile);
    excep->dwHelpContext = err.helpContext;
}

HRESULT ScriptObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* excep, UINT*) {
    int member = id == DISPID_VALUE ? cls_->defaultMember : int(id) - 1;
    if (member < 0 || member >= int(cls_->members.size()) ||
        !cls_->members[size_t(member)].isPublic)
        return DISP_E_MEMBERNOTFOUND;
    if (rt_->closed) return E_UNEXPECTED;
    InvokeArgs args = SplitDispParams(params, flags);
    if (FAILED(args.status)) return args.status;
    VARIANT local = VariantEmpty();
    HRESULT hr = rt_->vm().InvokeObjectMember(this, member, flags, args.args.data(),
                                              int(args.args.size()), args.value, &local);
    if (hr == DISP_E_EXCEPTION) FillExcepInfo(rt_->err(), excep);
    if (SUCCEEDED(hr) && result) {
        *result = local;
    } else {
        VariantClear(&local);
    }
    return hr;
}

}  // namespace tarnix::vbs
