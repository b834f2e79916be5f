#include "script/script_site.h"

#include <algorithm>

#include "automation/bstr.h"
#include "automation/class_registry.h"
#include "automation/name_hash.h"
#include "automation/variant.h"
#include "library/error_trace.h"
#include "platform/codepage.h"
#include "platform/thread_state.h"
#include "platform/win32_error.h"
#include "script/running_scripts.h"
#include "script/script_context.h"

namespace tarnix {
namespace {

constexpr char16_t kHostErrorSource[] = u"Tarnix";

std::u16string NumberText(long value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

// Calls a global function by name; false when the script does not define it.
// An engine reports errors of a call it did not start from its own code
// (a call made while the script's code runs) only to the caller: those are
// recorded here.
bool CKemScriptSite::CallByName(IDispatch* dispatch, std::u16string_view name, const VARIANT* args,
                                UINT count) {
    if (!dispatch) return false;
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(dispatch->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) {
        return false;
    }
    DISPPARAMS params{const_cast<VARIANT*>(args), nullptr, count, 0};
    Variant result;
    EXCEPINFO excep{};
    HRESULT hr = dispatch->Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params,
                                  &result, &excep, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
        RecordException(excep);
    }
    ClearExcepInfo(&excep);
    return true;
}

CKemScriptSite::CKemScriptSite() : traceLog_(NewObject<ErrorTraceObject>()) {}

CKemScriptSite::~CKemScriptSite() {
    if (entered_) LeaveRunningScript(this);
    if (engine_) engine_->Close();
}

// --- IActiveScriptSite ---------------------------------------------------------

HRESULT CKemScriptSite::GetLCID(LCID*) {
    return E_NOTIMPL;
}

HRESULT CKemScriptSite::GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item,
                                    ITypeInfo** typeInfo) {
    if (typeInfo) *typeInfo = nullptr;
    if (!(returnMask & SCRIPTINFO_IUNKNOWN)) return E_FAIL;
    if (!item) return E_POINTER;
    *item = nullptr;
    std::u16string_view text = name ? std::u16string_view(name) : std::u16string_view();
    IDispatch* object = NamesEqual(text, u"Trace") ? traceLog_.get() : FindNamedItem(text);
    if (object) object->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(item));
    return S_OK;
}

HRESULT CKemScriptSite::GetDocVersionString(BSTR*) {
    return E_NOTIMPL;
}
HRESULT CKemScriptSite::OnScriptTerminate(const VARIANT*, const EXCEPINFO*) {
    return E_NOTIMPL;
}
HRESULT CKemScriptSite::OnStateChange(SCRIPTSTATE) {
    return E_NOTIMPL;
}
HRESULT CKemScriptSite::OnEnterScript() {
    return E_NOTIMPL;
}
HRESULT CKemScriptSite::OnLeaveScript() {
    return E_NOTIMPL;
}

bool CKemScriptSite::TakesErrors() const {
    // After the end, and after a Quit on this thread, the interrupt that
    // stops the script is no error of the script's.
    return running_ && !(resultCode_ != 0 && CurrentScriptSite() == this);
}

HRESULT CKemScriptSite::OnScriptError(IActiveScriptError* report) {
    if (!TakesErrors()) return S_OK;
    if (!report) return E_POINTER;
    DWORD context = 0;
    ULONG reportedLine = 0;
    LONG column = 0;
    report->GetSourcePosition(&context, &reportedLine, &column);
    EXCEPINFO excep{};
    if (SUCCEEDED(report->GetExceptionInfo(&excep)) && excep.pfnDeferredFillIn) {
        excep.pfnDeferredFillIn(&excep);
    }
    RecordError(excep, true, reportedLine);
    ClearExcepInfo(&excep);
    return S_OK;
}

void CKemScriptSite::RecordException(const EXCEPINFO& excep) {
    if (TakesErrors()) RecordError(excep, false, 0);
}

void CKemScriptSite::RecordError(const EXCEPINFO& excep, bool hasPosition, ULONG reportedLine) {
    // The line in the file the combined source took it from.
    LONG line = hasPosition ? static_cast<LONG>(reportedLine) + 1 : 0;
    std::u16string file;
    auto after = std::upper_bound(
        lineMap_.begin(), lineMap_.end(), reportedLine,
        [](ULONG value, const LineMapEntry& entry) { return value < entry.combinedLine; });
    if (hasPosition && after != lineMap_.begin()) {
        const LineMapEntry& block = *(after - 1);
        line = static_cast<LONG>(reportedLine - block.combinedLine + block.fileLine);
        if (block.fileIndex < includeList_.size()) file = AcpToUtf16(includeList_[block.fileIndex]);
    }

    std::u16string description(BstrView(excep.bstrDescription));
    uint32_t scode = static_cast<uint32_t>(excep.scode);
    if (description.empty() && (scode >> 16) == 0x8007) {
        description = Utf8ToUtf16(SystemMessageText(scode & 0xFFFF));
    }

    resultCode_ = -1;
    error_.source = std::u16string(BstrView(excep.bstrSource));
    error_.number = excep.scode ? excep.scode : static_cast<HRESULT>(excep.wCode);
    error_.file = file;
    error_.line = line;
    error_.description = description;

    std::u16string traceLine = file + u"(" + NumberText(line) + u"): " + description;
    WriteTrace(traceLine);
    CKemScriptSite* current = CurrentScriptSite();
    if (current && current != this && current->traceLog_) {
        current->traceLog_->WriteText(traceLine);
    }
}

