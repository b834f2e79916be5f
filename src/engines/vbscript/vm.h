#pragma once
// The interpreter: runs bytecode on a fixed stack of VARIANTs. Script calls
// recurse on the native stack (host calls re-enter anyway), guarded by a
// check of the native stack that raises "Out of stack space".
// vm.cpp: loop, entry points, errors; vm_calls.cpp: procedures and members;
// vm_variables.cpp: variables and arrays; vm_operators.cpp: operators, loops.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/dispatch.h"
#include "engines/vbscript/runtime.h"

namespace tarnix::vbs {

class ScriptObject;

// Where the last error was raised (statement of the innermost frame).
struct ErrorPosition {
    bool known = false;
    uint32_t line = 0;
    uint32_t column = 0;
    const Function* fn = nullptr;
};

class Vm {
public:
    explicit Vm(Runtime& runtime);
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    // Calls fn with `argc` arguments in script order (VT_BYREF|VT_VARIANT
    // references are honoured for ByRef parameters). On failure the error is
    // in runtime.err(), its position in lastErrorPosition(), and the result
    // is E_FAIL (or E_ABORT for a silent interrupt).
    HRESULT Call(Function* fn, ScriptObject* me, const VARIANT* args, int argc, VARIANT* result);

    // Member access on a script object from outside (IDispatch::Invoke).
    HRESULT InvokeObjectMember(ScriptObject* obj, int member, WORD flags, const VARIANT* args,
                               int argc, const VARIANT* value, VARIANT* result);

    // Let semantics: the default value of an object (error in err()).
    bool DefaultValue(const VARIANT& object, VARIANT* out);

    const ErrorPosition& lastErrorPosition() const { return errorPos_; }
    void ForgetErrorPosition() { errorPos_ = ErrorPosition(); }
    void RestoreErrorPosition(const ErrorPosition& pos) { errorPos_ = pos; }
    // An interrupt ended the run; silent: without an error report.
    bool aborted() const { return abort_; }
    bool silentAbort() const { return abort_ && silentAbort_; }
    int depth() const { return depth_; }

    enum class DynamicMode { kEval, kExecute, kExecuteGlobal };
    // Eval / Execute / ExecuteGlobal of `text` from the running procedure.
    bool RunDynamic(std::u16string_view text, DynamicMode mode, VARIANT* result);

    // Sets err() for a VBScript runtime error number (returns false).
    bool Raise(uint32_t number, std::u16string_view name = {});
    // Sets err() from a failed call's status and exception record.
    bool RaiseFailure(HRESULT hr, EXCEPINFO* excep);

private:
    struct Frame;
    struct Lock {
        size_t stackIndex;
        SAFEARRAY* array;
    };

    bool Execute(Frame& f);
    bool Step(Frame& f, const Instr& in);
    bool HandleError(Frame& f);
    bool CheckInterrupt();

    // Stack.
    void Push(VARIANT v) { stack_[sp_++] = v; }
    bool PushCopy(const VARIANT* v);
    VARIANT PopRaw() {
        VARIANT v = stack_[--sp_];
        stack_[sp_].vt = VT_EMPTY;
        return v;
    }
    inline void PopTo(size_t newSp);
    void ReleaseLocks(size_t newSp);
    // Whether an array lock belongs to the stack slot at index (or above).
    bool LockAt(size_t index) const { return !locks_.empty() && locks_.back().stackIndex >= index; }
    VARIANT& Top(size_t back = 0) { return stack_[sp_ - 1 - back]; }

    // Calls.
    bool CallProc(Function* fn, ScriptObject* me, int argc, Frame* outer = nullptr);
    template <typename Body>
    bool Guarded(size_t base, Body body);
    bool CallVar(Frame& f, Scope scope, int32_t a, int argc, bool asReference);
    bool IndexOrCall(const VARIANT& target, int argc, bool asReference);
    bool StoreIndexed(Frame& f, Scope scope, int32_t a, uint16_t packed);
    bool DispatchAt(size_t objIndex, ComPtr<IDispatch>* held, IDispatch** disp);
    bool GetMember(Frame& f, int site, int packed);
    bool PutMember(Frame& f, int site, uint16_t packed);
    int ScriptMember(Frame& f, int site, ScriptObject* obj);
    bool HostMember(Frame& f, int site, IDispatch* obj, DISPID* id);
    bool PutValue(uint16_t packed);
    bool StoreElement(const VARIANT& array, size_t argBase, int argc, uint16_t mode, size_t keep);
    bool InvokeDispatch(IDispatch* obj, DISPID id, WORD flags, VARIANT* args, int argc,
                        const VARIANT* value, VARIANT* result);
    bool ObjectMember(ScriptObject* obj, int member, WORD flags, int argc, bool hasValue,
                      uint16_t mode, Frame* caller, bool elementRef = false);
    bool Builtin(int index, int argc);
    bool NewObject(int32_t entry);

    // Variables.
    VARIANT* VarPtr(Frame& f, Scope scope, int32_t a, bool write);
    VARIANT* FrameLocalPtr(Frame& f, int32_t global, bool write);
    inline VARIANT* FastVarPtr(Frame& f, Scope scope, int32_t a);
    bool Load(Frame& f, Scope scope, int32_t a);
    bool Store(Frame& f, Scope scope, int32_t a, uint16_t mode);
    bool Ref(Frame& f, Scope scope, int32_t a);
    bool Append(Frame& f, Scope scope, int32_t a);
    bool AppendPieces(Frame& f, Scope scope, int32_t a, size_t count);
    void Assign(VARIANT* target, VARIANT& value, uint16_t mode);
    bool PrepareValue(VARIANT& value, uint16_t mode);
    bool FetchNamedItem(GlobalEntry& e);
    bool ResolveHostMember(GlobalEntry& e);
    bool HostGlobal(GlobalEntry& e, WORD flags, int argc, bool hasValue, uint16_t mode);

    // Arrays.
    bool ElementPtr(SAFEARRAY* psa, const VARIANT* indices, int count, VARIANT** out);
    bool DimArray(Frame& f, Scope scope, int32_t a, uint16_t b, bool redim);
    bool Erase(Frame& f, Scope scope, int32_t a);

    // Operators and conditions.
    bool Unary(Op op);
    bool Binary(Op op, bool numericOperand = false);
    bool Truth(const VARIANT& v, bool* out);
    bool ForPrep();
    bool ForCheck(bool* done);
    bool ForStep(Frame& f, Scope scope, int32_t a, int limitSlot, bool* more);
    bool ForEachInit(Frame& f, int slot);
    bool ForEachNext(Frame& f, int slot, bool* done);

    Runtime& rt_;
    VARIANT* stack_;
    size_t sp_ = 0;
    size_t capacity_;
    std::vector<Lock> locks_;
    Frame* frame_ = nullptr;  // innermost running frame
    int depth_ = 0;
    bool abort_ = false;
    bool silentAbort_ = false;
    // Compiled Eval/Execute texts by (mode, calling procedure, text). When
    // the cache is full its functions retire and are freed once no script
    // code runs (one of them might be running).
    std::unordered_map<std::u16string, std::unique_ptr<Function>> dynamicCache_;
    std::vector<std::unique_ptr<Function>> retired_;
    ErrorPosition errorPos_;
};

}  // namespace tarnix::vbs
