// Calls: script procedures, members of script and host objects, built-ins.
#include "engines/vbscript/vm.h"

#include "automation/script_error.h"
#include "engines/vbscript/builtin_classes.h"
#include "engines/vbscript/builtins.h"
#include "engines/vbscript/script_class.h"
#include "engines/vbscript/vm_internal.h"

namespace tarnix::vbs {

// --- calls ------------------------------------------------------------------

bool Vm::CallProc(Function* fn, ScriptObject* me, int argc, Frame* outer) {
    // The argument count must match the declared parameters exactly: VBScript has no optional
    // parameters here, so one too many or too few raises 450, naming the procedure.
    if (argc != fn->paramCount) return Raise(450, fn->name);
    if (!CheckInterrupt()) return false;
    // Raises "Out of stack space" (28) either when native recursion is close to its limit or when
    // the procedure's slots plus the operand margin would run past the fixed VARIANT stack.
    if (NativeStackLow() || sp_ + size_t(fn->slotCount) + kFrameMargin > capacity_)
        return Raise(28);
    // `me` stays alive through whoever called: the caller's stack, frame or host.
    Frame f{fn, sp_ - size_t(argc), me, outer};
    // A ByRef argument that reaches a ByVal parameter is replaced by a copy of the variable it
    // points to, so the callee's writes stay local. The reference slot owns nothing, so
    // overwriting it leaks nothing.
    for (int i = 0; i < argc; ++i) {
        VARIANT& s = stack_[f.base + size_t(i)];
        if (s.vt == kRefType && !fn->byRef[size_t(i)]) {
            VARIANT copy = VariantEmpty();
            HRESULT hr = VariantCopy(&copy, s.pvarVal);
            if (FAILED(hr)) return RaiseFailure(hr, nullptr);
            s = copy;
        }
    }
    // The arguments already on the stack become the first slots of the frame. The remaining slots
    // start Empty because PopRaw and PopTo leave every slot above sp_ as VT_EMPTY.
    sp_ = f.base + size_t(fn->slotCount);
    Frame* saved = frame_;
    frame_ = &f;
    ++depth_;
    bool ok = Execute(f);
    --depth_;
    frame_ = saved;
    VARIANT result{};
    // The return value is moved out of its slot and the slot is marked Empty, so the PopTo below
    // does not clear it. On failure it stays in the slot and is released with the frame.
    if (ok && fn->returnSlot >= 0) {
        VARIANT& r = stack_[f.base + size_t(fn->returnSlot)];
        result = r;
        r.vt = VT_EMPTY;
    }
    // Drops the arguments and locals, and releases any array locks taken by references among them.
    // The net effect of a successful call is that the argc arguments are replaced by one result,
    // which is Empty for a Sub.
    PopTo(f.base);
    if (!ok) return false;
    Push(result);
    return true;
}

// Index an array, call an object's default member, or take a plain value.
bool Vm::IndexOrCall(const VARIANT& target, int argc, bool asReference) {
    size_t argBase = sp_ - size_t(argc);
    if (IsArray(target) && argc > 0) {
        SAFEARRAY* psa = ArrayOf(target);
        VARIANT* element = nullptr;
        if (!psa) return Raise(9);
        // Typed arrays (for example of Long or String) have no VARIANT cells to point at. The
        // element is fetched by value into the union of a VARIANT tagged with the array's element
        // type, and the number of indices must equal the array's dimensions.
        if (psa->vt != VT_VARIANT) {
            if (SafeArrayGetDim(psa) != UINT(argc)) return Raise(9);
            std::vector<LONG> idx(static_cast<size_t>(argc));
            for (int i = 0; i < argc; ++i) {
                VARIANT n = VariantEmpty();
                if (FAILED(VariantChangeType(&n, &Deref(stack_[argBase + size_t(i)]), 0, VT_I4)))
                    return Raise(13);
                idx[size_t(i)] = n.lVal;
            }
            VARIANT v = VariantEmpty();
            v.vt = psa->vt;
            HRESULT hr = SafeArrayGetElement(psa, idx.data(), &v.llVal);
            if (FAILED(hr)) return Raise(9);
            PopTo(argBase);
            Push(v);
            return true;
        }
        // VARIANT arrays hand out a pointer into the array's data, which is either copied or
        // turned into a reference.
        if (!ElementPtr(psa, &stack_[argBase], argc, &element)) return false;
        PopTo(argBase);
        // A reference into the array locks the array so that it cannot be resized or freed while
        // the reference is live. The lock is recorded at the stack index the reference will
        // occupy, and PopTo releases it when that slot is popped. If locking fails, a copy is
        // pushed instead.
        if (asReference && SUCCEEDED(SafeArrayLock(psa))) {
            locks_.push_back(Lock{sp_, psa});
            Push(RefTo(element));
            return true;
        }
        return PushCopy(element);
    }
    if (target.vt == VT_DISPATCH && argc > 0) {
        if (!target.pdispVal) return Raise(91);
        ComPtr<IDispatch> obj(target.pdispVal);
        if (ScriptObject* so = ScriptObject::From(obj.get())) {
            int def = so->cls()->defaultMember;
            if (def < 0) return Raise(438);
            // Uses the frame that is running as the caller, so a Private default member is
            // reachable only from code inside the same object.
            return ObjectMember(so, def, DISPATCH_METHOD | DISPATCH_PROPERTYGET, argc, false, kLet,
                                frame_);
        }
        VARIANT result{};
        // A host object with arguments is called through DISPID_VALUE, as method or property get.
        // Its result replaces the arguments.
        if (!InvokeDispatch(obj.get(), DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                            &stack_[argBase], argc, nullptr, &result))
            return false;
        PopTo(argBase);
        Push(result);
        return true;
    }
    // A scalar with arguments, such as x(1) where x is a number, is a type mismatch. Without
    // arguments, any value, even a whole array, is pushed as a copy.
    if (argc > 0) return Raise(13);
    return PushCopy(&target);
}

bool Vm::CallVar(Frame& f, Scope scope, int32_t a, int argc, bool asReference) {
    switch (scope) {
        case Scope::kLocal:
            return IndexOrCall(Deref(stack_[f.base + size_t(a)]), argc, asReference);
        case Scope::kOuter: {
            VARIANT* v = VarPtr(f, scope, a, false);
            return v && IndexOrCall(*v, argc, asReference);
        }
        // A named item is fetched on first use, and a name that was still unresolved may turn out
        // to be a member of a host object, before the entry's kind is inspected.
        case Scope::kGlobal: {
            GlobalEntry& e = rt_.globals.at(a);
            if (e.kind == GlobalKind::kNamedItem && !FetchNamedItem(e)) return false;
            if (!ResolveHostMember(e)) return false;
            switch (e.kind) {
                case GlobalKind::kHostMember:
                    return HostGlobal(e, DISPATCH_METHOD | DISPATCH_PROPERTYGET, argc, false, kLet);
                case GlobalKind::kProc:
                    return CallProc(e.proc, nullptr, argc);
                case GlobalKind::kVariable:
                case GlobalKind::kConst:
                case GlobalKind::kNamedItem: {
                    // An object in a global is held by its own reference for the call, because the
                    // code the call runs may reassign the global and release the object.
                    VARIANT target = e.value;  // held by e while the call runs
                    if (target.vt == VT_DISPATCH) {
                        ComPtr<IDispatch> keep(target.pdispVal);
                        return IndexOrCall(target, argc, asReference);
                    }
                    return IndexOrCall(e.value, argc, asReference);
                }
                default:
                    // An unresolved name is "Variable is undefined" (500) only under Option
                    // Explicit. Otherwise it is a type mismatch.
                    return Raise(
                        f.fn->optionExplicit && e.kind == GlobalKind::kUnresolved ? 500 : 13,
                        e.name);
            }
        }
        case Scope::kMember: {
            if (!f.me) return Raise(424);
            const ClassMember& m = f.me->cls()->members[size_t(a)];
            if (m.kind == ClassMember::kField)
                return IndexOrCall(Deref(*f.me->field(m.field)), argc, asReference);
            // Passes this frame as the caller, so calls through Me may reach Private members.
            return ObjectMember(f.me, a, DISPATCH_METHOD | DISPATCH_PROPERTYGET, argc, false, kLet,
                                &f);
        }
        default:
            return Raise(51);
    }
}

// A member of a script object; arguments (and the value of a put) are on
// the stack; they are replaced by the result.
bool Vm::ObjectMember(ScriptObject* obj, int member, WORD flags, int argc, bool hasValue,
                      uint16_t mode, Frame* caller, bool elementRef) {
    const ClassMember& m = obj->cls()->members[size_t(member)];
    // Private members, and Private property accessors, are visible only when the caller's Me is
    // this very object.
    bool inside = caller && caller->me == obj;
    if (!m.isPublic && !inside) return Raise(438);
    // Stack layout: the argc arguments, then the value being assigned when hasValue is set.
    // argBase is the first argument.
    size_t argBase = sp_ - size_t(argc) - (hasValue ? 1 : 0);
    switch (m.kind) {
        case ClassMember::kField: {
            VARIANT* field = obj->field(m.field);
            if (!hasValue) return IndexOrCall(Deref(*field), argc, elementRef);
            // A plain field assignment pops the value and pushes an Empty placeholder as the
            // result, keeping the stack shape that callers pop.
            if (argc == 0) {
                VARIANT v = PopRaw();
                if (!PrepareValue(v, mode)) {
                    VariantClear(&v);
                    return false;
                }
                Assign(field, v, mode);
                Push(VariantEmpty());
                return true;
            }
            // field(i) = v: store into the array (or object) the field holds
            VARIANT v = PopRaw();
            // Once popped, the value is owned by `owned`, so every early return below releases it.
            Variant owned = Variant::Take(v);
            if (!IsArray(*field)) return Raise(13);
            VARIANT* element = nullptr;
            if (!ElementPtr(ArrayOf(*field), &stack_[argBase], argc, &element)) return false;
            if (!PrepareValue(owned, mode)) return false;
            Assign(element, owned, mode);
            PopTo(argBase);
            Push(VariantEmpty());
            return true;
        }
        case ClassMember::kMethod:
            if (hasValue) return Raise(450);
            (void)flags;
            return CallProc(m.method, obj, argc);
        case ClassMember::kProperty: {
            // Each accessor has its own Public/Private.
            if (!hasValue) {
                if (!m.get) return Raise(450);
                if (!m.get->isPublic && !inside) return Raise(438);
                return CallProc(m.get, obj, argc);
            }
            // Set prefers Property Set and Let prefers Property Let. If only one accessor exists,
            // it serves both modes, and the value is prepared for the accessor actually called.
            Function* setter = mode == kSet ? m.set : m.let;
            if (!setter) setter = m.let ? m.let : m.set;
            if (!setter) return Raise(450);
            if (!setter->isPublic && !inside) return Raise(438);
            if (!PrepareValue(Top(), setter == m.set ? kSet : kLet)) return false;
            // The value already on top becomes the setter's last argument (argc + 1). The setter's
            // result replaces the arguments and the value.
            if (!CallProc(setter, obj, argc + 1)) return false;
            return true;
        }
    }
    return Raise(51);
}

bool Vm::InvokeDispatch(IDispatch* obj, DISPID id, WORD flags, VARIANT* args, int argc,
                        const VARIANT* value, VARIANT* result) {
    // IDispatch::Invoke takes arguments in reverse order, with the put value first as the named
    // DISPID_PROPERTYPUT argument. For example, a value v and args a, b give rg = {v, b, a} with
    // one named argument. Up to 8 entries avoid a heap allocation.
    size_t total = size_t(argc) + (value ? 1 : 0);
    VARIANT small[8];
    std::vector<VARIANT> big;
    VARIANT* rg = small;
    if (total > 8) {
        big.resize(total);
        rg = big.data();
    }
    size_t k = 0;
    if (value) rg[k++] = Deref(*value);
    // Variables go by reference (VT_BYREF|VT_VARIANT), as hosts expect of
    // VBScript: a member may write an out-parameter back into the variable.
    for (int i = argc; i > 0; --i) rg[k++] = args[i - 1];
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS dp{rg, value ? &putId : nullptr, UINT(total), value ? 1u : 0u};
    EXCEPINFO ex{};
    UINT argErr = 0;
    HRESULT hr = obj->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, &ex, &argErr);
    // The exception record is turned into the script error before its strings are released.
    // ClearExcepInfo runs on both paths.
    if (FAILED(hr)) {
        RaiseFailure(hr, &ex);
        ClearExcepInfo(&ex);
        return false;
    }
    ClearExcepInfo(&ex);
    return true;
}

