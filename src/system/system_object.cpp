#include "system/system_object.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "automation/class_registry.h"
#include "automation/error_channel.h"
#include "automation/safearray.h"
#include "library/collection_classes.h"
#include "library/crypto_classes.h"
#include "library/database.h"
#include "library/encoding.h"
#include "library/error_trace.h"
#include "library/stream_classes.h"
#include "library/string_list.h"
#include "net/socket_object.h"
#include "net/smtp_object.h"
#include "platform/codepage.h"
#include "platform/ini_file.h"
#include "platform/process_paths.h"
#include "platform/virtual_path.h"
#include "platform/win32_error.h"
#include "script/running_scripts.h"
#include "script/script.h"
#include "script/script_classes.h"
#include "script/script_object.h"
#include "store/file_store.h"
#include "system/caption.h"
#include "system/class_table.h"
#include "system/file_system_object.h"
#include "system/named_locks.h"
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

// A pseudo-class: its factory hands out the existing object.
void RegisterPseudoClass(std::u16string_view progId, REFCLSID clsid, IDispatch* object) {
    ComPtr<IClassFactory> factory = MakeExistingObjectFactory(object);
    RegisterTableClass(progId, clsid, factory.get());
}

// Raises `hr` itself as the script's error number (CO_E_CLASSSTRING for an
// unknown identifier, a factory's own failure): returned plainly, engines
// would replace well-known statuses by error numbers of their own.
// `text` replaces the status's own message when given.
HRESULT RaiseStatus(HRESULT hr, std::string_view text = {}) {
    EXCEPINFO* info = CurrentExceptionRecord();
    if (!info) return hr;
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrHelpFile);
    *info = EXCEPINFO{};
    info->scode = hr;
    const std::string description = text.empty() ? HResultMessageText(hr) : std::string(text);
    if (!description.empty()) info->bstrDescription = BstrFromUtf8(description);
    return DISP_E_EXCEPTION;
}

HRESULT ArgumentAcpText(const VARIANT& value, std::string* bytes) {
    std::u16string text;
    HRESULT hr = ArgumentText(value, &text);
    if (SUCCEEDED(hr)) *bytes = Utf16ToAcp(text);
    return hr;
}

// A VARIANT array (lower bound 0) of the texts.
HRESULT TextArray(const std::vector<std::string>& texts, VARIANT* out) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(texts.size()));
    if (!array) return E_OUTOFMEMORY;
    for (LONG i = 0; i < LONG(texts.size()); ++i) {
        std::u16string wide;
        ToUtf16(CP_ACP, texts[size_t(i)], &wide);
        Variant item(VariantFromString(wide));
        HRESULT hr = SafeArrayPutElement(array, &i, &item);
        if (FAILED(hr)) {
            SafeArrayDestroy(array);
            return hr;
        }
    }
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array;
    return S_OK;
}

// The class table's way of making a registered component (never on the
// main thread; the pool of the calling thread applies).
HRESULT LoadRegisteredComponent(std::u16string_view path, IDispatch** out) {
    *out = nullptr;
    ComPtr<IDispatch> component;
    ScriptErrorFields error;
    if (LoadComponent(Utf16ToAcp(path), false, &component, &error) != kScriptOk) return E_FAIL;
    *out = component.Detach();
    return S_OK;
}

void RegisterSystemClasses(CKemSystem* system) {
    RegisterPseudoClass(u"tarnix", kSystemPseudoClsid, system->dispatch());
    RegisterPseudoClass(u"shell", kShellPseudoClsid, ShellApp().dispatch());
    RegisterScriptClasses();
    SetComponentLoader(&LoadRegisteredComponent);
    RegisterCollectionClasses();
    RegisterStreamClasses();
    RegisterCryptoClasses();
    RegisterEncodingClass();
    RegisterSocketClass();
    RegisterSmtpClass();
    RegisterDatabaseClasses();
}

}  // namespace

// The path of a component or package a script names: a leading '/' is a
// disk path and stays as given; any other path is virtual, joined to the
// folder of the calling script's file unless it starts with '\', then
// normalised (and lower-cased for components, which are cached by path).
HRESULT ResolveScriptPath(std::u16string_view given, bool lower, std::string* out) {
    const std::string path = Utf16ToAcp(given);
    if (!path.empty() && path.front() == '/') {
        *out = path;
        return S_OK;
    }
    const std::string script = CurrentScriptFile();
    const bool relative = !script.empty() && (path.empty() || path.front() != '\\');
    const bool ok = relative ? NormalizeVirtualPath(VirtualDirectory(script), path, out)
                             : NormalizeVirtualPath(path, out);
    if (!ok) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    if (lower) *out = LowerVirtualPath(*out);
    return S_OK;
}

