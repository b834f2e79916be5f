#include "library/dictionary.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "automation/error_channel.h"
#include "automation/library_ids.h"
#include "library/collection_text.h"
#include "library/value_format.h"

namespace tarnix {

namespace {

bool IsObject(const VARIANT& v) {
    return v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN;
}

// A key as the members see it: BYREF values are followed, and the rules
// shared by every key-taking member (ERROR, arrays) applied.
HRESULT ResolveKey(const VARIANT& given, Variant& scratch, const VARIANT** key) {
    const VARIANT* k = VariantDeref(&given);
    if (k->vt & VT_BYREF) {
        HRESULT hr = VariantCopyInd(&scratch, k);
        if (FAILED(hr)) return hr;
        k = &scratch;
    }
    if (k->vt == VT_ERROR) return DISP_E_PARAMNOTOPTIONAL;
    if (k->vt & VT_ARRAY) return E_INVALIDARG;
    *key = k;
    return S_OK;
}

// A string key must be a proper text: allocated, whole code units, no zero.
HRESULT CheckNewKey(const VARIANT& key) {
    if (key.vt != VT_BSTR) return S_OK;
    if (!key.bstrVal || (SysStringByteLen(key.bstrVal) & 1)) return DISP_E_TYPEMISMATCH;
    if (BstrView(key.bstrVal).find(u'\0') != std::u16string_view::npos) return DISP_E_TYPEMISMATCH;
    return S_OK;
}

// Exchanges two owned values without copying.
void SwapValues(VARIANT& a, VARIANT& b) {
    std::swap(a, b);
}

bool IsIndexType(const VARIANT& v) {
    return v.vt == VT_I2 || v.vt == VT_I4;
}

LONG IndexValue(const VARIANT& v) {
    return v.vt == VT_I2 ? LONG(v.iVal) : v.lVal;
}

// Let semantics for a key property: the default value of an object.
HRESULT FetchDefaultValue(const VARIANT& object, VARIANT* out) {
    if (!object.punkVal) return DISP_E_UNKNOWNINTERFACE;
    ComPtr<IDispatch> dispatch;
    if (FAILED(object.punkVal->QueryInterface(IDispatch::iid, dispatch.out_void())))
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VariantInit(out);
    return dispatch->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                            &none, out, CurrentExceptionRecord(), nullptr);
}

}  // namespace

InterfaceTable DictionaryObject::Table() {
    using D = DictionaryObject;
    return {u"IVariantDictionary",
            iid::IVariantDictionary,
            {
                PropGet(u"Item", 0, &D::GetItem, Optional(1)),
                PropPut(u"Item", 0, &D::PutItem),
                PropPutRef(u"Item", 0, &D::PutItem),
                PropGet(u"Key", 0x60020003, &D::GetKey),
                PropGet(u"Count", 0x60020004, &D::GetCount),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &D::NewEnum),
                Method(u"Remove", 0x60020006, &D::Remove),
                Method(u"RemoveAll", 0x60020007, &D::RemoveAll),
                PropGet(u"Items", 0x60020008, &D::GetItems),
                PropGet(u"Keys", 0x60020009, &D::GetKeys),
                PropGet(u"ArrayMode", 0x6002000A, &D::GetArrayMode),
                PropPut(u"ArrayMode", 0x6002000A, &D::PutArrayMode),
                Method(u"Add", 0x6002000B, &D::Add),
                Method(u"Exists", 0x6002000C, &D::Exists),
                Method(u"Sort", 0x6002000D, &D::Sort, Default(true)),
                Method(u"Load", 0x6002000E, &D::LoadFrom, Default(7)),
                Method(u"Save", 0x6002000F, &D::SaveTo, Default(7)),
                Method(u"Join", 0x60020010, &D::Join, Default(u"=", u",")),
                Method(u"Split", 0x60020011, &D::Split, Default(u"=", u",")),
            }};
}

void* DictionaryObject::FindInterface(REFIID riid) {
    if (riid == IPersistStream::iid || riid == IPersist::iid)
        return static_cast<IPersistStream*>(this);
    return nullptr;
}

