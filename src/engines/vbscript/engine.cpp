#include "engines/vbscript/engine.h"

#include <atomic>
#include <mutex>

#include "automation/class_registry.h"
#include "automation/com_object.h"
#include "automation/script_error.h"
#include "automation/script_error_report.h"
#include "engines/vbscript/compiler.h"
#include "engines/vbscript/parser.h"
#include "engines/vbscript/regexp.h"
#include "engines/vbscript/script_class.h"
#include "engines/vbscript/vbscript_engine.h"
#include "engines/vbscript/vm.h"

namespace tarnix::vbs {

const CLSID kVBScriptClsid = {
    0xB54F3741, 0x5B07, 0x11CF, {0xA4, 0xB0, 0x00, 0xAA, 0x00, 0x4A, 0x55, 0xE8}};
const CLSID kRegExpClsid = {
    0x3F4DACA4, 0x160D, 0x11D2, {0xA8, 0xE9, 0x00, 0x10, 0x4B, 0x36, 0x5C, 0x9F}};

namespace {

class Engine;

// The global object: global procedures as methods, variables as properties.
class GlobalDispatch final : public ComObject<IDispatch> {
public:
    GlobalDispatch(std::shared_ptr<Runtime> rt, Engine* engine)
        : rt_(std::move(rt)), engine_(engine) {}
    void Detach() { engine_ = nullptr; }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT*) override;

private:
    // Private procedures belong to the script: the host cannot call them.
    static bool Visible(const GlobalEntry& e) {
        if (e.kind == GlobalKind::kProc) return !e.isPrivate;
        return e.kind == GlobalKind::kVariable || e.kind == GlobalKind::kConst;
    }

    std::shared_ptr<Runtime> rt_;
    Engine* engine_;
};

class Engine final : public IActiveScript, public IActiveScriptParse, public RuntimeHost {
public:
    Engine() : rt_(std::make_shared<Runtime>()) {
        rt_->self = rt_;
        rt_->host = this;
    }