void CKemScriptSite::WriteTrace(const std::u16string& line) {
    if (traceLog_) traceLog_->WriteText(line);
}

// --- host operations -------------------------------------------------------------

void CKemScriptSite::SetHostError(std::u16string_view source, std::u16string_view description) {
    error_ = ScriptErrorFields{};
    error_.source = source;
    error_.description = description;
}

void CKemScriptSite::SetScriptPath(std::u16string path) {
    scriptPath_ = path;
    if (traceLog_) traceLog_->SetName(std::move(path));
}

HRESULT CKemScriptSite::CreateEngine(std::u16string_view language, bool debug, bool step,
                                     LONG transaction) {
    // No debugger here: the flags are kept for those who ask.
    debug_ = debug || step;
    step_ = step;
    transactionMode_ = transaction;
    ComPtr<IActiveScript> engine;
    ComPtr<IActiveScriptParse> parser;
    HRESULT hr =
        ClassRegistry::Instance().CreateInstance(language, IActiveScript::iid, engine.out_void());
    if (SUCCEEDED(hr)) hr = engine.As(&parser);
    if (SUCCEEDED(hr)) hr = parser->InitNew();
    if (FAILED(hr)) {
        SetHostError(kHostErrorSource, u"Unknown scripting language.");
        return hr;
    }
    engine_ = std::move(engine);
    parser_ = std::move(parser);
    keptEngine_ = engine_;
    liveEngine_.store(engine_.get());
    return S_OK;
}

HRESULT CKemScriptSite::AttachEngine() {
    return engine_ ? engine_->SetScriptSite(this) : E_UNEXPECTED;
}

IDispatch* CKemScriptSite::FindNamedItem(std::u16string_view name) const {
    for (const auto& item : namedItems_) {
        if (NamesEqual(item.first, name)) return item.second.get();
    }
    return nullptr;
}

HRESULT CKemScriptSite::AddScriptItem(std::u16string_view name, IDispatch* object) {
    std::u16string text(name);
    HRESULT hr = S_OK;
    if (engine_) hr = engine_->AddNamedItem(text.c_str(), SCRIPTITEM_ISVISIBLE);
    for (auto& item : namedItems_) {
        if (NamesEqual(item.first, text)) {
            item.second = ComPtr<IDispatch>(object);
            return hr;
        }
    }
    namedItems_.emplace_back(std::move(text), ComPtr<IDispatch>(object));
    return hr;
}

HRESULT CKemScriptSite::ParseScriptSource(std::u16string_view text) {
    return ParseScriptSource(std::u16string(text));  // the engine reads a terminated text
}

HRESULT CKemScriptSite::ParseScriptSource(const std::u16string& text) {
    if (!parser_) return E_NOTIMPL;
    EXCEPINFO excep{};
    HRESULT hr = parser_->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                          SCRIPTTEXT_ISPERSISTENT, nullptr, &excep);
    ClearExcepInfo(&excep);
    return hr;
}

HRESULT CKemScriptSite::StartEngine(SCRIPTSTATE state) {
    return engine_ ? engine_->SetScriptState(state) : E_UNEXPECTED;
}

int CKemScriptSite::RunTopLevel() {
    if (!engine_) return resultCode_;
    ComPtr<CKemScriptSite> keep(this);
    if (!entered_) {
        EnterRunningScript(this, traceLog_.get());
        entered_ = true;
    }
    CurrentSiteScope current(this);
    engine_->AddNamedItem(u"Trace", SCRIPTITEM_ISVISIBLE);

    LONG mode = transactionMode_;
    if ((mode == kTransactionSupported || mode == kTransactionRequiresNew) &&
        !CurrentObjectContext()) {
        mode = mode == kTransactionSupported ? kTransactionNotSupported : kTransactionRequired;
    }
    // Without a debugger stepping has nothing to break into: the script starts.
    if (mode == kTransactionNotSupported) {
        engine_->GetScriptDispatch(nullptr, scriptDispatch_.out());
        StartEngine(SCRIPTSTATE_STARTED);
        return resultCode_;
    }
    return RunInTransaction(mode, SCRIPTSTATE_STARTED);
}

