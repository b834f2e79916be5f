#include "automation/safearray.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "automation/dispatch.h"

namespace tarnix {

namespace {

// Element size of an array of `vt`, 0 when arrays of it are not supported.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return sizeof(BSTR);
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return sizeof(IUnknown*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        case VT_DECIMAL:
            return sizeof(DECIMAL);
        case VT_HRESULT:
            return 0;  // not an element type
        default:
            return ULONG(VariantScalarSize(vt));
    }
}

USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_BSTR;
        case VT_UNKNOWN:
            return FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_DISPATCH;
        case VT_VARIANT:
            return FADF_VARIANT;
        default:
            return 0;
    }
}

size_t DescriptorSize(UINT dims) {
    return sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
}

// Element count with overflow check; false when the data would not fit.
bool CountElements(const SAFEARRAY* psa, size_t* count) {
    size_t n = 1;
    for (UINT i = 0; i < psa->cDims; ++i) {
        size_t c = psa->rgsabound[i].cElements;
        if (c != 0 && n > std::numeric_limits<size_t>::max() / c) return false;
        n *= c;
    }
    if (psa->cbElements && n > std::numeric_limits<size_t>::max() / psa->cbElements) return false;
    *count = n;
    return true;
}

// Releases what the elements [from, to) own and zeroes them.
bool ElementsOwnResources(VARTYPE vt) {
    return vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_VARIANT;
}

// Frees what elements [from, to) own and leaves them zeroed (`zero` also
// zeroes elements that own nothing; not needed when the data is about to be
// freed). Each element is emptied before what it held is released, and the
// array is locked meanwhile: a release may run script code that reaches the
// array, and resizing or freeing it then fails as locked instead of pulling
// the data away under this loop.
void ReleaseElements(SAFEARRAY* psa, size_t from, size_t to, bool zero = true) {
    char* base = static_cast<char*>(psa->pvData);
    if (!base) return;
    if (!ElementsOwnResources(psa->vt)) {
        if (zero) std::memset(base + from * psa->cbElements, 0, (to - from) * psa->cbElements);
        return;
    }
    ++psa->cLocks;
    for (size_t i = from; i < to; ++i) {
        void* e = base + i * psa->cbElements;
        switch (psa->vt) {
            case VT_BSTR:
                SysFreeString(std::exchange(*static_cast<BSTR*>(e), nullptr));
                break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                if (auto* p = std::exchange(*static_cast<IUnknown**>(e), nullptr)) p->Release();
                break;
            case VT_VARIANT:
                VariantClear(static_cast<VARIANT*>(e));
                break;
            default:
                break;
        }
    }
    --psa->cLocks;
}

// Copies one element from `from` into the zeroed slot `to`.
HRESULT CopyElement(VARTYPE vt, ULONG size, const void* from, void* to) {
    switch (vt) {
        case VT_BSTR: {
            BSTR s = *static_cast<const BSTR*>(from);
            BSTR copy = s ? SysCopyString(s) : nullptr;
            if (s && !copy) return E_OUTOFMEMORY;
            *static_cast<BSTR*>(to) = copy;
            return S_OK;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            IUnknown* p = *static_cast<IUnknown* const*>(from);
            if (p) p->AddRef();
            *static_cast<IUnknown**>(to) = p;
            return S_OK;
        }
        case VT_VARIANT:
            VariantInit(static_cast<VARIANT*>(to));
            return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
        default:
            std::memcpy(to, from, size);
            return S_OK;
    }
}

// Offset (in elements) of `indices` (first dimension first).
HRESULT ElementOffset(const SAFEARRAY* psa, const LONG* indices, size_t* offset) {
    size_t result = 0, stride = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
        int64_t i = int64_t(indices[d]) - b.lLbound;
        if (i < 0 || i >= int64_t(b.cElements)) return DISP_E_BADINDEX;
        result += size_t(i) * stride;
        stride *= b.cElements;
    }
    *offset = result;
    return S_OK;
}

SAFEARRAY* AllocDescriptor(VARTYPE vt, UINT dims) {
    auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, DescriptorSize(dims)));
    if (!psa) return nullptr;
    psa->cDims = USHORT(dims);
    psa->vt = vt;
    psa->cbElements = ElementSize(vt);
    psa->fFeatures = FeaturesOf(vt);
    return psa;
}

