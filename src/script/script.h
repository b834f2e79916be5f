#pragma once
// The script host: every script in the program (the main script, a console
// command, a job, a page, a component, a service event) runs through a
// CKemScript and its site.
//
//     ComPtr<CKemScript> script = NewScript();
//     script->SetLanguage(u"VBScript");
//     int result = script->Load("\\main.kem");        // 0, 404 or 500
//     if (result == 0) {
//         script->AddScriptItem(u"Shell", shell);
//         script->AddScriptItem(u"Tarnix", system);
//         result = script->Run();                       // 0, -1 or a Quit code
//     }
//     if (result != 0) Report(script->LastError());
//
// A script and its site belong to the thread that made them; only
// InterruptScript may be called from another thread (or a signal handler).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch_map.h"
#include "automation/unknown.h"

namespace tarnix {

class CKemScriptSite;

// Result codes of Load and Run.
constexpr int kScriptOk = 0;
constexpr int kScriptNotFound = 404;
constexpr int kScriptLoadError = 500;
constexpr int kScriptRefused = -1;

// Transaction modes (the "#transaction" directive and the Transaction property).
constexpr LONG kTransactionNotSupported = 0;
constexpr LONG kTransactionSupported = 1;
constexpr LONG kTransactionRequiresNew = 2;
constexpr LONG kTransactionRequired = 3;

// The named item that only the program's main script gets: scripts it runs
// inherit the others.
inline constexpr char16_t kMainScriptOnlyItem[] = u"WScript";

// The language a script file's extension names: ".vbs" VBScript, ".js"
// JScript (without regard to case); empty for any other file.
std::u16string_view LanguageOfExtension(std::string_view path);

// Source of the errors the directive processor raises.
inline constexpr char16_t kScriptParserErrorSource[] = u"Tarnix script parser error";

// The error fields a failed Load or Run leaves (line counted from 1 in the
// file that holds it; number is the HRESULT or 0).
struct ScriptErrorFields {
    std::u16string source;
    std::u16string file;
    HRESULT number = 0;
    LONG line = 0;
    std::u16string description;
};

class CKemScript : public DispatchMapObject<CKemScript> {
public:
    CKemScript();
    static std::vector<DispEntry> DispatchEntries();  // "Tarnix.Script"'s members

    // --- C++ API --------------------------------------------------------------
    void SetLanguage(std::u16string_view progId);
    const std::u16string& Language() const { return language_; }
    void SetEnableDebug(bool on);
    void SetStepDebug(bool on);
    void SetTransaction(LONG mode);
    bool EnableDebug() const { return enableDebug_; }
    bool StepDebug() const { return stepDebug_; }
    LONG Transaction() const { return transaction_; }
    // Loads a script file by virtual path (relative paths against the
    // calling script's file): 0, 404 or 500.
    int Load(std::string_view virtualPath);
    // Parses `text` as it is into a fresh site and engine (no directives).
    HRESULT SetSource(std::u16string_view text);
    HRESULT AddScriptItem(std::u16string_view name, IDispatch* object);
    void SetGlobalObjects();
    int Run();
    void Close();
    const ScriptErrorFields& LastError() const;
    CKemScriptSite* site() const;

protected:
    ~CKemScript() override;
    // Hooks of the derived script kinds (pages, components).
    virtual void Prepare();
    // Called once for every file loaded (the main file and each include)
    // with its whole content; appends to `combined`. Non-zero ends the load.
    virtual int ParseSourceText(const std::string& bytes, std::u16string* combined, int fileIndex);
    virtual int AfterParse();
    virtual void Clear();

    // --- for the hooks ---------------------------------------------------------
    // Loads one file at this point (see ParseSourceText); `nested` for an
    // include directive. 0, 404 (missing) or 500.
    int Include(std::string_view path, bool nested);
    // The directive processor of plain script files.
    int ProcessDirectives(std::u16string_view text, std::u16string* combined, int fileIndex);
    // Appends one block of code to the combined source and the line map.
    void AppendCode(std::u16string_view code, std::u16string* combined, int fileIndex,
                    uint32_t firstLine);
    // Sets the error fields for a failure at `line` of the file being read.
    int ParserError(std::u16string_view description, LONG line);
    const std::string& currentFile() const { return currentFile_; }
    ScriptErrorFields& errorFields() { return error_; }
    uint32_t combinedLineCount() const { return combinedLines_; }

private:
    // Script-visible members.
    HRESULT PutSource(BSTR text);
    HRESULT LoadMember(BSTR path, LONG* result);
    HRESULT AddNameItemMember(BSTR name, IDispatch* object);
    HRESULT RunMember(LONG* result);
    HRESULT CloseMember();
    HRESULT SetGlobalObjectsMember();
    HRESULT GetLastErrorMember(IDispatch** error);

    void ReplaceSite();
    void ResetLoadState();
    void CopySiteError();
    int LoadFile(std::string_view resolved, bool nested);

    std::u16string language_ = u"VBScript";
    ComPtr<CKemScriptSite> site_;
    ScriptErrorFields error_;
    bool enableDebug_ = false;
    LONG transaction_ = 0;
    bool stepDebug_ = false;
    std::string currentFile_;
    std::vector<uint16_t> includeFlags_;  // one per entry of the site's IncludeList
    int diskFiles_ = 0;
    int packageFiles_ = 0;
    uint32_t combinedLines_ = 0;
    std::u16string combined_;  // the combined source while a load runs
};

ComPtr<CKemScript> NewScript();

// The site whose script runs on the calling thread, or null.
CKemScriptSite* CurrentScriptSite();
// Ends the site's script with `code` (Shell.Quit): events, transaction,
// interrupt; returns the site's result code. The code is taken whenever the
// site's result code is still 0, also while the end sequence runs (a Quit
// from inside "OnScriptEnd").
int EndScript(CKemScriptSite* site, int code);
// Calls a global function of the site's script by name (-1 when the script
// no longer runs, else the site's result code).
int CallScriptEvent(CKemScriptSite* site, std::u16string_view name);
int CallScriptEventWithCode(CKemScriptSite* site, LONG code);
// Stops the site's running script with a script error; any thread.
void InterruptScript(CKemScriptSite* site);
// The virtual path of the script running on the calling thread (its main
// file), empty when none runs.
std::string CurrentScriptFile();

// The System object that SetGlobalObjects adds as "Tarnix" when no script
// runs on the calling thread: `source` returns it with a new reference (or
// null). Installed by the process entry; null (the default) adds nothing.
using SystemObjectSource = IDispatch* (*)();
void SetSystemObjectSource(SystemObjectSource source);
// The installed System object with a new reference, or null.
IDispatch* SystemObjectForScripts();

}  // namespace tarnix
