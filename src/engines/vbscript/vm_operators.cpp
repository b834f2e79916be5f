// Operators, conditions and the loop instructions.
#include "engines/vbscript/vm.h"

#include <cmath>
#include <cstring>

#include "automation/interfaces.h"
#include "automation/variant_ops.h"
#include "engines/vbscript/vm_internal.h"

namespace tarnix::vbs {

// --- operators --------------------------------------------------------------

namespace {

// Integer and Double fast paths; false when the general operator is needed.
bool FastBinary(Op op, const VARIANT& l, const VARIANT& r, VARIANT* out) {
    // Tries the integer path first and then the double path; `out` holds a result only when this
    // returns true, and false sends the caller to the general operators.
    return IntBinary(op, l, r, out) || DoubleBinary(op, l, r, out);
}

// Maps the three-way result of VarCmp onto the comparison asked for; a Null operand gives Null
// rather than False, so `Null = 1` is Null.
HRESULT Compare(Op op, const VARIANT* l, const VARIANT* r, VARIANT* out) {
    // A Single meets a Double at the Single's precision: CSng(0.1) = 0.1.
    VARIANT narrowed;
    // Only the Double side is narrowed; the narrowed copy is a local that `l` or `r` points to for
    // this call alone. Example: CSng(0.1) = 0.1 compares float(0.1) with float(0.1), so it is
    // Equal rather than Less or Greater.
    if (l->vt == VT_R4 && r->vt == VT_R8) {
        narrowed = *r;
        narrowed.vt = VT_R4;
        narrowed.fltVal = float(r->dblVal);
        r = &narrowed;
    } else if (l->vt == VT_R8 && r->vt == VT_R4) {
        narrowed = *l;
        narrowed.vt = VT_R4;
        narrowed.fltVal = float(l->dblVal);
        l = &narrowed;
    }
    // Flags 0 asks for no case folding, so "a" = "A" is False here.
    HRESULT c = VarCmp(l, r, LOCALE_USER_DEFAULT, 0);
    if (FAILED(c)) return c;
    if (c == VARCMP_NULL) {
        *out = VariantNull();
        return S_OK;
    }
    bool v = false;
    switch (op) {
        case Op::kEq:
            v = c == VARCMP_EQ;
            break;
        case Op::kNe:
            v = c != VARCMP_EQ;
            break;
        case Op::kLt:
            v = c == VARCMP_LT;
            break;
        case Op::kGt:
            v = c == VARCMP_GT;
            break;
        // Le and Ge are the negations of Gt and Lt, so an Equal result makes both true.
        case Op::kLe:
            v = c != VARCMP_GT;
            break;
        case Op::kGe:
            v = c != VARCMP_LT;
            break;
        // An operator that reaches here but is not a comparison yields False.
        default:
            break;
    }
    *out = MakeBool(v);
    return S_OK;
}

// Each arithmetic, text and logical operator goes to its Automation Var* routine; every other op,
// Is excepted, is taken as a comparison.
HRESULT GeneralBinary(Op op, const VARIANT* l, const VARIANT* r, VARIANT* out) {
    switch (op) {
        case Op::kAdd:
            return VarAdd(l, r, out);
        case Op::kSub:
            return VarSub(l, r, out);
        case Op::kMul:
            return VarMul(l, r, out);
        case Op::kDiv:
            return VarDiv(l, r, out);
        case Op::kIDiv:
            return VarIdiv(l, r, out);
        case Op::kMod:
            return VarMod(l, r, out);
        case Op::kPow:
            return VarPow(l, r, out);
        case Op::kCat:
            return VarCat(l, r, out);
        case Op::kAnd:
            return VarAnd(l, r, out);
        case Op::kOr:
            return VarOr(l, r, out);
        case Op::kXor:
            return VarXor(l, r, out);
        case Op::kEqv:
            return VarEqv(l, r, out);
        case Op::kImp:
            return VarImp(l, r, out);
        default:
            return Compare(op, l, r, out);
    }
}

}  // namespace

// A text compared with a numeric literal or constant is compared as the
// number it reads as (x = "127": x = 127 is True); a text that is no number
// keeps the general rule.
static void TextAsNumber(const VARIANT*& text, const VARIANT* number, Variant* holder) {
    // Nothing changes unless `text` is a string and `number` is neither a string, Null nor Empty,
    // so "127" = "127" still compares as text.
    if (text->vt != VT_BSTR || number->vt == VT_BSTR || number->vt == VT_NULL ||
        number->vt == VT_EMPTY)
        return;
    // On a failed conversion `text` keeps pointing at the string, so "abc" = 5 reaches VarCmp
    // unchanged.
    if (SUCCEEDED(VariantChangeType(holder, text, 0, VT_R8))) text = holder;
}

// The left operand is at Top(1) and the right at Top(0); on success both are replaced by one
// result, and false means an error was raised.
bool Vm::Binary(Op op, bool numericOperand) {
    const VARIANT& l = Deref(Top(1));
    const VARIANT& r = Deref(Top(0));
    VARIANT out{};
    // Identity is compared through IUnknown because different interface pointers of one COM object
    // yield the same IUnknown; two Nothing operands both stay null and compare equal.
    if (op == Op::kIs) {
        if (!IsObject(l) || !IsObject(r)) return Raise(424);
        ComPtr<IUnknown> a, b;
        if (l.punkVal) l.punkVal->QueryInterface(IUnknown::iid, a.out_void());
        if (r.punkVal) r.punkVal->QueryInterface(IUnknown::iid, b.out_void());
        out = MakeBool(a.get() == b.get());
    } else if (FastBinary(op, l, r, &out)) {
        // When neither slot owns resources the right slot is just emptied and the left
        // overwritten; otherwise control falls to PopTo below, which releases the operands.
        if (!Owns(Top(1)) && !Owns(Top(0))) {  // scalars: nothing to release
            --sp_;
            stack_[sp_].vt = VT_EMPTY;
            Top() = out;
            return true;
        }
    } else {
        // Objects take part through their default values, fetched here so that
        // an error the default member raises keeps its number and text.
        Variant lv, rv;
        const VARIANT* lp = &l;
        const VARIANT* rp = &r;
        if (IsObject(l)) {
            if (!DefaultValue(l, &lv)) return false;
            lp = &lv;
        }
        if (IsObject(r)) {
            if (!DefaultValue(r, &rv)) return false;
            rp = &rv;
        }
        Variant ln, rn;
        // Both directions are tried, but only a string against a non-string can convert, so at
        // most one side changes.
        if (numericOperand) {
            TextAsNumber(lp, rp, &ln);
            TextAsNumber(rp, lp, &rn);
        }
        HRESULT hr = GeneralBinary(op, lp, rp, &out);
        if (FAILED(hr)) {
            VariantClear(&out);
            // A failure with a Null operand is reported as error 94 instead of the HRESULT's own
            // mapping.
            if (lp->vt == VT_NULL || rp->vt == VT_NULL) return Raise(94);
            return RaiseFailure(hr, nullptr);
        }
    }
    // The operands are released only after `out` is computed, because `l` and `r` refer into these
    // slots.
    PopTo(sp_ - 2);
    Push(out);
    return true;
}

bool Vm::Unary(Op op) {
    const VARIANT& v = Deref(Top());
    VARIANT out{};
    HRESULT hr;
    // INT32_MIN is left to VarNeg because its negation does not fit in 32 bits.
    if (op == Op::kNeg && v.vt == VT_I4 && v.lVal != INT32_MIN) {
        out.vt = VT_I4;
        out.lVal = -v.lVal;
        hr = S_OK;
    } else if (op == Op::kNot && v.vt == VT_BOOL) {
        // Not on a Boolean is logical here; other types reach VarNot, which works bitwise on
        // numbers.
        out = MakeBool(!v.boolVal);
        hr = S_OK;
    } else if (IsObject(v)) {
        Variant d;
        if (!DefaultValue(v, &d)) return false;
        hr = op == Op::kNeg ? VarNeg(&d, &out) : VarNot(&d, &out);
    } else {
        hr = op == Op::kNeg ? VarNeg(&v, &out) : VarNot(&v, &out);
    }
    if (FAILED(hr)) {
        VariantClear(&out);
        return RaiseFailure(hr, nullptr);
    }
    PopTo(sp_ - 1);
    Push(out);
    return true;
}

// Empty and Null are False, objects are judged by their default value (recursively), and other
// types convert through VARIANT_ALPHABOOL, so the text "True" counts as true; a failed conversion
// raises 13.
bool Vm::Truth(const VARIANT& value, bool* out) {
    const VARIANT& v = Deref(value);
    switch (v.vt) {
        case VT_BOOL:
            *out = v.boolVal != 0;
            return true;
        case VT_I2:
            *out = v.iVal != 0;
            return true;
        case VT_I4:
            *out = v.lVal != 0;
            return true;
        case VT_R8:
            *out = v.dblVal != 0;
            return true;
        case VT_EMPTY:
        case VT_NULL:
            *out = false;
            return true;
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            Variant d;
            if (!DefaultValue(v, &d)) return false;
            return Truth(d, out);
        }
        default: {
            VARIANT b = VariantEmpty();
            HRESULT hr = VariantChangeType(&b, &v, VARIANT_ALPHABOOL, VT_BOOL);
            if (FAILED(hr)) return Raise(13);
            *out = b.boolVal != 0;
            return true;
        }
    }
}

