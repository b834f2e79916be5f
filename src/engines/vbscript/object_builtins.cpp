// Objects and the person at the terminal: CreateObject, GetObject, MsgBox,
// InputBox, LoadPicture, RGB.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

#include "automation/class_registry.h"
#include "automation/dispatch.h"
#include "automation/name_hash.h"
#include "automation/script_error.h"
#include "engines/vbscript/builtin_args.h"
#include "engines/vbscript/builtins.h"
#include "engines/vbscript/runtime.h"
#include "engines/vbscript/vm.h"
#include "platform/codepage.h"
#include "platform/report.h"

namespace tarnix::vbs {

namespace {

constexpr HRESULT kCannotCreateObject = ScriptErrorHResult(429);
constexpr HRESULT kNoSuchServer = ScriptErrorHResult(462);

// Objects are made on this machine only: a server name must be empty or
// name this machine.
bool IsLocalServer(std::u16string_view server) {
    if (server.empty() || NamesEqual(server, u"localhost")) return true;
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0) return false;
    std::u16string name = Utf8ToUtf16(host);
    if (NamesEqual(server, name)) return true;
    size_t dot = name.find(u'.');  // the short name of a qualified host name
    return dot != std::u16string::npos && NamesEqual(server, name.substr(0, dot));
}

// A new object of the class, through the class registry. Classes that are
// not registered, or make no object with IDispatch, give error 429.
HRESULT CreateByProgId(std::u16string_view progId, VARIANT* result) {
    ComPtr<IDispatch> object;
    HRESULT hr =
        ClassRegistry::Instance().CreateInstance(progId, IDispatch::iid, object.out_void());
    if (hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr) || !object) return kCannotCreateObject;
    *result = VariantFromDispatch(object.get());
    return S_OK;
}

HRESULT CreateObject(const VARIANT* args, int count, VARIANT* result, BuiltinContext& context) {
    std::u16string progId;
    HRESULT hr = ArgText(Arg(args, 0), &progId);
    if (FAILED(hr)) return hr;
    if (!IsMissingArg(args, count, 1)) {
        std::u16string server;
        hr = ArgText(Arg(args, 1), &server);
        if (FAILED(hr)) return hr;
        if (!IsLocalServer(server)) return kNoSuchServer;
    }
    hr = CreateByProgId(progId, result);
    if (hr == kCannotCreateObject) {
        // The report names the class that could not be made, not CreateObject.
        context.runtime->vm().Raise(429, progId);
        return SCRIPT_E_REPORTED;
    }
    return hr;
}

// GetObject([path][, class]). Without a path (or with an empty one) it gives
// a new object of the class: there is no table of running objects to look
// in. Objects are never loaded from files or found by moniker names, so any
// path is error 429.
HRESULT GetObject(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    bool hasPath = !IsMissingArg(args, count, 0);
    bool hasClass = !IsMissingArg(args, count, 1);
    if (!hasPath && !hasClass) return ScriptErrorHResult(5);
    std::u16string path, progId;
    HRESULT hr = hasPath ? ArgText(Arg(args, 0), &path) : S_OK;
    if (SUCCEEDED(hr) && hasClass) hr = ArgText(Arg(args, 1), &progId);
    if (FAILED(hr)) return hr;
    if (!path.empty() || progId.empty()) return kCannotCreateObject;
    return CreateByProgId(progId, result);
}

// Reads an optional text argument (Null and Empty give the fallback).
HRESULT OptionalText(const VARIANT* args, int count, int i, std::u16string_view fallback,
                     std::u16string* out) {
    if (IsMissingArg(args, count, i) || Arg(args, i).vt == VT_EMPTY) {
        out->assign(fallback);
        return S_OK;
    }
    return ArgText(Arg(args, i), out);
}

constexpr char16_t kDefaultTitle[] = u"VBScript";

// MsgBox(prompt[, buttons][, title][, helpfile, context]): the chosen
// button (vbOK .. vbNo); 0 when nobody is at a terminal to answer.
HRESULT MsgBox(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    std::u16string prompt, title;
    HRESULT hr = ArgText(Arg(args, 0), &prompt);
    int32_t buttons = 0;
    if (SUCCEEDED(hr) && !IsMissingArg(args, count, 1)) hr = ArgLong(Arg(args, 1), &buttons);
    if (SUCCEEDED(hr)) hr = OptionalText(args, count, 2, kDefaultTitle, &title);
    if (FAILED(hr)) return hr;
    int answer = ShowMessageBox(Utf16ToUtf8(prompt), Utf16ToUtf8(title), uint32_t(buttons));
    result->vt = VT_I2;
    result->iVal = SHORT(answer);
    return S_OK;
}

// InputBox(prompt[, title][, default][, xpos, ypos][, helpfile, context]):
// the line typed; "" when cancelled or when nobody is there to answer.
HRESULT InputBox(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    std::u16string prompt, title, initial;
    HRESULT hr = ArgText(Arg(args, 0), &prompt);
    if (SUCCEEDED(hr)) hr = OptionalText(args, count, 1, kDefaultTitle, &title);
    if (SUCCEEDED(hr)) hr = OptionalText(args, count, 2, u"", &initial);
    if (FAILED(hr)) return hr;
    std::string answer;
    if (!ShowInputBox(Utf16ToUtf8(prompt), Utf16ToUtf8(title), Utf16ToUtf8(initial), &answer))
        answer.clear();
    *result = VariantFromUtf8(answer);
    return S_OK;
}

// There are no pictures to load here.
HRESULT LoadPicture(const VARIANT*, int, VARIANT*, BuiltinContext&) {
    return ScriptErrorHResult(5);
}

// RGB(red, green, blue) = red + green * 256 + blue * 65536; parts above 255
// count as 255, negative ones are an error.
HRESULT Rgb(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    int32_t color = 0;
    for (int i = 2; i >= 0; --i) {
        int32_t part = 0;
        HRESULT hr = ArgLong(Arg(args, i), &part);
        if (FAILED(hr)) return hr;
        if (part < 0) return ScriptErrorHResult(5);
        color = color * 256 + std::min(part, 255);
    }
    *result = VariantFromI4(color);
    return S_OK;
}

constexpr Builtin kObjectBuiltins[] = {
    {u"CreateObject", 1, 2, CreateObject},
    {u"GetObject", 0, 2, GetObject},
    {u"MsgBox", 1, 5, MsgBox},
    {u"InputBox", 1, 7, InputBox},
    {u"LoadPicture", 1, 1, LoadPicture},
    {u"RGB", 3, 3, Rgb},
};

}  // namespace

BuiltinTable ObjectBuiltins() {
    return {kObjectBuiltins, std::size(kObjectBuiltins)};
}

}  // namespace tarnix::vbs
