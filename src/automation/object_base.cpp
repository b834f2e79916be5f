#include "automation/object_base.h"

#include <mutex>

#include "automation/release_queue.h"
#include "automation/safearray.h"

namespace tarnix {

HRESULT ReportSafetyOptions(DWORD* supported, DWORD* enabled) {
    if (!supported || !enabled) return E_POINTER;
    *supported = kSupportedSafetyOptions;
    *enabled = kEnabledSafetyOptions;
    return S_OK;
}

HRESULT VariantArrayResult(const VARIANT* items, size_t count, VARIANT* out) {
    if (!out) return E_POINTER;
    if (count > 0x7FFFFFFF) return E_OUTOFMEMORY;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(count));
    if (!array) return E_OUTOFMEMORY;
    for (size_t i = 0; i < count; ++i) {
        const LONG index = LONG(i);
        HRESULT hr = SafeArrayPutElement(array, &index, &items[i]);
        if (FAILED(hr)) {
            SafeArrayDestroy(array);
            return hr;
        }
    }
    VariantInit(out);
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array;
    return S_OK;
}

ObjectBase::~ObjectBase() {
    if (!stub_) return;
    {
        std::lock_guard guard(ObjectLock());
        DetachWeakReference(stub_);
    }
    stub_->Release();
}

HRESULT ObjectBase::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    void* found = nullptr;
    if (riid == IUnknown::iid || riid == IDispatch::iid) {
        found = static_cast<IDispatch*>(this);
    } else if (riid == IObjectSafety::iid) {
        found = static_cast<IObjectSafety*>(this);
    } else if (riid == IObjectStub::iid) {
        return GetWeakReference(out);
    } else if (riid == IDispStub::iid) {
        return GetDispatchProxy(out);
    } else {
        for (const InterfaceDescriptor* d = descriptor_; d && !found; d = d->base())
            if (d->iid() == riid) found = static_cast<IDispatch*>(this);
        if (!found) found = FindInterface(riid);
    }
    if (!found) return E_NOINTERFACE;
    AddRef();
    *out = found;
    return S_OK;
}

ULONG ObjectBase::AddRef() {
    return ++refs_;
}

ULONG ObjectBase::Release() {
    ULONG n = --refs_;
    if (n == 0) ReleaseQueue::Destroy(this, [](void* p) { delete static_cast<ObjectBase*>(p); });
    return n;
}

bool ObjectBase::TryAddRef() {
    ULONG n = refs_.load(std::memory_order_relaxed);
    while (n != 0)
        if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    return false;
}

void* ObjectBase::FindInterface(REFIID) {
    return nullptr;
}

HRESULT ObjectBase::GetWeakReference(void** out) {
    std::lock_guard guard(ObjectLock());
    if (!stub_) {
        stub_ = NewWeakReference(this);
        if (!stub_) return E_OUTOFMEMORY;
    }
    stub_->AddRef();
    *out = stub_;
    return S_OK;
}

HRESULT ObjectBase::GetDispatchProxy(void** out) {
    ComPtr<IObjectStub> weak;
    HRESULT hr = GetWeakReference(weak.out_void());
    if (FAILED(hr)) return hr;
    IDispStub* proxy = NewDispatchProxy(weak.get());
    if (!proxy) return E_OUTOFMEMORY;
    *out = proxy;
    return S_OK;
}

HRESULT ObjectBase::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT ObjectBase::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return E_NOTIMPL;
    descriptor_->AddRef();
    *info = descriptor_;
    return S_OK;
}

HRESULT ObjectBase::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return descriptor_->LookupNames(names, count, ids);
}

HRESULT ObjectBase::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excep, UINT*) {
    return descriptor_->InvokeMember(this, id, flags, params, result, excep);
}

HRESULT ObjectBase::GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) {
    return ReportSafetyOptions(supported, enabled);
}

HRESULT ObjectBase::SetInterfaceSafetyOptions(REFIID, DWORD, DWORD) {
    return S_OK;
}

}  // namespace tarnix
