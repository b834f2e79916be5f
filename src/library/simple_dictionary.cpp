#include "library/simple_dictionary.h"

#include <mutex>

#include "automation/library_ids.h"
#include "library/collection_text.h"
#include "library/value_compare.h"

namespace tarnix {

namespace {

std::u16string Folded(std::u16string_view key) {
    std::u16string folded(key);
    for (char16_t& c : folded) c = FoldToLower(c);
    return folded;
}

}  // namespace

InterfaceTable SimpleDictionaryObject::Table() {
    using S = SimpleDictionaryObject;
    return {u"ISimpleDictionary",
            iid::ISimpleDictionary,
            {
                PropGet(u"Item", 0, &S::GetItem, Optional(1)),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &S::NewEnum),
                PropGet(u"Count", 0x60020002, &S::GetCount),
                PropGet(u"Key", 0x60020003, &S::GetKey),
                Method(u"Exists", 0x60020004, &S::Exists),
                PropGet(u"Items", 0x60020005, &S::GetItems),
                PropGet(u"Keys", 0x60020006, &S::GetKeys),
            }};
}

HRESULT SimpleDictionaryObject::Find(const VARIANT& given, const Entry** entry, bool* positional) {
    *entry = nullptr;
    const VARIANT& key = *VariantDeref(&given);
    if (IsMissingArgument(key)) return DISP_E_PARAMNOTOPTIONAL;
    *positional = key.vt == VT_I2 || key.vt == VT_I4;
    if (*positional) {
        const LONG at = key.vt == VT_I2 ? LONG(key.iVal) : key.lVal;
        if (at >= 1 && size_t(at) <= entries_.size()) *entry = &entries_[size_t(at) - 1];
        return S_OK;
    }
    std::u16string text;
    HRESULT hr = AppendTextForm(key, &text);
    if (FAILED(hr)) return hr;
    auto it = index_.find(Folded(text));
    if (it != index_.end()) *entry = &entries_[it->second];
    return S_OK;
}

HRESULT SimpleDictionaryObject::GetItem(const VARIANT& key, VARIANT* result) {
    VariantInit(result);
    std::lock_guard guard(lock_);
    const Entry* entry = nullptr;
    bool positional = false;
    HRESULT hr = Find(key, &entry, &positional);
    if (FAILED(hr)) return hr;
    if (!entry) return positional ? DISP_E_BADINDEX : S_OK;
    return VariantCopy(result, &entry->value);
}

HRESULT SimpleDictionaryObject::GetKey(const VARIANT& key, VARIANT* result) {
    VariantInit(result);
    std::lock_guard guard(lock_);
    const Entry* entry = nullptr;
    bool positional = false;
    HRESULT hr = Find(key, &entry, &positional);
    if (FAILED(hr)) return hr;
    if (!entry) return positional ? DISP_E_BADINDEX : S_OK;
    return MakeStringValue(entry->key, result);
}

HRESULT SimpleDictionaryObject::Exists(const VARIANT& key, bool* found) {
    std::lock_guard guard(lock_);
    const Entry* entry = nullptr;
    bool positional = false;
    HRESULT hr = Find(key, &entry, &positional);
    if (FAILED(hr)) return hr;
    *found = entry != nullptr;
    return S_OK;
}

HRESULT SimpleDictionaryObject::NewEnum(IUnknown** out) {
    return CreateEnumerator(static_cast<IDispatch*>(this), this, out);
}

HRESULT SimpleDictionaryObject::GetCount(LONG* count) {
    std::lock_guard guard(lock_);
    *count = LONG(entries_.size());
    return S_OK;
}

HRESULT SimpleDictionaryObject::GetItems(VARIANT* result) {
    std::lock_guard guard(lock_);
    std::vector<VARIANT> values;
    values.reserve(entries_.size());
    for (const Entry& e : entries_) values.push_back(e.value);
    return VariantArrayResult(values.data(), values.size(), result);
}

HRESULT SimpleDictionaryObject::GetKeys(VARIANT* result) {
    std::lock_guard guard(lock_);
    std::vector<Variant> keys(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        HRESULT hr = MakeStringValue(entries_[i].key, &keys[i]);
        if (FAILED(hr)) return hr;
    }
    return VariantArrayResult(keys.data(), keys.size(), result);
}

HRESULT SimpleDictionaryObject::Set(std::u16string_view key, const VARIANT& value) {
    Variant copy;
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    auto [it, inserted] = index_.try_emplace(Folded(key), entries_.size());
    if (inserted) {
        entries_.push_back(Entry{std::u16string(key), std::move(copy)});
    } else {
        entries_[it->second].value = std::move(copy);
    }
    return S_OK;
}

HRESULT SimpleDictionaryObject::SetString(std::u16string_view key, std::u16string_view value) {
    Variant text;
    HRESULT hr = MakeStringValue(value, &text);
    if (FAILED(hr)) return hr;
    return Set(key, text);
}

bool SimpleDictionaryObject::Remove(std::u16string_view key) {
    Variant old;  // released after the lock
    std::lock_guard guard(lock_);
    auto it = index_.find(Folded(key));
    if (it == index_.end()) return false;
    const size_t position = it->second;
    index_.erase(it);
    old = std::move(entries_[position].value);
    entries_.erase(entries_.begin() + std::ptrdiff_t(position));
    for (auto& [folded, at] : index_)
        if (at > position) --at;
    return true;
}

void SimpleDictionaryObject::Clear() {
    std::vector<Entry> old;
    std::lock_guard guard(lock_);
    old.swap(entries_);
    index_.clear();
}

size_t SimpleDictionaryObject::Count() {
    std::lock_guard guard(lock_);
    return entries_.size();
}

HRESULT SimpleDictionaryObject::EnumItem(ULONG index, VARIANT* out) {
    std::lock_guard guard(lock_);
    if (index >= entries_.size()) return S_FALSE;
    return MakeStringValue(entries_[index].key, out);
}

ULONG SimpleDictionaryObject::EnumCount() {
    std::lock_guard guard(lock_);
    return ULONG(entries_.size());
}

}  // namespace tarnix
