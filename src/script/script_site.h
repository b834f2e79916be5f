#pragma once
// CKemScriptSite: one loaded script's engine, named items, error capture,
// line map, trace log and end sequence. Owned by its CKemScript; used only
// on the thread that made it (Interrupt excepted).

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/active_script.h"
#include "automation/com_object.h"
#include "script/script.h"
#include "script/script_context.h"

namespace tarnix {

class ErrorTraceObject;

// One block of the combined source: its first line there (from 0), the file
// it came from (index in the include list) and that line in the file (from 1).
struct LineMapEntry {
    uint32_t combinedLine;
    uint32_t fileIndex;
    uint32_t fileLine;
};

class CKemScriptSite final : public ComObject<IActiveScriptSite> {
public:
    CKemScriptSite();

    // --- IActiveScriptSite ------------------------------------------------------
    HRESULT GetLCID(LCID* lcid) override;
    HRESULT GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item,
                        ITypeInfo** typeInfo) override;
    HRESULT GetDocVersionString(BSTR* version) override;
    HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excep) override;
    HRESULT OnStateChange(SCRIPTSTATE state) override;
    HRESULT OnScriptError(IActiveScriptError* error) override;
    HRESULT OnEnterScript() override;
    HRESULT OnLeaveScript() override;

    // --- host operations ----------------------------------------------------------
    // Creates the engine by ProgID and initialises it; records the flags.
    // Fails (error fields set) when the language is unknown.
    HRESULT CreateEngine(std::u16string_view language, bool debug, bool step, LONG transaction);
    // SetScriptSite with this site.
    HRESULT AttachEngine();
    // Adds a visible named item to the engine (when there is one) and keeps it.
    HRESULT AddScriptItem(std::u16string_view name, IDispatch* object);
    HRESULT ParseScriptSource(std::u16string_view text);
    // The same without a copy (a long script's text is large).
    HRESULT ParseScriptSource(const std::u16string& text);
    // Runs the top-level code (in the transaction mode); the result code.
    int RunTopLevel();
    // The end sequence; see EndScript.
    int End(int code);
    // Ends the script and discards the engine; the site is fresh afterwards.
    void Close();
    // Calls a global function by name when the script defines it. False when
    // it does not (or there is no script dispatch).
    bool CallFunction(std::u16string_view name, const VARIANT* args, UINT count);
    // Stops the code running now, from any thread: with a runtime error
    // ("raise"), or quietly, as a Quit does.
    void Interrupt(bool raise = true);
    // Sets the error fields to a host error (source, description).
    void SetHostError(std::u16string_view source, std::u16string_view description);
    void ClearError() { error_ = ScriptErrorFields{}; }

    // --- state read by the host, the system object and the derived kinds ----------
    const std::string& currentFile() const { return currentFile_; }
    void setCurrentFile(std::string path) { currentFile_ = std::move(path); }
    const ScriptErrorFields& error() const { return error_; }
    std::vector<std::string>& includeList() { return includeList_; }
    std::vector<LineMapEntry>& lineMap() { return lineMap_; }
    std::vector<std::u16string>& itemList() { return itemList_; }
    int& userValue1() { return userValue1_; }
    int& userValue2() { return userValue2_; }
    ErrorTraceObject* traceLog() const { return traceLog_.get(); }
    void SetScriptPath(std::u16string path);
    IActiveScript* engine() const { return engine_.get(); }
    IActiveScriptParse* parser() const { return parser_.get(); }
    IDispatch* scriptDispatch() const { return scriptDispatch_.get(); }
    LONG transactionMode() const { return transactionMode_; }
    bool debugging() const { return debug_; }
    bool stepping() const { return step_; }
    bool running() const { return running_; }
    bool transactionSuccess() const { return success_; }
    void SetTransactionSuccess(bool success) { success_ = success; }
    int resultCode() const { return resultCode_; }
    void SetResultCode(int code) { resultCode_ = code; }
    bool startedTransaction() const { return transaction_ != nullptr; }

    // Named items: name -> object, in the order they were added.
    const std::vector<std::pair<std::u16string, ComPtr<IDispatch>>>& namedItems() const {
        return namedItems_;
    }
    IDispatch* FindNamedItem(std::u16string_view name) const;

    // The engine state change that runs the top-level code, from inside a
    // script context (the transactional run).
    HRESULT StartEngine(SCRIPTSTATE state);

private:
    ~CKemScriptSite() override;

    int RunInTransaction(LONG mode, SCRIPTSTATE target);
    void FinishTransaction(IDispatch* dispatch);
    void WriteTrace(const std::u16string& line);
    bool TakesErrors() const;
    // Error capture: the error fields, the result code -1 and the trace line.
    void RecordError(const EXCEPINFO& excep, bool hasPosition, ULONG reportedLine);
    // An error a call handed back without a position.
    void RecordException(const EXCEPINFO& excep);
    bool CallByName(IDispatch* dispatch, std::u16string_view name, const VARIANT* args, UINT count);

    std::string currentFile_;
    ScriptErrorFields error_;
    std::vector<std::u16string> itemList_;
    std::vector<std::string> includeList_;
    std::vector<LineMapEntry> lineMap_;
    int userValue1_ = 0;
    int userValue2_ = 0;
    ComPtr<TransactionContext> transaction_;
    ComPtr<ErrorTraceObject> traceLog_;
    LONG transactionMode_ = 0;
    ComPtr<IActiveScript> engine_;
    // For Interrupt from other threads: the engine stays referenced until the
    // site goes, so an interrupt racing with Close never reaches freed memory.
    ComPtr<IActiveScript> keptEngine_;
    std::atomic<IActiveScript*> liveEngine_{nullptr};
    ComPtr<IActiveScriptParse> parser_;
    ComPtr<IDispatch> scriptDispatch_;
    std::vector<std::pair<std::u16string, ComPtr<IDispatch>>> namedItems_;
    std::u16string scriptPath_;
    bool debug_ = false;
    bool success_ = true;
    bool step_ = false;
    bool running_ = true;
    bool entered_ = false;  // listed in RunningScripts
    int resultCode_ = 0;
};

// The thread's current site while a scope lives.
class CurrentSiteScope {
public:
    explicit CurrentSiteScope(CKemScriptSite* site);
    ~CurrentSiteScope();
    CurrentSiteScope(const CurrentSiteScope&) = delete;
    CurrentSiteScope& operator=(const CurrentSiteScope&) = delete;

private:
    void* saved_;
};

}  // namespace tarnix