int CKemScriptSite::RunInTransaction(LONG mode, SCRIPTSTATE target) {
    ComPtr<IDispatch> contextObject;
    if (mode == kTransactionRequired) {
        success_ = true;
        auto transaction = ComPtr<TransactionContext>::Attach(new TransactionContext());
        HRESULT hr = transaction->CreateInstance(u"Tarnix.ScriptContext", contextObject.out());
        if (FAILED(hr) || !contextObject) {
            SetHostError(kHostErrorSource, u"Transaction not supported.");
            return kScriptRefused;
        }
        transaction_ = std::move(transaction);
    } else {
        contextObject = ComPtr<IDispatch>::Attach(new CKemScriptContext());
    }

    ThreadScriptState& thread = CurrentThreadState();
    void* savedTransactionSite = thread.transactionSite;
    if (mode == kTransactionRequired) thread.transactionSite = this;
    engine_->GetScriptDispatch(nullptr, scriptDispatch_.out());
    Variant state(VariantFromI4(target));
    DISPPARAMS params{&state, nullptr, 1, 0};
    Variant result;
    EXCEPINFO excep{};
    contextObject->Invoke(kScriptContextRunId, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD,
                          &params, &result, &excep, nullptr);
    ClearExcepInfo(&excep);
    thread.transactionSite = savedTransactionSite;
    return resultCode_;
}

void CKemScriptSite::FinishTransaction(IDispatch* dispatch) {
    if (success_ && FAILED(transaction_->Commit())) success_ = false;
    if (success_) {
        CallByName(dispatch, u"OnTransactionCommit", nullptr, 0);
    } else {
        CallByName(dispatch, u"OnTransactionAbort", nullptr, 0);
        transaction_->Abort();
    }
}

int CKemScriptSite::End(int code) {
    if (resultCode_ == 0) resultCode_ = code;
    // Only the first end runs the sequence; a Quit from inside an event
    // function (OnScriptEnd) leaves its code and stops that function at once.
    if (!scriptDispatch_) {
        if (engine_ && running_) engine_->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
        return resultCode_;
    }
    ComPtr<CKemScriptSite> keep(this);
    ComPtr<IDispatch> dispatch = std::move(scriptDispatch_);
    {
        CurrentSiteScope current(this);
        if (resultCode_ != 0) {
            success_ = false;
        } else {
            CallByName(dispatch.get(), u"OnScriptEnd", nullptr, 0);
            if (resultCode_ != 0) success_ = false;
        }
        if (transaction_) FinishTransaction(dispatch.get());
        running_ = false;
        if (resultCode_ != 0) CallByName(dispatch.get(), u"OnScriptError", nullptr, 0);
    }
    dispatch.Reset();
    // Stops the top-level code when the end came from inside it (Shell.Quit).
    if (engine_) engine_->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
    return resultCode_;
}

void CKemScriptSite::Close() {
    ComPtr<CKemScriptSite> keep(this);
    End(resultCode_);
    if (engine_) engine_->Close();
    engine_.Reset();
    parser_.Reset();
    transaction_.Reset();
    running_ = true;
    resultCode_ = 0;
    transactionMode_ = 0;
    success_ = true;
    error_ = ScriptErrorFields{};
    currentFile_.clear();
    auto items = std::move(namedItems_);
    namedItems_.clear();
    items.clear();
}

bool CKemScriptSite::CallFunction(std::u16string_view name, const VARIANT* args, UINT count) {
    return CallByName(scriptDispatch_.get(), name, args, count);
}

void CKemScriptSite::Interrupt(bool raise) {
    if (IActiveScript* engine = liveEngine_.load()) {
        engine->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr,
                                      raise ? SCRIPTINTERRUPT_RAISEEXCEPTION : 0);
    }
}

// --- current site ------------------------------------------------------------------

CurrentSiteScope::CurrentSiteScope(CKemScriptSite* site) : saved_(CurrentThreadState().scriptSite) {
    CurrentThreadState().scriptSite = site;
}

CurrentSiteScope::~CurrentSiteScope() {
    CurrentThreadState().scriptSite = saved_;
}

CKemScriptSite* CurrentScriptSite() {
    return static_cast<CKemScriptSite*>(CurrentThreadState().scriptSite);
}

int EndScript(CKemScriptSite* site, int code) {
    return site ? site->End(code) : 0;
}

int CallScriptEvent(CKemScriptSite* site, std::u16string_view name) {
    if (!site || !site->running()) return -1;
    ComPtr<CKemScriptSite> keep(site);
    CurrentSiteScope current(site);
    site->CallFunction(name, nullptr, 0);
    return site->resultCode();
}

int CallScriptEventWithCode(CKemScriptSite* site, LONG code) {
    if (!site || !site->running()) return -1;
    ComPtr<CKemScriptSite> keep(site);
    CurrentSiteScope current(site);
    Variant arg(VariantFromI4(code));
    site->CallFunction(u"OnServiceCommand", &arg, 1);
    return site->resultCode();
}

void InterruptScript(CKemScriptSite* site) {
    if (site) site->Interrupt();
}

std::string CurrentScriptFile() {
    CKemScriptSite* site = CurrentScriptSite();
    return site ? site->currentFile() : std::string();
}

}  // namespace tarnix
