#include "library/value_compare.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "automation/unknown.h"

namespace tarnix {

namespace {

enum TypeClass { kOther, kReal, kDate, kString, kBool, kObject, kInteger };

TypeClass ClassOf(VARTYPE vt) {
    switch (vt) {
        case VT_R4:
        case VT_R8:
            return kReal;
        case VT_DATE:
            return kDate;
        case VT_BSTR:
            return kString;
        case VT_BOOL:
            return kBool;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return kObject;
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            return kInteger;
        default:
            return kOther;
    }
}

template <class T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

double RealOf(const VARIANT& v) {
    return v.vt == VT_R4 ? double(v.fltVal) : v.dblVal;
}

// NaN sorts before every other real, so that sorting stays a strict order.
int CompareReals(double a, double b) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    return Order(a, b);
}

// Every integer type fits a 128-bit signed value.
__int128 IntegerOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_I1:
            return v.cVal;
        case VT_I2:
            return v.iVal;
        case VT_I4:
        case VT_INT:
            return v.lVal;
        case VT_I8:
            return v.llVal;
        case VT_UI1:
            return v.bVal;
        case VT_UI2:
            return v.uiVal;
        case VT_UI4:
        case VT_UINT:
            return v.ulVal;
        default:
            return __int128(v.ullVal);
    }
}

// The identity of an object: its IUnknown pointer (null stays null).
uintptr_t IdentityOf(const VARIANT& v) {
    IUnknown* p = v.punkVal;
    if (!p) return 0;
    IUnknown* identity = nullptr;
    if (FAILED(p->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity))) || !identity)
        return reinterpret_cast<uintptr_t>(p);
    identity->Release();  // the object stays alive through `v`
    return reinterpret_cast<uintptr_t>(identity);
}

int CompareObjects(const VARIANT& a, const VARIANT& b) {
    if (a.punkVal == b.punkVal) return 0;
    return Order(IdentityOf(a), IdentityOf(b));
}

}  // namespace

char16_t FoldToLower(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 0x20);
    if (c == 0x178) return 0xFF;
    if (c == 0x130) return u'i';  // capital I with dot
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs: upper case on even code points in the first
        // and last runs, on odd ones in between.
        const bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (evenUpper && !(c & 1)) return char16_t(c + 1);
        if (oddUpper && (c & 1)) return char16_t(c + 1);
        return c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 0x20);
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return char16_t(c + 0x25);
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return char16_t(c + 0x3F);
    if (c >= 0x410 && c <= 0x42F) return char16_t(c + 0x20);
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
    if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) && !(c & 1))
        return char16_t(c + 1);
    if (c >= 0xFF21 && c <= 0xFF3A) return char16_t(c + 0x20);
    return c;
}

int CompareTextNoCase(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = a[i], y = b[i];
        if (x == y) continue;
        const char16_t fx = FoldToLower(x), fy = FoldToLower(y);
        if (fx != fy) return fx < fy ? -1 : 1;
    }
    return Order(a.size(), b.size());
}

int CompareValues(const VARIANT& left, const VARIANT& right) {
    // Stored keys are never references: only follow them when there is one.
    const VARIANT& a = (left.vt & VT_BYREF) ? *VariantDeref(&left) : left;
    const VARIANT& b = (right.vt & VT_BYREF) ? *VariantDeref(&right) : right;
    const TypeClass ca = (a.vt & VT_ARRAY) ? kOther : ClassOf(a.vt);
    const TypeClass cb = (b.vt & VT_ARRAY) ? kOther : ClassOf(b.vt);
    if (ca != cb) return ca < cb ? -1 : 1;
    switch (ca) {
        case kReal:
            return CompareReals(RealOf(a), RealOf(b));
        case kDate:
            return CompareReals(a.date, b.date);
        case kString:
            return CompareTextNoCase(BstrView(a.bstrVal), BstrView(b.bstrVal));
        case kBool:
            return Order(a.boolVal, b.boolVal);
        case kObject:
            return CompareObjects(a, b);
        case kInteger:
            return Order(IntegerOf(a), IntegerOf(b));
        default:
            return 0;
    }
}

