#pragma once
// Internals shared by the files of the interpreter (vm*.cpp): limits, the
// call frame, and small helpers on the values the stack holds.

#include <cmath>
#include <deque>

#include "automation/safearray.h"
#include "engines/vbscript/script_class.h"
#include "engines/vbscript/vm.h"

namespace tarnix::vbs {

inline constexpr size_t kStackCapacity = 1 << 16;  // VARIANTs
inline constexpr size_t kFrameMargin = 512;        // operand room above a frame's slots
inline constexpr size_t kOperandReserve = 16;      // pushes one instruction may make
inline constexpr size_t kNativeStackReserve = 256 * 1024;
inline constexpr size_t kDynamicCacheSize = 256;  // compiled Eval/Execute texts kept

inline constexpr VARTYPE kRefType = VT_BYREF | VT_VARIANT;

// Whether the native stack is nearly used up (a script call then raises
// "Out of stack space" instead of crashing).
bool NativeStackLow();

inline const VARIANT& Deref(const VARIANT& v) {
    return v.vt == kRefType ? *v.pvarVal : v;
}

inline bool IsObject(const VARIANT& v) {
    return v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN;
}

inline bool IsArray(const VARIANT& v) {
    return (v.vt & VT_ARRAY) != 0;
}

inline SAFEARRAY* ArrayOf(const VARIANT& v) {
    return (v.vt & VT_BYREF) ? *v.pparray : v.parray;
}

// Whether clearing v has anything to release (strings, objects, arrays).
// Whether releasing `v` may run script code: objects (Class_Terminate) and
// arrays, which may hold objects.
inline bool MayRunCodeWhenReleased(const VARIANT& v) {
    return v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN || ((v.vt & VT_ARRAY) && !(v.vt & VT_BYREF));
}

inline bool Owns(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R8:
        case VT_BOOL:
        case VT_DATE:
        case VT_CY:
        case VT_UI1:
        case VT_ERROR:
        case kRefType:
            return false;
        default:
            return true;
    }
}

// Inline value builders for the hot paths: the library's VariantFrom* are
// out of line and write the tag alone, which stalls the wide copy after it.
inline VARIANT MakeBool(bool b) {
    VARIANT v{};
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
inline VARIANT MakeR8(double d) {
    VARIANT v{};
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
}
inline VARIANT MakeI4(LONG n) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

// Integer + Integer stays Integer while it fits, then Long, then Double.
inline VARIANT IntResult(int64_t r, bool bothShort) {
    VARIANT out{};
    if (bothShort && r >= INT16_MIN && r <= INT16_MAX) {
        out.vt = VT_I2;
        out.iVal = SHORT(r);
    } else if (r >= INT32_MIN && r <= INT32_MAX) {
        out.vt = VT_I4;
        out.lVal = LONG(r);
    } else {
        out.vt = VT_R8;
        out.dblVal = double(r);
    }
    return out;
}

inline bool IsSmallInt(const VARIANT& v) {
    return v.vt == VT_I2 || v.vt == VT_I4;
}
inline int32_t IntOf(const VARIANT& v) {
    return v.vt == VT_I2 ? v.iVal : v.lVal;
}

// The comparison operators on two numbers of one kind; false for any other
// operator.
template <typename T>
[[gnu::always_inline]] inline bool CompareFast(Op op, T a, T b, VARIANT* out) {
    switch (op) {
        case Op::kEq:
            *out = MakeBool(a == b);
            return true;
        case Op::kNe:
            *out = MakeBool(a != b);
            return true;
        case Op::kLt:
            *out = MakeBool(a < b);
            return true;
        case Op::kGt:
            *out = MakeBool(a > b);
            return true;
        case Op::kLe:
            *out = MakeBool(a <= b);
            return true;
        case Op::kGe:
            *out = MakeBool(a >= b);
            return true;
        default:
            return false;
    }
}

// The operators on two Integer/Long operands that need no conversion and
// cannot fail; false when the general operator is needed (other types,
// division by zero, other operators).
[[gnu::always_inline]] inline bool IntBinary(Op op, const VARIANT& l, const VARIANT& r,
                                             VARIANT* out) {
    if (!IsSmallInt(l) || !IsSmallInt(r)) return false;
    int64_t a = IntOf(l), b = IntOf(r);
    bool bothShort = l.vt == VT_I2 && r.vt == VT_I2;
    switch (op) {
        case Op::kAdd:
            *out = IntResult(a + b, bothShort);
            return true;
        case Op::kSub:
            *out = IntResult(a - b, bothShort);
            return true;
        case Op::kMul:
            *out = IntResult(a * b, bothShort);
            return true;
        // 32-bit division: much cheaper than the 64-bit one.
        case Op::kIDiv:
            if (b == 0 || (a == INT32_MIN && b == -1)) return false;
            *out = IntResult(int32_t(a) / int32_t(b), bothShort);
            return true;
        case Op::kMod:
            if (b == 0 || (a == INT32_MIN && b == -1)) return false;
            *out = IntResult(int32_t(a) % int32_t(b), bothShort);
            return true;
        case Op::kDiv:
            if (b == 0) return false;
            *out = MakeR8(double(a) / double(b));
            return true;
        default:
            return CompareFast(op, a, b, out);
    }
}

// Arithmetic and comparisons of a Double with a Double, Integer or Long
// that give a finite Double (overflow and division by zero take the
// general path, which reports them).
[[gnu::always_inline]] inline bool DoubleBinary(Op op, const VARIANT& l, const VARIANT& r,
                                                VARIANT* out) {
    if (l.vt != VT_R8 && r.vt != VT_R8) return false;
    if ((l.vt != VT_R8 && !IsSmallInt(l)) || (r.vt != VT_R8 && !IsSmallInt(r))) return false;
    double a = l.vt == VT_R8 ? l.dblVal : IntOf(l);
    double b = r.vt == VT_R8 ? r.dblVal : IntOf(r);
    double d;
    switch (op) {
        case Op::kAdd:
            d = a + b;
            break;
        case Op::kSub:
            d = a - b;
            break;
        case Op::kMul:
            d = a * b;
            break;
        case Op::kDiv:
            if (b == 0) return false;
            d = a / b;
            break;
        default:
            return CompareFast(op, a, b, out);
    }
    if (!std::isfinite(d)) return false;
    *out = MakeR8(d);
    return true;
}

// Values whose copy is a bitwise copy (and that need no clearing).
inline bool IsPlainScalar(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R8:
        case VT_BOOL:
        case VT_DATE:
        case VT_CY:
        case VT_UI1:
            return true;
        default:
            return false;
    }
}

