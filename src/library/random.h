#pragma once
// "Tarnix.Random" (IRandom): bytes from the operating system's
// cryptographic random generator (getrandom), which every thread shares.

#include <cstddef>

#include "automation/object_base.h"

namespace tarnix {

// Fills `size` bytes from the kernel's generator; E_FAIL if it cannot.
HRESULT RandomBytes(void* out, size_t size);

class RandomObject final : public TableObject<RandomObject> {
public:
    RandomObject() = default;
    static InterfaceTable Table();

    // `size` random bytes as a byte array; a negative size is E_INVALIDARG.
    HRESULT Generate(SHORT size, VARIANT* result);
};

}  // namespace tarnix
