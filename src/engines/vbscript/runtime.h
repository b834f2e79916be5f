#pragma once
// The state one engine shares between compiler, VM and the objects it hands
// out: global table, compiled functions and classes, the error state behind
// the Err object, and the interrupt flag.

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "engines/vbscript/bytecode.h"

namespace tarnix::vbs {

// Source texts of the errors the engine raises itself.
inline constexpr char16_t kRuntimeErrorSource[] = u"VBScript runtime error";
inline constexpr char16_t kCompileErrorSource[] = u"VBScript compilation error";

// What the Err object holds and what an error that ends a run reports.
struct ErrorInfo {
    HRESULT number = S_OK;  // full value: 0x800A0000 + n for VBScript's own errors
    std::u16string source;
    std::u16string description;
    std::u16string helpFile;
    uint32_t helpContext = 0;
    // The name the error is about: reports show "Variable is undefined: 'x'"
    // while Err.Description stays "Variable is undefined".
    std::u16string name;

    // The description as reports give it (with the name, when there is one).
    std::u16string ReportDescription() const {
        return name.empty() ? description : description + u": '" + name + u"'";
    }

    bool IsSet() const { return number != S_OK; }
    void Clear() { *this = ErrorInfo(); }
    // Err.Number: n for 0x800A0000 + n, the whole value otherwise.
    int32_t ScriptNumber() const;
};

// Where the runtime reaches its host (the engine): named items, and the
// report of an error no caller can take (one raised in Class_Terminate).
class RuntimeHost {
public:
    virtual HRESULT FetchNamedItem(std::u16string_view name, IDispatch** object) = 0;
    // Reports the runtime's current error at its position, as a run would.
    virtual void ReportRuntimeError() = 0;

protected:
    ~RuntimeHost() = default;
};

class Vm;

enum class InterruptKind : int { kNone = 0, kSilent = 1, kRaise = 2 };

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    GlobalTable globals;
    std::vector<std::unique_ptr<Function>> functions;
    std::vector<std::unique_ptr<ClassInfo>> classes;
    std::deque<std::u16string> sources;  // parsed texts, for the line text of errors

    // Named items whose members are global names (SCRIPTITEM_GLOBALMEMBERS).
    struct MemberSource {
        std::u16string name;
        ComPtr<IDispatch> object;  // fetched on first use
        bool fetched = false;
    };
    std::vector<MemberSource> memberSources;
    RuntimeHost* host = nullptr;  // cleared when the engine closes
    std::weak_ptr<Runtime> self;  // script objects keep the runtime alive
    bool closed = false;

    // Set by InterruptScriptThread (any thread, signal handlers); read at
    // statement boundaries, backward jumps and calls.
    std::atomic<int> interrupt{0};

    // State of the runtime library: the 24-bit state of the random number
    // generator (Rnd, Randomize) and the locale SetLocale chose (text
    // formats stay en-US whatever it is).
    uint32_t rndState = 0x50000;
    LCID locale = 1033;

    Vm& vm() { return *vm_; }
    // The Err object (created on first use).
    IDispatch* ErrObject();
    ErrorInfo& err() { return err_; }

    Function* NewFunction();
    ClassInfo* NewClass();
    // Frees what the globals hold (objects, arrays): breaks reference cycles
    // between script objects and the runtime when the engine closes.
    void ReleaseGlobals();

private:
    std::unique_ptr<Vm> vm_;
    ComPtr<IDispatch> errObject_;
    ErrorInfo err_;
};

}  // namespace tarnix::vbs