// The member a call site names on a script object (-1: none).
int Vm::ScriptMember(Frame& f, int site, ScriptObject* obj) {
    // Each call site caches the member index for the last class it saw. A class change triggers
    // one lookup by name, and a result of -1 is cached as well.
    MemberCache& cache = f.fn->memberCaches[size_t(site)];
    if (cache.cls != obj->cls()) {
        cache.cls = obj->cls();
        cache.member = obj->cls()->Find(f.fn->names[size_t(site)].view());
    }
    return cache.member;
}

// The DISPID a call site names on a host object. Objects that describe
// their type share DISPIDs per type, so the site remembers it per type.
bool Vm::HostMember(Frame& f, int site, IDispatch* obj, DISPID* id) {
    MemberCache& cache = f.fn->memberCaches[size_t(site)];
    ComPtr<ITypeInfo> type;
    // Without type information, nothing is cached and the name is looked up on every call. Equal
    // ITypeInfo pointers are taken to mean equal DISPIDs.
    if (FAILED(obj->GetTypeInfo(0, LOCALE_USER_DEFAULT, type.out()))) type.Reset();
    if (type && cache.typeInfo == type) {
        *id = cache.id;
        return true;
    }
    LPOLESTR names[1] = {f.fn->names[size_t(site)].get()};
    if (FAILED(obj->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, id)))
        return Raise(438, f.fn->names[size_t(site)].view());
    if (type) {
        cache.typeInfo = type;
        cache.id = *id;
    }
    return true;
}

