// "Scripting.Dictionary" over the dictionary table (see dictionary.h).
#include "classic/dictionary.h"

#include "automation/script_error.h"
#include "classic/classic_ids.h"

namespace tarnix {

namespace {

constexpr uint32_t kErrInvalidCall = 5;
constexpr uint32_t kErrKeyExists = 457;
constexpr uint32_t kErrElementNotFound = 32811;
// HashVal's range: the classic dictionary's bucket count.
constexpr uint32_t kHashBuckets = 1201;

// The key as the table takes it: a null string is the empty string (which
// the table would refuse as a malformed text).
const VARIANT& TableKey(const VARIANT& given, Variant& scratch) {
    const VARIANT* key = VariantDeref(&given);
    if (key->vt == VT_BSTR && !key->bstrVal) {
        scratch = Variant(VariantFromString(u""));
        return scratch;
    }
    return given;
}

}  // namespace

ClassicDictionary::ClassicDictionary() : core_(NewObject<DictionaryObject>()) {
    core_->PutArrayMode(false);
    core_->SetKeyRules(KeyRules::kClassicBinary);
}

InterfaceTable ClassicDictionary::Table() {
    using D = ClassicDictionary;
    return {u"Dictionary",
            classic::iid::IDictionary,
            {
                PropGet(u"Item", 0, &D::GetItem),
                PropPut(u"Item", 0, &D::PutItem),
                PropPutRef(u"Item", 0, &D::PutItem),
                Method(u"Add", 1, &D::Add),
                PropGet(u"Count", 2, &D::GetCount),
                Method(u"Exists", 3, &D::Exists),
                Method(u"Items", 4, &D::GetItems),
                PropPut(u"Key", 5, &D::PutKey),
                Method(u"Keys", 6, &D::GetKeys),
                Method(u"Remove", 7, &D::Remove),
                Method(u"RemoveAll", 8, &D::RemoveAll),
                PropGet(u"CompareMode", 9, &D::GetCompareMode),
                PropPut(u"CompareMode", 9, &D::PutCompareMode),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &D::NewEnum),
                PropGet(u"HashVal", 10, &D::HashVal),
            }};
}

HRESULT ClassicDictionary::GetItem(const VARIANT& key, VARIANT* result) {
    Variant scratch;
    return core_->Fetch(TableKey(key, scratch), true, result);
}

HRESULT ClassicDictionary::PutItem(const VARIANT& key, const VARIANT& value) {
    Variant scratch;
    return core_->Store(TableKey(key, scratch), value);
}

HRESULT ClassicDictionary::Add(const VARIANT& key, const VARIANT& value) {
    Variant scratch;
    bool added = false;
    HRESULT hr = core_->Insert(TableKey(key, scratch), value, &added);
    if (FAILED(hr)) return hr;
    return added ? S_OK : ScriptErrorHResult(kErrKeyExists);
}

HRESULT ClassicDictionary::GetCount(LONG* count) {
    *count = LONG(core_->Count());
    return S_OK;
}

HRESULT ClassicDictionary::Exists(const VARIANT& key, bool* found) {
    Variant scratch;
    return core_->Exists(TableKey(key, scratch), found);
}

HRESULT ClassicDictionary::GetItems(VARIANT* result) {
    return core_->GetItems(result);
}

HRESULT ClassicDictionary::GetKeys(VARIANT* result) {
    return core_->GetKeys(result);
}

HRESULT ClassicDictionary::PutKey(const VARIANT& key, const VARIANT& newKey) {
    Variant scratch, newScratch;
    HRESULT hr = core_->Rekey(TableKey(key, scratch), TableKey(newKey, newScratch));
    if (hr == TYPE_E_ELEMENTNOTFOUND) return ScriptErrorHResult(kErrElementNotFound);
    if (hr == kKeyTakenStatus) return ScriptErrorHResult(kErrKeyExists);
    return hr;
}

HRESULT ClassicDictionary::Remove(const VARIANT& key) {
    Variant scratch;
    bool found = false;
    HRESULT hr = core_->Erase(TableKey(key, scratch), &found);
    if (FAILED(hr)) return hr;
    return found ? S_OK : ScriptErrorHResult(kErrElementNotFound);
}

HRESULT ClassicDictionary::RemoveAll() {
    return core_->RemoveAll();
}

HRESULT ClassicDictionary::GetCompareMode(LONG* mode) {
    *mode = compareMode_;
    return S_OK;
}

HRESULT ClassicDictionary::PutCompareMode(LONG mode) {
    if (mode < 0) return ScriptErrorHResult(kErrInvalidCall);
    const KeyRules rules = mode == 0 ? KeyRules::kClassicBinary : KeyRules::kClassicText;
    if (core_->Count() != 0 || FAILED(core_->SetKeyRules(rules)))
        return ScriptErrorHResult(kErrInvalidCall);
    compareMode_ = mode;
    return S_OK;
}

HRESULT ClassicDictionary::NewEnum(IUnknown** out) {
    // The keys, enumerated by the table itself (which the enumerator keeps alive).
    return CreateEnumerator(core_->dispatch(), core_.get(), out);
}

HRESULT ClassicDictionary::HashVal(const VARIANT& key, VARIANT* result) {
    Variant scratch;
    const VARIANT& k = *VariantDeref(&TableKey(key, scratch));
    if (k.vt & VT_ARRAY) return ScriptErrorHResult(kErrInvalidCall);
    const size_t hash = HashKey(k, core_->keyRules()) % kHashBuckets;
    *result = VariantFromI4(LONG(hash));
    return S_OK;
}

}  // namespace tarnix
