#pragma once
// CKemShellApp: the application object, one per process (ShellApp()). Scripts
// see it as the named item "Shell" and can create it as "shell".
//
//     CKemShellApp& shell = ShellApp();
//     shell.arguments()->SetCommandLine(u"main.kem a b");   // process entry
//     script->AddScriptItem(u"Shell", shell.dispatch());
//
// Members:
//   Console    the console object, created on first use over standard input
//              and output (or the descriptors given to SetConsoleDescriptors),
//              its Caption set to the program caption
//   Arguments  the process's Arguments collection
//   Quit code  ends the calling thread's script with `code`; nothing when no
//              script runs on the thread
//   Halt code  ends the process at once with exit status code & 0xFF (see Halt)
//   Beep       rings the terminal bell when standard error is a terminal
//   Service    Nothing until the process has a service object (the first
//              use writes a warning to the system log)
//   MsgBox text, caption [, type]   a terminal prompt (see shell_dialogs.h)
//   OpenFileDialog / SaveFileDialog / BrowseForFolder   the same, for paths
//   Execute cmd [, flags]   starts a program (see shell_execute.h)
//   Shutdown reboot         powers off or restarts through a command
//   RegisterServer / UnregisterServer path   loads the shared library and
//              calls its DllRegisterServer / DllUnregisterServer
//   SendMessage to, text    no network messenger here: does nothing
//   AppActivate title       no windows to bring forward: always the error
//              "Application not found : " + title
//   DoEvents   runs the calls queued for the main thread (on the main thread)
//   LoadPrivateKey key, cert  the secure sockets' key pair (tls_identity.h)
//   Command    the console's command loop (console_loop.h)

#include <atomic>
#include <cstdint>
#include <mutex>

#include "automation/dispatch_map.h"
#include "library/console.h"
#include "library/string_list.h"
#include "platform/sync.h"

namespace tarnix {

class CKemShellApp final : public DispatchMapObject<CKemShellApp> {
public:
    // InteractiveDesktop is taken from IsInteractive() now; the Arguments
    // collection starts empty.
    CKemShellApp();
    static std::vector<DispEntry> DispatchEntries();

    // --- members -------------------------------------------------------------------
    HRESULT GetConsole(IDispatch** console);
    HRESULT GetArguments(IDispatch** arguments);
    HRESULT Quit(LONG code);
    // Stores TerminateWordForHalt(code) in TerminateWord, flushes the C streams
    // (standard output and error included) and ends the process with _exit:
    // no destructors, atexit handlers or script events run, and other threads
    // stop where they are. Never returns.
    [[noreturn]] HRESULT Halt(LONG code);
    HRESULT Beep();
    HRESULT GetService(IDispatch** service);
    HRESULT MsgBox(BSTR text, BSTR caption, const VARIANT& type, LONG* button);
    HRESULT RegisterServer(BSTR path);
    HRESULT UnregisterServer(BSTR path);
    HRESULT Execute(BSTR commandLine, const VARIANT& flags, LONG* result);
    HRESULT Shutdown(bool reboot);
    HRESULT SendMessage(BSTR recipient, BSTR message);
    HRESULT Command();
    HRESULT AppActivate(BSTR title);
    HRESULT OpenFileDialog(const VARIANT& fileName, const VARIANT& initialFolder,
                           const VARIANT& filter, const VARIANT& title, BSTR* path);
    HRESULT SaveFileDialog(const VARIANT& fileName, const VARIANT& initialFolder,
                           const VARIANT& filter, const VARIANT& title, BSTR* path);
    HRESULT BrowseForFolder(const VARIANT& initialFolder, const VARIANT& caption,
                            const VARIANT& instruction, const VARIANT& newStyle, BSTR* path);
    HRESULT DoEvents();
    HRESULT LoadPrivateKey(BSTR keyFile, BSTR certificateFile, LONG* result);

    // --- C++ access ----------------------------------------------------------------
    ArgumentsObject* arguments() const { return arguments_.get(); }
    // The console object (created now if needed); never null.
    ConsoleObject* console();
    // The descriptors the console is created over (standard input and output
    // until changed). Takes effect only before the console's first use.
    void SetConsoleDescriptors(int inputFd, int outputFd);
    bool interactiveDesktop() const { return interactiveDesktop_; }
    uint32_t terminateWord() const { return terminateWord_.load(); }

private:
    ~CKemShellApp() override = default;
    HRESULT FileDialog(bool save, const VARIANT& fileName, const VARIANT& initialFolder,
                       const VARIANT& filter, const VARIANT& title, BSTR* path);

    ComPtr<ArgumentsObject> arguments_;
    CriticalSection consoleLock_;  // guards the console's creation
    ComPtr<ConsoleObject> console_;
    int consoleInput_ = 0;
    int consoleOutput_ = 1;
    const bool interactiveDesktop_;
    std::atomic<uint32_t> terminateWord_{0};
    std::once_flag serviceReported_;  // the missing service object is logged once
};

// The process's application object (created on first call, lives until the
// process ends).
CKemShellApp& ShellApp();

}  // namespace tarnix