// The object at stack_[objIndex] as IDispatch. The stack keeps an object
// value alive during the call; a reference to a variable (or an IUnknown)
// needs a reference of its own, kept in *held.
bool Vm::DispatchAt(size_t objIndex, ComPtr<IDispatch>* held, IDispatch** disp) {
    const VARIANT& o = Deref(stack_[objIndex]);
    // A member of Nothing is "Object required" too, as for any non-object.
    if (!IsObject(o) || !o.pdispVal) return Raise(424);
    *disp = o.pdispVal;
    if (o.vt != VT_DISPATCH) {
        // An IUnknown must answer for IDispatch. Otherwise the member cannot be reached (438).
        if (FAILED(o.punkVal->QueryInterface(IDispatch::iid, held->out_void()))) return Raise(438);
        *disp = held->get();
    } else if (stack_[objIndex].vt == kRefType) {
        *held = ComPtr<IDispatch>(*disp);
    }
    return true;
}

bool Vm::GetMember(Frame& f, int site, int packed) {
    const bool elementRef = (packed & kMemberElementRef) != 0;
    const int argc = packed & kArgMask;
    // Stack layout: the object, then argc arguments. The member's result replaces the arguments,
    // directly above the object.
    size_t objIndex = sp_ - size_t(argc) - 1;
    ComPtr<IDispatch> held;
    IDispatch* disp = nullptr;
    if (!DispatchAt(objIndex, &held, &disp)) return false;
    bool ok;
    if (ScriptObject* so = ScriptObject::From(disp)) {
        int m = ScriptMember(f, site, so);
        if (m < 0) return Raise(438, f.fn->names[size_t(site)].view());
        ok = ObjectMember(so, m, DISPATCH_METHOD | DISPATCH_PROPERTYGET, argc, false, kLet, &f,
                          elementRef);
    } else {
        DISPID id = DISPID_UNKNOWN;
        if (!HostMember(f, site, disp, &id)) return false;
        VARIANT result{};
        ok = InvokeDispatch(disp, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &stack_[objIndex + 1],
                            argc, nullptr, &result);
        if (ok) {
            PopTo(objIndex + 1);
            Push(result);
        }
    }
    if (!ok) return false;
    // The object stays while the element reference is in use: it owns the array.
    if (elementRef) return true;
    // The result is popped before the object is released, because releasing an object can run
    // Class_Terminate. The result then moves down into the object's slot.
    VARIANT r = PopRaw();
    PopTo(objIndex);
    Push(r);
    return true;
}

