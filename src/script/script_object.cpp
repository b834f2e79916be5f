// Script components: loading the component file, the member table, the
// public dispatch interface, the owner-thread rule and the per-thread pool.

#include "script/script_object.h"

#include <algorithm>
#include <map>

#include "automation/bstr.h"
#include "automation/error_channel.h"
#include "automation/name_hash.h"
#include "automation/variant.h"
#include "platform/codepage.h"
#include "platform/main_executor.h"
#include "platform/thread_state.h"
#include "script/script_site.h"

namespace tarnix {
namespace {

constexpr char16_t kCrossThreadSource[] = u"Tarnix ScriptObject";
constexpr char16_t kCrossThreadText[] =
    u"Cannot use an instance of a script object across the different thread.";
constexpr SCODE kCrossThreadCode = SCODE(0x800A000D);

std::u16string AttributeText(const XmlNode* node, std::string_view name) {
    const std::string* value = node->Attribute(name);
    return value ? AcpToUtf16(*value) : std::u16string();
}

bool IsOn(const std::string& value) {
    std::u16string text = AcpToUtf16(value);
    return NamesEqual(text, u"true") || NamesEqual(text, u"on");
}

// The value of a leading decimal number ("12abc" 12; no number 0).
long LeadingNumber(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = std::min(value * 10 + (text[at] - '0'), 1L << 30);
    }
    return negative ? -value : value;
}

// The component pool of a script thread: lower-case path -> instance.
struct ComponentPool {
    std::map<std::string, ComPtr<CKemScriptObject>> components;
};
ThreadObjectKind<ComponentPool> g_pools;

}  // namespace

// --- the public dispatch interface ----------------------------------------------------

// Shares the component's reference count; answers IDispatch and IObjectSafety.
class CKemScriptObject::PublicDispatch final : public IDispatch, public IObjectSafety {
public:
    explicit PublicDispatch(CKemScriptObject* owner) : owner_(owner) {}

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IUnknown::iid || riid == IDispatch::iid) {
            *out = static_cast<IDispatch*>(this);
        } else if (riid == IObjectSafety::iid) {
            *out = static_cast<IObjectSafety*>(this);
        } else {
            return E_NOINTERFACE;
        }
        owner_->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->PublicRelease(); }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return E_NOTIMPL;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return owner_->PublicGetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        return owner_->PublicInvoke(id, flags, params, result, excep, argErr);
    }

    HRESULT GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) override {
        return ReportSafetyOptions(supported, enabled);
    }
    HRESULT SetInterfaceSafetyOptions(REFIID, DWORD, DWORD) override { return S_OK; }

private:
    CKemScriptObject* owner_;
};

// --- the object ---------------------------------------------------------------------------

CKemScriptObject::CKemScriptObject()
    : public_(new PublicDispatch(this)), owner_(std::this_thread::get_id()) {}

CKemScriptObject::~CKemScriptObject() {
    ResetComponent();
    delete public_;
}

ComPtr<CKemScriptObject> NewScriptObject() {
    return ComPtr<CKemScriptObject>::Attach(new CKemScriptObject());
}

std::vector<DispEntry> CKemScriptObject::DispatchEntries() {
    return {
        DispProperty(u"ProgID", &CKemScriptObject::GetProgId, nullptr),
        DispProperty(u"ClassID", &CKemScriptObject::GetClassId, nullptr),
        DispProperty(u"Object", &CKemScriptObject::GetObject, nullptr),
        DispMethod(u"Init", &CKemScriptObject::InitMember),
        DispMethod(u"Run", &CKemScriptObject::RunMember),
        DispMethod(u"LoadObject", &CKemScriptObject::LoadObjectMember),
    };
}

IDispatch* CKemScriptObject::publicDispatch() {
    return public_;
}

bool CKemScriptObject::pooled() const {
    return site() && site()->userValue2() != 0;
}

int CKemScriptObject::defaultMember() const {
    return site() ? site()->userValue1() : 0;
}