inline VARIANT RefTo(VARIANT* target) {
    VARIANT r{};
    r.vt = kRefType;
    r.pvarVal = target;
    return r;
}

struct Vm::Frame {
    Function* fn;
    size_t base;
    ScriptObject* me;
    Frame* outer = nullptr;  // Eval/Execute: the frame whose locals the code sees
    size_t ip = 0;
    bool resumeNext = false;
    // Variables Execute declared in this procedure's frame (stable addresses).
    using Declared = std::deque<std::pair<std::u16string, Variant>>;
    std::unique_ptr<Declared> declared;
};

inline void Vm::PopTo(size_t newSp) {
    while (sp_ > newSp) {
        VARIANT& top = stack_[sp_ - 1];
        if (!Owns(top)) {
            top.vt = VT_EMPTY;
            --sp_;
            continue;
        }
        VARIANT v = PopRaw();  // popped first: clearing may run script code
        VariantClear(&v);
    }
    if (!locks_.empty()) ReleaseLocks(newSp);
}

// The element a(index) of a one-dimensional VARIANT array for an
// Integer/Long index within the bounds; null for anything else (the general
// path converts the index or raises the error).
inline VARIANT* FastElement(const VARIANT& array, const VARIANT& index) {
    if ((array.vt & ~VT_BYREF) != (VT_ARRAY | VT_VARIANT)) return nullptr;
    SAFEARRAY* psa = ArrayOf(array);
    const VARIANT& i = Deref(index);
    if (!psa || psa->cDims != 1 || psa->vt != VT_VARIANT || !IsSmallInt(i)) return nullptr;
    int64_t offset = int64_t(IntOf(i)) - psa->rgsabound[0].lLbound;
    if (offset < 0 || offset >= int64_t(psa->rgsabound[0].cElements)) return nullptr;
    return static_cast<VARIANT*>(psa->pvData) + offset;
}

// Storage of a plain variable (a local, a global variable, a field of Me),
// possibly a reference; null when the general path has to decide.
inline VARIANT* Vm::FastVarPtr(Frame& f, Scope scope, int32_t a) {
    switch (scope) {
        case Scope::kLocal:
            return &stack_[f.base + size_t(a)];
        case Scope::kGlobal: {
            GlobalEntry& e = rt_.globals.at(a);
            return e.kind == GlobalKind::kVariable ? &e.value : nullptr;
        }
        case Scope::kMember: {
            if (!f.me) return nullptr;
            const ClassMember& m = f.me->cls()->members[size_t(a)];
            return m.kind == ClassMember::kField ? f.me->field(m.field) : nullptr;
        }
        default:
            return nullptr;
    }
}

}  // namespace tarnix::vbs