    // --- IUnknown -----------------------------------------------------------
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IUnknown::iid || riid == IActiveScript::iid) {
            *out = static_cast<IActiveScript*>(this);
        } else if (riid == IActiveScriptParse::iid) {
            *out = static_cast<IActiveScriptParse*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) {
            Close();
            delete this;
        }
        return n;
    }

    // --- IActiveScript ------------------------------------------------------
    HRESULT SetScriptSite(IActiveScriptSite* site) override {
        if (!site) return E_POINTER;
        if (site_) return E_UNEXPECTED;
        site_ = ComPtr<IActiveScriptSite>(site);
        state_ = SCRIPTSTATE_INITIALIZED;
        return S_OK;
    }
    HRESULT GetScriptSite(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (!site_) {
            *out = nullptr;
            return S_FALSE;
        }
        return site_->QueryInterface(riid, out);
    }
    HRESULT SetScriptState(SCRIPTSTATE state) override {
        if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
        switch (state) {
            case SCRIPTSTATE_STARTED:
            case SCRIPTSTATE_CONNECTED:
                state_ = state;
                return RunPending();
            case SCRIPTSTATE_CLOSED:
                return Close();
            default:
                state_ = state;
                return S_OK;
        }
    }
    HRESULT GetScriptState(SCRIPTSTATE* state) override {
        if (!state) return E_POINTER;
        *state = state_;
        return S_OK;
    }
    HRESULT Close() override {
        if (state_ == SCRIPTSTATE_CLOSED) return S_OK;
        pending_.clear();
        rt_->ReleaseGlobals();
        rt_->memberSources.clear();
        rt_->closed = true;
        rt_->host = nullptr;
        if (global_) {
            global_->Detach();
            global_.Reset();
        }
        site_.Reset();
        state_ = SCRIPTSTATE_CLOSED;
        return S_OK;
    }
    HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) override {
        if (!name) return E_POINTER;
        if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
        if (flags & SCRIPTITEM_GLOBALMEMBERS) rt_->memberSources.push_back({name, {}, false});
        if (!(flags & SCRIPTITEM_ISVISIBLE)) return S_OK;  // not a script identifier
        GlobalEntry& e = rt_->globals.at(rt_->globals.Intern(name));
        // A variable the script declared itself (Dim shell) keeps the name:
        // scripts written for another host never meet this host's items.
        if (e.kind == GlobalKind::kVariable) return S_OK;
        e.value.Clear();
        e.kind = GlobalKind::kNamedItem;
        e.itemFetched = false;
        return S_OK;
    }
    HRESULT GetScriptDispatch(LPCOLESTR itemName, IDispatch** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
        if (itemName) return E_INVALIDARG;
        if (!global_) global_ = ComPtr<GlobalDispatch>::Attach(new GlobalDispatch(rt_, this));
        *out = global_.get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* id) override {
        if (!id) return E_POINTER;
        *id = 0;
        return S_OK;
    }
    // Only an atomic store: callable from any thread and from signal handlers.
    HRESULT InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD flags) override {
        rt_->interrupt.store((flags & SCRIPTINTERRUPT_RAISEEXCEPTION)
                                 ? int(InterruptKind::kRaise)
                                 : int(InterruptKind::kSilent));
        return S_OK;
    }

    // --- IActiveScriptParse -------------------------------------------------
    HRESULT InitNew() override { return S_OK; }

    HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR, IUnknown*, LPCOLESTR, DWORD,
                            ULONG startingLine, DWORD flags, VARIANT* result,
                            EXCEPINFO* excep) override {
        if (state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
        std::u16string_view text = code ? std::u16string_view(code) : std::u16string_view();
        Program program;
        Function* fn = nullptr;
        try {
            if (flags & SCRIPTTEXT_ISEXPRESSION) {
                Expr* expr = ParseExpressionText(text, &program);
                fn = CompileExpression(expr, program, *rt_);
            } else {
                size_t first = rt_->functions.size();
                fn = CompileScriptText(text, *rt_, startingLine);
                rt_->sources.emplace_back(text);
                for (size_t i = first; i < rt_->functions.size(); ++i)
                    rt_->functions[i]->source = &rt_->sources.back();
            }
        } catch (const SyntaxError& e) {
            ErrorInfo err;
            err.number = ScriptErrorHResult(e.number);
            err.source = kCompileErrorSource;
            err.description = SyntaxErrorText(e.number);
            Report(err, e.line + startingLine, LONG(e.column), SourceLineText(text, e.line));
            if (excep) FillExcepInfo(err, excep);
            return SCRIPT_E_REPORTED;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (flags & SCRIPTTEXT_ISEXPRESSION) {
            fn->startLine = startingLine;
            HRESULT hr = RunFunction(fn, result, excep);
            return hr == E_ABORT ? S_OK : hr;
        }
        pending_.push_back(fn);
        if (state_ == SCRIPTSTATE_STARTED || state_ == SCRIPTSTATE_CONNECTED) return RunPending();
        return S_OK;
    }

    // --- RuntimeHost --------------------------------------------------------
    HRESULT FetchNamedItem(std::u16string_view name, IDispatch** object) override {
        *object = nullptr;
        if (!site_) return E_UNEXPECTED;
        std::u16string n(name);
        ComPtr<IUnknown> unk;
        HRESULT hr = site_->GetItemInfo(n.c_str(), SCRIPTINFO_IUNKNOWN, unk.out(), nullptr);
        if (FAILED(hr)) return hr;
        if (!unk) return S_OK;
        return unk->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(object));
    }

    // Runs a function at the outermost level; errors go to the site.
    HRESULT RunFunction(Function* fn, VARIANT* result, EXCEPINFO* excep) {
        Vm& vm = rt_->vm();
        HRESULT hr = vm.Call(fn, nullptr, nullptr, 0, result);
        if (SUCCEEDED(hr)) return S_OK;
        if (vm.silentAbort()) return E_ABORT;  // stopped quietly: nothing to report
        ReportRuntimeError();
        if (excep) FillExcepInfo(rt_->err(), excep);
        return SCRIPT_E_REPORTED;
    }

    void ReportRuntimeError() override {
        Vm& vm = rt_->vm();
        const ErrorPosition& pos = vm.lastErrorPosition();
        std::u16string lineText;
        if (pos.known && pos.fn && pos.fn->source)
            lineText = SourceLineText(*pos.fn->source, pos.line - pos.fn->startLine);
        Report(rt_->err(), pos.line, LONG(pos.column), std::move(lineText));
        vm.ForgetErrorPosition();
    }

private:
    HRESULT RunPending() {
        while (!pending_.empty()) {
            Function* fn = pending_.front();
            pending_.erase(pending_.begin());
            HRESULT hr = RunFunction(fn, nullptr, nullptr);
            if (hr != S_OK) {  // an error or an interrupt ends the run
                pending_.clear();
                return hr == E_ABORT ? S_OK : hr;
            }
        }
        return S_OK;
    }

    void Report(const ErrorInfo& err, ULONG line, LONG column, std::u16string lineText) {
        if (!site_) return;
        EXCEPINFO excep{};
        FillExcepInfo(err, &excep);
        ComPtr<IActiveScriptError> report =
            MakeScriptErrorReport(excep, 0, line, column, std::move(lineText));
        ClearExcepInfo(&excep);
        site_->OnScriptError(report.get());
    }

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<Runtime> rt_;
    ComPtr<IActiveScriptSite> site_;
    ComPtr<GlobalDispatch> global_;
    SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;
    std::vector<Function*> pending_;
};