void CKemScriptObject::ResetComponent() {
    scriptDispatch_.Reset();
    progId_.clear();
    classId_ = CLSID{};
    members_.clear();
    dispIds_.clear();
    definition_.Reset();
    scriptStartLine_ = 0;
}

// --- loading -------------------------------------------------------------------------------

void CKemScriptObject::Prepare() {
    ResetComponent();
    site()->userValue1() = 0;  // the default member
    site()->userValue2() = 0;  // the pool flag
}

// A part the component cannot do without is missing.
int CKemScriptObject::MissingPart(std::u16string_view what) {
    return ParserError(u"The component has no " + std::u16string(what), 0);
}

int CKemScriptObject::ParseSourceText(const std::string& bytes, std::u16string* combined,
                                      int fileIndex) {
    definition_ = NewXmlDocument();
    if (ParseXml(definition_.get(), bytes.data(), bytes.size(), true) != 0) {
        return ParserError(AcpToUtf16(definition_->message()), LONG(definition_->line()));
    }
    const XmlNode* component = definition_->FindElement("component");
    if (!component) return MissingPart(u"<component> element");
    if (const XmlNode* options = component->FindInstruction("component")) {
        if (const std::string* debug = options->Attribute("debug")) {
            SetEnableDebug(IsOn(*debug));
            SetStepDebug(NamesEqual(AcpToUtf16(*debug), u"step"));
        }
        if (const std::string* pool = options->Attribute("pool")) {
            site()->userValue2() = IsOn(*pool) ? 1 : 0;
        }
    }
    if (const XmlNode* registration = component->FindElement("registration")) {
        progId_ = AttributeText(registration, "progid");
        if (!GuidFromString(AttributeText(registration, "classid"), &classId_)) classId_ = {};
    }
    const XmlNode* script = component->FindElement("script");
    const std::string* language = script ? script->Attribute("language") : nullptr;
    if (!language) return MissingPart(u"<script> element with a language");
    SetLanguage(AcpToUtf16(*language));
    // The last CDATA section is the script; text outside it is not.
    scriptStartLine_ = script->cdataLine() ? script->cdataLine() : 1;
    AppendCode(AcpToUtf16(script->cdata()), combined, fileIndex, scriptStartLine_);
    return kScriptOk;
}

int CKemScriptObject::AfterParse() {
    const XmlNode* component = definition_ ? definition_->FindElement("component") : nullptr;
    const XmlNode* publicPart = component ? component->FindElement("public") : nullptr;
    if (!publicPart) return MissingPart(u"<public> element");
    for (const XmlNode* item : publicPart->elements()) {
        bool method = item->name() == "method";
        if (!method && item->name() != "property") continue;
        const std::string* name = item->Attribute("name");
        if (!name) continue;
        Member m;
        m.name = AcpToUtf16(*name);
        m.method = method;
        m.internalName = AttributeText(item, "internalName");
        if (!method) {
            m.getName = AttributeText(item, "get");
            m.putName = AttributeText(item, "put");
            if (const XmlNode* get = item->FindElement("get")) {
                const std::string* internal = get->Attribute("internalName");
                m.getName = internal ? AcpToUtf16(*internal) : u"get_" + m.name;
            }
            if (const XmlNode* put = item->FindElement("put")) {
                const std::string* internal = put->Attribute("internalName");
                m.putName = internal ? AcpToUtf16(*internal) : u"put_" + m.name;
            }
            if (!m.getName.empty() || !m.putName.empty()) m.internalName.clear();
        }
        int parameters =
            int(std::count_if(item->elements().begin(), item->elements().end(),
                              [](const XmlNode* e) { return e->name() == "parameter"; }));
        m.parameters = parameters ? parameters : -1;
        members_.push_back(std::move(m));
        if (const std::string* dispid = item->Attribute("dispid");
            dispid && !LeadingNumber(*dispid))
            site()->userValue1() = int(members_.size());
    }
    return kScriptOk;
}