// Numeric kinds leave the stack untouched. Empty and Boolean become Integer (True gives -1), an
// object becomes its default value as a Double, and other kinds such as the text "5" become the
// Double 5.
bool Vm::ForPrep() {
    VARIANT& top = Top();
    const VARIANT& v = Deref(top);
    VARIANT out{};
    switch (v.vt) {
        case VT_I2:
        case VT_I4:
        case VT_R8:
        case VT_R4:
        case VT_CY:
        case VT_DECIMAL:
        case VT_UI1:
        case VT_DATE:
            return true;
        case VT_NULL:
            return Raise(94);
        case VT_EMPTY:
        case VT_BOOL:
            if (FAILED(VariantChangeType(&out, &v, 0, VT_I2))) return Raise(13);
            break;
        case VT_DISPATCH: {
            Variant d;
            if (!DefaultValue(v, &d)) return false;
            if (FAILED(VariantChangeType(&out, &d, 0, VT_R8))) return Raise(13);
            break;
        }
        default:
            if (FAILED(VariantChangeType(&out, &v, 0, VT_R8))) return Raise(13);
    }
    PopTo(sp_ - 1);
    Push(out);
    return true;
}

// The three values are counter start, limit and step, with step on top; all three are popped.
// Example: For i = 5 To 1 has step 1 and 5 > 1, so `done` is set and the body never runs.
bool Vm::ForCheck(bool* done) {
    double v[3];
    for (int i = 0; i < 3; ++i) {
        const VARIANT& x = Deref(Top(size_t(2 - i)));
        if (IsSmallInt(x)) {
            v[i] = IntOf(x);
        } else if (x.vt == VT_R8) {
            v[i] = x.dblVal;
        } else {
            VARIANT d = VariantEmpty();
            if (FAILED(VariantChangeType(&d, &x, 0, VT_R8))) return Raise(13);
            v[i] = d.dblVal;
        }
    }
    PopTo(sp_ - 3);
    *done = v[2] >= 0 ? v[0] > v[1] : v[0] < v[1];
    return true;
}

