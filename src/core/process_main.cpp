#include "core/process_main.h"

#include <thread>
#include <utility>

#include "classic/classic_classes.h"
#include "core/command_line.h"
#include "core/crash_report.h"
#include "core/script_main.h"
#include "core/stop_signals.h"
#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "net/job_server.h"
#include "platform/codepage.h"
#include "platform/main_executor.h"
#include "platform/process_exit.h"
#include "platform/process_paths.h"
#include "platform/thread_state.h"
#include "script/script.h"
#include "script/script_classes.h"
#include "script/script_report.h"
#include "store/file_store.h"
#include "system/caption.h"
#include "system/shell.h"
#include "system/system_object.h"

namespace tarnix {
namespace {

ServiceDispatcher& InstalledDispatcher() {
    static ServiceDispatcher dispatcher;
    return dispatcher;
}

void RegisterProgramClasses() {
    RegisterVBScriptEngine();
    RegisterJScriptEngine();
    RegisterScriptClasses();
    RegisterClassicClasses();
    RegisterServerClasses();
    // Scripts created by scripts outside any run get "Tarnix" from here.
    SetSystemObjectSource(&SystemObjectDispatch);
}

void FillArguments(const CommandLine& line) {
    std::vector<std::u16string> tokens;
    tokens.reserve(line.arguments.size());
    for (const std::string& argument : line.arguments) tokens.push_back(Utf8ToUtf16(argument));
    ShellApp().arguments()->SetTokens(tokens);
}

// The work of the one worker thread: the service dispatcher or ScriptMain.
int RunWorker(const CommandLine& line) {
    if (line.mode != RunMode::kServiceDispatch) return ScriptMain(line.debugStart);
    if (const ServiceDispatcher& dispatcher = InstalledDispatcher())
        return dispatcher(line.serviceName, line.debugStart);
    ReportFailure("Service \"" + line.serviceName + "\": this program cannot run as a service.");
    return kExitRunError;
}

// Runs the worker on its own thread while this (main) thread serves the
// calls other threads hand to it; returns the worker's exit status.
int RunWorkerThread(const CommandLine& line) {
    MainThreadExecutor& executor = MainThreadExecutor::Instance();
    int status = kExitSuccess;
    std::thread worker([&] {
        status = RunWorker(line);
        executor.Quit();
    });
    executor.Run();
    worker.join();
    return status;
}

// The package appended to the executable: its directory is read, the
// executable's folder becomes AppPath (and the current directory) and the
// package's first file the main script. False after reporting a damaged one.
bool AttachPackage() {
    std::string error;
    if (AttachAppendedPackage(&error) != S_OK) {
        ReportFailure("The package appended to \"" + ExePath() +
                      "\" cannot be used: " + (error.empty() ? "it cannot be read" : error) + ".");
        return false;
    }
    const std::string exe = ExePath();
    SetApplicationFolder(exe.substr(0, exe.rfind('/') + 1));
    SetMainScriptVirtual(ProcessFileStore().base().firstFile());
    return true;
}

}  // namespace

void SetServiceDispatcher(ServiceDispatcher dispatcher) {
    InstalledDispatcher() = std::move(dispatcher);
}

int ProcessMain(int argc, char** argv, bool packaged) {
    InstallCrashReport(CrashReportSettings{ProgramCaption()});
    SetThreadName("Main");
    IgnoreBrokenPipe();
    MainThreadExecutor::Instance().BindCurrentThread();
    RegisterProgramClasses();

    // The store exists before anything opens a file: it also stands behind
    // the program's own file openers (platform/file_open.h).
    ProcessFileStore();
    if (packaged && !AttachPackage()) return kExitRunError;
    const CommandLine line = ParseCommandLine(argc, argv, packaged);
    if (!line.script.empty() && !SetMainScriptPath(line.script)) {
        ReportFailure(ScriptNotFoundText(line.script));
        return kExitRunError;
    }
    // The executable lives in a system folder here: without a script the
    // console's commands come from the current directory.
    if (line.script.empty() && !packaged) SetApplicationFolder(".");
    FillArguments(line);
    ShellApp();  // reads whether a person is at the terminal before anything runs

    ArmOrderlyStop();
    int status = RunWorkerThread(line);
    if (const int signalNumber = StopSignal()) status = 128 + signalNumber;
    if (HaltRequested(ShellApp().terminateWord()))
        EndProcessNow(ExitStatusForTerminateWord(ShellApp().terminateWord()));
    ReleaseSystemObject();
    UninstallCrashReport();
    return status;
}

}  // namespace tarnix