HRESULT GlobalDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        int index = i == 0 ? rt_->globals.Find(names[i]) : -1;
        if (index >= 0 && Visible(rt_->globals.at(index))) {
            ids[i] = DISPID(index + 1);
        } else {
            ids[i] = DISPID_UNKNOWN;
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

HRESULT GlobalDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excep, UINT*) {
    if (id < 1 || size_t(id) > rt_->globals.size()) return DISP_E_MEMBERNOTFOUND;
    GlobalEntry& e = rt_->globals.at(id - 1);
    if (!Visible(e)) return DISP_E_MEMBERNOTFOUND;
    if (rt_->closed) return E_UNEXPECTED;
    InvokeArgs args = SplitDispParams(params, flags);
    if (FAILED(args.status)) return args.status;
    if (e.kind == GlobalKind::kProc) {
        if (args.value) return DISP_E_MEMBERNOTFOUND;
        Vm& vm = rt_->vm();
        bool outermost = vm.depth() == 0;
        VARIANT local = VariantEmpty();
        HRESULT hr = vm.Call(e.proc, nullptr, args.args.data(), int(args.args.size()), &local);
        if (FAILED(hr)) {
            VariantClear(&local);
            if (vm.silentAbort()) return S_OK;
            FillExcepInfo(rt_->err(), excep);
            if (outermost && engine_) engine_->ReportRuntimeError();
            return DISP_E_EXCEPTION;
        }
        if (result)
            *result = local;
        else
            VariantClear(&local);
        return S_OK;
    }
    if (args.value) {
        if (e.kind == GlobalKind::kConst) return DISP_E_MEMBERNOTFOUND;
        return VariantCopyInd(&e.value, args.value);
    }
    if (!args.args.empty()) return DISP_E_BADPARAMCOUNT;
    if (!result) return S_OK;
    return VariantCopy(result, &e.value);
}

}  // namespace

HRESULT CreateEngine(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    auto* engine = new (std::nothrow) Engine();
    if (!engine) return E_OUTOFMEMORY;
    HRESULT hr = engine->QueryInterface(riid, out);
    engine->Release();
    return hr;
}

}  // namespace tarnix::vbs

namespace tarnix {

void RegisterVBScriptEngine() {
    static std::once_flag once;
    std::call_once(once, [] {
        ClassRegistry& registry = ClassRegistry::Instance();
        registry.RegisterClass(vbs::kVBScriptClsid, vbs::CreateEngine);
        registry.RegisterProgId(u"VBScript", vbs::kVBScriptClsid);
        registry.RegisterProgId(u"VBS", vbs::kVBScriptClsid);
        // The regular-expression object is also creatable by name, for
        // CreateObject and for other languages.
        registry.RegisterClass(vbs::kRegExpClsid, vbs::CreateRegExpInstance);
        registry.RegisterProgId(u"VBScript.RegExp", vbs::kRegExpClsid);
    });
}

}  // namespace tarnix
