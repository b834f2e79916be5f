#include "system/console_loop.h"

#include <csignal>

#include <atomic>
#include <string>

#include "automation/bstr.h"
#include "automation/name_hash.h"
#include "platform/codepage.h"
#include "platform/process_paths.h"
#include "script/script.h"
#include "script/script_report.h"
#include "system/caption.h"
#include "system/named_locks.h"
#include "system/shell.h"
#include "system/system_object.h"

namespace tarnix {
namespace {

constexpr std::u16string_view kScriptExtension = u".kem";

// The site of the command being run, for the interrupt handler; engines
// take an interrupt request with one atomic store, so the handler may call it.
std::atomic<CKemScriptSite*> g_commandSite{nullptr};

void OnInterruptSignal(int) {
    if (CKemScriptSite* site = g_commandSite.load()) InterruptScript(site);
}

// Routes Ctrl+C to the running command for the lifetime of the object.
class CommandInterruptScope {
public:
    explicit CommandInterruptScope(CKemScriptSite* site) {
        g_commandSite.store(site);
        struct sigaction action = {};
        action.sa_handler = &OnInterruptSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed_ = sigaction(SIGINT, &action, &previous_) == 0;
    }
    ~CommandInterruptScope() {
        if (installed_) sigaction(SIGINT, &previous_, nullptr);
        g_commandSite.store(nullptr);
    }
    CommandInterruptScope(const CommandInterruptScope&) = delete;
    CommandInterruptScope& operator=(const CommandInterruptScope&) = delete;

private:
    struct sigaction previous_ = {};
    bool installed_ = false;
};

void WriteText(ConsoleObject* console, std::u16string_view text, bool lineEnd) {
    Bstr bstr(text);
    if (lineEnd)
        console->WriteLine(bstr.get());
    else
        console->WriteText(bstr.get());
}

// The next line typed; false at the end of input or when the console fails.
bool ReadCommandLine(ConsoleObject* console, std::u16string* line) {
    BSTR text = nullptr;
    if (FAILED(console->ReadLine(&text))) return false;
    line->assign(text ? text : u"", SysStringLen(text));
    SysFreeString(text);
    return true;
}

bool EndsWithExtension(std::u16string_view command) {
    return command.size() >= kScriptExtension.size() &&
           NamesEqual(command.substr(command.size() - kScriptExtension.size()), kScriptExtension);
}

// Loads and runs one command; a failure is reported on the console.
void RunCommand(CKemShellApp& shell, ConsoleObject* console, std::u16string command) {
    if (!EndsWithExtension(command)) command += kScriptExtension;
    ComPtr<CKemScript> script = NewScript();
    int result = script->Load("\\" + Utf16ToUtf8(command));
    if (result == kScriptNotFound) {
        WriteText(console, u"Bad Command", true);
        return;
    }
    if (result == kScriptOk) {
        SetConsoleScript(Utf16ToUtf8(command));
        script->AddScriptItem(u"Shell", shell.dispatch());
        if (ComPtr<CKemSystem> system = SystemObject())
            script->AddScriptItem(u"Tarnix", system->dispatch());
        CommandInterruptScope interrupt(script->site());
        result = script->Run();
        // A command that forgot an Unlock must not block the next ones.
        ProcessNamedLocks().ReleaseThreadLocks();
    }
    if (result == kScriptOk) return;
    WriteText(console, u"", true);
    WriteText(console, Utf8ToUtf16(ScriptErrorText(script->LastError(), true)), true);
    WriteText(console, u"", true);
}

}  // namespace

void RunConsoleLoop(CKemShellApp& shell) {
    ArgumentsObject* arguments = shell.arguments();
    ConsoleObject* console = shell.console();
    WriteText(console, ProgramCaption16(), true);
    WriteText(console, u"", true);
    std::u16string line;
    for (;;) {
        WriteText(console, u"#", false);
        if (!ReadCommandLine(console, &line)) break;
        arguments->SetCommandLine(line);
        if (arguments->Count() == 0) continue;
        Variant first;
        if (FAILED(arguments->GetItem(VariantFromI4(1), &first)) || first.vt != VT_BSTR) continue;
        std::u16string command(first.bstrVal, SysStringLen(first.bstrVal));
        if (NamesEqual(command, u"exit")) break;
        RunCommand(shell, console, std::move(command));
    }
}

}  // namespace tarnix
