// The interpreter loop, its entry points, error handling and dynamic code.
#include "engines/vbscript/vm.h"

#include <pthread.h>

#include <cstdlib>
#include <new>

#include "automation/script_error.h"
#include "engines/vbscript/compiler.h"
#include "engines/vbscript/parser.h"
#include "engines/vbscript/script_class.h"
#include "engines/vbscript/vm_internal.h"

namespace tarnix::vbs {

namespace {

// The lowest usable address of this thread's native stack.
uintptr_t NativeStackLimit() {
    thread_local uintptr_t limit = [] {
        pthread_attr_t attr;
        uintptr_t low = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0)
                low = reinterpret_cast<uintptr_t>(addr);
            pthread_attr_destroy(&attr);
        }
        return low + kNativeStackReserve;
    }();
    return limit;
}

}  // namespace

bool NativeStackLow() {
    char probe;
    return reinterpret_cast<uintptr_t>(&probe) < NativeStackLimit();
}

// calloc: the zeroed (VT_EMPTY) pages of the stack come from the system
// untouched, so a short script does not pay for clearing all of it.
Vm::Vm(Runtime& runtime)
    : rt_(runtime),
      stack_(static_cast<VARIANT*>(std::calloc(kStackCapacity, sizeof(VARIANT)))),
      capacity_(kStackCapacity) {
    if (!stack_) throw std::bad_alloc();
}

Vm::~Vm() {
    PopTo(0);
    std::free(stack_);
}

// --- errors -----------------------------------------------------------------

bool Vm::Raise(uint32_t number, std::u16string_view name) {
    errorPos_.known = false;  // located by the frame that handles it
    ErrorInfo& e = rt_.err();
    e.Clear();
    e.number = ScriptErrorHResult(number);
    e.description = ScriptErrorText(number);
    e.source = kRuntimeErrorSource;
    e.name.assign(name);
    return false;
}

bool Vm::RaiseFailure(HRESULT hr, EXCEPINFO* excep) {
    if (IsScriptErrorHResult(hr) && !excep) return Raise(HRESULT_CODE(hr));
    errorPos_.known = false;
    ScriptErrorInfo info = ScriptErrorFromFailure(hr, excep);
    ErrorInfo& e = rt_.err();
    e.Clear();
    e.number = info.number;
    e.description = std::move(info.description);
    e.source = info.source.empty() ? std::u16string(kRuntimeErrorSource) : std::move(info.source);
    e.helpFile = std::move(info.helpFile);
    e.helpContext = info.helpContext;
    return false;
}

bool Vm::CheckInterrupt() {
    if (rt_.interrupt.load(std::memory_order_relaxed) == 0) return true;
    int kind = rt_.interrupt.exchange(0);
    if (kind == 0) return true;
    abort_ = true;
    silentAbort_ = kind == int(InterruptKind::kSilent);
    RaiseFailure(E_ABORT, nullptr);
    return false;
}

bool Vm::HandleError(Frame& f) {
    if (!errorPos_.known && !f.fn->isDynamic) {
        const Pos p = f.fn->PositionOf(f.ip ? f.ip - 1 : 0);
        errorPos_ = {true, p.line + f.fn->startLine, p.column, f.fn};
    }
    if (abort_ || !f.resumeNext) return false;
    errorPos_.known = false;
    PopTo(f.base + size_t(f.fn->slotCount));
    const std::vector<Instr>& code = f.fn->code;
    while (f.ip < code.size() && code[f.ip].op != Opc::kStmt) ++f.ip;
    if (f.ip >= code.size()) f.ip = code.size() - 1;  // the final Return
    return true;
}

// --- stack ------------------------------------------------------------------