void CKemScriptObject::Clear() {
    ResetComponent();
    CKemScript::Clear();
}

// --- starting ------------------------------------------------------------------------------

int CKemScriptObject::Init(const ScriptItems* callerItems) {
    ComPtr<CKemScriptObject> keep(this);
    CKemScriptSite* own = site();
    if (!own || !own->engine()) return kScriptLoadError;
    owner_ = std::this_thread::get_id();
    MainThreadExecutor& executor = MainThreadExecutor::Instance();
    ownerIsMain_ = executor.IsBound() && executor.IsMainThread();

    if (pooled()) {
        // A pooled instance outlives the script that asked for it.
        if (IDispatch* system = SystemObjectForScripts()) {
            AddScriptItem(u"Tarnix", system);
            system->Release();
        }
    } else if (callerItems) {
        for (const auto& item : *callerItems) AddScriptItem(item.first, item.second.get());
    } else {
        SetGlobalObjects();
    }

    if (own->RunTopLevel() != kScriptOk) {
        errorFields() = own->error();
        return kScriptLoadError;
    }
    if (FAILED(own->engine()->GetScriptDispatch(nullptr, scriptDispatch_.out())) ||
        !scriptDispatch_) {
        return kScriptLoadError;
    }
    if (FAILED(BindMembers())) {
        scriptDispatch_.Reset();
        return kScriptLoadError;
    }
    return kScriptOk;
}

