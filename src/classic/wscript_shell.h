#pragma once
// "WScript.Shell": programs (Run, Exec), the environment, folders, the
// registry store (registry_store.h), Popup and LogEvent.
//
// Run and Exec take a classic command line: %NAME% environment references
// are expanded, then the line is split into words as the classic runtime
// splits it (SplitClassicCommandLine) and the first word is started as the
// program, without a shell: a shell runs only when the command names one
// ("sh -c ..."), so no text ever reaches a shell line by accident. A program
// that cannot be started is error 0x80070002.
//
// Environment(kind): "PROCESS" reads and writes this process's environment;
// "SYSTEM" (the default), "USER" and "VOLATILE" read the same variables (the
// platform keeps no others) and refuse writes as not supported.
// SpecialFolders maps the classic names to the XDG folders (user-dirs.dirs
// and the XDG_* settings); names without a counterpart give "".
// SendKeys, AppActivate and CreateShortcut raise "... is not supported on
// this platform".

#include <sys/types.h>

#include <string>
#include <vector>

#include "automation/enumerator.h"
#include "automation/object_base.h"
#include "classic/text_stream.h"

namespace tarnix {

// The words of a classic command line: blanks separate words outside double
// quotes; a double quote opens or closes a quoted part ("" inside quotes is
// one quote); 2n backslashes before a quote give n backslashes, 2n+1 give n
// and a literal quote; other backslashes are literal. "" makes an empty word.
std::vector<std::u16string> SplitClassicCommandLine(std::u16string_view line);

// %NAME% replaced by the variable's value; unknown names and a lone % stay.
std::u16string ExpandEnvironmentText(std::u16string_view text);

// The folder of a SpecialFolders name, "" when there is none.
std::u16string SpecialFolderPath(std::u16string_view name);

class ShellObject final : public TableObject<ShellObject> {
public:
    ShellObject() = default;
    static InterfaceTable Table();

    HRESULT Run(BSTR command, LONG style, bool wait, LONG* status);
    HRESULT Exec(BSTR command, IDispatch** exec);
    HRESULT GetEnvironment(BSTR kind, IDispatch** environment);
    HRESULT ExpandEnvironmentStrings(BSTR text, BSTR* expanded);
    HRESULT GetCurrentDirectory(BSTR* folder);
    HRESULT PutCurrentDirectory(BSTR folder);
    HRESULT GetSpecialFolders(const VARIANT& name, VARIANT* result);
    HRESULT Popup(BSTR text, LONG seconds, BSTR title, LONG type, LONG* button);
    HRESULT LogEvent(const VARIANT& type, BSTR message, BSTR target, bool* done);
    HRESULT RegRead(BSTR name, VARIANT* value);
    HRESULT RegWrite(BSTR name, const VARIANT& value, BSTR type);
    HRESULT RegDelete(BSTR name);
    HRESULT SendKeys(const VARIANT& keys, const VARIANT& wait);
    HRESULT AppActivate(const VARIANT& title, const VARIANT& wait, bool* done);
    HRESULT CreateShortcut(BSTR path, IDispatch** shortcut);

private:
    ~ShellObject() override = default;
};

// What Exec returns: the started program and its three pipes.
class ExecObject final : public TableObject<ExecObject> {
public:
    ExecObject(pid_t pid, int input, int output, int error);
    static InterfaceTable Table();

    HRESULT GetStatus(LONG* status);  // 0 running, 1 ended
    HRESULT GetExitCode(LONG* code);  // 0 while it runs
    HRESULT GetProcessID(LONG* pid);
    HRESULT GetStdIn(IDispatch** out);
    HRESULT GetStdOut(IDispatch** out);
    HRESULT GetStdErr(IDispatch** out);
    HRESULT Terminate();

private:
    ~ExecObject() override;
    void Poll();

    pid_t pid_;
    bool ended_ = false;
    int exitCode_ = 0;
    ComPtr<TextStreamObject> stdIn_, stdOut_, stdErr_;
};

class EnvironmentObject final : public TableObject<EnvironmentObject>, public EnumerableItems {
public:
    explicit EnvironmentObject(bool process);
    static InterfaceTable Table();

    HRESULT GetItem(BSTR name, BSTR* value);
    HRESULT PutItem(BSTR name, BSTR value);
    HRESULT GetCount(LONG* count);
    HRESULT Remove(BSTR name);
    HRESULT NewEnum(IUnknown** out);

    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override;

private:
    ~EnvironmentObject() override = default;
    void TakeSnapshot();

    bool process_;
    std::vector<std::u16string> snapshot_;  // "NAME=value", taken for enumeration
};

class SpecialFoldersObject final : public TableObject<SpecialFoldersObject>,
                                   public EnumerableItems {
public:
    SpecialFoldersObject() = default;
    static InterfaceTable Table();

    HRESULT GetItem(const VARIANT& name, BSTR* path);
    HRESULT GetCount(LONG* count);
    HRESULT NewEnum(IUnknown** out);

    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override;

private:
    ~SpecialFoldersObject() override = default;
};

}  // namespace tarnix
