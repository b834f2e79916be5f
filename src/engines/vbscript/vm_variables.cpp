// Variables and arrays: reading, assigning (let/set), references, ReDim.
#include "engines/vbscript/vm.h"

#include "automation/bstr_buffer.h"
#include "automation/name_hash.h"

#include "engines/vbscript/script_class.h"
#include "engines/vbscript/vm_internal.h"

namespace tarnix::vbs {

namespace {

bool IsFixedArray(const VARIANT& v) {
    if (!IsArray(v)) return false;
    const SAFEARRAY* psa = ArrayOf(v);
    return psa && (psa->fFeatures & FADF_FIXEDSIZE);
}

// A dynamic array declared without bounds (Dim a()) or erased: an array
// variable with no storage, so that UBound and indexing fail until ReDim.
VARIANT UnallocatedArray() {
    VARIANT v = VariantEmpty();
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = nullptr;
    return v;
}

}  // namespace

// --- variables --------------------------------------------------------------

bool Vm::FetchNamedItem(GlobalEntry& e) {
    if (e.itemFetched) return true;
    IDispatch* object = nullptr;
    HRESULT hr = rt_.host ? rt_.host->FetchNamedItem(e.name, &object) : E_UNEXPECTED;
    if (FAILED(hr)) return RaiseFailure(hr, nullptr);
    if (!object) {
        e.kind = GlobalKind::kUnresolved;  // success without an object: unknown name
        return true;
    }
    e.value.Clear();
    e.value.vt = VT_DISPATCH;
    e.value.pdispVal = object;
    e.itemFetched = true;
    return true;
}

// An unknown global name may be a member of a global-members item: it then
// becomes a kHostMember entry. False only when fetching an item failed.
bool Vm::ResolveHostMember(GlobalEntry& e) {
    if (e.kind != GlobalKind::kUnresolved) return true;
    for (size_t i = 0; i < rt_.memberSources.size(); ++i) {
        Runtime::MemberSource& source = rt_.memberSources[i];
        if (!source.fetched) {
            source.fetched = true;
            if (!rt_.host) continue;
            HRESULT hr = rt_.host->FetchNamedItem(source.name, source.object.out());
            if (FAILED(hr)) return RaiseFailure(hr, nullptr);
        }
        if (!source.object) continue;
        DISPID id = DISPID_UNKNOWN;
        Bstr name(e.name);
        LPOLESTR names[1] = {name.get()};
        if (SUCCEEDED(
                source.object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
            e.kind = GlobalKind::kHostMember;
            e.memberSource = int(i);
            e.memberId = id;
            return true;
        }
    }
    return true;
}

// Reads, calls or assigns a member of a global-members item; the arguments
// (and the value) are on the stack and are replaced by the result.
bool Vm::HostGlobal(GlobalEntry& e, WORD flags, int argc, bool hasValue, uint16_t mode) {
    IDispatch* obj = rt_.memberSources[size_t(e.memberSource)].object.get();
    ComPtr<IDispatch> keep(obj);
    size_t argBase = sp_ - size_t(argc) - (hasValue ? 1 : 0);
    if (hasValue && mode == kSet) flags = DISPATCH_PROPERTYPUTREF;
    VARIANT result{};
    if (!InvokeDispatch(obj, e.memberId, flags, &stack_[argBase], argc, hasValue ? &Top() : nullptr,
                        hasValue ? nullptr : &result))
        return false;
    PopTo(argBase);
    Push(result);
    return true;
}

// Storage of a variable, or null (error raised) when it is not one.
VARIANT* Vm::VarPtr(Frame& f, Scope scope, int32_t a, bool write) {
    switch (scope) {
        case Scope::kLocal: {
            VARIANT* v = &stack_[f.base + size_t(a)];
            return v->vt == kRefType ? v->pvarVal : v;
        }
        case Scope::kOuter: {
            if (a < 0) return FrameLocalPtr(f, -(a + 1), write);
            if (!f.outer) {
                Raise(51);
                return nullptr;
            }
            VARIANT* v = &stack_[f.outer->base + size_t(a)];
            return v->vt == kRefType ? v->pvarVal : v;
        }
        case Scope::kGlobal: {
            GlobalEntry& e = rt_.globals.at(a);
            if (e.kind == GlobalKind::kNamedItem) {
                if (!FetchNamedItem(e)) return nullptr;
                if (e.kind == GlobalKind::kNamedItem) {
                    if (write) {
                        Raise(501);
                        return nullptr;
                    }
                    return &e.value;
                }
            }
            if (e.kind == GlobalKind::kUnresolved) {
                if (f.fn->optionExplicit) {
                    Raise(500, e.name);
                    return nullptr;
                }
                e.kind = GlobalKind::kVariable;
            }
            if (e.kind == GlobalKind::kConst && write) {
                Raise(501);
                return nullptr;
            }
            if (e.kind == GlobalKind::kVariable || e.kind == GlobalKind::kConst) return &e.value;
            Raise(write ? 501 : 13);
            return nullptr;
        }
        case Scope::kMember: {
            if (!f.me) {
                Raise(424);
                return nullptr;
            }
            const ClassMember& m = f.me->cls()->members[size_t(a)];
            if (m.kind == ClassMember::kField) return f.me->field(m.field);
            Raise(write ? 501 : 13);
            return nullptr;
        }
        default:
            Raise(51);
            return nullptr;
    }
}

// A variable Execute declared in a procedure's frame, by name. Execute text
// creates it on first use (Dim, an assignment, or a read without Option
// Explicit, which must not make a global of it); the procedure's own code
// falls back to the global of that name.
VARIANT* Vm::FrameLocalPtr(Frame& f, int32_t global, bool write) {
    Frame& home = f.fn->isDynamic && f.outer ? *f.outer : f;
    const std::u16string& name = rt_.globals.at(global).name;
    if (home.declared)
        for (auto& [key, value] : *home.declared)
            if (NamesEqual(key, name)) return &value;
    if (f.fn->isDynamic && (write || !f.fn->optionExplicit)) {
        if (!home.declared) home.declared = std::make_unique<Frame::Declared>();
        home.declared->emplace_back(name, Variant());
        return &home.declared->back().second;
    }
    return VarPtr(f, Scope::kGlobal, global, write);
}

bool Vm::Load(Frame& f, Scope scope, int32_t a) {
    if (scope == Scope::kGlobal) {
        GlobalEntry& e = rt_.globals.at(a);
        if (e.kind == GlobalKind::kProc) return CallProc(e.proc, nullptr, 0);
        if (!ResolveHostMember(e)) return false;
        if (e.kind == GlobalKind::kHostMember)
            return HostGlobal(e, DISPATCH_PROPERTYGET | DISPATCH_METHOD, 0, false, kLet);
    } else if (scope == Scope::kMember && f.me) {
        const ClassMember& m = f.me->cls()->members[size_t(a)];
        if (m.kind != ClassMember::kField)
            return ObjectMember(f.me, a, DISPATCH_PROPERTYGET | DISPATCH_METHOD, 0, false, kLet,
                                &f);
    }
    VARIANT* v = VarPtr(f, scope, a, false);
    return v && PushCopy(v);
}

bool Vm::PrepareValue(VARIANT& value, uint16_t mode) {
    if (value.vt == kRefType) {
        VARIANT copy = VariantEmpty();
        HRESULT hr = VariantCopy(&copy, value.pvarVal);
        if (FAILED(hr)) return RaiseFailure(hr, nullptr);
        value = copy;
    }
    if (mode == kSet) return IsObject(value) || Raise(424);
    if (mode == kLet && IsObject(value)) {
        VARIANT v = VariantEmpty();
        bool ok = DefaultValue(value, &v);
        VariantClear(&value);
        value = v;
        return ok;
    }
    return true;
}

bool Vm::DefaultValue(const VARIANT& object, VARIANT* out) {
    const VARIANT& o = Deref(object);
    if (!IsObject(o)) return SUCCEEDED(VariantCopy(out, &o)) || Raise(7);
    if (!o.punkVal) return Raise(91);
    ComPtr<IDispatch> obj;
    if (o.vt == VT_DISPATCH) {
        obj = ComPtr<IDispatch>(o.pdispVal);
    } else if (FAILED(o.punkVal->QueryInterface(IDispatch::iid, obj.out_void()))) {
        return Raise(438);
    }
    if (ScriptObject* so = ScriptObject::From(obj.get())) {
        int def = so->cls()->defaultMember;
        if (def < 0) return Raise(438);
        if (!ObjectMember(so, def, DISPATCH_PROPERTYGET | DISPATCH_METHOD, 0, false, kLet, frame_))
            return false;
        VARIANT r = PopRaw();
        *out = r;
    } else if (!InvokeDispatch(obj.get(), DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                               nullptr, 0, nullptr, out)) {
        return false;
    }
    if (IsObject(*out)) {  // a default member returning an object: its default value
        VARIANT inner = *out;
        VariantInit(out);
        bool ok = DefaultValue(inner, out);
        VariantClear(&inner);
        return ok;
    }
    return true;
}

void Vm::Assign(VARIANT* target, VARIANT& value, uint16_t) {
    VARIANT old = *target;
    *target = value;
    value.vt = VT_EMPTY;
    if (Owns(old)) VariantClear(&old);  // may run Class_Terminate: target is already set
}

bool Vm::Store(Frame& f, Scope scope, int32_t a, uint16_t mode) {
    if (scope == Scope::kGlobal) {
        GlobalEntry& e = rt_.globals.at(a);
        if (!ResolveHostMember(e)) return false;
        if (e.kind == GlobalKind::kHostMember) {
            if (mode == kSet && !IsObject(Deref(Top()))) return Raise(424);
            if (!HostGlobal(e, DISPATCH_PROPERTYPUT, 0, true, mode)) return false;
            PopTo(sp_ - 1);
            return true;
        }
    }
    if (scope == Scope::kMember && f.me) {
        const ClassMember& m = f.me->cls()->members[size_t(a)];
        if (m.kind == ClassMember::kProperty) {
            if (!ObjectMember(f.me, a, DISPATCH_PROPERTYPUT, 0, true, mode, &f)) return false;
            PopTo(sp_ - 1);
            return true;
        }
    }
    VARIANT v = PopRaw();
    if (!PrepareValue(v, mode)) {
        VariantClear(&v);
        return false;
    }
    VARIANT* target = VarPtr(f, scope, a, true);
    if (!target) {
        VariantClear(&v);
        return false;
    }
    if (IsFixedArray(*target) && mode != kRaw) {
        VariantClear(&v);
        return Raise(501);
    }
    if (MayRunCodeWhenReleased(*target)) {
        // The old value goes first: code its release runs (Class_Terminate)
        // finds the variable empty, and this statement's value is stored
        // after it, so it wins over whatever that code assigned (released
        // last, by Assign). That code may add globals: look the variable up
        // again.
        VARIANT old = *target;
        VariantInit(target);
        VariantClear(&old);
        target = VarPtr(f, scope, a, true);
        if (!target) {
            VariantClear(&v);
            return false;
        }
    }
    Assign(target, v, mode);
    return true;
}

// x = x & y. When x holds a string and y is a plain value, y's text is
// appended to x's buffer in place; anything else takes the general path.
bool Vm::Append(Frame& f, Scope scope, int32_t a) {
    VARIANT* target = nullptr;
    if (scope != Scope::kGlobal || rt_.globals.at(a).kind == GlobalKind::kVariable)
        target = VarPtr(f, scope, a, true);
    const VARIANT& rhs = Deref(Top());
    // Byte strings of odd length join byte for byte, through the general path.
    const bool oddBytes =
        (target && target->vt == VT_BSTR && (SysStringByteLen(target->bstrVal) & 1)) ||
        (rhs.vt == VT_BSTR && (SysStringByteLen(rhs.bstrVal) & 1));
    if (target && target->vt == VT_BSTR && !oddBytes && rhs.vt != VT_NULL && !IsObject(rhs) &&
        !IsArray(rhs)) {
        Variant text;
        const VARIANT* t = &rhs;
        if (rhs.vt != VT_BSTR) {
            if (FAILED(VariantChangeType(&text, &rhs, VARIANT_ALPHABOOL, VT_BSTR)))
                return Raise(13);
            t = &text;
        }
        if (!SysAppendStringLen(&target->bstrVal, t->bstrVal, SysStringLen(t->bstrVal)))
            return Raise(14);
        PopTo(sp_ - 1);
        return true;
    }
    // General case: Load x, swap under y, concatenate, store.
    VARIANT y = PopRaw();
    if (!Load(f, scope, a)) {
        VariantClear(&y);
        return false;
    }
    Push(y);
    return Binary(Op::kCat) && Store(f, scope, a, kLet);
}

namespace {

// A value whose text joins the same way through the in-place path as
// through the & operator: an even-length string, Empty, or a number, date
// or Boolean (converted as & converts them).
bool JoinsAsText(const VARIANT& v) {
    switch (v.vt) {
        case VT_BSTR:
            return (SysStringByteLen(v.bstrVal) & 1) == 0;
        case VT_EMPTY:
        case VT_I2:
        case VT_I4:
        case VT_UI1:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BOOL:
            return true;
        default:
            return false;
    }
}

}  // namespace

// x = x & p1 & ... & pn with the pieces on the stack, first piece deepest.
// When x holds a string and every piece joins as text, the pieces are
// converted, x's buffer grows once and they are copied onto its end: the
// statement is done and the kJump that follows skips its general form.
// Otherwise the pieces are dropped and the general form (which follows the
// jump) evaluates the whole expression as usual.
bool Vm::AppendPieces(Frame& f, Scope scope, int32_t a, size_t count) {
    const size_t first = sp_ - count;
    VARIANT* target = nullptr;
    if (scope != Scope::kGlobal || rt_.globals.at(a).kind == GlobalKind::kVariable)
        target = VarPtr(f, scope, a, true);
    bool plain = target && target->vt == VT_BSTR && JoinsAsText(*target);
    for (size_t i = first; plain && i < sp_; ++i) {
        VARIANT& piece = stack_[i];
        if (piece.vt == kRefType) plain = false;
        else if (!JoinsAsText(piece)) plain = false;
        else if (piece.vt != VT_BSTR) {
            // In place on the stack: the slot then owns the text.
            VARIANT text;
            VariantInit(&text);
            if (FAILED(VariantChangeType(&text, &piece, VARIANT_ALPHABOOL, VT_BSTR))) {
                plain = false;
            } else {
                piece = text;
            }
        }
    }
    if (!plain) {
        PopTo(first);
        ++f.ip;  // past the kJump, into the general form
        return true;
    }
    size_t total = 0;
    for (size_t i = first; i < sp_; ++i) total += SysStringLen(stack_[i].bstrVal);
    if (total > 0x7FFFFFF0u - SysStringLen(target->bstrVal) ||
        !SysReserveStringLen(&target->bstrVal, UINT(SysStringLen(target->bstrVal) + total))) {
        PopTo(first);
        return Raise(14);
    }
    for (size_t i = first; i < sp_; ++i) {
        BSTR piece = stack_[i].bstrVal;
        if (!SysAppendStringLen(&target->bstrVal, piece, SysStringLen(piece))) {
            PopTo(first);
            return Raise(14);
        }
    }
    PopTo(first);
    return true;
}

bool Vm::Ref(Frame& f, Scope scope, int32_t a) {
    switch (scope) {
        case Scope::kLocal: {
            VARIANT* slot = &stack_[f.base + size_t(a)];
            Push(slot->vt == kRefType ? *slot : RefTo(slot));
            return true;
        }
        case Scope::kOuter: {
            VARIANT* v = VarPtr(f, scope, a, false);
            if (!v) return false;
            Push(RefTo(v));
            return true;
        }
        case Scope::kGlobal: {
            GlobalEntry& e = rt_.globals.at(a);
            if (e.kind == GlobalKind::kVariable) {
                Push(RefTo(&e.value));
                return true;
            }
            if (!ResolveHostMember(e)) return false;
            if (e.kind == GlobalKind::kUnresolved && !f.fn->optionExplicit) {
                e.kind = GlobalKind::kVariable;
                Push(RefTo(&e.value));
                return true;
            }
            return Load(f, scope, a);
        }
        case Scope::kMember: {
            if (!f.me) return Raise(424);
            const ClassMember& m = f.me->cls()->members[size_t(a)];
            if (m.kind == ClassMember::kField) {
                Push(RefTo(f.me->field(m.field)));
                return true;
            }
            return Load(f, scope, a);
        }
        default:
            return Raise(51);
    }
}

// --- arrays -----------------------------------------------------------------

bool Vm::ElementPtr(SAFEARRAY* psa, const VARIANT* indices, int count, VARIANT** out) {
    if (psa && count == 1 && psa->cDims == 1) {
        // One dimension, integer index: the offset without the library's checks.
        const VARIANT& v = Deref(indices[0]);
        if (IsSmallInt(v)) {
            int64_t offset = int64_t(IntOf(v)) - psa->rgsabound[0].lLbound;
            if (offset < 0 || offset >= int64_t(psa->rgsabound[0].cElements)) return Raise(9);
            *out = reinterpret_cast<VARIANT*>(static_cast<char*>(psa->pvData) +
                                              size_t(offset) * psa->cbElements);
            return true;
        }
    }
    if (!psa || SafeArrayGetDim(psa) != UINT(count)) return Raise(9);
    LONG idx[kMaxSafeArrayDims];
    if (count > int(kMaxSafeArrayDims)) return Raise(9);
    for (int i = 0; i < count; ++i) {
        const VARIANT& v = Deref(indices[i]);
        if (v.vt == VT_I4) {
            idx[i] = v.lVal;
        } else if (v.vt == VT_I2) {
            idx[i] = v.iVal;
        } else {
            VARIANT n = VariantEmpty();
            HRESULT hr = IsObject(v) ? DISP_E_TYPEMISMATCH : VariantChangeType(&n, &v, 0, VT_I4);
            if (v.vt == VT_NULL) return Raise(94);
            if (hr == DISP_E_OVERFLOW) return Raise(6);
            if (FAILED(hr)) return Raise(13);
            idx[i] = n.lVal;
        }
    }
    void* p = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(psa, idx, &p))) return Raise(9);
    *out = static_cast<VARIANT*>(p);
    return true;
}

