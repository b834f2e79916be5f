#pragma once
// The binary value format: one VARIANT as a 2-byte type code and its
// payload, object records (CLSID + the object's own IPersistStream body, or
// a back-reference to an object met earlier in the same operation), and the
// per-thread serialization flags and operation context that every Save and
// Load of a persistable object shares.

#include <cstdint>

#include "automation/interfaces.h"
#include "automation/variant.h"

namespace tarnix {

// Serialization flags: the second parameter of every Save/Load (default 7).
constexpr uint16_t kSerializeObjects = 1;         // object records may be written and read
constexpr uint16_t kSerializeAnyClass = 2;        // not only the system's own classes
constexpr uint16_t kSerializeBackReferences = 4;  // a repeated object becomes a back-reference
constexpr uint16_t kSerializeDefault = 7;

// The type code that ends a sequence of values (collection bodies).
constexpr uint16_t kValueEndMarker = 0xFFFF;

// Reading past the end of the data (HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)).
constexpr HRESULT kEndOfDataStatus = HRESULT(0x80070026);
// Data that cannot be a value (HRESULT_FROM_WIN32(ERROR_INVALID_DATA)): a
// string length field of 1, a DECIMAL with a bad scale or sign, more than 60
// dimensions, element counts whose product overflows or bounds past the
// LONG range, values nested deeper than kMaxValueNesting.
constexpr HRESULT kInvalidDataStatus = HRESULT(0x8007000D);

// Values inside values (arrays of VARIANT, object bodies) may nest this deep;
// deeper data is refused on reading and on writing alike.
constexpr int kMaxValueNesting = 64;

// Makes `flags` the thread's serialization flags for its lifetime. The
// outermost scope on a thread also owns the operation context (the objects
// written or created so far, for back-references); nested scopes share it
// and restore the previous flags when they end.
class SerializationScope {
public:
    explicit SerializationScope(uint16_t flags);
    ~SerializationScope();
    SerializationScope(const SerializationScope&) = delete;
    SerializationScope& operator=(const SerializationScope&) = delete;

private:
    uint16_t savedFlags_;
    bool outermost_;
};

// Writes one value (references are not accepted: DISP_E_BADVARTYPE).
// Object records follow the thread's flags; without a scope the default
// flags apply to this one call.
//
// Besides the element types the format lists, arrays of BSTR store each
// element as a BSTR payload (length field and text) and arrays of DISPATCH or
// UNKNOWN each element as an object record. An ERROR value stores its low
// 16 bits (and reads back zero-extended), in arrays too; DECIMAL elements
// store 14 bytes each. An object that answers neither IPersistStream nor
// IPersistStreamInit gives E_NOINTERFACE. A null object (16 zero bytes)
// carries no object and is written and read whatever the flags.
HRESULT WriteValue(IStream* stream, const VARIANT& value);
// True when writing `value` may enter another object (an object, or an
// array of VARIANT or objects). Collections copy such values out and write
// them without holding their own lock, so that two collections holding each
// other can be saved from two threads at once.
bool ValueMayHoldObjects(const VARIANT& value);

// Writes the end marker.
HRESULT WriteEndMarker(IStream* stream);
// Reads one value into *out (cleared first). At the end marker *out is
// EMPTY and the result is S_FALSE. Premature end of data, or a length or
// element count beyond the bytes left in a stream that knows its size:
// kEndOfDataStatus. On any failure *out is EMPTY.
//
// A BSTR length field L >= 2 is followed by L - 2 text bytes (an odd count
// is a legal odd-length BSTR) and two terminator bytes, which are skipped
// unchecked; L == 1 is kInvalidDataStatus. Lengths are checked against the
// bytes left before anything is allocated; streams that cannot tell their
// size are read in bounded chunks.
HRESULT ReadValue(IStream* stream, VARIANT* out);

// The Save target / Load source rules: a text that looks like a file path
// is a file (Save creates or truncates it, Load opens it for reading), an
// object answering IStream is used at its position; for Load any other
// value becomes an in-memory stream over its bytes. Unusable values give
// TYPE_E_TYPEMISMATCH.
//
// A file target writes into a temporary file in the same folder, which
// replaces the named file on Commit (SaveObjectBody commits after a
// successful Save); released without Commit it is removed and an existing
// file stays as it was.
HRESULT OpenSaveTarget(const VARIANT& target, IStream** out);
HRESULT OpenLoadSource(const VARIANT& source, IStream** out);

// The file-path test of Save targets and Load sources: a BSTR whose byte
// length is even, non-zero and below 522, whose last character is not
// 0xFFFF and first not a space, without characters 0x00..0x1F nor any of
// " # % & * < > |.
bool LooksLikeFilePath(const VARIANT& value);

// What the Save and Load members of every persistable object do: apply the
// flags, open the target or source, and write or read the object's body.
HRESULT SaveObjectBody(IPersistStream* object, const VARIANT& target, uint16_t flags);
HRESULT LoadObjectBody(IPersistStream* object, const VARIANT& source, uint16_t flags);
// The object's body written with the default flags into memory, as a
// VARIANT of type ARRAY|UI1 (the "serialized form" some Item members return).
HRESULT SaveObjectBodyToBytes(IPersistStream* object, VARIANT* out);

// The system's own classes: without kSerializeAnyClass only these may be
// written and created. Each library class marks itself when it registers.
void MarkSystemClass(REFCLSID clsid);
bool IsSystemClass(REFCLSID clsid);

}  // namespace tarnix