// --- internals (lock held) -------------------------------------------------------

bool DictionaryObject::IsPositional(const VARIANT& key) const {
    return arrayMode_ && IsIndexType(key);
}

LONG DictionaryObject::PositionOf(const VARIANT& key) const {
    const LONG at = IndexValue(key);
    return (at >= 0 && size_t(at) < order_.size()) ? at : -1;
}

HRESULT DictionaryObject::FindOrInsert(const VARIANT& key, Entry** entry, Variant* owned) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        HRESULT hr = CheckNewKey(key);
        if (FAILED(hr)) return hr;
        Variant copy;
        if (owned) {
            copy = std::move(*owned);
        } else {
            hr = VariantCopyInd(&copy, &key);
            if (FAILED(hr)) return hr;
        }
        it = entries_.emplace(std::move(copy), Variant()).first;
        order_.push_back(&*it);
    }
    *entry = &*it;
    return S_OK;
}

HRESULT DictionaryObject::EntryFor(const VARIANT& key, Entry** entry) {
    *entry = nullptr;
    if (IsPositional(key)) {
        const LONG at = PositionOf(key);
        if (at < 0) return DISP_E_BADINDEX;
        *entry = order_[size_t(at)];
        return S_OK;
    }
    auto it = entries_.find(key);
    if (it != entries_.end()) *entry = &*it;
    return S_OK;
}

void DictionaryObject::EraseAt(size_t position) {
    Entry* entry = order_[position];
    order_.erase(order_.begin() + ptrdiff_t(position));
    entries_.erase(entries_.find(entry->first));
}

HRESULT DictionaryObject::StoreAt(size_t position, const VARIANT& value) {
    Variant copy;
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    order_[position]->second = std::move(copy);
    return S_OK;
}

// --- members --------------------------------------------------------------------

HRESULT DictionaryObject::GetItem(const VARIANT& given, VARIANT* result) {
    if (IsMissingArgument(*VariantDeref(&given))) return SerializedBody(result);
    return CopyFromEntry(given, false, result);
}

HRESULT DictionaryObject::PutItem(const VARIANT& key, const VARIANT& value) {
    return Add(key, value);
}

HRESULT DictionaryObject::Add(const VARIANT& given, const VARIANT& value) {
    Variant scratch;
    const VARIANT* key = nullptr;
    HRESULT hr = ResolveKey(given, scratch, &key);
    if (FAILED(hr)) return hr;
    hr = CheckNewKey(*key);
    if (FAILED(hr)) return hr;
    if (VariantDeref(&value)->vt == VT_ERROR) return DISP_E_PARAMNOTOPTIONAL;
    std::lock_guard guard(lock_);
    if (IsPositional(*key)) {
        const LONG at = PositionOf(*key);
        if (at >= 0) return StoreAt(size_t(at), value);
    }
    Variant copy;
    hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    Entry* entry = nullptr;
    hr = FindOrInsert(*key, &entry);
    if (FAILED(hr)) return hr;
    entry->second = std::move(copy);
    return S_OK;
}

HRESULT DictionaryObject::GetKey(const VARIANT& given, VARIANT* result) {
    return CopyFromEntry(given, true, result);
}

HRESULT DictionaryObject::CopyFromEntry(const VARIANT& given, bool storedKey, VARIANT* result) {
    Variant scratch;
    const VARIANT* key = nullptr;
    HRESULT hr = ResolveKey(given, scratch, &key);
    if (FAILED(hr)) return hr;
    VariantInit(result);
    std::lock_guard guard(lock_);
    Entry* entry = nullptr;
    hr = EntryFor(*key, &entry);
    if (FAILED(hr) || !entry) return hr;
    return VariantCopy(result, storedKey ? &entry->first : &entry->second);
}

HRESULT DictionaryObject::GetCount(LONG* count) {
    std::lock_guard guard(lock_);
    *count = LONG(order_.size());
    return S_OK;
}

HRESULT DictionaryObject::NewEnum(IUnknown** out) {
    return CreateEnumerator(static_cast<IDispatch*>(this), this, out);
}

