#pragma once
// The contents collections: shared script state held as VARIANT values under
// case-insensitive text keys, in insertion order.
//
//     ComPtr<CKemDictionary> d = NewObject<CKemDictionary>();
//     d->SetValue(u"Color", VariantFromString(u"blue"));
//     Variant v;
//     if (d->Lookup(u"COLOR", &v) == S_OK) ...       // S_FALSE: no such key
//     for (size_t i = 0; i < d->Count(); ++i) d->At(i, &key, &value);
//
// Scripts see Item (default), Add, Exists, _NewEnum, Count, Remove,
// RemoveAll and Key. A number given to Item on read is a position; on write
// it is turned into its decimal text and used as a key, so d(1) = x followed
// by d(1) reads position 1, not the key "1".
//
// Server objects that keep contents derive from CKemContents:
//
//     class CKemThing final : public DispatchMapObject<CKemThing, CKemContents> {...};
//
// and so answer Item, Contents and _NewEnum over a dictionary of their own.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/dispatch_map.h"
#include "automation/enumerator.h"
#include "automation/name_hash.h"
#include "automation/variant.h"

namespace tarnix {

// The key hash: h = h * 33 + c over the case-folded code units, 32-bit
// unsigned. Keys equal without regard to case hash alike.
constexpr uint32_t DictionaryKeyHash(std::u16string_view key) {
    uint32_t h = 0;
    for (char16_t c : key) h = h * 33u + uint32_t(FoldCase(c));
    return h;
}

// Thread-safe keyed collection: every operation runs under the dictionary's
// lock, so single operations are atomic; sequences of them are not. Values
// released by an operation are cleared after the lock is left, so an object
// whose destruction calls back into the dictionary cannot deadlock it.
class CKemDictionary final : public DispatchMapObject<CKemDictionary>, private EnumerableItems {
public:
    CKemDictionary();
    static std::vector<DispEntry> DispatchEntries();

    // --- C++ API (the owner's operations: the read-only flag does not apply) ---
    // Finds or adds the key (added at the end of the order) and stores a copy
    // of the value (by-reference chains followed, objects referenced).
    HRESULT SetValue(std::u16string_view key, const VARIANT& value);
    // Copies the key's value into *out (cleared first): S_OK, or S_FALSE with
    // *out empty when the key is absent. Never adds an entry.
    HRESULT Lookup(std::u16string_view key, VARIANT* out) const;
    // The key and/or value at a 0-based position (either pointer may be
    // null): S_OK, or S_FALSE when the position is out of range.
    HRESULT At(size_t position, std::u16string* key, VARIANT* value) const;
    size_t Count() const;
    void Clear();
    // When set, scripts' Item put, Add, Remove and RemoveAll do nothing.
    void SetReadOnly(bool on);
    // When set, reading a missing text key through Item adds an empty entry.
    void SetCreateOnRead(bool on);
    // What Item returns when called without key (initially empty).
    HRESULT SetDefaultValue(const VARIANT& value);

    // --- script members ---------------------------------------------------------
    HRESULT GetItem(const VARIANT& key, VARIANT* out);
    HRESULT PutItem(const VARIANT& key, const VARIANT& value);
    HRESULT Add(const VARIANT& key, const VARIANT& value);
    HRESULT Exists(BSTR key, bool* out);
    HRESULT GetNewEnum(IUnknown** out);
    HRESULT GetCount(LONG* out);
    HRESULT Remove(BSTR key);
    HRESULT RemoveAll();
    HRESULT GetKey(LONG position, BSTR* out);

private:
    ~CKemDictionary() override;

    struct Entry {
        std::u16string key;  // as spelled when the entry was created
        Variant value;
    };
    struct KeyHash {
        size_t operator()(std::u16string_view key) const { return DictionaryKeyHash(key); }
    };
    struct KeyEqual {
        bool operator()(std::u16string_view a, std::u16string_view b) const {
            return NamesEqual(a, b);
        }
    };

    // EnumerableItems: the keys, as texts.
    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override;

    // Under the lock: the entry for key, added when absent.
    Entry& FindOrAddLocked(std::u16string_view key);
    // Under the lock: swaps *value into the key's entry, so that *value then
    // holds the replaced value (cleared by the caller unlocked).
    void StoreLocked(std::u16string_view key, Variant* value);
    HRESULT ReadText(std::u16string_view key, VARIANT* out);
    HRESULT ReadPosition(LONG position, VARIANT* out);

    mutable std::mutex lock_;
    std::atomic<bool> readOnly_{false};
    std::atomic<bool> createOnRead_{false};
    // Insertion order; the map's keys view the entries' own key texts.
    std::vector<std::unique_ptr<Entry>> order_;
    std::unordered_map<std::u16string_view, Entry*, KeyHash, KeyEqual> index_;
    Variant defaultValue_;
};

// Base of server objects with script-visible contents: Item (default),
// Contents (the owned dictionary) and _NewEnum over its keys.
class CKemContents : public DispatchMapObject<CKemContents> {
public:
    CKemContents();
    static std::vector<DispEntry> DispatchEntries();

    CKemDictionary* contents() const { return contents_.get(); }

    HRESULT GetItem(const VARIANT& key, VARIANT* out);
    HRESULT PutItem(const VARIANT& key, const VARIANT& value);
    HRESULT GetContents(IDispatch** out);
    HRESULT GetNewEnum(IUnknown** out);

protected:
    ~CKemContents() override;

private:
    ComPtr<CKemDictionary> contents_;
};

}  // namespace tarnix
