#pragma once
// The ten message digests of the Hash object behind one interface: MD2,
// MDC-2 and SHA-0 written here, the others from the crypto library (MD4
// through its legacy provider).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "automation/dispatch.h"

namespace tarnix {

struct DigestInfo {
    const char16_t* name;     // as spelled in the table
    const char* libraryName;  // the crypto library's name, or nullptr: written here
    uint16_t size;            // digest bytes
};

// The digest table, in enumeration order.
constexpr size_t kDigestCount = 10;
extern const DigestInfo kDigests[kDigestCount];

// The index of a name (ignoring case), or -1.
int FindDigest(std::u16string_view name);

// The largest digest (SHA-512).
constexpr size_t kMaxDigestSize = 64;

// One running digest computation.
class Digest {
public:
    virtual ~Digest() = default;
    virtual void Update(const uint8_t* data, size_t size) = 0;
    // Writes info().size bytes and starts a new computation.
    virtual HRESULT Final(uint8_t* out) = 0;
};

// A new computation of digest `index`; E_FAIL when the crypto library (or
// its legacy provider, for MD4) is missing.
HRESULT CreateDigest(int index, std::unique_ptr<Digest>* out);

}  // namespace tarnix