HRESULT CKemScriptObject::BindMembers() {
    dispIds_.assign(members_.size(), DispIdRow{DISPID_UNKNOWN, DISPID_UNKNOWN, DISPID_UNKNOWN});
    auto lookUp = [this](const std::u16string& name, DISPID* id) {
        if (name.empty()) return S_OK;
        std::u16string text = name;
        LPOLESTR names[] = {text.data()};
        HRESULT hr = scriptDispatch_->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, id);
        if (FAILED(hr)) *id = DISPID_UNKNOWN;
        return hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND ? S_OK : hr;
    };
    for (size_t i = 0; i < members_.size(); ++i) {
        const Member& m = members_[i];
        DispIdRow& row = dispIds_[i];
        bool named = !m.internalName.empty() || !m.getName.empty() || !m.putName.empty();
        HRESULT hr = lookUp(named ? m.internalName : m.name, &row[0]);
        if (SUCCEEDED(hr)) hr = lookUp(m.getName, &row[1]);
        if (SUCCEEDED(hr)) hr = lookUp(m.putName, &row[2]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// --- the public interface ------------------------------------------------------------------

HRESULT CKemScriptObject::PublicGetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    if (!scriptDispatch_) return E_NOTIMPL;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        std::u16string_view name = names[i] ? std::u16string_view(names[i]) : u"";
        for (size_t m = 0; m < members_.size(); ++m) {
            if (NamesEqual(members_[m].name, name)) {
                ids[i] = DISPID(m + 1);
                break;
            }
        }
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CKemScriptObject::PublicInvoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                       EXCEPINFO* excep, UINT* argErr) {
    if (OnOwnerThread()) return InvokeOnOwner(id, flags, params, result, excep, argErr);
    if (!OwnerIsMain()) {
        // The engine belongs to its thread, which runs no call queue.
        if (!excep) return DISP_E_BADCALLEE;
        ClearExcepInfo(excep);
        excep->scode = kCrossThreadCode;
        excep->bstrSource = SysAllocString(std::u16string_view(kCrossThreadSource));
        excep->bstrDescription = SysAllocString(std::u16string_view(kCrossThreadText));
        return DISP_E_EXCEPTION;
    }
    // The call runs on the main thread while this thread waits.
    HRESULT hr = E_UNEXPECTED;
    HRESULT call = MainThreadExecutor::Instance().CallSync(
        [&] { hr = InvokeOnOwner(id, flags, params, result, excep, argErr); });
    return FAILED(call) ? call : hr;
}

ULONG CKemScriptObject::PublicRelease() {
    if (!OwnerIsMain() || OnOwnerThread()) return Release();
    // The engine goes in its own thread; once the main loop has ended there
    // is nobody left to race with.
    ULONG left = 0;
    HRESULT call = MainThreadExecutor::Instance().CallSync([&] { left = Release(); });
    return SUCCEEDED(call) ? left : Release();
}

HRESULT CKemScriptObject::InvokeOnOwner(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                        EXCEPINFO* excep, UINT* argErr) {
    ComPtr<CKemScriptObject> keep(this);
    CKemScriptSite* own = site();
    if (id == DISPID_VALUE) id = defaultMember();
    if (!scriptDispatch_ || !own || id < 1 || size_t(id) > members_.size()) return E_NOTIMPL;
    const Member& member = members_[size_t(id) - 1];
    const DispIdRow& row = dispIds_[size_t(id) - 1];
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);

    // Which script member, called how: the internal one as the caller asked
    // (a method is always called); get and put functions as functions.
    DISPID target = row[0];
    WORD callFlags = flags;
    bool convertPut = false;
    if (target != DISPID_UNKNOWN) {
        if (member.method && !put) callFlags = DISPATCH_METHOD;
    } else if (!put) {
        target = row[1];
        callFlags = DISPATCH_METHOD;
    } else {
        target = row[2];
        callFlags = DISPATCH_METHOD;
        convertPut = true;
    }
    if (target == DISPID_UNKNOWN) return DISP_E_MEMBERNOTFOUND;

    const UINT total = params ? params->cArgs : 0;
    const UINT named = params ? std::min(params->cNamedArgs, total) : 0;
    int declared = member.parameters + (convertPut ? 1 : 0);
    // The caller's positional arguments, first one first (the put value apart).
    const UINT firstPositional = convertPut ? std::max<UINT>(named, 1) : named;
    std::vector<VARIANTARG> args;
    for (UINT i = total; i > firstPositional; --i) args.push_back(params->rgvarg[i - 1]);
    const bool hasValue = convertPut && total > 0;
    const bool pad = (callFlags & DISPATCH_METHOD) && int(args.size() + hasValue) < declared;

    DISPPARAMS call{};
    std::vector<VARIANTARG> reversed;
    if (convertPut || pad) {
        if (pad) {
            VARIANTARG missing{};
            missing.vt = VT_ERROR;
            missing.scode = 0;
            args.resize(size_t(declared) - (hasValue ? 1 : 0), missing);
        }
        if (hasValue) args.push_back(params->rgvarg[0]);
        reversed.assign(args.rbegin(), args.rend());
        call = DISPPARAMS{reversed.data(), nullptr, UINT(reversed.size()), 0};
    } else if (params) {
        call = *params;
    }

    // Errors of the component's code are captured by its own site.
    own->ClearError();
    const int savedCode = own->resultCode();
    own->SetResultCode(0);
    HRESULT hr;
    {
        CurrentSiteScope current(own);
        hr = scriptDispatch_->Invoke(target, GUID_NULL, LOCALE_SYSTEM_DEFAULT, callFlags, &call,
                                     result, excep, argErr);
    }
    own->SetResultCode(savedCode);
    if (FAILED(hr) && own->error().number != 0 && excep) {
        const ScriptErrorFields& error = own->error();
        ClearExcepInfo(excep);
        excep->scode = error.number;
        excep->bstrSource = SysAllocString(std::u16string_view(error.source));
        excep->bstrDescription = SysAllocString(std::u16string_view(error.description));
        hr = DISP_E_EXCEPTION;
    }
    return hr;
}

// --- script-visible members ------------------------------------------------------------------

HRESULT CKemScriptObject::GetProgId(BSTR* text) {
    *text = SysAllocString(std::u16string_view(progId_));
    return S_OK;
}

HRESULT CKemScriptObject::GetClassId(BSTR* text) {
    *text = SysAllocString(std::u16string_view(GuidToString16(classId_)));
    return S_OK;
}

