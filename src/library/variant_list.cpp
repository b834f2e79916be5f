#include "library/variant_list.h"

#include <algorithm>
#include <mutex>

#include "automation/library_ids.h"
#include "library/collection_text.h"
#include "library/value_compare.h"
#include "library/value_format.h"

namespace tarnix {

// --- struct ------------------------------------------------------------------------

StructObject::StructObject(size_t slots, const CLSID& clsid) : items_(slots), clsid_(clsid) {}

StructObject::~StructObject() = default;

InterfaceTable StructObject::Table() {
    using S = StructObject;
    return {u"IVariantStruct",
            iid::IVariantStruct,
            {
                PropGet(u"Item", 0, &S::GetItem, Default(-1)),
                PropPut(u"Item", 0, &S::PutItem),
                PropPutRef(u"Item", 0, &S::PutItem),
                Method(u"Load", 1, &S::LoadFrom, Default(7)),
                Method(u"Save", 2, &S::SaveTo, Default(7)),
            }};
}

void* StructObject::FindInterface(REFIID riid) {
    if (riid == IPersistStream::iid || riid == IPersist::iid)
        return static_cast<IPersistStream*>(this);
    return nullptr;
}

HRESULT StructObject::GetItem(LONG index, VARIANT* result) {
    if (index == -1) return SerializedBody(result);
    if (index < 0) return DISP_E_BADINDEX;
    return GetSlot(size_t(index), result);
}

HRESULT StructObject::PutItem(LONG index, const VARIANT& value) {
    if (index < 0) return DISP_E_BADINDEX;
    return SetSlot(size_t(index), value);
}

size_t StructObject::SlotCount() {
    std::lock_guard guard(lock_);
    return items_.size();
}

HRESULT StructObject::GetSlot(size_t index, VARIANT* value) {
    VariantInit(value);
    std::lock_guard guard(lock_);
    if (index >= items_.size()) return DISP_E_BADINDEX;
    return VariantCopy(value, &items_[index]);
}

HRESULT StructObject::SetSlot(size_t index, const VARIANT& value) {
    Variant copy;
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    if (index >= items_.size()) return DISP_E_BADINDEX;
    // The old value leaves with `copy`, after the lock: its release may run
    // code that uses this object.
    std::swap(items_[index], copy);
    return S_OK;
}

HRESULT StructObject::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT StructObject::GetSizeMax(ULONGLONG*) {
    return E_NOTIMPL;
}

HRESULT StructObject::SerializedBody(VARIANT* result) {
    return SaveObjectBodyToBytes(this, result);
}

HRESULT StructObject::Save(IStream* stream, BOOL) {
    if (!stream) return E_POINTER;
    std::unique_lock guard(lock_);
    const bool growable = Growable();
    bool objects = false;
    for (const Variant& item : items_) objects = objects || ValueMayHoldObjects(item);
    // Objects are written from a copy, without the lock (see ValueMayHoldObjects).
    std::vector<Variant> copy;
    if (objects) {
        copy = items_;
        guard.unlock();
    }
    for (const Variant& item : objects ? copy : items_) {
        HRESULT hr = WriteValue(stream, item);
        if (FAILED(hr)) return hr;
    }
    return growable ? WriteEndMarker(stream) : S_OK;
}

// A list appends until the end marker; a struct overwrites its slots in
// order. A failure keeps what came before it.
HRESULT StructObject::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    std::vector<Variant> replaced;  // released after the lock
    std::lock_guard guard(lock_);
    const bool growable = Growable();
    for (size_t slot = 0; growable || slot < items_.size(); ++slot) {
        Variant value;
        HRESULT hr = ReadValue(stream, &value);
        if (hr == S_FALSE) return growable ? S_OK : kInvalidDataStatus;
        if (FAILED(hr)) return hr;
        if (growable) {
            items_.push_back(std::move(value));
        } else {
            std::swap(items_[slot], value);
            replaced.push_back(std::move(value));
        }
    }
    return S_OK;
}

HRESULT StructObject::LoadFrom(const VARIANT& source, SHORT flags) {
    return LoadObjectBody(this, source, uint16_t(flags));
}