bool Vm::DimArray(Frame& f, Scope scope, int32_t a, uint16_t b, bool redim) {
    bool preserve = (b & kPreserveFlag) != 0;
    int dims = b & ~kPreserveFlag;
    size_t argBase = sp_ - size_t(dims);
    SAFEARRAYBOUND bounds[kMaxSafeArrayDims];
    if (dims > int(kMaxSafeArrayDims)) return Raise(9);
    // ReDim of a fixed array is error 10 before its bounds are even read.
    if (redim && !preserve) {
        const VARIANT* current = FastVarPtr(f, scope, a);
        if (current && IsFixedArray(Deref(*current))) return Raise(10);
    }
    for (int i = 0; i < dims; ++i) {
        VARIANT n = VariantEmpty();
        const VARIANT& v = Deref(stack_[argBase + size_t(i)]);
        if (v.vt == VT_NULL) return Raise(94);
        HRESULT hr = VariantChangeType(&n, &v, 0, VT_I4);
        if (FAILED(hr)) return Raise(hr == DISP_E_OVERFLOW ? 6 : 13);
        if (n.lVal < -1) return Raise(9);
        bounds[i] = SAFEARRAYBOUND{ULONG(int64_t(n.lVal) + 1), 0};
    }
    PopTo(argBase);
    VARIANT* target = VarPtr(f, scope, a, true);
    if (!target) return false;
    // Dim is a declaration: met again (in a loop), it keeps the array it made.
    if (!redim && IsFixedArray(*target)) return true;
    if (IsArray(*target)) {
        SAFEARRAY* old = ArrayOf(*target);
        if (old && (old->fFeatures & FADF_FIXEDSIZE)) return Raise(10);
        if (old && old->cLocks) return Raise(10);
        if (redim && preserve && old) {
            if (int(SafeArrayGetDim(old)) != dims) return Raise(9);
            for (int i = 0; i + 1 < dims; ++i) {
                LONG lb = 0, ub = 0;
                SafeArrayGetLBound(old, UINT(i + 1), &lb);
                SafeArrayGetUBound(old, UINT(i + 1), &ub);
                if (ULONG(ub - lb + 1) != bounds[i].cElements) return Raise(9);
            }
            HRESULT hr = SafeArrayRedim(old, &bounds[dims - 1]);
            if (FAILED(hr)) return RaiseFailure(hr, nullptr);
            return true;
        }
    }
    if (dims == 0) {
        if (IsArray(*target)) return true;  // Dim a() met again keeps its array
        VARIANT none = UnallocatedArray();
        Assign(target, none, kRaw);
        return true;
    }
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, UINT(dims), bounds);
    if (!psa) return Raise(7);
    if (!redim) psa->fFeatures |= FADF_FIXEDSIZE;
    VARIANT v = VariantEmpty();
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = psa;
    Assign(target, v, kRaw);
    return true;
}

bool Vm::Erase(Frame& f, Scope scope, int32_t a) {
    VARIANT* target = VarPtr(f, scope, a, true);
    if (!target) return false;
    if (!IsArray(*target)) return Raise(13);
    SAFEARRAY* psa = ArrayOf(*target);
    if (psa && psa->cLocks) return Raise(10);
    if (psa && (psa->fFeatures & FADF_FIXEDSIZE)) {
        size_t n = SafeArrayElementCount(psa);
        auto* data = static_cast<VARIANT*>(psa->pvData);
        for (size_t i = 0; i < n; ++i) {
            VARIANT old = data[i];
            VariantInit(&data[i]);
            VariantClear(&old);
        }
        return true;
    }
    // A dynamic array is freed: it is left as after Dim a(), without bounds.
    VARIANT none = UnallocatedArray();
    Assign(target, none, kRaw);
    return true;
}

}  // namespace tarnix::vbs