bool Vm::PushCopy(const VARIANT* v) {
    VARIANT& slot = stack_[sp_];
    const VARIANT& src = Deref(*v);
    if (IsPlainScalar(src)) {  // a bitwise copy is the copy
        slot = src;
        ++sp_;
        return true;
    }
    HRESULT hr = VariantCopy(&slot, &src);
    if (FAILED(hr)) return RaiseFailure(hr, nullptr);
    ++sp_;
    return true;
}

void Vm::ReleaseLocks(size_t newSp) {
    while (!locks_.empty() && locks_.back().stackIndex >= newSp) {
        SafeArrayUnlock(locks_.back().array);
        locks_.pop_back();
    }
}

// --- entry points -----------------------------------------------------------

// A call from outside the VM. Allocation failures inside it (the VM's own
// bookkeeping) become "Out of memory" instead of crossing the interface.
template <typename Body>
bool Vm::Guarded(size_t base, Body body) {
    Frame* frame = frame_;
    int depth = depth_;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        frame_ = frame;
        depth_ = depth;
        PopTo(base);
        return Raise(7);
    }
}

HRESULT Vm::Call(Function* fn, ScriptObject* me, const VARIANT* args, int argc, VARIANT* result) {
    if (sp_ + size_t(argc) + kFrameMargin > capacity_) {
        Raise(28);
        return E_FAIL;
    }
    if (depth_ == 0) {
        abort_ = false;
        silentAbort_ = false;
        // A silent stop asked for code that has since ended (the host stops
        // a script that quit from inside) is not meant for this new call,
        // such as an event function or a Class_Terminate at the close.
        int silent = int(InterruptKind::kSilent);
        rt_.interrupt.compare_exchange_strong(silent, 0);
        retired_.clear();  // no script code runs: retired dynamic code can go
    }
    size_t base = sp_;
    for (int i = 0; i < argc; ++i) {
        if (args[i].vt == kRefType) {
            Push(args[i]);
        } else if (!PushCopy(&args[i])) {
            PopTo(base);
            return E_FAIL;
        }
    }
    if (!Guarded(base, [&] { return CallProc(fn, me, argc); })) {
        PopTo(base);
        return abort_ && silentAbort_ ? E_ABORT : E_FAIL;
    }
    VARIANT r = PopRaw();
    if (result) {
        VariantClear(result);
        *result = r;
    } else {
        VariantClear(&r);
    }
    return S_OK;
}

HRESULT Vm::InvokeObjectMember(ScriptObject* obj, int member, WORD flags, const VARIANT* args,
                               int argc, const VARIANT* value, VARIANT* result) {
    size_t base = sp_;
    if (sp_ + size_t(argc) + kFrameMargin > capacity_) {
        Raise(28);
        return DISP_E_EXCEPTION;
    }
    for (int i = 0; i < argc; ++i) {
        if (args[i].vt == kRefType) {
            Push(args[i]);
        } else if (!PushCopy(&args[i])) {
            PopTo(base);
            return DISP_E_EXCEPTION;
        }
    }
    uint16_t mode = kLet;
    bool hasValue = value != nullptr;
    if (hasValue) {
        if (!PushCopy(value)) {
            PopTo(base);
            return DISP_E_EXCEPTION;
        }
        mode = (flags & DISPATCH_PROPERTYPUTREF) ? kSet : kLet;
    }
    if (!Guarded(base,
                 [&] { return ObjectMember(obj, member, flags, argc, hasValue, mode, nullptr); })) {
        PopTo(base);
        return DISP_E_EXCEPTION;
    }
    VARIANT r = PopRaw();
    *result = r;
    return S_OK;
}

// --- the interpreter loop ---------------------------------------------------

namespace {

// A jump's target, past the statement marker there: the marker does nothing
// when reached (it only marks where On Error Resume Next continues).
inline size_t PastStmt(const Instr* code, size_t target) {
    return code[target].op == Opc::kStmt ? target + 1 : target;
}

}  // namespace