HRESULT DictionaryObject::Remove(const VARIANT& given) {
    Variant scratch;
    const VARIANT* key = nullptr;
    HRESULT hr = ResolveKey(given, scratch, &key);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    if (IsPositional(*key)) {
        const LONG at = PositionOf(*key);
        if (at < 0) return DISP_E_BADINDEX;
        EraseAt(size_t(at));
        return S_OK;
    }
    auto it = entries_.find(*key);
    if (it == entries_.end()) return S_OK;
    auto pos = std::find(order_.begin(), order_.end(), &*it);
    if (pos != order_.end()) order_.erase(pos);
    entries_.erase(it);
    return S_OK;
}

HRESULT DictionaryObject::RemoveAll() {
    EntryTable old;
    {
        std::lock_guard guard(lock_);
        order_.clear();
        old.swap(entries_);
        // The swap took the table's key rules along: the new table gets them back.
        entries_ = EntryTable(0, ValueHash{rules_}, ValueEqual{rules_});
    }
    // Values are released outside the lock: an object's destructor may call back.
    return S_OK;
}

HRESULT DictionaryObject::GetItems(VARIANT* result) {
    std::lock_guard guard(lock_);
    std::vector<VARIANT> values;
    values.reserve(order_.size());
    for (Entry* e : order_) values.push_back(e->second);
    return VariantArrayResult(values.data(), values.size(), result);
}

HRESULT DictionaryObject::GetKeys(VARIANT* result) {
    std::lock_guard guard(lock_);
    std::vector<VARIANT> keys;
    keys.reserve(order_.size());
    for (Entry* e : order_) keys.push_back(e->first);
    return VariantArrayResult(keys.data(), keys.size(), result);
}

HRESULT DictionaryObject::GetArrayMode(bool* on) {
    std::lock_guard guard(lock_);
    *on = arrayMode_;
    return S_OK;
}

HRESULT DictionaryObject::PutArrayMode(bool on) {
    std::lock_guard guard(lock_);
    arrayMode_ = on;
    return S_OK;
}

HRESULT DictionaryObject::Exists(const VARIANT& given, bool* found) {
    Variant scratch;
    const VARIANT* key = nullptr;
    HRESULT hr = ResolveKey(given, scratch, &key);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    *found = entries_.find(*key) != entries_.end();
    return S_OK;
}

HRESULT DictionaryObject::Sort(bool ascending) {
    std::lock_guard guard(lock_);
    // Keys are distinct, so the order is total and needs no stable sort.
    std::sort(order_.begin(), order_.end(), [ascending](const Entry* a, const Entry* b) {
        const int c = CompareValues(a->first, b->first);
        return ascending ? c < 0 : c > 0;
    });
    return S_OK;
}

HRESULT DictionaryObject::Join(BSTR pairSeparator, BSTR itemSeparator, BSTR* result) {
    std::u16string text;
    {
        std::lock_guard guard(lock_);
        for (size_t i = 0; i < order_.size(); ++i) {
            if (i) text.append(BstrView(itemSeparator));
            HRESULT hr = AppendTextForm(order_[i]->first, &text);
            if (FAILED(hr)) return hr;
            text.append(BstrView(pairSeparator));
            hr = AppendTextForm(order_[i]->second, &text);
            if (FAILED(hr)) return hr;
        }
    }
    *result = SysAllocString(std::u16string_view(text));
    return *result ? S_OK : E_OUTOFMEMORY;
}

// An empty item separator would never advance and is refused. An empty pair
// separator means "no pair separator": every piece is a key with an empty
// value.
HRESULT DictionaryObject::Split(BSTR text, BSTR pairSeparator, BSTR itemSeparator) {
    const std::u16string_view items = BstrView(itemSeparator);
    const std::u16string_view pair = BstrView(pairSeparator);
    if (items.empty()) return E_INVALIDARG;
    std::u16string_view rest = BstrView(text);
    std::lock_guard guard(lock_);
    while (!rest.empty()) {
        const size_t end = rest.find(items);
        const std::u16string_view piece = rest.substr(0, end);
        const size_t cut = pair.empty() ? std::u16string_view::npos : piece.find(pair);
        const std::u16string_view key = piece.substr(0, cut);
        const std::u16string_view value = cut == std::u16string_view::npos
                                              ? std::u16string_view()
                                              : piece.substr(cut + pair.size());
        HRESULT hr = SetStringLocked(key, value);
        if (FAILED(hr)) return hr;
        rest = end == std::u16string_view::npos ? std::u16string_view()
                                                : rest.substr(end + items.size());
    }
    return S_OK;
}