bool Vm::PutMember(Frame& f, int site, uint16_t packed) {
    int argc = packed & kArgMask;
    uint16_t mode = uint16_t(packed >> kModeShift);
    // Stack layout: the object, argc arguments, then the value. On success nothing of these
    // remains.
    size_t objIndex = sp_ - size_t(argc) - 2;
    ComPtr<IDispatch> held;
    IDispatch* disp = nullptr;
    if (!DispatchAt(objIndex, &held, &disp)) return false;
    if (ScriptObject* so = ScriptObject::From(disp)) {
        int m = ScriptMember(f, site, so);
        if (m < 0) return Raise(438, f.fn->names[size_t(site)].view());
        if (!ObjectMember(so, m, DISPATCH_PROPERTYPUT, argc, true, mode, &f)) return false;
    } else {
        if (mode == kSet && !IsObject(Deref(Top()))) return Raise(424);
        DISPID id = DISPID_UNKNOWN;
        if (!HostMember(f, site, disp, &id)) return false;
        if (!InvokeDispatch(disp, id, mode == kSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT,
                            &stack_[objIndex + 1], argc, &Top(), nullptr)) {
            // A host that rejects property put by reference (438) for a Set is retried with a
            // plain property put. Any other failure, or a failing Let, is reported as is.
            if (mode != kSet || rt_.err().number != ScriptErrorHResult(438)) return false;
            if (!InvokeDispatch(disp, id, DISPATCH_PROPERTYPUT, &stack_[objIndex + 1], argc, &Top(),
                                nullptr))
                return false;
        }
        PopTo(objIndex + 1);
        Push(VariantEmpty());
    }
    // Removes the Empty placeholder left by either branch, and then the object.
    PopTo(objIndex);
    return true;
}