bool Vm::Execute(Frame& f) {
    const Instr* code = f.fn->code.data();
    while (true) {
        const Instr& in = code[f.ip++];
        bool ok = true;
        if (sp_ + kOperandReserve > capacity_) {  // an expression deeper than the stack
            ok = Raise(28);
            if (!HandleError(f)) return false;
            continue;
        }
        switch (in.op) {
            case Opc::kReturn:
                return true;
            case Opc::kStmt:
                // A relaxed load: a script that stopped itself (Shell.Quit)
                // runs no further statement.
                ok = CheckInterrupt();
                break;
            case Opc::kJump:
                if (size_t(in.a) < f.ip) ok = CheckInterrupt();
                f.ip = PastStmt(code, size_t(in.a));
                break;
            case Opc::kJumpFalse:
            case Opc::kJumpTrue: {
                bool truth = false;
                VARIANT& top = Top();
                if (top.vt == VT_BOOL) {  // a comparison's result: nothing to release
                    truth = top.boolVal != 0;
                    top.vt = VT_EMPTY;
                    --sp_;
                } else {
                    ok = Truth(top, &truth);
                    PopTo(sp_ - 1);
                }
                if (ok && truth == (in.op == Opc::kJumpTrue)) {
                    if (size_t(in.a) < f.ip) ok = CheckInterrupt();
                    f.ip = PastStmt(code, size_t(in.a));
                }
                break;
            }
            case Opc::kForStep: {
                // Fused with the jump back that always follows it.
                bool more = false;
                ok = ForStep(f, in.scope, in.a, in.b, &more);
                if (ok && code[f.ip].op == Opc::kJumpTrue) {
                    if (more) {
                        ok = CheckInterrupt();
                        f.ip = PastStmt(code, size_t(code[f.ip].a));
                    } else {
                        ++f.ip;
                    }
                } else if (ok) {
                    Push(MakeBool(more));
                }
                break;
            }
            case Opc::kForCheck: {
                bool done = false;
                ok = ForCheck(&done);
                if (ok && done) f.ip = size_t(in.a);
                break;
            }
            case Opc::kForEachNext: {
                bool done = false;
                ok = ForEachNext(f, in.b, &done);
                // Done even on an error, so that Resume Next goes on after the loop.
                if (done) f.ip = size_t(in.a);
                break;
            }
            case Opc::kOnError:
                f.resumeNext = in.b != 0;
                rt_.err().Clear();
                break;
            // The most frequent instructions are handled here, the rest in Step.
            case Opc::kConst: {
                const VARIANT& c = f.fn->constants[size_t(in.a)];
                if (IsPlainScalar(c)) {
                    stack_[sp_++] = c;
                } else {
                    ok = PushCopy(&c);
                }
                break;
            }
            case Opc::kLoad: {
                const VARIANT* v = FastVarPtr(f, in.scope, in.a);
                if (v && IsPlainScalar(Deref(*v))) {
                    stack_[sp_++] = Deref(*v);
                } else if (v) {
                    ok = PushCopy(v);
                } else {
                    ok = Load(f, in.scope, in.a);
                }
                break;
            }
            case Opc::kStore: {
                // A plain value into a variable holding a plain value: a
                // bitwise move (Set needs an object, so it takes the general path).
                VARIANT& value = Top();
                VARIANT* target =
                    in.b != kSet && IsPlainScalar(value) ? FastVarPtr(f, in.scope, in.a) : nullptr;
                if (target) {
                    if (target->vt == kRefType) target = target->pvarVal;
                    if (IsPlainScalar(*target)) {
                        *target = value;
                        value.vt = VT_EMPTY;
                        --sp_;
                        break;
                    }
                }
                ok = Store(f, in.scope, in.a, in.b);
                break;
            }
            case Opc::kCallVar: {
                if (in.scope == Scope::kGlobal) {  // a script procedure: straight to the call
                    GlobalEntry& e = rt_.globals.at(in.a);
                    if (e.kind == GlobalKind::kProc) {
                        ok = CallProc(e.proc, nullptr, in.b);
                        break;
                    }
                }
                if (in.b != 1) {
                    ok = Step(f, in);
                    break;
                }
                // a(i) of a plain array variable: the element replaces the
                // index (which owns nothing and holds no array lock).
                VARIANT& index = stack_[sp_ - 1];
                VARIANT* v =
                    !Owns(index) && !LockAt(sp_ - 1) ? FastVarPtr(f, in.scope, in.a) : nullptr;
                VARIANT* element = v ? FastElement(Deref(*v), index) : nullptr;
                if (element && IsPlainScalar(*element)) {
                    index = *element;
                } else {
                    ok = Step(f, in);
                }
                break;
            }
            case Opc::kStoreIndexed: {
                // a(i) = plain value, over a plain value.
                if ((in.b & kArgMask) != 1 || (in.b >> kModeShift) == kSet) {
                    ok = Step(f, in);
                    break;
                }
                VARIANT& index = stack_[sp_ - 2];
                VARIANT& value = stack_[sp_ - 1];
                VARIANT* v = IsPlainScalar(value) && !Owns(index) && !LockAt(sp_ - 2)
                                 ? FastVarPtr(f, in.scope, in.a)
                                 : nullptr;
                VARIANT* element = v ? FastElement(Deref(*v), index) : nullptr;
                if (element && IsPlainScalar(*element)) {
                    *element = value;
                    value.vt = VT_EMPTY;
                    index.vt = VT_EMPTY;
                    sp_ -= 2;
                } else {
                    ok = Step(f, in);
                }
                break;
            }
            case Opc::kRef: {
                VARIANT* v = FastVarPtr(f, in.scope, in.a);
                if (v && in.scope != Scope::kMember) {
                    Push(v->vt == kRefType ? *v : RefTo(v));
                } else {
                    ok = Ref(f, in.scope, in.a);
                }
                break;
            }
            case Opc::kBinary: {
                VARIANT& l = stack_[sp_ - 2];
                VARIANT out;
                if (IntBinary(Op(in.b), l, stack_[sp_ - 1], &out) ||
                    DoubleBinary(Op(in.b), l, stack_[sp_ - 1], &out)) {
                    stack_[--sp_].vt = VT_EMPTY;
                    l = out;
                } else {
                    ok = Binary(Op(in.b), in.a == kNumericOperand);
                }
                break;
            }
            default:
                ok = Step(f, in);
                break;
        }
        if (!ok && !HandleError(f)) return false;
    }
}