namespace {

// `ok` is only ever cleared, never set, so one flag collects failures across several calls; a
// failed conversion returns 0.
double NumberOf(const VARIANT& x, bool* ok) {
    if (IsSmallInt(x)) return IntOf(x);
    if (x.vt == VT_R8) return x.dblVal;
    VARIANT d{};
    *ok = SUCCEEDED(VariantChangeType(&d, &x, 0, VT_R8));
    return d.dblVal;
}

}  // namespace

// Next: counter = counter + step, then whether the loop goes on.
bool Vm::ForStep(Frame& f, Scope scope, int32_t a, int limitSlot, bool* more) {
    // The fast pointer is followed through a by-ref slot; the full lookup runs only when it yields
    // nothing and may raise.
    VARIANT* counter = FastVarPtr(f, scope, a);
    if (counter && counter->vt == kRefType) counter = counter->pvarVal;
    if (!counter) counter = VarPtr(f, scope, a, true);
    if (!counter) return false;
    // Limit and step sit in consecutive frame slots starting at `limitSlot`.
    const VARIANT& limit = stack_[f.base + size_t(limitSlot)];
    const VARIANT& step = stack_[f.base + size_t(limitSlot) + 1];
    VARIANT sum{};
    // The int64 sum cannot overflow. Example: an Integer counter 32767 with Integer step 1 gives
    // next = 32768, which IntResult widens to Long as the comment above describes.
    if (IsSmallInt(*counter) && IsSmallInt(step) && IsSmallInt(limit)) {
        // The counted loop: integer step with the usual Integer -> Long ->
        // Double promotion, compared without conversions.
        int64_t s = IntOf(step);
        int64_t next = int64_t(IntOf(*counter)) + s;
        *counter = IntResult(next, counter->vt == VT_I2 && step.vt == VT_I2);
        int64_t l = IntOf(limit);
        *more = s >= 0 ? next <= l : next >= l;
        return true;
    }
    // An Empty step means the loop slots were never filled.
    if (step.vt == VT_EMPTY) return Raise(92);  // For loop not initialized
    if (!FastBinary(Op::kAdd, *counter, step, &sum)) {
        HRESULT hr = VarAdd(counter, &step, &sum);
        if (FAILED(hr)) return RaiseFailure(hr, nullptr);
    }
    // With kLet an object sum is replaced by its default value before it is stored.
    if (!PrepareValue(sum, kLet)) {
        VariantClear(&sum);
        return false;
    }
    Assign(counter, sum, kLet);
    bool ok = true;
    // The counter is read back after the assignment.
    double c = NumberOf(*counter, &ok), l = NumberOf(limit, &ok), s = NumberOf(step, &ok);
    if (!ok) return Raise(13);
    *more = s >= 0 ? c <= l : c >= l;
    return true;
}

