#pragma once
// "WScript": the named item of console main scripts (the script the program
// was started with; never pages, jobs, components or scripts they run).
//
//   Echo a, b, ...   the arguments as text, separated by one space, as one
//                    line on standard output (booleans as -1 and 0)
//   Arguments        the script's arguments (wscript_arguments.h)
//   Quit [code]      ends the script; the process exits with `code`
//   Sleep ms         waits (ends early when Timeout fires)
//   StdIn, StdOut, StdErr   TextStreams over the process's standard streams
//   ScriptName, ScriptFullName, Path, FullName, Name, Version, BuildVersion
//   Interactive      read and written; starts as IsInteractive()
//   Timeout          seconds after which the script is stopped (0: never)
//   CreateObject(progid[, prefix]), GetObject(path[, progid]), DisconnectObject

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/object_base.h"
#include "classic/text_stream.h"
#include "library/console.h"

namespace tarnix {

class CKemScriptSite;

// What the host tells the WScript object about the run.
struct WScriptRun {
    std::u16string scriptFullName;  // absolute path of the main script
    std::u16string programPath;     // absolute path of the executable
    std::vector<std::u16string> arguments;
    int inputFd = 0;
    int outputFd = 1;
    int errorFd = 2;
};

// The member number of Echo, whose arguments are taken as a list.
constexpr DISPID kEchoMember = 0x60020001;

class WScriptObject final : public TableObject<WScriptObject> {
public:
    explicit WScriptObject(WScriptRun run);
    static InterfaceTable Table();

    HRESULT EchoNone();  // stands for Echo in the table; Invoke takes the list
    HRESULT Echo(const DISPPARAMS& params);
    HRESULT GetArguments(IDispatch** out);
    HRESULT Quit(LONG code);
    HRESULT Sleep(LONG milliseconds);
    HRESULT GetStdIn(IDispatch** out);
    HRESULT GetStdOut(IDispatch** out);
    HRESULT GetStdErr(IDispatch** out);
    HRESULT GetScriptName(BSTR* out);
    HRESULT GetScriptFullName(BSTR* out);
    HRESULT GetPath(BSTR* out);
    HRESULT GetFullName(BSTR* out);
    HRESULT GetName(BSTR* out);
    HRESULT GetVersion(BSTR* out);
    HRESULT GetBuildVersion(LONG* out);
    HRESULT GetInteractive(bool* out);
    HRESULT PutInteractive(bool on);
    HRESULT GetTimeout(LONG* seconds);
    HRESULT PutTimeout(LONG seconds);
    HRESULT CreateObject(BSTR progId, BSTR prefix, IDispatch** out);
    HRESULT GetObject(BSTR path, BSTR progId, IDispatch** out);
    HRESULT DisconnectObject(const VARIANT& object);

    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep, UINT* argErr) override;

    // --- for the host -----------------------------------------------------------
    bool quitCalled() const { return quitCalled_; }
    int quitCode() const { return quitCode_; }
    bool timedOut() const { return timedOut_; }
    // Stops the Timeout watch (before the run's objects go).
    void EndRun();

private:
    ~WScriptObject() override;

    HRESULT Stream(ComPtr<TextStreamObject>& slot, int fd, TextStreamMode mode, IDispatch** out);
    void WatchTimeout(LONG seconds, CKemScriptSite* site);

    WScriptRun run_;
    ComPtr<ConsoleObject> output_;  // Echo and StdOut share it
    ComPtr<TextStreamObject> stdIn_, stdOut_, stdErr_;
    bool interactive_;
    bool quitCalled_ = false;
    int quitCode_ = 0;
    LONG timeout_ = 0;

    std::mutex watchLock_;
    std::condition_variable watchWake_;
    uint64_t watchGeneration_ = 0;  // a new Timeout (or the end) cancels the old watch
    std::thread watch_;
    std::atomic<bool> timedOut_{false};
};

}  // namespace tarnix