bool AllocData(SAFEARRAY* psa) {
    size_t count;
    if (!CountElements(psa, &count)) return false;
    size_t bytes = count * psa->cbElements;
    psa->pvData = std::calloc(bytes ? bytes : 1, 1);
    return psa->pvData != nullptr;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
    if (dims == 0 || dims > kMaxSafeArrayDims || !bounds || ElementSize(vt) == 0) return nullptr;
    SAFEARRAY* psa = AllocDescriptor(vt, dims);
    if (!psa) return nullptr;
    for (UINT i = 0; i < dims; ++i) psa->rgsabound[dims - 1 - i] = bounds[i];
    if (!AllocData(psa)) {
        std::free(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
    SAFEARRAYBOUND bound{count, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    size_t count;
    if (CountElements(psa, &count)) ReleaseElements(psa, 0, count);
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    size_t count;
    if (CountElements(psa, &count)) ReleaseElements(psa, 0, count, false);
    std::free(psa->pvData);
    std::free(psa);
    return S_OK;
}

UINT SafeArrayGetDim(const SAFEARRAY* psa) {
    return psa ? psa->cDims : 0;
}
UINT SafeArrayGetElemsize(const SAFEARRAY* psa) {
    return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(const SAFEARRAY* psa, VARTYPE* vt) {
    if (!psa || !vt) return E_INVALIDARG;
    *vt = psa->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* psa, UINT dim, LONG* bound) {
    if (!psa || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > psa->cDims) return DISP_E_BADINDEX;
    *bound = psa->rgsabound[psa->cDims - dim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* psa, UINT dim, LONG* bound) {
    if (!psa || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - dim];
    *bound = LONG(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
    return S_OK;
}

size_t SafeArrayElementCount(const SAFEARRAY* psa) {
    size_t count = 0;
    if (psa) CountElements(psa, &count);
    return count;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0xFFFF) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
    if (!psa || !data) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    if (SUCCEEDED(hr)) *data = psa->pvData;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* indices, void** element) {
    if (!psa || !indices || !element) return E_INVALIDARG;
    size_t offset;
    HRESULT hr = ElementOffset(psa, indices, &offset);
    if (FAILED(hr)) return hr;
    *element = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* value) {
    if (!value) return E_INVALIDARG;
    void* element;
    HRESULT hr = SafeArrayPtrOfIndex(psa, indices, &element);
    if (FAILED(hr)) return hr;
    return CopyElement(psa->vt, psa->cbElements, element, value);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, const void* value) {
    void* element;
    HRESULT hr = SafeArrayPtrOfIndex(psa, indices, &element);
    if (FAILED(hr)) return hr;
    if (!value && psa->vt != VT_BSTR && psa->vt != VT_DISPATCH && psa->vt != VT_UNKNOWN)
        return E_INVALIDARG;
    switch (psa->vt) {
        case VT_VARIANT:
            return VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(value));
        case VT_BSTR: {
            BSTR s = static_cast<BSTR>(const_cast<void*>(value));  // the BSTR itself
            BSTR copy = s ? SysCopyString(s) : nullptr;
            if (s && !copy) return E_OUTOFMEMORY;
            SysFreeString(*static_cast<BSTR*>(element));
            *static_cast<BSTR*>(element) = copy;
            return S_OK;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            auto* p = static_cast<IUnknown*>(const_cast<void*>(value));
            if (p) p->AddRef();
            if (auto* old = *static_cast<IUnknown**>(element)) old->Release();
            *static_cast<IUnknown**>(element) = p;
            return S_OK;
        }
        default:
            std::memcpy(element, value, psa->cbElements);
            return S_OK;
    }
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* lastBound) {
    if (!psa || !lastBound) return E_INVALIDARG;
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    size_t oldCount;
    if (!CountElements(psa, &oldCount)) return E_UNEXPECTED;

    SAFEARRAYBOUND saved = psa->rgsabound[0];
    psa->rgsabound[0] = *lastBound;
    size_t newCount;
    if (!CountElements(psa, &newCount)) {
        psa->rgsabound[0] = saved;
        return E_OUTOFMEMORY;
    }
    if (newCount < oldCount) ReleaseElements(psa, newCount, oldCount);
    size_t bytes = newCount * psa->cbElements;
    void* data = std::realloc(psa->pvData, bytes ? bytes : 1);
    if (!data) {
        psa->rgsabound[0] = saved;
        return E_OUTOFMEMORY;
    }
    psa->pvData = data;
    if (newCount > oldCount)
        std::memset(static_cast<char*>(data) + oldCount * psa->cbElements, 0,
                    (newCount - oldCount) * psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!psa) return S_OK;
    SAFEARRAY* copy = AllocDescriptor(psa->vt, psa->cDims);
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
    if (!AllocData(copy)) {
        std::free(copy);
        return E_OUTOFMEMORY;
    }
    size_t count = SafeArrayElementCount(psa);
    const char* from = static_cast<const char*>(psa->pvData);
    char* to = static_cast<char*>(copy->pvData);
    for (size_t i = 0; i < count; ++i) {
        HRESULT hr = CopyElement(psa->vt, psa->cbElements, from + i * psa->cbElements,
                                 to + i * psa->cbElements);
        if (FAILED(hr)) {
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *out = copy;
    return S_OK;
}

SAFEARRAY* SafeArrayFromBytes(const void* data, size_t size) {
    if (size > std::numeric_limits<ULONG>::max()) return nullptr;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, ULONG(size));
    if (psa && size) std::memcpy(psa->pvData, data, size);
    return psa;
}

bool SafeArrayBytes(const SAFEARRAY* psa, const uint8_t** data, size_t* size) {
    if (!psa || psa->vt == VT_BSTR || psa->vt == VT_VARIANT || psa->vt == VT_DISPATCH ||
        psa->vt == VT_UNKNOWN)
        return false;
    *data = static_cast<const uint8_t*>(psa->pvData);
    *size = SafeArrayElementCount(psa) * psa->cbElements;
    return true;
}

HRESULT VariantFromBytes(const void* data, size_t size, VARIANT* out) {
    SAFEARRAY* psa = SafeArrayFromBytes(data, size);
    if (!psa) return E_OUTOFMEMORY;
    VariantInit(out);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = psa;
    return S_OK;
}

}  // namespace tarnix