bool Vm::Step(Frame& f, const Instr& in) {
    switch (in.op) {
        case Opc::kConst:
            return PushCopy(&f.fn->constants[size_t(in.a)]);
        case Opc::kMissing:
            Push(VariantMissing());
            return true;
        case Opc::kLoad:
            return Load(f, in.scope, in.a);
        case Opc::kStore:
            return Store(f, in.scope, in.a, in.b);
        case Opc::kRef:
            return Ref(f, in.scope, in.a);
        case Opc::kCallVar:
            return CallVar(f, in.scope, in.a, in.b, false);
        case Opc::kRefIndexed:
            return CallVar(f, in.scope, in.a, in.b, true);
        case Opc::kStoreIndexed:
            return StoreIndexed(f, in.scope, in.a, in.b);
        case Opc::kGetMember:
            return GetMember(f, in.a, in.b);
        case Opc::kPutMember:
            return PutMember(f, in.a, in.b);
        case Opc::kCallValue: {
            size_t targetIndex = sp_ - in.b - 1;
            VARIANT target = stack_[targetIndex];
            stack_[targetIndex].vt = VT_EMPTY;  // owned here while the call runs
            bool ok = IndexOrCall(Deref(target), in.b, in.a == kAsReference);
            if (ok) {
                stack_[targetIndex] = PopRaw();
            }
            if (target.vt != kRefType) VariantClear(&target);
            return ok;
        }
        case Opc::kPutValue:
            return PutValue(in.b);
        case Opc::kBuiltin:
            return Builtin(in.a, in.b);
        case Opc::kNew:
            return NewObject(in.a);
        case Opc::kMe: {
            if (!f.me) return Raise(424);
            f.me->AddRef();
            Push(VariantEmpty());
            Top().vt = VT_DISPATCH;
            Top().pdispVal = f.me;
            return true;
        }
        case Opc::kUnary:
            return Unary(Op(in.b));
        case Opc::kBinary:
            return Binary(Op(in.b), in.a == kNumericOperand);
        case Opc::kPop:
            PopTo(sp_ - 1);
            return true;
        case Opc::kForPrep:
            return ForPrep();
        case Opc::kForEachInit:
            return ForEachInit(f, in.b);
        case Opc::kErase:
            return Erase(f, in.scope, in.a);
        case Opc::kReDim:
            return DimArray(f, in.scope, in.a, in.b, true);
        case Opc::kDimArray:
            return DimArray(f, in.scope, in.a, in.b, false);
        case Opc::kAppend:
            return in.b ? AppendPieces(f, in.scope, in.a, in.b) : Append(f, in.scope, in.a);
        case Opc::kRaise:
            return Raise(uint32_t(in.a));
        default:
            return Raise(51);  // Internal error
    }
}