HRESULT StructObject::SaveTo(const VARIANT& target, SHORT flags) {
    return SaveObjectBody(this, target, uint16_t(flags));
}

// --- list --------------------------------------------------------------------------

ListObject::ListObject() : TableObject<ListObject, StructObject>(size_t(0), clsid::List) {}

InterfaceTable ListObject::Table() {
    using L = ListObject;
    return {u"IVariantList",
            iid::IVariantList,
            {
                PropGet(u"_NewEnum", DISPID_NEWENUM, &L::NewEnum),
                PropGet(u"Items", 16, &L::GetItems),
                PropGet(u"Count", 17, &L::GetCount),
                Method(u"Add", 18, &L::Add),
                Method(u"Insert", 19, &L::Insert),
                Method(u"Remove", 20, &L::Remove),
                Method(u"RemoveAll", 21, &L::RemoveAll),
                Method(u"Sort", 22, &L::Sort, Default(true)),
                Method(u"Join", 23, &L::Join, Default(u",")),
                Method(u"Split", 24, &L::Split, Default(u",")),
            }};
}

HRESULT ListObject::NewEnum(IUnknown** out) {
    return CreateEnumerator(static_cast<IDispatch*>(this), this, out);
}

HRESULT ListObject::GetItems(VARIANT* result) {
    std::lock_guard guard(lock_);
    return VariantArrayResult(items_.data(), items_.size(), result);
}

HRESULT ListObject::GetCount(LONG* count) {
    std::lock_guard guard(lock_);
    *count = LONG(items_.size());
    return S_OK;
}

HRESULT ListObject::Add(const VARIANT& value) {
    Variant copy;
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    items_.push_back(std::move(copy));
    return S_OK;
}

HRESULT ListObject::Insert(LONG index, const VARIANT& value) {
    Variant copy;
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    if (index < 0 || size_t(index) > items_.size()) return DISP_E_BADINDEX;
    items_.insert(items_.begin() + index, std::move(copy));
    return S_OK;
}

HRESULT ListObject::Remove(LONG index) {
    Variant removed;
    std::lock_guard guard(lock_);
    if (index < 0 || size_t(index) >= items_.size()) return DISP_E_BADINDEX;
    removed = std::move(items_[size_t(index)]);
    items_.erase(items_.begin() + index);
    return S_OK;
}

HRESULT ListObject::RemoveAll() {
    std::vector<Variant> old;
    std::lock_guard guard(lock_);
    old.swap(items_);
    return S_OK;
}

HRESULT ListObject::Sort(bool ascending) {
    std::lock_guard guard(lock_);
    if (ascending) {
        std::sort(items_.begin(), items_.end(),
                  [](const Variant& a, const Variant& b) { return CompareValues(a, b) < 0; });
    } else {
        std::sort(items_.begin(), items_.end(),
                  [](const Variant& a, const Variant& b) { return CompareValues(a, b) > 0; });
    }
    return S_OK;
}

HRESULT ListObject::Join(BSTR separator, BSTR* result) {
    std::u16string text;
    {
        std::lock_guard guard(lock_);
        for (size_t i = 0; i < items_.size(); ++i) {
            if (i) text.append(BstrView(separator));
            HRESULT hr = AppendTextForm(items_[i], &text);
            if (FAILED(hr)) return hr;
        }
    }
    *result = SysAllocString(std::u16string_view(text));
    return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT ListObject::Split(BSTR text, BSTR separator) {
    std::vector<Variant> values;
    HRESULT hr = SplitIntoValues(BstrView(text), BstrView(separator), &values);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    for (Variant& value : values) items_.push_back(std::move(value));
    return S_OK;
}

HRESULT ListObject::EnumItem(ULONG index, VARIANT* out) {
    std::lock_guard guard(lock_);
    if (index >= items_.size()) return S_FALSE;
    return VariantCopy(out, &items_[index]);
}

ULONG ListObject::EnumCount() {
    std::lock_guard guard(lock_);
    return ULONG(items_.size());
}

}  // namespace tarnix
