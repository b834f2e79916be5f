// The Identity object's members and the counter arithmetic.
#include "library/identity.h"

#include <mutex>

#include "automation/guid.h"
#include "automation/library_ids.h"
#include "automation/name_hash.h"
#include "library/random.h"

namespace tarnix {

namespace {

// The status of Add for a name already present.
constexpr HRESULT kDuplicateKeyStatus = HRESULT(0x800A01C9);

// The fixed-size numeric types.
bool IsCounterType(VARTYPE vt) {
    return VariantScalarSize(vt) != 0 || vt == VT_DECIMAL;
}

}  // namespace

void IncrementCounter(VARIANT* v, LONG increment) {
    const uint32_t step = uint32_t(increment);
    switch (v->vt) {
        case VT_I1:
        case VT_UI1:
            v->bVal = uint8_t(v->bVal + step);
            break;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            v->uiVal = uint16_t(v->uiVal + step);
            break;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
        case VT_HRESULT:
            v->ulVal = v->ulVal + step;
            break;
        case VT_I8:
        case VT_UI8:
            v->ullVal = v->ullVal + uint64_t(int64_t(increment));
            break;
        case VT_R4:
            v->fltVal = float(double(v->fltVal) + increment);
            break;
        case VT_R8:
            v->dblVal += increment;
            break;
        case VT_DATE:
            v->date += increment;
            break;
        // Currency counts in ten-thousandths of a unit.
        case VT_CY:
            v->cyVal.int64 =
                int64_t(uint64_t(v->cyVal.int64) + uint64_t(int64_t(increment) * 10000));
            break;
        default:
            break;  // DECIMAL: unchanged
    }
}

InterfaceTable IdentityObject::Table() {
    using I = IdentityObject;
    return {u"IIdentity",
            iid::IIdentity,
            {
                PropGet(u"Item", 0, &I::GetItem, Default(1)),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &I::NewEnum),
                PropGet(u"Items", 3, &I::GetItems),
                PropGet(u"Keys", 4, &I::GetKeys),
                Method(u"Add", 5, &I::Add),
                Method(u"Exists", 6, &I::Exists),
                Method(u"GenGUIDString", 7, &I::GenGUIDString),
            }};
}

IdentityObject::Counter* IdentityObject::Find(std::u16string_view name) {
    const uint32_t hash = HashName(name);
    for (Counter& c : counters_)
        if (c.hash == hash && NamesEqual(c.name, name)) return &c;
    return nullptr;
}

HRESULT IdentityObject::GetItem(BSTR name, LONG increment, VARIANT* result) {
    VariantInit(result);
    std::lock_guard guard(lock_);
    Counter* counter = Find(BstrView(name));
    if (!counter) return S_OK;
    HRESULT hr = VariantCopy(result, &counter->value);
    if (FAILED(hr)) return hr;
    IncrementCounter(&counter->value, increment < 0 ? 1 : increment);
    return S_OK;
}

HRESULT IdentityObject::EnumItem(ULONG index, VARIANT* out) {
    std::lock_guard guard(lock_);
    if (index >= counters_.size()) return S_FALSE;
    *out = VariantFromString(counters_[index].name);
    return S_OK;
}

ULONG IdentityObject::EnumCount() {
    std::lock_guard guard(lock_);
    return ULONG(counters_.size());
}

HRESULT IdentityObject::NewEnum(IUnknown** result) {
    return CreateEnumerator(static_cast<IDispatch*>(this), this, result);
}

HRESULT IdentityObject::GetItems(VARIANT* result) {
    std::lock_guard guard(lock_);
    std::vector<VARIANT> values;
    values.reserve(counters_.size());
    for (const Counter& c : counters_) values.push_back(c.value);
    return VariantArrayResult(values.data(), values.size(), result);
}

HRESULT IdentityObject::GetKeys(VARIANT* result) {
    std::vector<Variant> names;
    {
        std::lock_guard guard(lock_);
        names.reserve(counters_.size());
        for (const Counter& c : counters_) names.push_back(VariantFromString(c.name));
    }
    return VariantArrayResult(names.data(), names.size(), result);
}

HRESULT IdentityObject::Add(BSTR name, const VARIANT& initial) {
    Variant value;
    HRESULT hr = VariantCopyInd(&value, &initial);
    if (FAILED(hr)) return hr;
    if (!IsCounterType(value.vt)) return DISP_E_TYPEMISMATCH;
    std::lock_guard guard(lock_);
    if (Find(BstrView(name))) return kDuplicateKeyStatus;
    std::u16string key(BstrView(name));
    const uint32_t hash = HashName(key);
    counters_.push_back(Counter{std::move(key), hash, std::move(value)});
    return S_OK;
}

HRESULT IdentityObject::Exists(BSTR name, bool* result) {
    std::lock_guard guard(lock_);
    *result = Find(BstrView(name)) != nullptr;
    return S_OK;
}

// A version 4 (random) GUID in registry form.
HRESULT IdentityObject::GenGUIDString(BSTR* result) {
    GUID g;
    HRESULT hr = RandomBytes(&g, sizeof g);
    if (FAILED(hr)) return hr;
    g.Data3 = uint16_t((g.Data3 & 0x0FFF) | 0x4000);
    g.Data4[0] = uint8_t((g.Data4[0] & 0x3F) | 0x80);
    *result = SysAllocString(std::u16string_view(GuidToString16(g)));
    return *result ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tarnix
