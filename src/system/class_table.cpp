#include "system/class_table.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "automation/active_script.h"
#include "automation/com_object.h"
#include "library/struct_type.h"
#include "platform/process_exit.h"
#include "platform/report.h"
#include "system/caption.h"

namespace tarnix {

namespace {

// --- the generic class factory ------------------------------------------------------

std::atomic<ComponentLoader> g_componentLoader{nullptr};

class GenericClassFactory final : public ComObject<IClassFactory> {
public:
    explicit GenericClassFactory(CreateInstanceFunction create) : create_(create) {}
    explicit GenericClassFactory(IDispatch* object) : object_(object) {}
    explicit GenericClassFactory(std::u16string_view path) : componentPath_(path) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (create_) return create_(riid, out);
        if (object_) return object_->QueryInterface(riid, out);
        return CreateComponent(riid, out);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ~GenericClassFactory() override = default;

    HRESULT CreateComponent(REFIID riid, void** out) const {
        const ComponentLoader loader = g_componentLoader.load();
        ComPtr<IDispatch> component;
        if (!loader || FAILED(loader(componentPath_, component.out())) || !component)
            return CO_E_CLASSSTRING;
        return component->QueryInterface(riid, out);
    }

    CreateInstanceFunction create_ = nullptr;
    ComPtr<IDispatch> object_;
    std::u16string componentPath_;
};

// --- classes that scripts registered --------------------------------------------------

std::mutex g_scriptClassesLock;

std::vector<CLSID>& ScriptClasses() {
    static auto* classes = new std::vector<CLSID>();  // lives until exit
    return *classes;
}

void TrackScriptClass(REFCLSID clsid) {
    std::lock_guard guard(g_scriptClassesLock);
    for (const CLSID& known : ScriptClasses())
        if (known == clsid) return;
    ScriptClasses().push_back(clsid);
}

// --- the engine test's site -------------------------------------------------------------

// Offers no items and only notes whether the engine reported an error.
class EngineTestSite final : public ComObject<IActiveScriptSite> {
public:
    bool failed() const { return failed_; }

    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetItemInfo(LPCOLESTR, DWORD, IUnknown** item, ITypeInfo** typeInfo) override {
        if (item) *item = nullptr;
        if (typeInfo) *typeInfo = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnScriptError(IActiveScriptError*) override {
        failed_ = true;
        return S_OK;
    }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }

private:
    ~EngineTestSite() override = default;
    bool failed_ = false;
};

HRESULT ReadGlobal(IActiveScript* engine, std::u16string_view name, VARIANT* value) {
    ComPtr<IDispatch> global;
    HRESULT hr = engine->GetScriptDispatch(nullptr, global.out());
    if (FAILED(hr)) return hr;
    if (!global) return E_FAIL;
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    hr = global->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return global->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
}

bool RunEngineTest(IActiveScript* engine, std::u16string_view code) {
    ComPtr<IActiveScriptParse> parser;
    if (FAILED(engine->QueryInterface(IActiveScriptParse::iid, parser.out_void())) || !parser)
        return false;
    ComPtr<EngineTestSite> site = ComPtr<EngineTestSite>::Attach(new EngineTestSite());
    if (FAILED(engine->SetScriptSite(site.get())) || FAILED(parser->InitNew())) return false;
    std::u16string text(code);
    if (FAILED(parser->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                       SCRIPTTEXT_ISPERSISTENT, nullptr, nullptr)))
        return false;
    if (FAILED(engine->SetScriptState(SCRIPTSTATE_STARTED)) || site->failed()) return false;
    Variant value;
    if (FAILED(ReadGlobal(engine, u"scriptObject", &value))) return false;
    return value.vt == VT_DISPATCH && value.pdispVal != nullptr;
}

void ReportEngineFailure() {
    const std::string& caption = ProgramCaption();
    if (IsInteractive()) {
        ShowMessageBox(kEngineFailureText, caption, MB_OK | MB_ICONERROR);
        return;
    }
    // Nobody to show a dialog to: the operator finds it on standard error
    // and in the system log.
    const std::string line = caption + ": " + kEngineFailureText + "\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    LogEvent(EventKind::Error, kEngineFailureText);
}

}  // namespace