HRESULT CKemScriptObject::GetObject(IDispatch** object) {
    *object = public_;
    public_->AddRef();
    return S_OK;
}

HRESULT CKemScriptObject::InitMember(LONG* result) {
    *result = Init();
    return S_OK;
}

HRESULT CKemScriptObject::RunMember(LONG* result) {
    ComPtr<CKemScriptObject> keep(this);
    CKemScriptSite* own = site();
    *result = own ? own->RunTopLevel() : 0;
    if (*result != 0 && own) errorFields() = own->error();
    return S_OK;
}

HRESULT CKemScriptObject::LoadObjectMember(BSTR path, IDispatch** object) {
    *object = nullptr;
    std::string bytes;
    FromUtf16(CP_ACP, BstrView(path), &bytes);
    if (Load(bytes) == kScriptOk && Init() == kScriptOk) GetObject(object);
    return S_OK;
}

// --- loading by path ---------------------------------------------------------------------------

namespace {

// Creates, loads and starts a component on the calling thread.
int StartComponent(std::string_view path, const ScriptItems* callerItems,
                   ComPtr<CKemScriptObject>* out, ScriptErrorFields* error) {
    ComPtr<CKemScriptObject> component = NewScriptObject();
    int status = component->Load(path);
    if (status == kScriptOk) status = component->Init(callerItems);
    if (status != kScriptOk) {
        *error = component->LastError();
        if (error->file.empty()) error->file = AcpToUtf16(path);
        return status;
    }
    *out = std::move(component);
    return kScriptOk;
}

ComPtr<IDispatch> PublicOf(CKemScriptObject* component) {
    return ComPtr<IDispatch>(component->publicDispatch());
}

}  // namespace

int LoadComponent(std::string_view path, bool onMainThread, ComPtr<IDispatch>* object,
                  ScriptErrorFields* error) {
    object->Reset();
    if (onMainThread) {
        // The caller's named items go with the call; the component is made,
        // started and (on failure) dropped on the main thread.
        ScriptItems items;
        if (CKemScriptSite* caller = CurrentScriptSite()) {
            for (const auto& item : caller->namedItems())
                if (item.second) items.push_back(item);
        }
        const bool fromScript = CurrentScriptSite() != nullptr;
        int status = kScriptLoadError;
        HRESULT call = MainThreadExecutor::Instance().CallSync([&] {
            ComPtr<CKemScriptObject> component;
            status = StartComponent(path, fromScript ? &items : nullptr, &component, error);
            if (status == kScriptOk) *object = PublicOf(component.get());
        });
        if (FAILED(call)) {
            error->description = u"The main thread no longer takes calls.";
            return kScriptLoadError;
        }
        return status;
    }

    ComponentPool* pool = g_pools.Get();
    if (pool) {
        auto found = pool->components.find(std::string(path));
        if (found != pool->components.end()) {
            *object = PublicOf(found->second.get());
            return kScriptOk;
        }
    }
    ComPtr<CKemScriptObject> component;
    int status = StartComponent(path, nullptr, &component, error);
    if (status != kScriptOk) return status;
    if (pool && component->pooled()) pool->components[std::string(path)] = component;
    *object = PublicOf(component.get());
    return kScriptOk;
}

int ReadComponentRegistration(std::string_view path, std::u16string* progId, CLSID* classId,
                              ScriptErrorFields* error) {
    ComPtr<CKemScriptObject> component = NewScriptObject();
    int status = component->Load(path);
    if (status != kScriptOk) {
        *error = component->LastError();
        if (error->file.empty()) error->file = AcpToUtf16(path);
        return status;
    }
    *progId = component->progId();
    *classId = component->classId();
    component->Close();
    return kScriptOk;
}

size_t PooledComponentCount() {
    ComponentPool* pool = g_pools.Get();
    return pool ? pool->components.size() : 0;
}

}  // namespace tarnix
