#include "core/script_main.h"

#include <unistd.h>

#include "library/file_device.h"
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

// Loads and runs the main script; returns its result (0 on success).
int RunMainScript(CKemScript* script, const std::string& mainScript) {
    int result = script->Load(mainScript);
    if (result != kScriptOk) return result;
    script->AddScriptItem(u"Shell", ShellApp().dispatch());
    if (ComPtr<CKemSystem> system = SystemObject())
        script->AddScriptItem(u"Tarnix", system->dispatch());
    return script->Run();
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
    const int result = RunMainScript(script.get(), mainScript);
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
