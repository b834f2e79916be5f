#pragma once
// "Tarnix.Hash" (IHash): a message digest chosen by name from the digest
// table, fed with binary data, read as a byte array. No lock: one thread at
// a time.

#include <memory>
#include <vector>

#include "automation/enumerator.h"
#include "automation/object_base.h"
#include "library/digest.h"

namespace tarnix {

// The text raised by Hash and Cipher members used before Create.
HRESULT RaiseAlgorithmNotInitialized();

// An enumerator over the `name` members of a table (the digest and cipher tables).
template <class Row, size_t N>
HRESULT EnumerateTableNames(const Row (&table)[N], IUnknown** result) {
    std::vector<Variant> names;
    names.reserve(N);
    for (const Row& row : table) names.push_back(VariantFromString(row.name));
    return CreateSnapshotEnumerator(std::move(names), result);
}

class HashObject final : public TableObject<HashObject> {
public:
    HashObject() = default;
    static InterfaceTable Table();

    HRESULT NewEnum(IUnknown** result);
    HRESULT GetName(BSTR* result);
    HRESULT GetHashSize(SHORT* result);
    HRESULT Create(BSTR name);
    HRESULT Update(const VARIANT& data);
    HRESULT Final(const VARIANT& data, VARIANT* result);

private:
    int index_ = -1;  // into kDigests; -1: none selected
    std::unique_ptr<Digest> digest_;
};

}  // namespace tarnix