namespace {

uint64_t MixHash(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

uint64_t HashReal(double d) {
    if (std::isnan(d)) return 0x7FF8000000000000ULL;  // every NaN compares equal
    if (d == 0) d = 0;                                // and so do 0 and -0
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

uint64_t HashFoldedText(std::u16string_view text) {
    uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the folded code units
    for (char16_t c : text) h = (h ^ FoldToLower(c)) * 0x100000001b3ULL;
    return h;
}

}  // namespace

size_t HashValue(const VARIANT& value) {
    const VARIANT& v = (value.vt & VT_BYREF) ? *VariantDeref(&value) : value;
    const TypeClass c = (v.vt & VT_ARRAY) ? kOther : ClassOf(v.vt);
    uint64_t h = 0;
    switch (c) {
        case kReal:
            h = HashReal(RealOf(v));
            break;
        case kDate:
            h = HashReal(v.date);
            break;
        case kString:
            h = HashFoldedText(BstrView(v.bstrVal));
            break;
        case kBool:
            h = uint16_t(v.boolVal);
            break;
        case kObject:
            h = IdentityOf(v);
            break;
        case kInteger: {
            const __int128 n = IntegerOf(v);
            h = uint64_t(n) ^ uint64_t(n >> 64);
            break;
        }
        default:
            break;
    }
    return size_t(MixHash(h ^ (uint64_t(c) << 59)));
}

// --- the classic dictionary's keys ---------------------------------------------------

namespace {

enum ClassicClass {
    kClassicOther,
    kClassicEmpty,
    kClassicNull,
    kClassicNumber,
    kClassicDate,
    kClassicString,
    kClassicBool,
    kClassicObject
};

ClassicClass ClassicClassOf(const VARIANT& v) {
    if (v.vt & VT_ARRAY) return kClassicOther;
    switch (v.vt) {
        case VT_EMPTY:
            return kClassicEmpty;
        case VT_NULL:
            return kClassicNull;
        case VT_CY:
        case VT_DECIMAL:
            return kClassicNumber;
        default:
            break;
    }
    switch (ClassOf(v.vt)) {
        case kReal:
        case kInteger:
            return kClassicNumber;
        case kDate:
            return kClassicDate;
        case kString:
            return kClassicString;
        case kBool:
            return kClassicBool;
        case kObject:
            return kClassicObject;
        default:
            return kClassicOther;
    }
}

// Any number as a double (what the classic dictionary compares mixed numbers by).
double NumberOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_R4:
        case VT_R8:
            return RealOf(v);
        case VT_CY:
            return double(v.cyVal.int64) / 10000.0;
        case VT_DECIMAL: {
            Variant real;
            if (FAILED(VariantChangeType(&real, &v, 0, VT_R8))) return 0;
            return real.dblVal;
        }
        default:
            return double(IntegerOf(v));
    }
}

bool SameNumber(const VARIANT& a, const VARIANT& b) {
    if (ClassOf(a.vt) == kInteger && ClassOf(b.vt) == kInteger) return IntegerOf(a) == IntegerOf(b);
    return CompareReals(NumberOf(a), NumberOf(b)) == 0;
}

uint64_t HashExactText(std::u16string_view text) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (char16_t c : text) h = (h ^ c) * 0x100000001b3ULL;
    return h;
}

}  // namespace

bool SameKey(const VARIANT& left, const VARIANT& right, KeyRules rules) {
    if (rules == KeyRules::kSystem) return CompareValues(left, right) == 0;
    const VARIANT& a = (left.vt & VT_BYREF) ? *VariantDeref(&left) : left;
    const VARIANT& b = (right.vt & VT_BYREF) ? *VariantDeref(&right) : right;
    const ClassicClass ca = ClassicClassOf(a), cb = ClassicClassOf(b);
    if (ca != cb) return false;
    switch (ca) {
        case kClassicNumber:
            return SameNumber(a, b);
        case kClassicDate:
            return CompareReals(a.date, b.date) == 0;
        case kClassicString:
            return rules == KeyRules::kClassicText
                       ? CompareTextNoCase(BstrView(a.bstrVal), BstrView(b.bstrVal)) == 0
                       : BstrView(a.bstrVal) == BstrView(b.bstrVal);
        case kClassicBool:
            return (a.boolVal != 0) == (b.boolVal != 0);
        case kClassicObject:
            return CompareObjects(a, b) == 0;
        default:
            return true;
    }
}

size_t HashKey(const VARIANT& value, KeyRules rules) {
    if (rules == KeyRules::kSystem) return HashValue(value);
    const VARIANT& v = (value.vt & VT_BYREF) ? *VariantDeref(&value) : value;
    const ClassicClass c = ClassicClassOf(v);
    uint64_t h = 0;
    switch (c) {
        case kClassicNumber:
            // Equal numbers of any type are equal doubles (see SameNumber).
            h = HashReal(NumberOf(v));
            break;
        case kClassicDate:
            h = HashReal(v.date);
            break;
        case kClassicString:
            h = rules == KeyRules::kClassicText ? HashFoldedText(BstrView(v.bstrVal))
                                                : HashExactText(BstrView(v.bstrVal));
            break;
        case kClassicBool:
            h = v.boolVal != 0;
            break;
        case kClassicObject:
            h = IdentityOf(v);
            break;
        default:
            break;
    }
    return size_t(MixHash(h ^ (uint64_t(c) << 59)));
}

}  // namespace tarnix
