#pragma once
// The bytes of a binary argument (digests, ciphers, RSA, encodings):
//   BSTR                      its UTF-16LE bytes, no terminator, no conversion
//   array of fixed-size numbers (I1..UI8, R4, R8, CY, DATE, BOOL, ERROR)
//                             the raw element bytes in storage order
//   EMPTY                     no bytes
//   object                    the bytes of its default property value, by these
//                             same rules; a null object: DISP_E_UNKNOWNINTERFACE
//   anything else             TYPE_E_TYPEMISMATCH
// The view points into the argument (or into a value held here), so reading
// a byte array copies nothing.

#include <cstddef>
#include <cstdint>

#include "automation/variant.h"

namespace tarnix {

class ByteInput {
public:
    ByteInput() = default;
    ByteInput(const ByteInput&) = delete;
    ByteInput& operator=(const ByteInput&) = delete;

    // Reads `value`; the view stays valid while this object and `value` live.
    HRESULT Read(const VARIANT& value);

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    Variant held_;  // an object's default value
};

}  // namespace tarnix