// --- C++ access ----------------------------------------------------------------

HRESULT DictionaryObject::SetStringLocked(std::u16string_view key, std::u16string_view text) {
    Variant value;
    HRESULT hr = MakeStringValue(text, &value);
    if (FAILED(hr)) return hr;
    Variant keyValue;
    hr = MakeStringValue(key, &keyValue);
    if (FAILED(hr)) return hr;
    Entry* entry = nullptr;
    hr = FindOrInsert(keyValue, &entry, &keyValue);
    if (FAILED(hr)) return hr;
    entry->second = std::move(value);
    return S_OK;
}

HRESULT DictionaryObject::Lookup(const VARIANT& given, VARIANT* value) {
    Variant scratch;
    const VARIANT* key = nullptr;
    HRESULT hr = ResolveKey(given, scratch, &key);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    VariantInit(value);
    auto it = entries_.find(*key);
    return it == entries_.end() ? S_OK : VariantCopy(value, &it->second);
}

HRESULT DictionaryObject::SetString(std::u16string_view key, const VARIANT& value) {
    Variant keyValue;
    HRESULT hr = MakeStringValue(key, &keyValue);
    if (FAILED(hr)) return hr;
    Variant copy;
    hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    Entry* entry = nullptr;
    hr = FindOrInsert(keyValue, &entry, &keyValue);
    if (FAILED(hr)) return hr;
    entry->second = std::move(copy);
    return S_OK;
}

size_t DictionaryObject::Count() {
    std::lock_guard guard(lock_);
    return order_.size();
}

// --- the classic face --------------------------------------------------------------

HRESULT DictionaryObject::SetKeyRules(KeyRules rules) {
    std::lock_guard guard(lock_);
    if (rules == rules_) return S_OK;
    if (!order_.empty()) return E_ACCESSDENIED;
    // The functors carry the rules, so the (empty) table is made anew.
    entries_ = EntryTable(0, ValueHash{rules}, ValueEqual{rules});
    rules_ = rules;
    return S_OK;
}

KeyRules DictionaryObject::keyRules() {
    std::lock_guard guard(lock_);
    return rules_;
}

HRESULT DictionaryObject::Insert(const VARIANT& key, const VARIANT& value, bool* added) {
    return Put(key, value, false, added);
}

HRESULT DictionaryObject::Fetch(const VARIANT& given, bool add, VARIANT* value) {
    Variant scratch;
    const VARIANT* key = nullptr;
    HRESULT hr = ResolveKey(given, scratch, &key);
    if (FAILED(hr)) return hr;
    VariantInit(value);
    std::lock_guard guard(lock_);
    auto it = entries_.find(*key);
    if (it != entries_.end()) return VariantCopy(value, &it->second);
    if (!add) return S_OK;
    Entry* entry = nullptr;
    return FindOrInsert(*key, &entry);
}

HRESULT DictionaryObject::Store(const VARIANT& key, const VARIANT& value) {
    bool added = false;
    return Put(key, value, true, &added);
}

HRESULT DictionaryObject::Put(const VARIANT& given, const VARIANT& value, bool replace,
                              bool* added) {
    *added = false;
    Variant scratch;
    const VARIANT* key = nullptr;
    HRESULT hr = ResolveKey(given, scratch, &key);
    if (FAILED(hr)) return hr;
    Variant copy;
    hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    // One lookup: a new entry is one that made the order longer.
    const size_t before = order_.size();
    Entry* entry = nullptr;
    hr = FindOrInsert(*key, &entry);
    if (FAILED(hr)) return hr;
    *added = order_.size() != before;
    if (*added || replace) SwapValues(entry->second, copy);
    return S_OK;  // a replaced value goes with `copy`, after the lock
}

