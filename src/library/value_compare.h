#pragma once
// The ordering of values that collections use for dictionary keys and list
// sorting: first by type class, then within the class.
//
// Classes, smallest first: other (EMPTY, NULL and every type not named
// here), reals (R4, R8), dates, strings, booleans, objects, integers.
// Within a class: reals and dates numerically; strings without case (a
// fixed wide-character fold, independent of the machine's locale); booleans
// by their VARIANT_BOOL value (True before False); objects by the identity
// of their IUnknown; integers numerically; "other" values are all equal.
// BYREF values are compared as the values they refer to.

#include <cstdint>
#include <string_view>

#include "automation/variant.h"

namespace tarnix {

// <0, 0 or >0 as a sorts before, equal to or after b.
int CompareValues(const VARIANT& a, const VARIANT& b);

// Texts compared without case (the fold used for string keys).
int CompareTextNoCase(std::u16string_view a, std::u16string_view b);
// The lower-case fold of one UTF-16 code unit.
char16_t FoldToLower(char16_t c);

// A hash that agrees with the comparison: values that compare equal hash
// alike (5 as an Integer and as a Long, "ABC" and "abc").
size_t HashValue(const VARIANT& v);

// Strict weak ordering over VARIANTs for ordered containers; transparent so
// that lookups take a plain VARIANT.
struct ValueLess {
    using is_transparent = void;
    bool operator()(const VARIANT& a, const VARIANT& b) const { return CompareValues(a, b) < 0; }
};

// Which values are the same dictionary key.
//   kSystem: the comparison above (1 and "1" differ, "A" and "a" agree,
//     an Integer and a Double differ).
//   kClassicBinary / kClassicText: the classic dictionary's keys. Every
//     number (integers, reals, currency) is one class compared by value, so
//     1, 1& and 1.0 are one key; strings, booleans, dates, Empty and Null
//     are classes of their own (1, "1", True and Empty are four keys);
//     objects are keys by identity; strings compare exactly (binary) or
//     without case (text).
enum class KeyRules : uint8_t { kSystem, kClassicBinary, kClassicText };

// Whether two values are the same key under `rules`, and a hash that agrees.
bool SameKey(const VARIANT& a, const VARIANT& b, KeyRules rules);
size_t HashKey(const VARIANT& v, KeyRules rules);

// Hash and equality for unordered containers, transparent as above; both
// carry the key rules of their table.
struct ValueHash {
    using is_transparent = void;
    KeyRules rules = KeyRules::kSystem;
    size_t operator()(const VARIANT& v) const {
        return rules == KeyRules::kSystem ? HashValue(v) : HashKey(v, rules);
    }
};
struct ValueEqual {
    using is_transparent = void;
    KeyRules rules = KeyRules::kSystem;
    bool operator()(const VARIANT& a, const VARIANT& b) const {
        return rules == KeyRules::kSystem ? CompareValues(a, b) == 0 : SameKey(a, b, rules);
    }
};

}  // namespace tarnix
