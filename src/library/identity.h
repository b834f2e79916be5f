#pragma once
// "Tarnix.Identity" (IIdentity): named counters (names compared without
// case, kept in insertion order) that scripts on several threads may share,
// and GUID generation. Every member runs under the object's own lock.

#include <string>
#include <vector>

#include "automation/enumerator.h"
#include "automation/object_base.h"
#include "platform/sync.h"

namespace tarnix {

// Adds `increment` to a counter value in the value's own type: 8-, 16- and
// 32-bit integers wrap in their width, 64-bit integers wrap at 64 bits,
// reals and dates add as floating point, currency by whole units; DECIMAL
// values stay as they are.
void IncrementCounter(VARIANT* value, LONG increment);

class IdentityObject final : public TableObject<IdentityObject>, private EnumerableItems {
public:
    IdentityObject() = default;
    static InterfaceTable Table();

    HRESULT GetItem(BSTR name, LONG increment, VARIANT* result);
    HRESULT NewEnum(IUnknown** result);
    HRESULT GetItems(VARIANT* result);
    HRESULT GetKeys(VARIANT* result);
    HRESULT Add(BSTR name, const VARIANT& initial);
    HRESULT Exists(BSTR name, bool* result);
    HRESULT GenGUIDString(BSTR* result);

private:
    struct Counter {
        std::u16string name;
        uint32_t hash;
        Variant value;
    };

    // Under the lock.
    Counter* Find(std::u16string_view name);

    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override;

    CriticalSection lock_;
    std::vector<Counter> counters_;
};

}  // namespace tarnix
