#include "system/shell.h"

#include <unistd.h>

#include <mutex>

#include "automation/bstr.h"
#include "platform/process_exit.h"
#include "platform/report.h"
#include "script/script.h"
#include "system/caption.h"

namespace tarnix {

CKemShellApp::CKemShellApp()
    : arguments_(NewObject<ArgumentsObject>()), interactiveDesktop_(IsInteractive()) {}

std::vector<DispEntry> CKemShellApp::DispatchEntries() {
    return {
        DispProperty(u"Console", &CKemShellApp::GetConsole, nullptr),
        DispProperty(u"Arguments", &CKemShellApp::GetArguments, nullptr),
        DispMethod(u"Quit", &CKemShellApp::Quit),
        DispMethod(u"Halt", &CKemShellApp::Halt),
        DispMethod(u"Beep", &CKemShellApp::Beep),
    };
}

HRESULT CKemShellApp::GetConsole(IDispatch** out) {
    IDispatch* d = console()->dispatch();
    d->AddRef();
    *out = d;
    return S_OK;
}

HRESULT CKemShellApp::GetArguments(IDispatch** out) {
    IDispatch* d = arguments_->dispatch();
    d->AddRef();
    *out = d;
    return S_OK;
}

HRESULT CKemShellApp::Quit(LONG code) {
    if (CKemScriptSite* site = CurrentScriptSite()) EndScript(site, int(code));
    return S_OK;
}

HRESULT CKemShellApp::Halt(LONG code) {
    const uint32_t word = TerminateWordForHalt(code);
    terminateWord_.store(word);
    EndProcessNow(ExitStatusForTerminateWord(word));
}

HRESULT CKemShellApp::Beep() {
    static const char bell = '\a';
    if (isatty(STDERR_FILENO)) {
        // A bell that cannot be written is no error for the script.
        [[maybe_unused]] ssize_t written = write(STDERR_FILENO, &bell, 1);
    }
    return S_OK;
}

ConsoleObject* CKemShellApp::console() {
    std::lock_guard guard(consoleLock_);
    if (!console_) {
        console_ = NewObject<ConsoleObject>(consoleInput_, consoleOutput_);
        Bstr caption(ProgramCaption16());
        console_->PutCaption(caption.get());
    }
    return console_.get();
}

void CKemShellApp::SetConsoleDescriptors(int inputFd, int outputFd) {
    std::lock_guard guard(consoleLock_);
    consoleInput_ = inputFd;
    consoleOutput_ = outputFd;
}

CKemShellApp& ShellApp() {
    // Never destroyed: scripts and the class registry may hold it until the
    // very end of the process.
    static CKemShellApp* const app = new CKemShellApp();
    return *app;
}

}  // namespace tarnix
