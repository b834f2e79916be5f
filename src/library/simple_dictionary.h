#pragma once
// ISimpleDictionary: a read-only, string-keyed dictionary (keys compared
// without case) in insertion order. The component that hands it out fills
// it through the C++ API; scripts can only read it. I2/I4 arguments are
// 1-based positions.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/enumerator.h"
#include "automation/object_base.h"
#include "platform/sync.h"

namespace tarnix {

class SimpleDictionaryObject final : public TableObject<SimpleDictionaryObject>,
                                     public EnumerableItems {
public:
    SimpleDictionaryObject() = default;
    static InterfaceTable Table();

    // --- members ---------------------------------------------------------------
    HRESULT GetItem(const VARIANT& key, VARIANT* result);
    HRESULT NewEnum(IUnknown** out);
    HRESULT GetCount(LONG* count);
    HRESULT GetKey(const VARIANT& key, VARIANT* result);
    HRESULT Exists(const VARIANT& key, bool* found);
    HRESULT GetItems(VARIANT* result);
    HRESULT GetKeys(VARIANT* result);

    // --- C++ API for the component that fills it ---------------------------------
    // Stores a copy of the value under `key`, replacing the value of an
    // existing key (which keeps its first spelling and position).
    HRESULT Set(std::u16string_view key, const VARIANT& value);
    HRESULT SetString(std::u16string_view key, std::u16string_view value);
    // False when there is no such key; later entries move up one position.
    bool Remove(std::u16string_view key);
    void Clear();
    size_t Count();

    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override;

private:
    struct Entry {
        std::u16string key;
        Variant value;
    };

    ~SimpleDictionaryObject() override = default;

    // Under the lock: the entry a script argument names, or nullptr.
    // *positional tells whether the argument was a position.
    HRESULT Find(const VARIANT& key, const Entry** entry, bool* positional);

    CriticalSection lock_;
    std::vector<Entry> entries_;
    std::unordered_map<std::u16string, size_t> index_;  // folded key -> position
};

}  // namespace tarnix
