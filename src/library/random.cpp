// The Random object and the random bytes of keys and IVs.
#include "library/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "automation/library_ids.h"
#include "automation/safearray.h"

namespace tarnix {

HRESULT RandomBytes(void* out, size_t size) {
    auto* p = static_cast<uint8_t*>(out);
    while (size) {
        // Blocks only until the generator is seeded at boot; short reads and
        // signals are retried.
        const ssize_t got = getrandom(p, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return E_FAIL;
        }
        p += got;
        size -= size_t(got);
    }
    return S_OK;
}

InterfaceTable RandomObject::Table() {
    return {u"IRandom",
            iid::IRandom,
            {
                Method(u"Generate", 0, &RandomObject::Generate, Default(16)),
            }};
}

HRESULT RandomObject::Generate(SHORT size, VARIANT* result) {
    if (size < 0) return E_INVALIDARG;
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, ULONG(size));
    if (!bytes) return E_OUTOFMEMORY;
    HRESULT hr = RandomBytes(bytes->pvData, size_t(size));
    if (FAILED(hr)) {
        SafeArrayDestroy(bytes);
        return hr;
    }
    VariantInit(result);
    result->vt = VT_ARRAY | VT_UI1;
    result->parray = bytes;
    return S_OK;
}

}  // namespace tarnix
