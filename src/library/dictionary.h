#pragma once
// "Tarnix.Dictionary" (IVariantDictionary): an ordered map of VARIANT keys
// to VARIANT values.
//
// Entries live in a hash table keyed by the value comparison of their keys
// (equal keys hash alike, so lookups take O(1)); an order vector of entry
// pointers keeps the insertion order and gives O(1) positional access. Sort
// orders that vector by the value comparison. With ArrayMode on, I2/I4
// keys address positions where the members allow it. Every string key can
// also be reached as a property named like the key (member numbers
// 0x65000000 + position). All members run under the object's own lock.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/enumerator.h"
#include "automation/object_base.h"
#include "library/value_compare.h"
#include "platform/sync.h"

namespace tarnix {

// Rekey: the new key belongs to another entry (HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)).
constexpr HRESULT kKeyTakenStatus = HRESULT(0x800700B7);

// Member numbers of the keys reached as properties.
constexpr DISPID kKeyPropertyFirst = 0x65000000;
constexpr DISPID kKeyPropertyLast = 0x65FFFFFF;

class DictionaryObject final : public TableObject<DictionaryObject>,
                               public IPersistStream,
                               public EnumerableItems {
public:
    DictionaryObject() = default;
    static InterfaceTable Table();

    // --- members ---------------------------------------------------------------
    HRESULT GetItem(const VARIANT& key, VARIANT* result);
    HRESULT PutItem(const VARIANT& key, const VARIANT& value);
    HRESULT GetKey(const VARIANT& key, VARIANT* result);
    HRESULT GetCount(LONG* count);
    HRESULT NewEnum(IUnknown** out);
    HRESULT Remove(const VARIANT& key);
    HRESULT RemoveAll();
    HRESULT GetItems(VARIANT* result);
    HRESULT GetKeys(VARIANT* result);
    HRESULT GetArrayMode(bool* on);
    HRESULT PutArrayMode(bool on);
    HRESULT Add(const VARIANT& key, const VARIANT& value);
    HRESULT Exists(const VARIANT& key, bool* found);
    HRESULT Sort(bool ascending);
    HRESULT LoadFrom(const VARIANT& source, SHORT flags);
    HRESULT SaveTo(const VARIANT& target, SHORT flags);
    HRESULT Join(BSTR pairSeparator, BSTR itemSeparator, BSTR* result);
    HRESULT Split(BSTR text, BSTR pairSeparator, BSTR itemSeparator);

    // --- C++ access ------------------------------------------------------------
    // The value stored under `key` (EMPTY when absent); never positional.
    HRESULT Lookup(const VARIANT& key, VARIANT* value);
    // Adds or replaces a string-keyed entry (ArrayMode plays no part).
    HRESULT SetString(std::u16string_view key, const VARIANT& value);
    size_t Count();

    // --- the classic dictionary's face (src/classic) -----------------------------
    // None of these treats a key as a position, whatever ArrayMode says.
    // The key rules of the table (kSystem by default); E_ACCESSDENIED
    // unless the table is empty.
    HRESULT SetKeyRules(KeyRules rules);
    KeyRules keyRules();
    // Adds the pair unless the key is there; *added tells which.
    HRESULT Insert(const VARIANT& key, const VARIANT& value, bool* added);
    // A copy of the value under `key`; an absent key is added with Empty
    // first when `add` is set (and left absent otherwise).
    HRESULT Fetch(const VARIANT& key, bool add, VARIANT* value);
    // Stores `value` under `key`, adding the key when it is absent.
    HRESULT Store(const VARIANT& key, const VARIANT& value);
    // Removes the entry of `key`; *found tells whether there was one.
    HRESULT Erase(const VARIANT& key, bool* found);
    // Gives the entry of `from` the key `to`, keeping its value and place.
    // TYPE_E_ELEMENTNOTFOUND when `from` is absent, kKeyTakenStatus when
    // another entry has `to`.
    HRESULT Rekey(const VARIANT& from, const VARIANT& to);

    // --- keys as properties --------------------------------------------------------
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep, UINT* argErr) override;

    // --- IUnknown (shared with IPersistStream) ----------------------------------
    HRESULT QueryInterface(REFIID riid, void** out) override {
        return ObjectBase::QueryInterface(riid, out);
    }
    ULONG AddRef() override { return ObjectBase::AddRef(); }
    ULONG Release() override { return ObjectBase::Release(); }

    // --- IPersistStream: the body is ArrayMode, key/value pairs, end marker ------
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULONGLONG* size) override;

    // --- EnumerableItems: the keys in order ----------------------------------------
    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override;

protected:
    void* FindInterface(REFIID riid) override;

private:
    using EntryTable = std::unordered_map<Variant, Variant, ValueHash, ValueEqual>;
    using Entry = EntryTable::value_type;

    ~DictionaryObject() override = default;

    // Under the lock: the entry position an ArrayMode key addresses, or -1
    // when the key is not positional here.
    bool IsPositional(const VARIANT& key) const;
    LONG PositionOf(const VARIANT& key) const;
    // Inserts (appending to the order) or finds the entry for `key`. A new
    // entry takes over `owned` (which holds `key`) instead of copying it.
    HRESULT FindOrInsert(const VARIANT& key, Entry** entry, Variant* owned = nullptr);
    // The entry a key addresses (by position in ArrayMode), or null when
    // there is none; a position outside the entries is DISP_E_BADINDEX.
    HRESULT EntryFor(const VARIANT& key, Entry** entry);
    // Item and Key: a copy of the value (or of the stored key) a key
    // argument addresses; EMPTY when there is none.
    HRESULT CopyFromEntry(const VARIANT& given, bool storedKey, VARIANT* result);
    void EraseAt(size_t position);
    // The position of a string key (ignoring case), or -1.
    LONG PositionOfName(std::u16string_view name);
    HRESULT InvokeKeyProperty(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excep);
    HRESULT StoreAt(size_t position, const VARIANT& value);
    // Insert and Store: adds the pair, or (with `replace`) stores the value
    // under a present key.
    HRESULT Put(const VARIANT& key, const VARIANT& value, bool replace, bool* added);
    HRESULT SetStringLocked(std::u16string_view key, std::u16string_view text);
    // The body written with the default flags, as a byte array.
    HRESULT SerializedBody(VARIANT* result);

    CriticalSection lock_;
    EntryTable entries_;
    KeyRules rules_ = KeyRules::kSystem;
    std::vector<Entry*> order_;
    bool arrayMode_ = true;
};

}  // namespace tarnix
