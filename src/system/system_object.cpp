#include "system/system_object.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "automation/class_registry.h"
#include "automation/com_object.h"
#include "automation/error_channel.h"
#include "library/collection_classes.h"
#include "library/stream_classes.h"
#include "platform/codepage.h"
#include "platform/process_paths.h"
#include "platform/win32_error.h"
#include "script/script.h"
#include "system/caption.h"
#include "system/shell.h"

namespace tarnix {

namespace {

std::mutex g_systemLock;  // guards SystemSlot()

// Never destroyed: at exit the object's contents may hold objects of engines
// and libraries that are already gone.
ComPtr<CKemSystem>& SystemSlot() {
    static ComPtr<CKemSystem>* const slot = new ComPtr<CKemSystem>();
    return *slot;
}

// The factory of a pseudo-class: it creates nothing but hands out the
// process's existing object of that kind (whichever is current at the call).
class ExistingObjectFactory final : public ComObject<IClassFactory> {
public:
    using Current = ComPtr<IDispatch> (*)();
    explicit ExistingObjectFactory(Current current) : current_(current) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<IDispatch> object = current_();
        if (!object) return REGDB_E_CLASSNOTREG;
        return object->QueryInterface(riid, out);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    Current current_;
};

ComPtr<IDispatch> CurrentSystemDispatch() {
    return ComPtr<IDispatch>::Attach(SystemObjectDispatch());
}

ComPtr<IDispatch> ShellDispatch() {
    return ComPtr<IDispatch>(ShellApp().dispatch());
}

void RegisterPseudoClass(std::u16string_view progId, REFCLSID clsid,
                         ExistingObjectFactory::Current current) {
    ClassRegistry& registry = ClassRegistry::Instance();
    ComPtr<IClassFactory> factory =
        ComPtr<IClassFactory>::Attach(new ExistingObjectFactory(current));
    registry.RegisterClass(clsid, factory.get());
    registry.RegisterProgId(progId, clsid);
}

// Raises `hr` itself as the script's error number (CO_E_CLASSSTRING for an
// unknown identifier, a factory's own failure): returned plainly, engines
// would replace well-known statuses by error numbers of their own.
HRESULT RaiseStatus(HRESULT hr) {
    EXCEPINFO* info = CurrentExceptionRecord();
    if (!info) return hr;
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrHelpFile);
    *info = EXCEPINFO{};
    info->scode = hr;
    const std::string text = HResultMessageText(hr);
    if (!text.empty()) info->bstrDescription = BstrFromUtf8(text);
    return DISP_E_EXCEPTION;
}

// Paths are kept in the system code page.
HRESULT TextResult(const std::string& text, BSTR* out) {
    std::u16string wide;
    ToUtf16(CP_ACP, text, &wide);
    *out = SysAllocString(std::u16string_view(wide));
    return *out ? S_OK : E_OUTOFMEMORY;
}

void RegisterSystemClasses() {
    RegisterPseudoClass(u"tarnix", kSystemPseudoClsid, &CurrentSystemDispatch);
    RegisterPseudoClass(u"shell", kShellPseudoClsid, &ShellDispatch);
    RegisterCollectionClasses();
    RegisterStreamClasses();
}

}  // namespace

CKemSystem::CKemSystem() : contents_(NewObject<DictionaryObject>()) {
    contents_->PutArrayMode(false);
}

std::vector<DispEntry> CKemSystem::DispatchEntries() {
    return {
        DispProperty(u"Item", DISPID_VALUE, &CKemSystem::GetItem, &CKemSystem::PutItem),
        DispProperty(u"Contents", &CKemSystem::GetContents, nullptr),
        DispProperty(u"_NewEnum", DISPID_NEWENUM, &CKemSystem::NewEnum, nullptr),
        DispProperty(u"Version", &CKemSystem::GetVersion, nullptr),
        DispProperty(u"ApplicationName", &CKemSystem::GetApplicationName, nullptr),
        DispProperty(u"ApplicationPath", &CKemSystem::GetApplicationPath, nullptr),
        DispProperty(u"ScriptName", &CKemSystem::GetScriptName, nullptr),
        DispMethod(u"CreateObject", &CKemSystem::CreateObject),
        DispMethod(u"Sleep", &CKemSystem::Sleep),
    };
}

HRESULT CKemSystem::GetItem(const VARIANT& key, VARIANT* value) {
    return contents_->GetItem(*VariantDeref(&key), value);
}

HRESULT CKemSystem::PutItem(const VARIANT& key, const VARIANT& value) {
    return contents_->PutItem(*VariantDeref(&key), *VariantDeref(&value));
}

HRESULT CKemSystem::GetContents(IDispatch** out) {
    IDispatch* d = contents_->dispatch();
    d->AddRef();
    *out = d;
    return S_OK;
}

HRESULT CKemSystem::NewEnum(IUnknown** out) {
    return contents_->NewEnum(out);
}

HRESULT CKemSystem::GetVersion(BSTR* out) {
    *out = SysAllocString(std::u16string_view(ProgramCaption16()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKemSystem::GetApplicationName(BSTR* out) {
    return TextResult(ScriptFullPath(), out);
}

HRESULT CKemSystem::GetApplicationPath(BSTR* out) {
    return TextResult(AppPath(), out);
}

HRESULT CKemSystem::GetScriptName(BSTR* out) {
    std::string file = CurrentScriptFile();
    return TextResult(file.empty() ? ScriptFullPath() : file, out);
}

HRESULT CKemSystem::CreateObject(BSTR progId, IDispatch** out) {
    HRESULT hr = ClassRegistry::Instance().CreateInstance(BstrView(progId), IDispatch::iid,
                                                          reinterpret_cast<void**>(out));
    return SUCCEEDED(hr) ? hr : RaiseStatus(hr);
}

HRESULT CKemSystem::Sleep(LONG milliseconds) {
    if (milliseconds < 0) {
        // As a wait without time limit: the thread stays parked until the
        // process ends (Shell.Halt from another thread, a service stop).
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return S_OK;
}

ComPtr<CKemSystem> CreateSystemObject() {
    ComPtr<CKemSystem> system = NewObject<CKemSystem>();
    ComPtr<CKemSystem> replaced;  // released outside the lock
    {
        std::lock_guard guard(g_systemLock);
        replaced = std::exchange(SystemSlot(), system);
    }
    RegisterSystemClasses();
    return system;
}

ComPtr<CKemSystem> SystemObject() {
    std::lock_guard guard(g_systemLock);
    return SystemSlot();
}

IDispatch* SystemObjectDispatch() {
    ComPtr<CKemSystem> system = SystemObject();
    if (!system) return nullptr;
    IDispatch* d = system->dispatch();
    d->AddRef();
    return d;
}

void ReleaseSystemObject() {
    ClassRegistry& registry = ClassRegistry::Instance();
    registry.UnregisterClass(kSystemPseudoClsid);
    registry.UnregisterClass(kShellPseudoClsid);
    ComPtr<CKemSystem> released;
    {
        std::lock_guard guard(g_systemLock);
        released = std::exchange(SystemSlot(), nullptr);
    }
}

}  // namespace tarnix