HRESULT DictionaryObject::Erase(const VARIANT& given, bool* found) {
    *found = false;
    Variant scratch;
    const VARIANT* key = nullptr;
    HRESULT hr = ResolveKey(given, scratch, &key);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    auto it = entries_.find(*key);
    if (it == entries_.end()) return S_OK;
    auto pos = std::find(order_.begin(), order_.end(), &*it);
    if (pos != order_.end()) order_.erase(pos);
    entries_.erase(it);
    *found = true;
    return S_OK;
}

HRESULT DictionaryObject::Rekey(const VARIANT& givenFrom, const VARIANT& givenTo) {
    Variant scratchFrom, scratchTo;
    const VARIANT* from = nullptr;
    const VARIANT* to = nullptr;
    HRESULT hr = ResolveKey(givenFrom, scratchFrom, &from);
    if (SUCCEEDED(hr)) hr = ResolveKey(givenTo, scratchTo, &to);
    if (FAILED(hr)) return hr;
    hr = CheckNewKey(*to);
    if (FAILED(hr)) return hr;
    Variant newKey;
    hr = VariantCopyInd(&newKey, to);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    auto it = entries_.find(*from);
    if (it == entries_.end()) return TYPE_E_ELEMENTNOTFOUND;
    auto other = entries_.find(newKey);
    if (other != entries_.end()) return other == it ? S_OK : kKeyTakenStatus;
    // The node keeps its address through extract and insert, so the order
    // vector's pointer to it stays valid.
    auto node = entries_.extract(it);
    SwapValues(node.key(), newKey);
    entries_.insert(std::move(node));
    return S_OK;
}

// --- enumeration ------------------------------------------------------------------

HRESULT DictionaryObject::EnumItem(ULONG index, VARIANT* out) {
    std::lock_guard guard(lock_);
    if (index >= order_.size()) return S_FALSE;
    return VariantCopy(out, &order_[index]->first);
}

ULONG DictionaryObject::EnumCount() {
    std::lock_guard guard(lock_);
    return ULONG(order_.size());
}

// --- keys as properties -------------------------------------------------------------

LONG DictionaryObject::PositionOfName(std::u16string_view name) {
    Variant key;
    if (FAILED(MakeStringValue(name, &key))) return -1;
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return -1;
    auto pos = std::find(order_.begin(), order_.end(), &*it);
    if (pos == order_.end()) return -1;
    return LONG(pos - order_.begin());
}

HRESULT DictionaryObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                        DISPID* ids) {
    HRESULT hr = ObjectBase::GetIDsOfNames(riid, names, count, lcid, ids);
    if (SUCCEEDED(hr) || count == 0 || !names || !ids || !names[0] || ids[0] != DISPID_UNKNOWN)
        return hr;
    const LONG at = PositionOfName(names[0]);
    if (at < 0 || at > kKeyPropertyLast - kKeyPropertyFirst) return DISP_E_MEMBERNOTFOUND;
    ids[0] = kKeyPropertyFirst + at;
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT DictionaryObject::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    if (id < kKeyPropertyFirst || id > kKeyPropertyLast)
        return ObjectBase::Invoke(id, riid, lcid, flags, params, result, excep, argErr);
    ExceptionRecordScope scope(excep);
    return scope.Finish(InvokeKeyProperty(id, flags, params, result, excep), descriptor().name());
}