// --- dynamic code -----------------------------------------------------------

bool Vm::RunDynamic(std::u16string_view text, DynamicMode mode, VARIANT* result) {
    Frame* outer = mode == DynamicMode::kExecuteGlobal ? nullptr : frame_;
    if (mode != DynamicMode::kExecuteGlobal && !outer) return Raise(5);
    // Compiled texts are kept per calling procedure: loops that Eval the
    // same text compile it once.
    std::u16string key;
    key.push_back(char16_t(u'0' + int(mode)));
    const void* owner = outer ? static_cast<const void*>(outer->fn) : nullptr;
    key.append(reinterpret_cast<const char16_t*>(&owner), sizeof(owner) / sizeof(char16_t));
    key.append(text);
    Function* fn = nullptr;
    if (auto it = dynamicCache_.find(key);
        it != dynamicCache_.end() && mode != DynamicMode::kExecuteGlobal) {
        fn = it->second.get();
    } else {
        Program program;
        std::unique_ptr<Function> owned;
        try {
            if (mode == DynamicMode::kEval) {
                Expr* expr = ParseExpressionText(text, &program);
                owned = CompileDynamic(program, expr, outer->fn, rt_);
            } else {
                ParseScript(text, &program);
                if (mode == DynamicMode::kExecute)
                    owned = CompileDynamic(program, nullptr, outer->fn, rt_);
                else
                    CompileProgram(program, rt_, 0, &owned);
            }
        } catch (const SyntaxError& e) {
            errorPos_.known = false;
            ErrorInfo& err = rt_.err();
            err.Clear();
            err.number = ScriptErrorHResult(e.number);
            err.description = SyntaxErrorText(e.number);
            err.source = kCompileErrorSource;
            return false;
        }
        fn = owned.get();
        fn->isDynamic = true;
        if (dynamicCache_.size() >= kDynamicCacheSize) {
            for (auto& entry : dynamicCache_) retired_.push_back(std::move(entry.second));
            dynamicCache_.clear();
        }
        if (mode == DynamicMode::kExecuteGlobal)
            retired_.push_back(std::move(owned));  // runs once
        else
            dynamicCache_[key] = std::move(owned);
    }
    if (!CallProc(fn, outer ? outer->me : nullptr, 0, outer)) return false;
    VARIANT r = PopRaw();
    if (result && mode == DynamicMode::kEval) {
        *result = r;
    } else {
        VariantClear(&r);
    }
    return true;
}

}  // namespace tarnix::vbs
