/*
 * Keeps the dictionary's entries twice: order_ owns each Entry on the heap in insertion order, and
 * index_ maps views of those entries' own key texts to them through a case-insensitive hash and
 * comparison, so both containers must change together under lock_. Values are copied before the
 * lock is taken, and values an operation displaces are destroyed after it is left. Script reads
 * through GetItem choose a path by key type (missing, text, or number as position), while writes
 * through PutItem and Add turn every key into text. CKemContents forwards Item, Contents and
 * _NewEnum to a dictionary it owns.
 */
#include "system/contents.h"

#include <algorithm>
#include <utility>

namespace tarnix {

namespace {

// Item as both classes declare it: the key is optional on read (the default
// value) and reaches the member on write even when left out, so that a
// missing key raises the dictionary's own type-mismatch error.
template <class T>
DispEntry ItemEntry() {
    DispEntry e;
    e.name = u"Item";
    e.id = DISPID_VALUE;
    e.get = MakeMemberDecl(u"Item", DISPID_VALUE, INVOKE_PROPERTYGET, &T::GetItem, Optional(1));
    e.put = MakeMemberDecl(u"Item", DISPID_VALUE, INVOKE_PROPERTYPUT, &T::PutItem, Optional(2));
    return e;
}

// Follows a by-reference chain; a typed reference is copied into `local`.
// Null when the reference cannot be read.
const VARIANT* PlainValue(const VARIANT& v, Variant* local) {
    // VariantDeref resolves the reference chain first. Only a result still marked VT_BYREF needs
    // the indirect copy into local, which the caller must keep alive while it uses the returned
    // pointer.
    const VARIANT* p = VariantDeref(&v);
    if (!(p->vt & VT_BYREF)) return p;
    if (FAILED(VariantCopyInd(local, p))) return nullptr;
    return local;
}

// A value that could not be copied is returned as an error value carrying
// the copy's status.
void CopyOrError(const VARIANT& value, VARIANT* out) {
    HRESULT hr = VariantCopy(out, &value);
    if (FAILED(hr)) {
        VariantInit(out);
        out->vt = VT_ERROR;
        out->scode = hr;
    }
}

}  // namespace

// --- CKemDictionary ------------------------------------------------------------------

CKemDictionary::CKemDictionary() = default;
CKemDictionary::~CKemDictionary() = default;

std::vector<DispEntry> CKemDictionary::DispatchEntries() {
    using D = CKemDictionary;
    return {
        ItemEntry<D>(),
        DispMethod(u"Add", &D::Add, Optional(2)),
        DispMethod(u"Exists", &D::Exists),
        DispProperty(u"_NewEnum", DISPID_NEWENUM, &D::GetNewEnum, nullptr),
        DispProperty(u"Count", &D::GetCount, nullptr),
        DispMethod(u"Remove", &D::Remove),
        DispMethod(u"RemoveAll", &D::RemoveAll),
        DispProperty(u"Key", &D::GetKey, nullptr),
    };
}

// Each Entry lives on the heap, so its address and its key's characters stay put when order_
// grows; that is what lets index_ hold a string_view of entry->key and a raw pointer. A key
// matching an existing one in another case reuses that entry and keeps the first spelling: after
// "Color" then "COLOR" there is one entry, keyed "Color".
CKemDictionary::Entry& CKemDictionary::FindOrAddLocked(std::u16string_view key) {
    auto found = index_.find(key);
    if (found != index_.end()) return *found->second;
    auto entry = std::make_unique<Entry>();
    entry->key = key;
    Entry& added = *entry;
    order_.push_back(std::move(entry));
    try {
        // If the map insert throws, the entry just appended is removed so order_ and index_ never
        // disagree. A throw from push_back leaves both untouched, since the unique_ptr still owns
        // the entry.
        index_.emplace(std::u16string_view(added.key), &added);
    } catch (...) {
        order_.pop_back();
        throw;
    }
    return added;
}

void CKemDictionary::StoreLocked(std::u16string_view key, Variant* value) {
    Entry& entry = FindOrAddLocked(key);
    // Swapping moves the new value in and the old one out without copying or allocating under the
    // lock.
    std::swap(static_cast<VARIANT&>(entry.value), static_cast<VARIANT&>(*value));
}

HRESULT CKemDictionary::SetValue(std::u16string_view key, const VARIANT& value) {
    Variant copy;  // made before locking; after the swap it holds the old value
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    try {
        // copy is declared before the guard, so it is destroyed after the guard unlocks, releasing
        // the replaced value outside the lock. A failed key allocation reports E_OUTOFMEMORY and
        // leaves the dictionary as it was.
        std::lock_guard<std::mutex> hold(lock_);
        StoreLocked(key, &copy);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKemDictionary::Lookup(std::u16string_view key, VARIANT* out) const {
    if (!out) return E_POINTER;
    // out must already hold a valid VARIANT, since clearing releases whatever it had.
    VariantClear(out);
    std::lock_guard<std::mutex> hold(lock_);
    auto found = index_.find(key);
    if (found == index_.end()) return S_FALSE;
    HRESULT hr = VariantCopy(out, &found->second->value);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CKemDictionary::At(size_t position, std::u16string* key, VARIANT* value) const {
    if (value) VariantClear(value);
    std::lock_guard<std::mutex> hold(lock_);
    if (position >= order_.size()) return S_FALSE;
    const Entry& entry = *order_[position];
    try {
        if (key) *key = entry.key;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!value) return S_OK;
    HRESULT hr = VariantCopy(value, &entry.value);
    return FAILED(hr) ? hr : S_OK;
}

size_t CKemDictionary::Count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return order_.size();
}

void CKemDictionary::Clear() {
    // Taken out under the lock, destroyed (values released) after it.
    std::vector<std::unique_ptr<Entry>> entries;
    decltype(index_) index;
    std::lock_guard<std::mutex> hold(lock_);
    entries.swap(order_);
    index.swap(index_);
}

void CKemDictionary::SetReadOnly(bool on) {
    readOnly_.store(on);
}

void CKemDictionary::SetCreateOnRead(bool on) {
    createOnRead_.store(on);
}

HRESULT CKemDictionary::SetDefaultValue(const VARIANT& value) {
    Variant copy;
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> hold(lock_);
    std::swap(static_cast<VARIANT&>(defaultValue_), static_cast<VARIANT&>(copy));
    return S_OK;
}

HRESULT CKemDictionary::ReadText(std::u16string_view key, VARIANT* out) {
    // A missing key gives S_OK with out left empty, as GetItem set it. With create-on-read on, it
    // also adds an entry with an empty value, which from then on counts in Count and appears in
    // the key enumeration.
    std::lock_guard<std::mutex> hold(lock_);
    auto found = index_.find(key);
    if (found != index_.end()) {
        CopyOrError(found->second->value, out);
    } else if (createOnRead_.load()) {
        try {
            FindOrAddLocked(key);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT CKemDictionary::ReadPosition(LONG position, VARIANT* out) {
    std::lock_guard<std::mutex> hold(lock_);
    // Negative and past-the-end positions give S_OK with an empty result rather than an error, so
    // d(99) on a two-entry dictionary reads Empty.
    if (position >= 0 && size_t(position) < order_.size())
        CopyOrError(order_[position]->value, out);
    return S_OK;
}

HRESULT CKemDictionary::GetItem(const VARIANT& key, VARIANT* out) {
    if (!out) return E_POINTER;
    VariantInit(out);  // the result slot arrives empty or uninitialised
    Variant local;
    const VARIANT* k = PlainValue(key, &local);
    if (!k) return S_OK;  // an unreadable key finds nothing
    // A call without key, d(), returns the value set by SetDefaultValue. It is copied under the
    // lock because SetDefaultValue swaps it under the same lock.
    if (IsMissingArgument(*k)) {
        std::lock_guard<std::mutex> hold(lock_);
        CopyOrError(defaultValue_, out);
        return S_OK;
    }
    if (k->vt == VT_BSTR) return ReadText(BstrView(k->bstrVal), out);
    // Anything that is a number is a position; the rest is text.
    Variant converted;
    // After Add "a", 10 and Add "b", 20, d(1) converts to the long 1 and reads position 1, giving
    // 20, while d("1") looks up the text key "1".
    if (SUCCEEDED(VariantChangeType(&converted, k, 0, VT_I4)))
        return ReadPosition(converted.lVal, out);
    if (SUCCEEDED(VariantChangeType(&converted, k, 0, VT_BSTR)))
        return ReadText(BstrView(converted.bstrVal), out);
    return S_OK;
}

HRESULT CKemDictionary::PutItem(const VARIANT& key, const VARIANT& value) {
    // A read-only dictionary accepts the write and reports success, so scripts see no error.
    if (readOnly_.load()) return S_OK;
    Variant local;
    const VARIANT* k = PlainValue(key, &local);
    if (!k || IsMissingArgument(*k)) return TYPE_E_TYPEMISMATCH;
    Variant text;
    // Every non-text key is stored under its text form: d(1) = x creates the key "1", which a
    // later d(1) will not read, because a number reads by position.
    if (k->vt != VT_BSTR && FAILED(VariantChangeType(&text, k, 0, VT_BSTR)))
        return TYPE_E_TYPEMISMATCH;
    // Only Add gets here without a value: its key is optional so that a
    // missing key is the type mismatch above, but a value is always needed.
    if (IsMissingArgument(*VariantDeref(&value))) return DISP_E_PARAMNOTOPTIONAL;
    return SetValue(BstrView(k->vt == VT_BSTR ? k->bstrVal : text.bstrVal), value);
}

HRESULT CKemDictionary::Add(const VARIANT& key, const VARIANT& value) {
    return PutItem(key, value);
}

HRESULT CKemDictionary::Exists(BSTR key, bool* out) {
    std::lock_guard<std::mutex> hold(lock_);
    *out = index_.find(BstrView(key)) != index_.end();
    return S_OK;
}

HRESULT CKemDictionary::GetNewEnum(IUnknown** out) {
    // The enumerator walks this object's EnumerableItems view, so For Each yields keys, not
    // values.
    return CreateEnumerator(static_cast<IDispatch*>(this), static_cast<EnumerableItems*>(this),
                            out);
}

HRESULT CKemDictionary::GetCount(LONG* out) {
    *out = LONG(Count());
    return S_OK;
}

HRESULT CKemDictionary::Remove(BSTR key) {
    if (readOnly_.load()) return S_OK;
    // removed and emptied are declared before the guard, so the entry's value and any released map
    // storage are destroyed only after the lock is left.
    std::unique_ptr<Entry> removed;  // destroyed after the lock is left
    decltype(index_) emptied;
    std::lock_guard<std::mutex> hold(lock_);
    auto found = index_.find(BstrView(key));
    if (found == index_.end()) return S_OK;
    Entry* entry = found->second;
    index_.erase(found);
    // The index gives no position, so the entry is found in order_ by a linear scan over the
    // stored pointers.
    auto at = std::find_if(order_.begin(), order_.end(),
                           [entry](const std::unique_ptr<Entry>& e) { return e.get() == entry; });
    removed = std::move(*at);
    order_.erase(at);
    if (order_.empty()) {  // give the memory back, as RemoveAll does
        std::vector<std::unique_ptr<Entry>>().swap(order_);
        emptied.swap(index_);
    }
    return S_OK;
}

HRESULT CKemDictionary::RemoveAll() {
    if (readOnly_.load()) return S_OK;
    Clear();
    return S_OK;
}

HRESULT CKemDictionary::GetKey(LONG position, BSTR* out) {
    std::lock_guard<std::mutex> hold(lock_);
    const bool inRange = position >= 0 && size_t(position) < order_.size();
    *out = SysAllocString(inRange ? std::u16string_view(order_[position]->key)
                                  : std::u16string_view());
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKemDictionary::EnumItem(ULONG index, VARIANT* out) {
    std::lock_guard<std::mutex> hold(lock_);
    if (index >= order_.size()) return S_FALSE;
    BSTR key = SysAllocString(std::u16string_view(order_[index]->key));
    if (!key) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = key;
    return S_OK;
}

ULONG CKemDictionary::EnumCount() {
    return ULONG(Count());
}

// --- CKemContents --------------------------------------------------------------------

CKemContents::CKemContents() : contents_(NewObject<CKemDictionary>()) {}
CKemContents::~CKemContents() = default;

std::vector<DispEntry> CKemContents::DispatchEntries() {
    using C = CKemContents;
    return {
        ItemEntry<C>(),
        DispProperty(u"Contents", &C::GetContents, nullptr),
        DispProperty(u"_NewEnum", DISPID_NEWENUM, &C::GetNewEnum, nullptr),
    };
}

HRESULT CKemContents::GetItem(const VARIANT& key, VARIANT* out) {
    // Reads and writes go to the owned dictionary, so its read-only, create-on-read and
    // default-value settings, made through contents(), also govern Item here.
    return contents_->GetItem(key, out);
}

HRESULT CKemContents::PutItem(const VARIANT& key, const VARIANT& value) {
    return contents_->PutItem(key, value);
}

// The caller gets the owned dictionary itself with an added reference, not a copy, so changes made
// through either path are seen by both.
HRESULT CKemContents::GetContents(IDispatch** out) {
    *out = contents_->dispatch();
    (*out)->AddRef();
    return S_OK;
}

HRESULT CKemContents::GetNewEnum(IUnknown** out) {
    return contents_->GetNewEnum(out);
}

}  // namespace tarnix