HRESULT DictionaryObject::InvokeKeyProperty(DISPID id, WORD flags, DISPPARAMS* params,
                                            VARIANT* result, EXCEPINFO* excep) {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    const size_t position = size_t(id - kKeyPropertyFirst);
    std::unique_lock guard(lock_);
    if (position >= order_.size()) return DISP_E_MEMBERNOTFOUND;

    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && params->cArgs == 1) {
        const VARIANT& value = *VariantDeref(&params->rgvarg[0]);
        if (value.vt == VT_ERROR) return DISP_E_PARAMNOTOPTIONAL;
        if ((flags & DISPATCH_PROPERTYPUTREF) || !IsObject(value)) return StoreAt(position, value);
        // Let semantics: the object's default value, fetched without the lock.
        Variant object(value);
        guard.unlock();
        Variant fetched;
        HRESULT hr = FetchDefaultValue(object, &fetched);
        if (FAILED(hr)) return hr;
        guard.lock();
        if (position >= order_.size()) return DISP_E_MEMBERNOTFOUND;
        return StoreAt(position, fetched);
    }

    Variant stored(order_[position]->second);
    guard.unlock();
    if (params->cArgs == 0) {
        if (result) *result = stored.Detach();
        return S_OK;
    }
    // Arguments go to the default member of the stored object.
    ComPtr<IDispatch> target;
    if (!IsObject(stored) || !stored.punkVal ||
        FAILED(stored.punkVal->QueryInterface(IDispatch::iid, target.out_void())))
        return DISP_E_BADPARAMCOUNT;
    return target->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, flags, params, result,
                          excep, nullptr);
}

// --- persistence ------------------------------------------------------------------

HRESULT DictionaryObject::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid::Dictionary;
    return S_OK;
}

HRESULT DictionaryObject::GetSizeMax(ULONGLONG*) {
    return E_NOTIMPL;
}

HRESULT DictionaryObject::SerializedBody(VARIANT* result) {
    return SaveObjectBodyToBytes(this, result);
}

HRESULT DictionaryObject::Save(IStream* stream, BOOL) {
    if (!stream) return E_POINTER;
    std::unique_lock guard(lock_);
    const uint8_t mode = arrayMode_ ? 1 : 0;
    bool objects = false;
    for (const Entry* e : order_) objects = objects || ValueMayHoldObjects(e->second);
    // Objects are written from a copy, without the lock (see ValueMayHoldObjects).
    std::vector<Variant> copy;
    if (objects) {
        copy.reserve(order_.size() * 2);
        for (const Entry* e : order_) {
            copy.push_back(e->first);
            copy.push_back(e->second);
        }
        guard.unlock();
    }
    HRESULT hr = stream->Write(&mode, 1, nullptr);
    if (objects) {
        for (size_t i = 0; i < copy.size() && SUCCEEDED(hr); ++i) hr = WriteValue(stream, copy[i]);
    } else {
        for (size_t i = 0; i < order_.size() && SUCCEEDED(hr); ++i) {
            hr = WriteValue(stream, order_[i]->first);
            if (SUCCEEDED(hr)) hr = WriteValue(stream, order_[i]->second);
        }
    }
    return SUCCEEDED(hr) ? WriteEndMarker(stream) : hr;
}

// Entries are added by key as they are read (ArrayMode does not make keys
// positions here), so a failure keeps what came before it.
HRESULT DictionaryObject::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    std::lock_guard guard(lock_);
    uint8_t mode = 0;
    ULONG read = 0;
    HRESULT hr = stream->Read(&mode, 1, &read);
    if (FAILED(hr)) return hr;
    if (read != 1) return kEndOfDataStatus;
    arrayMode_ = mode != 0;
    while (true) {
        Variant key, value;
        hr = ReadValue(stream, &key);
        if (hr == S_FALSE) return S_OK;
        if (FAILED(hr)) return hr;
        if (key.vt == VT_ERROR || (key.vt & VT_ARRAY)) return E_INVALIDARG;
        hr = ReadValue(stream, &value);
        if (hr == S_FALSE) return kInvalidDataStatus;  // a key without value
        if (FAILED(hr)) return hr;
        Entry* entry = nullptr;
        hr = FindOrInsert(key, &entry, &key);
        if (FAILED(hr)) return hr;
        entry->second = std::move(value);
    }
}

HRESULT DictionaryObject::LoadFrom(const VARIANT& source, SHORT flags) {
    return LoadObjectBody(this, source, uint16_t(flags));
}

HRESULT DictionaryObject::SaveTo(const VARIANT& target, SHORT flags) {
    return SaveObjectBody(this, target, uint16_t(flags));
}

}  // namespace tarnix
