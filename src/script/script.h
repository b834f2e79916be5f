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

#include <string>
#include <string_view>

#include "automation/dispatch_map.h"
#include "automation/unknown.h"

namespace tarnix {

class CKemScriptSite;

// Result codes of Load and Run.
constexpr int kScriptOk = 0;
constexpr int kScriptNotFound = 404;
constexpr int kScriptLoadError = 500;
constexpr int kScriptRefused = -1;

// The error fields a failed Load or Run leaves (line counted from 1 in the
// file that holds it; number is the HRESULT or 0).
struct ScriptErrorInfo {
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
    void SetEnableDebug(bool on);
    void SetStepDebug(bool on);
    void SetTransaction(LONG mode);
    int Load(std::string_view virtualPath);
    HRESULT SetSource(std::u16string_view text);
    HRESULT AddScriptItem(std::u16string_view name, IDispatch* object);
    void SetGlobalObjects();
    int Run();
    void Close();
    const ScriptErrorInfo& LastError() const;
    CKemScriptSite* site() const;

protected:
    ~CKemScript() override;
    // Hooks of the derived script kinds (pages, components).
    virtual void Prepare();
    virtual int ParseSourceText(const std::string& bytes, std::u16string* combined, int fileIndex);
    virtual int AfterParse();
    virtual void Clear();
};

ComPtr<CKemScript> NewScript();

// The site whose script runs on the calling thread, or null.
CKemScriptSite* CurrentScriptSite();
// Ends the site's script with `code` (Shell.Quit): events, transaction,
// interrupt; returns the site's result code.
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

}  // namespace tarnix