std::u16string ComponentFailureText(const std::string& path, int status,
                                    const ScriptErrorFields& error) {
    if (status == kScriptNotFound) return u"File not found : " + AcpToUtf16(path);
    const std::string line = std::to_string(error.line);
    return u"File \"" + error.file + u"\", Line " + std::u16string(line.begin(), line.end()) +
           u" : " + error.description;
}

namespace {

// What a failed component load raises.
HRESULT RaiseComponentFailure(const std::string& path, int status, const ScriptErrorFields& error) {
    return RaiseScriptError(ComponentFailureText(path, status, error));
}

}  // namespace

CKemSystem::CKemSystem()
    : contents_(NewObject<DictionaryObject>()), configFile_(ConfigFileForScript(ScriptFullPath())) {
    contents_->PutArrayMode(false);
}

std::vector<DispEntry> CKemSystem::DispatchEntries() {
    // Config's indexes may be left out (both, or the key): the put's value never.
    DispEntry config = DispProperty(u"Config", &CKemSystem::GetConfig, &CKemSystem::PutConfig);
    config.get.optional = 2;
    config.put.optional = 3;
    return {
        // Shared state.
        DispProperty(u"Item", DISPID_VALUE, &CKemSystem::GetItem, &CKemSystem::PutItem),
        DispProperty(u"Contents", &CKemSystem::GetContents, nullptr),
        DispProperty(u"_NewEnum", DISPID_NEWENUM, &CKemSystem::NewEnum, nullptr),
        // The process and its paths.
        DispProperty(u"Version", &CKemSystem::GetVersion, nullptr),
        DispProperty(u"ApplicationName", &CKemSystem::GetApplicationName, nullptr),
        DispProperty(u"ApplicationPath", &CKemSystem::GetApplicationPath, nullptr),
        DispProperty(u"ScriptName", &CKemSystem::GetScriptName, nullptr),
        DispMethod(u"MapPath", &CKemSystem::MapPath),
        DispProperty(u"Folders", &CKemSystem::GetFolders, nullptr),
        DispMethod(u"AddFolder", &CKemSystem::AddFolder),
        DispMethod(u"RemoveFolder", &CKemSystem::RemoveFolder),
        DispProperty(u"Scripts", &CKemSystem::GetScripts, nullptr),
        std::move(config),
        DispProperty(u"ConfigFile", &CKemSystem::GetConfigFile, &CKemSystem::PutConfigFile),
        // Process-wide service objects.
        DispProperty(u"Encoding", &CKemSystem::GetEncoding, nullptr),
        DispProperty(u"SysInfo", &CKemSystem::GetSysInfo, nullptr),
        DispProperty(u"FileSystem", &CKemSystem::GetFileSystem, nullptr),
        // Classes, components and packages.
        DispMethod(u"CreateObject", &CKemSystem::CreateObject),
        DispMethod(u"RegisterClass", &CKemSystem::RegisterClass, Optional(1)),
        DispMethod(u"LoadObject", &CKemSystem::LoadObject, Optional(1)),
        DispMethod(u"LoadLibrary", &CKemSystem::LoadLibrary, Optional(1)),
        // Threads.
        DispMethod(u"Lock", &CKemSystem::Lock, Optional(1)),
        DispMethod(u"Unlock", &CKemSystem::Unlock, Optional(1)),
        DispMethod(u"TryLock", &CKemSystem::TryLock, Optional(1)),
        DispMethod(u"Sleep", &CKemSystem::Sleep),
    };
}

HRESULT CKemSystem::MapPath(BSTR path, BSTR* physical) {
    return MapPathMember(path, physical);
}

HRESULT CKemSystem::GetFolders(IDispatch** out) {
    return folders_->GetFolders(out);
}

HRESULT CKemSystem::AddFolder(BSTR virtualPath, BSTR physicalPath) {
    return folders_->AddFolder(virtualPath, physicalPath);
}

HRESULT CKemSystem::RemoveFolder(BSTR virtualPath) {
    return folders_->RemoveFolder(virtualPath);
}

HRESULT CKemSystem::Lock(const VARIANT& name) {
    return ProcessNamedLocks().Lock(name);
}

HRESULT CKemSystem::Unlock(const VARIANT& name) {
    return ProcessNamedLocks().Unlock(name);
}

HRESULT CKemSystem::TryLock(const VARIANT& name, bool* acquired) {
    return ProcessNamedLocks().TryLock(name, acquired);
}

HRESULT CKemSystem::GetItem(const VARIANT& key, VARIANT* value) {
    return contents_->GetItem(*VariantDeref(&key), value);
}

