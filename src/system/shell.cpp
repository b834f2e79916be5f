#include "system/shell.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>

#include "automation/bstr.h"
#include "automation/error_channel.h"
#include "platform/codepage.h"
#include "platform/disk_path.h"
#include "platform/file_open.h"
#include "platform/main_executor.h"
#include "platform/process_exit.h"
#include "platform/report.h"
#include "platform/win32_error.h"
#include "script/script.h"
#include "system/caption.h"
#include "system/console_loop.h"
#include "system/shell_dialogs.h"
#include "system/shell_execute.h"
#include "library/tls_identity.h"

namespace tarnix {
namespace {

// A file path given by a script, with '\' read as '/'.
std::string PhysicalPathOf(BSTR path) {
    return ToPhysicalSeparators(BstrToAcp(path));
}

// Loads the shared library `path`, calls its registration function `name`
// (whose own result says nothing the caller acts on) and unloads it again.
HRESULT CallRegistrationFunction(BSTR path, const char* name) {
    std::string file = PhysicalPathOf(path);
    // A file that exists is loaded from there, also when written in another
    // case or without a folder; other names go through the library search.
    if (std::string found; ResolveDiskPath(file, &found))
        file = found.find('/') == std::string::npos ? "./" + found : found;
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && file.find('/') != std::string::npos) {
        // Not on disk: a library inside a loaded package is loaded from a
        // private copy that the file store makes.
        const int fd = OpenFileOrStore(file, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            library =
                dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
            ::close(fd);
        }
    }
    if (!library) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    using RegistrationFunction = HRESULT (*)();
    auto function = reinterpret_cast<RegistrationFunction>(dlsym(library, name));
    if (function) function();
    dlclose(library);
    return function ? S_OK : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

}  // namespace

CKemShellApp::CKemShellApp()
    : arguments_(NewObject<ArgumentsObject>()), interactiveDesktop_(IsInteractive()) {}

std::vector<DispEntry> CKemShellApp::DispatchEntries() {
    return {
        DispProperty(u"Console", &CKemShellApp::GetConsole, nullptr),
        DispProperty(u"Arguments", &CKemShellApp::GetArguments, nullptr),
        DispMethod(u"Quit", &CKemShellApp::Quit),
        DispMethod(u"Halt", &CKemShellApp::Halt),
        DispMethod(u"Beep", &CKemShellApp::Beep),
        DispProperty(u"Service", &CKemShellApp::GetService, nullptr),
        DispMethod(u"MsgBox", &CKemShellApp::MsgBox, Optional(1)),
        DispMethod(u"RegisterServer", &CKemShellApp::RegisterServer),
        DispMethod(u"UnregisterServer", &CKemShellApp::UnregisterServer),
        DispMethod(u"Execute", &CKemShellApp::Execute, Optional(1)),
        DispMethod(u"Shutdown", &CKemShellApp::Shutdown),
        DispMethod(u"SendMessage", &CKemShellApp::SendMessage),
        DispMethod(u"Command", &CKemShellApp::Command),
        DispMethod(u"AppActivate", &CKemShellApp::AppActivate),
        DispMethod(u"OpenFileDialog", &CKemShellApp::OpenFileDialog, Optional(4)),
        DispMethod(u"SaveFileDialog", &CKemShellApp::SaveFileDialog, Optional(4)),
        DispMethod(u"BrowseForFolder", &CKemShellApp::BrowseForFolder, Optional(4)),
        DispMethod(u"DoEvents", &CKemShellApp::DoEvents),
        DispMethod(u"LoadPrivateKey", &CKemShellApp::LoadPrivateKey),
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

HRESULT CKemShellApp::GetService(IDispatch** out) {
    // The service object comes with the service support; until then scripts
    // get Nothing, and the log tells an administrator why.
    std::call_once(serviceReported_, [] {
        LogEvent(EventKind::Warning, "Shell.Service: this process has no service object");
    });
    *out = nullptr;
    return S_OK;
}

HRESULT CKemShellApp::MsgBox(BSTR text, BSTR caption, const VARIANT& type, LONG* button) {
    LONG style = 0;
    if (HRESULT hr = OptionalLongArgument(type, 0, &style); FAILED(hr)) return hr;
    *button = ShowShellMessageBox(interactiveDesktop_, BstrToAcp(text), BstrToAcp(caption),
                                  uint32_t(style));
    return S_OK;
}

HRESULT CKemShellApp::RegisterServer(BSTR path) {
    return CallRegistrationFunction(path, "DllRegisterServer");
}

HRESULT CKemShellApp::UnregisterServer(BSTR path) {
    return CallRegistrationFunction(path, "DllUnregisterServer");
}

HRESULT CKemShellApp::Execute(BSTR commandLine, const VARIANT& flags, LONG* result) {
    LONG value = kExecuteDefaultFlags;
    if (HRESULT hr = OptionalLongArgument(flags, kExecuteDefaultFlags, &value); FAILED(hr))
        return hr;
    const std::u16string_view text(commandLine, SysStringLen(commandLine));
    // A program's arguments end at a NUL: the word would reach it cut short.
    if (text.find(u'\0') != std::u16string_view::npos) return E_INVALIDARG;
    *result = ExecuteCommandLine(text, (value & kExecuteWait) != 0);
    return S_OK;
}

HRESULT CKemShellApp::Shutdown(bool reboot) {
    // A refused request is no script error: the caller goes on either way.
    RequestShutdown(reboot);
    return S_OK;
}

HRESULT CKemShellApp::SendMessage(BSTR, BSTR) {
    return S_OK;
}

HRESULT CKemShellApp::Command() {
    RunConsoleLoop(*this);
    return S_OK;
}

HRESULT CKemShellApp::AppActivate(BSTR title) {
    std::u16string text = u"Application not found : ";
    text.append(title, SysStringLen(title));
    return RaiseScriptError(text);
}

HRESULT CKemShellApp::FileDialog(bool save, const VARIANT& fileName, const VARIANT& initialFolder,
                                 const VARIANT& filter, const VARIANT& title, BSTR* path) {
    FileDialogRequest request;
    HRESULT hr = OptionalTextArgument(fileName, &request.fileName);
    if (SUCCEEDED(hr)) hr = OptionalTextArgument(initialFolder, &request.initialFolder);
    if (SUCCEEDED(hr)) hr = OptionalTextArgument(filter, &request.filter);
    if (SUCCEEDED(hr)) hr = OptionalTextArgument(title, &request.title);
    if (FAILED(hr)) return hr;
    return AcpTextResult(AskForFile(save, request), path);
}

HRESULT CKemShellApp::OpenFileDialog(const VARIANT& fileName, const VARIANT& initialFolder,
                                     const VARIANT& filter, const VARIANT& title, BSTR* path) {
    return FileDialog(false, fileName, initialFolder, filter, title, path);
}

HRESULT CKemShellApp::SaveFileDialog(const VARIANT& fileName, const VARIANT& initialFolder,
                                     const VARIANT& filter, const VARIANT& title, BSTR* path) {
    return FileDialog(true, fileName, initialFolder, filter, title, path);
}

HRESULT CKemShellApp::BrowseForFolder(const VARIANT& initialFolder, const VARIANT& caption,
                                      const VARIANT& instruction, const VARIANT& newStyle,
                                      BSTR* path) {
    std::optional<std::string> folder, captionText, instructionText;
    bool newDialogStyle = false;  // read for its type check; a terminal has one style
    HRESULT hr = OptionalTextArgument(initialFolder, &folder);
    if (SUCCEEDED(hr)) hr = OptionalTextArgument(caption, &captionText);
    if (SUCCEEDED(hr)) hr = OptionalTextArgument(instruction, &instructionText);
    if (SUCCEEDED(hr)) hr = OptionalBoolArgument(newStyle, false, &newDialogStyle);
    if (FAILED(hr)) return hr;
    return AcpTextResult(AskForFolder(folder, captionText, instructionText), path);
}

HRESULT CKemShellApp::DoEvents() {
    // RunPending does nothing on other threads: their calls wait for the main
    // thread's loop.
    MainThreadExecutor::Instance().RunPending();
    return S_OK;
}

HRESULT CKemShellApp::LoadPrivateKey(BSTR keyFile, BSTR certificateFile, LONG* result) {
    *result = LoadTlsIdentity(PhysicalPathOf(keyFile), PhysicalPathOf(certificateFile));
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