// array(indices) = value: the indices at argBase, the value on top; the
// stack is then cut back to `keep`.
bool Vm::StoreElement(const VARIANT& array, size_t argBase, int argc, uint16_t mode, size_t keep) {
    SAFEARRAY* psa = ArrayOf(array);
    // Raises 9 when the variable has no array yet, for example after Dim a() or Erase.
    if (!psa) return Raise(9);  // Dim a() or erased: no elements yet
    // Elements of typed arrays cannot be assigned through this path (type mismatch).
    if (psa->vt != VT_VARIANT) return Raise(13);
    VARIANT* element = nullptr;
    if (!ElementPtr(psa, &stack_[argBase], argc, &element)) return false;
    VARIANT v = PopRaw();
    if (!PrepareValue(v, mode)) {
        VariantClear(&v);
        return false;
    }
    Assign(element, v, mode);
    // Removes the indices and anything between them and `keep`; the value was already popped into
    // the element.
    PopTo(keep);
    return true;
}

// Stores into what `target` holds: an array element or an object's default member.
bool Vm::PutValue(uint16_t packed) {
    int argc = packed & kArgMask;
    size_t targetIndex = sp_ - size_t(argc) - 2;
    // The target is taken out of its slot and the slot is marked Empty, so the PopTo calls below
    // do not release it a second time. An owned target is freed by `owned` on return.
    VARIANT target = stack_[targetIndex];
    stack_[targetIndex].vt = VT_EMPTY;
    Variant owned = target.vt == kRefType ? Variant() : Variant::Take(target);
    const VARIANT& t = target.vt == kRefType ? *target.pvarVal : owned;
    uint16_t mode = uint16_t(packed >> kModeShift);
    // An array held in an array element: a(1)(0) = v
    if (IsArray(t)) return StoreElement(t, targetIndex + 1, argc, mode, targetIndex);
    if (t.vt == VT_DISPATCH) {
        if (!t.pdispVal) return Raise(91);
        ComPtr<IDispatch> obj(t.pdispVal);
        if (ScriptObject* so = ScriptObject::From(obj.get())) {
            int def = so->cls()->defaultMember;
            if (def < 0) return Raise(438);
            if (!ObjectMember(so, def, DISPATCH_PROPERTYPUT, argc, true, mode, frame_))
                return false;
        } else {
            if (!InvokeDispatch(obj.get(), DISPID_VALUE,
                                mode == kSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT,
                                &stack_[targetIndex + 1], argc, &Top(), nullptr))
                return false;
            PopTo(targetIndex + 1);
            Push(VariantEmpty());
        }
        // Discards the placeholder result from the put, then the target slot and the arguments.
        VARIANT r = PopRaw();
        VariantClear(&r);
        PopTo(targetIndex);
        return true;
    }
    return Raise(13);
}