HRESULT CKemSystem::PutItem(const VARIANT& key, const VARIANT& value) {
    // A reference to the old value is held across the store and dropped
    // last, outside the table's lock: its release may run code (a
    // Class_Terminate) that uses the contents.
    Variant old;
    contents_->Lookup(*VariantDeref(&key), &old);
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
    return AcpTextResult(ScriptFullPath(), out);
}

HRESULT CKemSystem::GetApplicationPath(BSTR* out) {
    return AcpTextResult(AppPath(), out);
}

HRESULT CKemSystem::GetScriptName(BSTR* out) {
    std::string file = CurrentScriptFile();
    return AcpTextResult(file.empty() ? ScriptFullPath() : file, out);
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

// --- configuration ---------------------------------------------------------------------

std::string CKemSystem::configFile() const {
    std::lock_guard guard(configLock_);
    return configFile_;
}

void CKemSystem::SetConfigFile(std::string path) {
    std::lock_guard guard(configLock_);
    configFile_ = std::move(path);
}

HRESULT CKemSystem::GetConfigFile(BSTR* out) {
    return AcpTextResult(configFile(), out);
}

HRESULT CKemSystem::PutConfigFile(BSTR path) {
    std::string file = Utf16ToAcp(BstrView(path));
    std::replace(file.begin(), file.end(), '\\', '/');
    if (!file.empty() && file.front() != '/') file = AppPath() + file;
    SetConfigFile(std::move(file));
    return S_OK;
}

HRESULT CKemSystem::GetConfig(const VARIANT& sectionArg, const VARIANT& keyArg, VARIANT* out) {
    std::string section, key;
    HRESULT hr = ArgumentAcpText(sectionArg, &section);
    if (SUCCEEDED(hr)) hr = ArgumentAcpText(keyArg, &key);
    if (FAILED(hr)) return hr;
    const std::string file = configFile();
    if (section.empty()) return TextArray(IniFile(file).SectionNames(), out);
    if (key.empty()) return TextArray(IniFile(file).EntryNames(section), out);
    const std::string value = IniFile::ReadProfileString(file, section, key, "");
    out->vt = VT_BSTR;
    return AcpTextResult(value, &out->bstrVal);
}

HRESULT CKemSystem::PutConfig(const VARIANT& sectionArg, const VARIANT& keyArg,
                              const VARIANT& valueArg) {
    std::string section, key, value;
    HRESULT hr = ArgumentAcpText(sectionArg, &section);
    if (SUCCEEDED(hr)) hr = ArgumentAcpText(keyArg, &key);
    if (SUCCEEDED(hr)) hr = ArgumentAcpText(valueArg, &value);
    if (FAILED(hr)) return hr;
    int ioError = 0;
    if (!IniFile::WriteProfileString(configFile(), section, key, value, &ioError))
        return ioError ? ErrnoStatus(ioError) : HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    return S_OK;
}

// --- service objects ---------------------------------------------------------------------

HRESULT CKemSystem::GetScripts(IDispatch** out) {
    ComPtr<StringListObject> list = NewObject<StringListObject>();
    for (const ComPtr<ErrorTraceObject>& log : RunningScriptLogs()) {
        Variant item(VariantFromDispatch(log->dispatch()));
        HRESULT hr = list->Append(item);
        if (FAILED(hr)) return hr;
    }
    *out = list->dispatch();
    (*out)->AddRef();
    return S_OK;
}

// The shared encoding object; the system information and file-system
// objects are built by their own units, until then scripts see Nothing.
HRESULT CKemSystem::GetEncoding(IDispatch** out) {
    *out = SharedEncoding().dispatch();
    (*out)->AddRef();
    return S_OK;
}

HRESULT CKemSystem::GetSysInfo(IDispatch** out) {
    *out = nullptr;
    return S_OK;
}

HRESULT CKemSystem::GetFileSystem(IDispatch** out) {
    IDispatch* fileSystem = FileSystemObject::Instance().dispatch();
    fileSystem->AddRef();
    *out = fileSystem;
    return S_OK;
}

// --- classes, components and packages ----------------------------------------------------

HRESULT CKemSystem::RegisterClass(BSTR name, const VARIANT& memberList) {
    if (IsMissingArgument(*VariantDeref(&memberList))) {
        std::string path;
        HRESULT hr = ResolveScriptPath(BstrView(name), true, &path);
        if (FAILED(hr)) return hr;
        std::u16string progId;
        CLSID clsid{};
        ScriptErrorFields error;
        int status = ReadComponentRegistration(path, &progId, &clsid, &error);
        if (status != kScriptOk) return RaiseComponentFailure(path, status, error);
        if (progId.empty() || clsid == GUID_NULL) {
            return RaiseScriptError(u"There are no components with registration info : " +
                                    AcpToUtf16(path));
        }
        hr = RegisterComponentClass(progId, clsid, AcpToUtf16(path));
        return SUCCEEDED(hr) ? hr : RaiseStatus(hr);
    }
    std::u16string members;
    HRESULT hr = ArgumentText(memberList, &members);
    if (FAILED(hr)) return hr;
    CLSID clsid;
    hr = RegisterRecordClass(BstrView(name), members, &clsid);
    return SUCCEEDED(hr) ? hr : RaiseStatus(hr);
}

HRESULT CKemSystem::LoadObject(BSTR pathArg, const VARIANT& onMainThread, IDispatch** out) {
    *out = nullptr;
    const VARIANT& flag = *VariantDeref(&onMainThread);
    bool mainThread = false;
    if (!IsMissingArgument(flag)) {
        Variant converted;
        HRESULT hr = VariantChangeType(&converted, &flag, VARIANT_ALPHABOOL, VT_BOOL);
        if (FAILED(hr)) return hr;
        mainThread = converted.boolVal != VARIANT_FALSE;
    }
    std::string path;
    HRESULT hr = ResolveScriptPath(BstrView(pathArg), true, &path);
    if (FAILED(hr)) return hr;
    ComPtr<IDispatch> component;
    ScriptErrorFields error;
    int status = LoadComponent(path, mainThread, &component, &error);
    if (status != kScriptOk) return RaiseComponentFailure(path, status, error);
    *out = component.Detach();
    return S_OK;
}

HRESULT CKemSystem::LoadLibrary(BSTR pathArg, const VARIANT& mountFolder) {
    std::string mount, folder;
    HRESULT hr = ArgumentAcpText(mountFolder, &mount);
    if (FAILED(hr)) return hr;
    if (!NormalizeVirtualPath(mount, &folder)) return RaiseStatus(REGDB_E_CLASSNOTREG);
    std::string path;
    hr = ResolveScriptPath(BstrView(pathArg), false, &path);
    if (FAILED(hr)) return hr;
    bool hasMain = false;
    std::string error;
    hr = ProcessFileStore().LoadPackage(path, folder, &hasMain, &error);
    if (FAILED(hr)) return RaiseStatus(hr, error);
    if (!hasMain) return S_OK;

    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    ComPtr<CKemScript> script = NewScript();
    int result = script->Load(folder + "\\main.kem");
    if (result == kScriptOk) {
        // The caller's named items, or Shell and Tarnix outside any script.
        script->SetGlobalObjects();
        result = script->Run();
    }
    if (result == kScriptOk) return S_OK;
    // A main script that does not load (a syntax error) is reported like
    // one that fails: the package is not usable as its author meant.
    const ScriptErrorFields& failure = script->LastError();
    return RaiseScriptError(failure.file + u"[" + Utf8ToUtf16(std::to_string(failure.line)) +
                            u"]: " + failure.description);
}

// --- the process's object ---------------------------------------------------------------

std::string ConfigFileForScript(std::string_view scriptPath) {
    const size_t nameStart = scriptPath.rfind('/') + 1;  // 0 without any '/'
    const size_t dot = scriptPath.rfind('.');
    std::string file(scriptPath);
    if (dot != std::string_view::npos && dot > nameStart) file.resize(dot);
    return file + ".ini";
}

HRESULT ArgumentText(const VARIANT& value, std::u16string* text) {
    const VARIANT& v = *VariantDeref(&value);
    text->clear();
    if (IsMissingArgument(v) || v.vt == VT_EMPTY) return S_OK;
    if ((v.vt & VT_ARRAY) || v.vt == VT_UNKNOWN) return TYPE_E_TYPEMISMATCH;
    if (v.vt == VT_BSTR) {
        text->assign(BstrView(v.bstrVal));
        return S_OK;
    }
    Variant converted;
    HRESULT hr = VariantChangeType(&converted, &v, VARIANT_ALPHABOOL, VT_BSTR);
    if (FAILED(hr)) return hr;
    text->assign(BstrView(converted.bstrVal));
    return S_OK;
}

ComPtr<CKemSystem> CreateSystemObject() {
    RequireScriptEngines();
    ComPtr<CKemSystem> system = NewObject<CKemSystem>();
    ComPtr<CKemSystem> replaced;  // released outside the lock
    {
        std::lock_guard guard(g_systemLock);
        replaced = std::exchange(SystemSlot(), system);
    }
    InstallStoreFolderResolver(system->folders());
    RegisterSystemClasses(system.get());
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
    ForgetScriptRegisteredClasses();
    ComPtr<CKemSystem> released;
    {
        std::lock_guard guard(g_systemLock);
        released = std::exchange(SystemSlot(), nullptr);
    }
    InstallStoreFolderResolver(nullptr);
}

}  // namespace tarnix
