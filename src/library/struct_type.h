#pragma once
// Struct types: record classes made at run time from a definition text such
// as "Name, Age, City".
//
// The field names are the definition without spaces, in lower case, cut at
// commas (empty pieces dropped), sorted ordinally; field f is slot f. Each
// type has a run-time interface named after the type (extending
// IVariantStruct) with a get, put and put-by-reference per field under
// member number 0x65000000 + f, so a struct answers its field names as
// properties in any case. The type's IID, which is also its CLSID, is the
// MD5 digest of the sorted names (UTF-16 code units plus a 2-byte zero
// each) with the first four bytes replaced by 65 94 65 94.

#include <string>
#include <string_view>
#include <vector>

#include "automation/interfaces.h"

namespace tarnix {

// The member number of field f.
constexpr DISPID kStructFieldFirst = 0x65000000;

// The sorted field names of a definition.
std::vector<std::u16string> StructFieldNames(std::u16string_view definition);

// The identifier of a struct type with these (sorted) field names; false when
// the digest cannot be computed (libcrypto missing).
bool StructTypeId(const std::vector<std::u16string>& sortedNames, CLSID* id);

// Defines (or finds again) the struct type `name` with the fields of
// `definition`, registers its class factory under its CLSID in the class
// registry (so that saved structs can be loaded), marks it as one of the
// system's own classes for the value format, and returns the factory and
// the CLSID. A definition without fields is E_INVALIDARG.
HRESULT DefineStructType(std::u16string_view name, std::u16string_view definition,
                         ComPtr<IClassFactory>* factory, CLSID* clsid);

}  // namespace tarnix