ComPtr<IClassFactory> MakeProgramClassFactory(CreateInstanceFunction create) {
    if (!create) return nullptr;
    return ComPtr<IClassFactory>::Attach(new GenericClassFactory(create));
}

ComPtr<IClassFactory> MakeExistingObjectFactory(IDispatch* object) {
    if (!object) return nullptr;
    return ComPtr<IClassFactory>::Attach(new GenericClassFactory(object));
}

ComPtr<IClassFactory> MakeComponentFactory(std::u16string_view componentPath) {
    return ComPtr<IClassFactory>::Attach(new GenericClassFactory(componentPath));
}

ComponentLoader SetComponentLoader(ComponentLoader loader) {
    return g_componentLoader.exchange(loader);
}

HRESULT RegisterTableClass(std::u16string_view progId, REFCLSID clsid, IClassFactory* factory) {
    ClassRegistry& registry = ClassRegistry::Instance();
    HRESULT hr = registry.RegisterClass(clsid, factory);
    if (FAILED(hr) || progId.empty()) return hr;
    return registry.RegisterProgId(progId, clsid);
}

HRESULT RegisterRecordClass(std::u16string_view progId, std::u16string_view memberList,
                            CLSID* clsid) {
    if (!clsid) return E_POINTER;
    if (progId.empty()) return E_INVALIDARG;
    ComPtr<IClassFactory> factory;
    HRESULT hr = DefineStructType(progId, memberList, &factory, clsid);
    if (FAILED(hr)) return hr;
    TrackScriptClass(*clsid);
    return RegisterTableClass(progId, *clsid, factory.get());
}

HRESULT RegisterComponentClass(std::u16string_view progId, REFCLSID clsid,
                               std::u16string_view componentPath) {
    if (progId.empty() || clsid == GUID_NULL) return E_INVALIDARG;
    ComPtr<IClassFactory> factory = MakeComponentFactory(componentPath);
    TrackScriptClass(clsid);
    return RegisterTableClass(progId, clsid, factory.get());
}

void ForgetScriptRegisteredClasses() {
    std::vector<CLSID> classes;
    {
        std::lock_guard guard(g_scriptClassesLock);
        classes.swap(ScriptClasses());
    }
    for (const CLSID& clsid : classes) ClassRegistry::Instance().UnregisterClass(clsid);
}

CLSID NewProcessClsid() {
    // The group of the system's own identifiers, the process id and a
    // counter: unique within the process, and unlike the fixed identifiers.
    static std::atomic<uint64_t> counter{0};
    const uint64_t n = ++counter;
    const uint32_t pid = uint32_t(::getpid());
    CLSID id = {kClassGuidGroup | 0xFFFE, uint16_t(pid >> 16), uint16_t(pid), {}};
    for (int i = 0; i < 8; ++i) id.Data4[i] = uint8_t(n >> (8 * (7 - i)));
    return id;
}

bool ScriptEngineStarts(std::u16string_view progId, std::u16string_view code) {
    ComPtr<IActiveScript> engine;
    if (FAILED(ClassRegistry::Instance().CreateInstance(progId, IActiveScript::iid,
                                                        engine.out_void())) ||
        !engine)
        return false;
    const bool started = RunEngineTest(engine.get(), code);
    engine->Close();
    return started;
}

EngineCheck CheckScriptEngines() {
    EngineCheck check;
    check.vbscript = ScriptEngineStarts(kVBScriptProgId, kVBScriptEngineTest);
    check.jscript = ScriptEngineStarts(kJScriptProgId, kJScriptEngineTest);
    return check;
}

void RequireScriptEngines() {
    if (ScriptEngineStarts(kVBScriptProgId, kVBScriptEngineTest)) return;
    ReportEngineFailure();
    EndProcessNow(kExitSuccess);
}

}  // namespace tarnix
