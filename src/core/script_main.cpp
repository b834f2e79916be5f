#include "core/script_main.h"

#include <unistd.h>

#include "automation/name_hash.h"
#include "classic/wscript.h"
#include "library/file_device.h"
#include "library/string_list.h"
#include "platform/codepage.h"
#include "platform/process_exit.h"
#include "platform/process_paths.h"
#include "platform/report.h"
#include "platform/thread_state.h"
#include "script/script.h"
#include "script/script_report.h"
#include "system/console_loop.h"
#include "system/named_locks.h"
#include "system/shell.h"
#include "system/system_object.h"

namespace tarnix {
namespace {

// The classic host object of this run: the script's path, the program's
// and the process's arguments.
ComPtr<WScriptObject> NewWScript() {
    WScriptRun run;
    run.scriptFullName = Utf8ToUtf16(ScriptFullPath());
    run.programPath = Utf8ToUtf16(ExePath());
    // Shell.Arguments starts with the script (after a "-run" switch, which
    // it keeps); the script's own arguments follow.
    ArgumentsObject* arguments = ShellApp().arguments();
    bool seenScript = false;
    for (ULONG i = 0, n = arguments->EnumCount(); i < n; ++i) {
        Variant token;
        if (arguments->EnumItem(i, &token) != S_OK) break;
        const std::u16string_view text = token.vt == VT_BSTR ? BstrView(token.bstrVal) : u"";
        if (!seenScript) {
            seenScript = i > 0 || !NamesEqual(text, u"-run");
            continue;
        }
        run.arguments.emplace_back(text);
    }
    return NewObject<WScriptObject>(std::move(run));
}

// Loads and runs the main script; returns its result (0 on success).
int RunMainScript(CKemScript* script, const std::string& mainScript, WScriptObject* wscript) {
    int result = script->Load(mainScript);
    if (result != kScriptOk) return result;
    script->AddScriptItem(u"Shell", ShellApp().dispatch());
    if (ComPtr<CKemSystem> system = SystemObject())
        script->AddScriptItem(u"Tarnix", system->dispatch());
    script->AddScriptItem(u"WScript", wscript->dispatch());
    result = script->Run();
    wscript->EndRun();
    return result;
}

int RunOrConsole(bool stepDebug) {
    const std::string mainScript = MainScript();
    const bool desktop = ShellApp().interactiveDesktop();
    if (desktop && mainScript.empty()) {
        RunConsoleLoop(ShellApp());
        return kExitSuccess;
    }
    if (mainScript.empty()) {
        ReportFailure("No script to run.\nusage: tarnix [-run | -debug] script.kem [arguments...]");
        return kExitRunError;
    }
    ComPtr<CKemScript> script = NewScript();
    if (stepDebug) script->SetStepDebug(true);
    ComPtr<WScriptObject> wscript = NewWScript();
    const int result = RunMainScript(script.get(), mainScript, wscript.get());
    // WScript.Quit's code is the exit status as given, without a report.
    if (wscript->quitCalled() && (result == kScriptOk || result == wscript->quitCode()))
        return ExitStatusForCode(wscript->quitCode());
    if (wscript->timedOut()) {
        ReportFailure("Script execution time was exceeded on script \"" + mainScript + "\".");
        return kExitRunError;
    }
    if (result == kScriptNotFound && desktop) {
        script.Reset();
        RunConsoleLoop(ShellApp());
        return kExitSuccess;
    }
    if (result == kScriptOk) return kExitSuccess;
    ReportFailure(result == kScriptNotFound
                      ? ScriptNotFoundText(mainScript)
                      : ScriptFailureText(result, script->LastError(), mainScript));
    return ExitStatusForResult(result);
}

}  // namespace

void ReportFailure(std::string_view text) {
    std::string line(text);
    line += '\n';
    // One write, so that the report is not split by output of other threads.
    FileDeviceWrite(STDERR_FILENO, line.data(), ULONG(line.size()), nullptr);
    if (!IsInteractive()) LogEvent(EventKind::Error, text);
}

int ScriptMain(bool stepDebug) {
    ScriptThreadScope thread("ScriptMain");
    ComPtr<CKemSystem> system = CreateSystemObject();
    const int status = RunOrConsole(stepDebug);
    // What the script shared dies with its run, even though the object stays.
    system->contents()->RemoveAll();
    ProcessNamedLocks().ReleaseThreadLocks();
    return status;
}

}  // namespace tarnix
