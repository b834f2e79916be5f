// "WScript", the named item of console main scripts (see wscript.h).
#include "classic/wscript.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "automation/class_registry.h"
#include "automation/error_channel.h"
#include "automation/script_error.h"
#include "classic/classic_ids.h"
#include "classic/member_results.h"
#include "classic/wscript_arguments.h"
#include "platform/report.h"
#include "script/script.h"

namespace tarnix {

namespace {

constexpr uint32_t kErrTypeMismatch = 13;
constexpr uint32_t kErrInvalidCall = 5;
constexpr uint32_t kErrClassNotFound = 432;

std::u16string FileNameOf(std::u16string_view path) {
    const size_t slash = path.find_last_of(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string FolderOf(std::u16string_view path) {
    const size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string_view::npos) return u".";
    return std::u16string(slash == 0 ? u"/" : path.substr(0, slash));
}

// One Echo argument as text: booleans as their numbers, Null as "Null",
// objects by their default value; arrays are a type mismatch.
HRESULT EchoText(const VARIANT& given, std::u16string* text) {
    const VARIANT& v = *VariantDeref(&given);
    if (v.vt & VT_ARRAY) return ScriptErrorHResult(kErrTypeMismatch);
    switch (v.vt) {
        case VT_EMPTY:
            return S_OK;
        case VT_NULL:
            text->append(u"Null");
            return S_OK;
        case VT_BOOL:
            text->append(v.boolVal ? u"-1" : u"0");
            return S_OK;
        case VT_BSTR:
            text->append(BstrView(v.bstrVal));
            return S_OK;
        default:
            break;
    }
    Variant converted;
    HRESULT hr = VariantChangeType(&converted, &v, 0, VT_BSTR);
    if (FAILED(hr)) return hr == DISP_E_TYPEMISMATCH ? ScriptErrorHResult(kErrTypeMismatch) : hr;
    text->append(BstrView(converted.bstrVal));
    return S_OK;
}

}  // namespace

WScriptObject::WScriptObject(WScriptRun run)
    : run_(std::move(run)),
      output_(NewObject<ConsoleObject>(run_.inputFd, run_.outputFd)),
      interactive_(IsInteractive()) {}

WScriptObject::~WScriptObject() {
    EndRun();
}

InterfaceTable WScriptObject::Table() {
    using W = WScriptObject;
    return {u"IHost",
            classic::iid::IHost,
            {
                PropGet(u"Name", 0, &W::GetName),
                Method(u"Echo", kEchoMember, &W::EchoNone),
                PropGet(u"Arguments", 0x60020002, &W::GetArguments),
                Method(u"Quit", 0x60020003, &W::Quit, Default(0)),
                Method(u"Sleep", 0x60020004, &W::Sleep),
                PropGet(u"StdIn", 0x60020005, &W::GetStdIn),
                PropGet(u"StdOut", 0x60020006, &W::GetStdOut),
                PropGet(u"StdErr", 0x60020007, &W::GetStdErr),
                PropGet(u"ScriptName", 0x60020008, &W::GetScriptName),
                PropGet(u"ScriptFullName", 0x60020009, &W::GetScriptFullName),
                PropGet(u"Path", 0x6002000A, &W::GetPath),
                PropGet(u"FullName", 0x6002000B, &W::GetFullName),
                PropGet(u"Version", 0x6002000C, &W::GetVersion),
                PropGet(u"BuildVersion", 0x6002000D, &W::GetBuildVersion),
                PropGet(u"Interactive", 0x6002000E, &W::GetInteractive),
                PropPut(u"Interactive", 0x6002000E, &W::PutInteractive),
                PropGet(u"Timeout", 0x6002000F, &W::GetTimeout),
                PropPut(u"Timeout", 0x6002000F, &W::PutTimeout),
                Method(u"CreateObject", 0x60020010, &W::CreateObject, Default(u"")),
                Method(u"GetObject", 0x60020011, &W::GetObject, Default(u"")),
                Method(u"DisconnectObject", 0x60020012, &W::DisconnectObject),
            }};
}

HRESULT WScriptObject::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    if (id != kEchoMember || !(flags & DISPATCH_METHOD))
        return ObjectBase::Invoke(id, riid, lcid, flags, params, result, excep, argErr);
    ExceptionRecordScope scope(excep);
    static const DISPPARAMS kNone = {nullptr, nullptr, 0, 0};
    if (result) VariantInit(result);
    return scope.Finish(Echo(params ? *params : kNone), descriptor().name());
}

HRESULT WScriptObject::EchoNone() {
    return Echo(DISPPARAMS{nullptr, nullptr, 0, 0});
}

HRESULT WScriptObject::Echo(const DISPPARAMS& params) {
    std::u16string line;
    // IDispatch hands the arguments over last first.
    for (UINT i = params.cArgs; i-- > 0;) {
        const VARIANT& arg = params.rgvarg[i];
        if (arg.vt == VT_ERROR && arg.scode == DISP_E_PARAMNOTFOUND) continue;
        if (i + 1 != params.cArgs) line.push_back(u' ');
        HRESULT hr = EchoText(arg, &line);
        if (FAILED(hr)) return hr;
    }
    // Through StdOut's TextStream, so that its Line and Column count Echo's lines.
    ComPtr<IDispatch> out;
    HRESULT hr = GetStdOut(out.out());
    if (FAILED(hr)) return hr;
    Bstr text(line);
    return stdOut_->WriteLine(text.get());
}

HRESULT WScriptObject::GetArguments(IDispatch** out) {
    return HandOut(NewObject<ArgumentListObject>(run_.arguments, true)->dispatch(), out);
}

HRESULT WScriptObject::Quit(LONG code) {
    quitCalled_ = true;
    quitCode_ = int(code);
    if (CKemScriptSite* site = CurrentScriptSite()) EndScript(site, int(code));
    return S_OK;
}

HRESULT WScriptObject::Sleep(LONG milliseconds) {
    if (milliseconds < 0) return ScriptErrorHResult(kErrInvalidCall);
    // In slices, so that a Timeout that fires meanwhile ends the wait.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!timedOut_) {
        const Clock::time_point now = Clock::now();
        if (now >= end) break;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(end - now, std::chrono::milliseconds(50)));
    }
    return S_OK;
}