bool Vm::StoreIndexed(Frame& f, Scope scope, int32_t a, uint16_t packed) {
    int argc = packed & kArgMask;
    uint16_t mode = uint16_t(packed >> kModeShift);
    // Stack layout: argc indices, then the value. There is no target slot: the variable is named
    // by scope and index.
    size_t argBase = sp_ - size_t(argc) - 1;
    VARIANT* target = nullptr;
    if (scope == Scope::kMember) {
        if (!f.me) return Raise(424);
        const ClassMember& m = f.me->cls()->members[size_t(a)];
        if (m.kind != ClassMember::kField) {
            // A Property is called with the indices and the value as its arguments. PopTo then
            // removes the placeholder result.
            if (!ObjectMember(f.me, a, DISPATCH_PROPERTYPUT, argc, true, mode, &f)) return false;
            PopTo(argBase);
            return true;
        }
        target = f.me->field(m.field);
    } else if (scope == Scope::kGlobal && rt_.globals.at(a).kind == GlobalKind::kProc) {
        return Raise(450);
    } else if (scope == Scope::kGlobal && (!ResolveHostMember(rt_.globals.at(a)) ||
                                           rt_.globals.at(a).kind == GlobalKind::kHostMember)) {
        GlobalEntry& e = rt_.globals.at(a);
        if (e.kind != GlobalKind::kHostMember) return false;
        if (!HostGlobal(e, DISPATCH_PROPERTYPUT, argc, true, mode)) return false;
        PopTo(argBase);
        return true;
    } else {
        target = VarPtr(f, scope, a, false);
        if (!target) return false;
    }
    // A ByRef parameter's slot holds a reference, so the store goes to the variable it points to.
    target = const_cast<VARIANT*>(&Deref(*target));
    if (IsArray(*target)) return StoreElement(*target, argBase, argc, mode, argBase);
    if (target->vt == VT_DISPATCH) {
        // obj(i) = v: the default member of the object the variable holds
        VARIANT copy = VariantEmpty();
        VariantCopy(&copy, target);
        // Opens a slot at argBase and puts a copy of the object there, giving the layout PutValue
        // expects: target, indices, value. For example, with argc = 1, [i, v] becomes [obj, i, v]
        // and sp_ grows by one.
        std::copy_backward(&stack_[argBase], &stack_[sp_], &stack_[sp_ + 1]);
        stack_[argBase] = copy;
        ++sp_;
        return PutValue(packed);
    }
    return Raise(13);
}

bool Vm::Builtin(int index, int argc) {
    const vbs::Builtin& b = BuiltinAt(index);
    // A negative maxArgs means there is no upper limit on arguments.
    if (argc < b.minArgs || (b.maxArgs >= 0 && argc > b.maxArgs)) return Raise(450, b.name);
    // Arguments are lent to the built-in: variables by a shallow view of
    // their value (UBound(a) must not copy a), temporaries as they are.
    size_t argBase = sp_ - size_t(argc);
    VARIANT small[8];
    std::vector<VARIANT> big;
    VARIANT* args = small;
    if (argc > 8) {
        big.resize(size_t(argc));
        args = big.data();
    }
    // References are dereferenced without copying. The built-in gets shallow views and must not
    // clear them; the stack slots still own the values.
    for (int i = 0; i < argc; ++i) args[i] = Deref(stack_[argBase + size_t(i)]);
    VARIANT result{};
    BuiltinContext context{&rt_};
    HRESULT hr;
    {
        BuiltinCallScope scope(&context);
        hr = b.function(args, argc, &result, context);
    }
    if (FAILED(hr)) {
        VariantClear(&result);
        // SCRIPT_E_REPORTED means the built-in already set err(), so no second error is raised.
        if (hr == SCRIPT_E_REPORTED) return false;  // err() already set
        // Reports name the function: "Type mismatch: 'CLng'".
        if (IsScriptErrorHResult(hr)) return Raise(HRESULT_CODE(hr), b.name);
        return RaiseFailure(hr, nullptr);
    }
    PopTo(argBase);
    Push(result);
    return true;
}

bool Vm::NewObject(int32_t entry) {
    GlobalEntry& e = rt_.globals.at(entry);
    // A built-in class (RegExp) is always the one New makes, even when the
    // script declares a class of the same name.
    const BuiltinClass* builtin = FindBuiltinClass(e.name);
    // A name that is neither a built-in class nor a script class raises "Class not defined" (506).
    if (builtin || e.kind != GlobalKind::kClass) {
        if (!builtin) return Raise(506);
        VARIANT v = VariantEmpty();
        // The tag is set only after create succeeds, so a failure leaves nothing to release.
        HRESULT hr = builtin->create(&v.pdispVal);
        if (FAILED(hr)) return RaiseFailure(hr, nullptr);
        v.vt = VT_DISPATCH;
        Push(v);
        return true;
    }
    auto runtime = rt_.self.lock();
    // The runtime is held weakly. If it is already gone, no object can be created and the call
    // raises 51.
    if (!runtime) return Raise(51);
    ScriptObject* obj = ScriptObject::Create(std::move(runtime), e.cls);
    VARIANT v = VariantEmpty();
    v.vt = VT_DISPATCH;
    v.pdispVal = obj;
    // The new object is pushed before Class_Initialize runs, so the stack owns it during that
    // call. The Empty result of Class_Initialize is then popped, leaving the object on top.
    Push(v);
    if (e.cls->initialize) {
        if (!CallProc(e.cls->initialize, obj, 0)) return false;
        PopTo(sp_ - 1);
    }
    return true;
}

}  // namespace tarnix::vbs