// The collection is popped; a by-ref value is read through without being owned. Arrays are copied
// into the state slot with the next slot as index 0, so changes to the source do not affect the
// walk. Objects are asked for DISPID_NEWENUM, and the IEnumVARIANT is kept as VT_UNKNOWN.
bool Vm::ForEachInit(Frame& f, int slot) {
    VARIANT* state = &stack_[f.base + size_t(slot)];
    VARIANT* index = state + 1;
    VARIANT v = PopRaw();
    Variant owned = v.vt == kRefType ? Variant() : Variant::Take(v);
    const VARIANT& c = v.vt == kRefType ? *v.pvarVal : owned;
    if (IsArray(c)) {
        VARIANT copy = VariantEmpty();
        HRESULT hr = VariantCopy(&copy, &c);
        if (FAILED(hr)) return RaiseFailure(hr, nullptr);
        if (copy.parray && copy.parray->vt != VT_VARIANT) {
            // Elements of a typed array (from a host) are walked as VARIANTs.
            Variant typed = Variant::Take(copy);
            SAFEARRAY* src = typed.parray;
            // An element must fit in the 8-byte value field. For example, an I4 array has
            // cbElements 4 and each element is copied into llVal tagged VT_I4.
            if (src->cbElements > sizeof(VARIANT::llVal)) return Raise(13);
            // A multi-dimensional array is flattened in storage order.
            size_t n = SafeArrayElementCount(src);
            SAFEARRAY* dst = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(n));
            if (!dst) return Raise(7);
            auto* out = static_cast<VARIANT*>(dst->pvData);
            for (size_t i = 0; i < n; ++i) {
                VARIANT e = VariantEmpty();
                e.vt = src->vt;
                std::memcpy(&e.llVal, static_cast<char*>(src->pvData) + i * src->cbElements,
                            src->cbElements);
                // `e` only borrows from `src` and is not cleared; `typed` frees the source array
                // when it goes out of scope.
                VariantCopy(&out[i], &e);  // deep copy: the source keeps its element
            }
            copy.vt = VT_ARRAY | VT_VARIANT;
            copy.parray = dst;
        }
        Assign(state, copy, kRaw);
        VARIANT zero = MakeI4(0);
        Assign(index, zero, kRaw);
        return true;
    }
    if (c.vt != VT_DISPATCH) return Raise(451);
    if (!c.pdispVal) return Raise(91);
    VARIANT result = VariantEmpty();
    ComPtr<IDispatch> obj(c.pdispVal);
    if (!InvokeDispatch(obj.get(), DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr,
                        0, nullptr, &result)) {
        return Raise(451);
    }
    Variant held = Variant::Take(result);
    ComPtr<IEnumVARIANT> e;
    if (!IsObject(held) || !held.punkVal ||
        FAILED(held.punkVal->QueryInterface(IEnumVARIANT::iid, e.out_void())))
        return Raise(451);
    VARIANT s = VariantEmpty();
    s.vt = VT_UNKNOWN;
    // Detach hands the reference over to the state slot, which then owns it.
    s.punkVal = e.Detach();
    Assign(state, s, kRaw);
    return true;
}

// For an array, the index slot counts from 0 over the flat storage and a copy of each element is
// pushed. For an enumerator, items are fetched one at a time.
bool Vm::ForEachNext(Frame& f, int slot, bool* done) {
    VARIANT* state = &stack_[f.base + size_t(slot)];
    VARIANT* index = state + 1;
    if (IsArray(*state)) {
        SAFEARRAY* psa = state->parray;
        size_t n = psa ? SafeArrayElementCount(psa) : 0;
        size_t i = size_t(index->lVal);
        if (i >= n) {
            *done = true;
            return true;
        }
        index->lVal++;
        *done = false;
        return PushCopy(static_cast<VARIANT*>(psa->pvData) + i);
    }
    if (state->vt != VT_UNKNOWN || !state->punkVal) {
        *done = true;
        // Never initialised: the collection's own expression failed (under
        // On Error Resume Next), so the body ran once on nothing.
        return state->vt != VT_EMPTY || Raise(451);
    }
    auto* e = static_cast<IEnumVARIANT*>(state->punkVal);
    VARIANT item = VariantEmpty();
    ULONG fetched = 0;
    // At the end, Next succeeds with fetched = 0; only FAILED results are raised.
    HRESULT hr = e->Next(1, &item, &fetched);
    if (FAILED(hr)) return RaiseFailure(hr, nullptr);
    if (fetched != 1) {
        VariantClear(&item);
        *done = true;
        return true;
    }
    *done = false;
    Push(item);
    return true;
}

}  // namespace tarnix::vbs