HRESULT WScriptObject::Stream(ComPtr<TextStreamObject>& slot, int fd, TextStreamMode mode,
                              IDispatch** out) {
    if (!slot) {
        // Standard output shares Echo's console, so that their lines keep their order.
        ComPtr<ConsoleObject> console = (fd == run_.outputFd && mode != TextStreamMode::kForReading)
                                            ? output_
                                            : NewObject<ConsoleObject>(run_.inputFd, fd);
        slot = NewObject<TextStreamObject>(ComPtr<StreamObject>(console.get()), mode);
    }
    return HandOut(slot->dispatch(), out);
}

HRESULT WScriptObject::GetStdIn(IDispatch** out) {
    return Stream(stdIn_, run_.outputFd, TextStreamMode::kForReading, out);
}

HRESULT WScriptObject::GetStdOut(IDispatch** out) {
    return Stream(stdOut_, run_.outputFd, TextStreamMode::kForWriting, out);
}

HRESULT WScriptObject::GetStdErr(IDispatch** out) {
    return Stream(stdErr_, run_.errorFd, TextStreamMode::kForWriting, out);
}

HRESULT WScriptObject::GetScriptName(BSTR* out) {
    return TextResult(FileNameOf(run_.scriptFullName), out);
}

HRESULT WScriptObject::GetScriptFullName(BSTR* out) {
    return TextResult(run_.scriptFullName, out);
}

HRESULT WScriptObject::GetPath(BSTR* out) {
    return TextResult(FolderOf(run_.programPath), out);
}

HRESULT WScriptObject::GetFullName(BSTR* out) {
    return TextResult(run_.programPath, out);
}

HRESULT WScriptObject::GetName(BSTR* out) {
    return TextResult(u"Tarnix Script Host", out);
}

HRESULT WScriptObject::GetVersion(BSTR* out) {
    return TextResult(u"5.8", out);
}

HRESULT WScriptObject::GetBuildVersion(LONG* out) {
    *out = 1;
    return S_OK;
}

HRESULT WScriptObject::GetInteractive(bool* out) {
    *out = interactive_;
    return S_OK;
}

HRESULT WScriptObject::PutInteractive(bool on) {
    interactive_ = on;
    return S_OK;
}

HRESULT WScriptObject::GetTimeout(LONG* seconds) {
    *seconds = timeout_;
    return S_OK;
}

HRESULT WScriptObject::PutTimeout(LONG seconds) {
    if (seconds < 0) return ScriptErrorHResult(kErrInvalidCall);
    EndRun();
    timeout_ = seconds;
    if (seconds > 0) WatchTimeout(seconds, CurrentScriptSite());
    return S_OK;
}

void WScriptObject::WatchTimeout(LONG seconds, CKemScriptSite* site) {
    if (!site) return;
    std::lock_guard guard(watchLock_);
    const uint64_t generation = watchGeneration_;
    watch_ = std::thread([this, seconds, site, generation] {
        std::unique_lock lock(watchLock_);
        const bool cancelled = watchWake_.wait_for(lock, std::chrono::seconds(seconds),
                                                   [&] { return watchGeneration_ != generation; });
        if (cancelled) return;
        timedOut_ = true;
        InterruptScript(site);
    });
}

void WScriptObject::EndRun() {
    {
        std::lock_guard guard(watchLock_);
        ++watchGeneration_;
    }
    watchWake_.notify_all();
    if (watch_.joinable()) watch_.join();
}

HRESULT WScriptObject::CreateObject(BSTR progId, BSTR prefix, IDispatch** out) {
    *out = nullptr;
    HRESULT hr = ClassRegistry::Instance().CreateInstance(BstrView(progId), IDispatch::iid,
                                                          reinterpret_cast<void**>(out));
    if (FAILED(hr)) return hr;
    if (!BstrView(prefix).empty()) {
        // None of the program's classes raises events a script could sink.
        (*out)->Release();
        *out = nullptr;
        return RaiseScriptError(u"WScript.CreateObject: \"" + std::u16string(BstrView(progId)) +
                                u"\" has no events to connect to the prefix \"" +
                                std::u16string(BstrView(prefix)) + u"\"");
    }
    return S_OK;
}

HRESULT WScriptObject::GetObject(BSTR path, BSTR progId, IDispatch** out) {
    *out = nullptr;
    if (BstrView(path).empty() && !BstrView(progId).empty())
        return ClassRegistry::Instance().CreateInstance(BstrView(progId), IDispatch::iid,
                                                        reinterpret_cast<void**>(out));
    // Objects are not bound from files or monikers here.
    return ScriptErrorHResult(kErrClassNotFound);
}

HRESULT WScriptObject::DisconnectObject(const VARIANT&) {
    return S_OK;  // no events are ever connected (see CreateObject)
}

}  // namespace tarnix
