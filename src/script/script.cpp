#include "script/script.h"

#include <atomic>

#include "automation/bstr.h"
#include "automation/name_hash.h"
#include "platform/codepage.h"
#include "platform/virtual_path.h"
#include "script/script_error_object.h"
#include "script/script_site.h"

namespace tarnix {
std::u16string_view LanguageOfExtension(std::string_view path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || path.find_first_of("\\/", dot) != std::string_view::npos)
        return {};
    std::string extension(path.substr(dot));
    for (char& c : extension) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (extension == ".vbs") return u"VBScript";
    if (extension == ".js") return u"JScript";
    return {};
}

namespace {

std::atomic<SystemObjectSource> g_systemObjectSource{nullptr};

}  // namespace

void SetSystemObjectSource(SystemObjectSource source) {
    g_systemObjectSource.store(source);
}

IDispatch* SystemObjectForScripts() {
    SystemObjectSource source = g_systemObjectSource.load();
    return source ? source() : nullptr;
}

ComPtr<CKemScript> NewScript() {
    return ComPtr<CKemScript>::Attach(new CKemScript());
}

CKemScript::CKemScript() : site_(ComPtr<CKemScriptSite>::Attach(new CKemScriptSite())) {}

CKemScript::~CKemScript() {
    if (site_) site_->Close();
}

std::vector<DispEntry> CKemScript::DispatchEntries() {
    return {
        DispProperty(u"Source", nullptr, &CKemScript::PutSource),
        DispField(u"Language", &CKemScript::language_),
        DispField(u"EnableDebug", &CKemScript::enableDebug_),
        DispField(u"StepDebug", &CKemScript::stepDebug_),
        DispField(u"Transaction", &CKemScript::transaction_),
        DispMethod(u"Load", &CKemScript::LoadMember),
        DispMethod(u"AddNameItem", &CKemScript::AddNameItemMember),
        DispMethod(u"Run", &CKemScript::RunMember),
        DispMethod(u"Close", &CKemScript::CloseMember),
        DispMethod(u"SetGlobalObjects", &CKemScript::SetGlobalObjectsMember),
        DispMethod(u"GetLastError", &CKemScript::GetLastErrorMember),
    };
}

// --- C++ API ---------------------------------------------------------------------

void CKemScript::SetLanguage(std::u16string_view progId) {
    language_ = progId;
}
void CKemScript::SetEnableDebug(bool on) {
    enableDebug_ = on;
}
void CKemScript::SetStepDebug(bool on) {
    stepDebug_ = on;
}
void CKemScript::SetTransaction(LONG mode) {
    transaction_ = mode;
}

const ScriptErrorFields& CKemScript::LastError() const {
    return error_;
}

CKemScriptSite* CKemScript::site() const {
    return site_.get();
}

void CKemScript::ResetLoadState() {
    error_ = ScriptErrorFields{};
    currentFile_.clear();
    includeFlags_.clear();
    diskFiles_ = 0;
    packageFiles_ = 0;
    combinedLines_ = 0;
    combined_.clear();
}

void CKemScript::ReplaceSite() {
    if (site_) site_->Close();
    site_ = ComPtr<CKemScriptSite>::Attach(new CKemScriptSite());
    ResetLoadState();
}

void CKemScript::CopySiteError() {
    error_ = site_->error();
}

int CKemScript::Load(std::string_view virtualPath) {
    ComPtr<CKemScript> keep(this);
    ReplaceSite();
    // Relative paths are relative to the script that loads this one.
    if (CKemScriptSite* caller = CurrentScriptSite()) currentFile_ = caller->currentFile();
    std::string resolved;
    bool relative = !currentFile_.empty() && (virtualPath.empty() || virtualPath.front() != '\\');
    bool ok = relative
                  ? NormalizeVirtualPath(VirtualDirectory(currentFile_), virtualPath, &resolved)
                  : NormalizeVirtualPath(virtualPath, &resolved);
    Prepare();
    // Classic script files name their language by their extension; a
    // "#language" line still has the last word.
    if (ok) {
        if (std::u16string_view by = LanguageOfExtension(resolved); !by.empty()) language_ = by;
    }
    int status = ok ? LoadFile(resolved, false) : kScriptNotFound;
    currentFile_.clear();
    if (status != kScriptOk) {
        combined_ = std::u16string();
        return status;
    }
    site_->SetScriptPath(AcpToUtf16(resolved));
    if (FAILED(site_->CreateEngine(language_, enableDebug_, stepDebug_, transaction_))) {
        combined_ = std::u16string();
        CopySiteError();
        return kScriptLoadError;
    }
    HRESULT hr = site_->AttachEngine();
    if (SUCCEEDED(hr)) hr = site_->ParseScriptSource(combined_);
    combined_ = std::u16string();
    if (FAILED(hr)) {
        CopySiteError();
        return kScriptLoadError;
    }
    return AfterParse() == kScriptOk ? kScriptOk : kScriptLoadError;
}

HRESULT CKemScript::SetSource(std::u16string_view text) {
    ComPtr<CKemScript> keep(this);
    ReplaceSite();
    HRESULT hr = site_->CreateEngine(language_, enableDebug_, stepDebug_, transaction_);
    if (FAILED(hr)) return hr;  // the script's error fields stay empty
    hr = site_->AttachEngine();
    if (SUCCEEDED(hr)) hr = site_->ParseScriptSource(text);
    if (FAILED(hr)) CopySiteError();
    return hr;
}

HRESULT CKemScript::AddScriptItem(std::u16string_view name, IDispatch* object) {
    return site_->AddScriptItem(name, object);
}

void CKemScript::SetGlobalObjects() {
    if (CKemScriptSite* caller = CurrentScriptSite()) {
        if (caller == site_.get()) return;
        auto items = caller->namedItems();  // a copy: adding may run script code
        for (const auto& item : items) {
            // The classic host object belongs to the main script alone.
            if (item.second && !NamesEqual(item.first, kMainScriptOnlyItem))
                AddScriptItem(item.first, item.second.get());
        }
        return;
    }
    if (IDispatch* system = SystemObjectForScripts()) {
        AddScriptItem(u"Tarnix", system);
        system->Release();
    }
}

int CKemScript::Run() {
    ComPtr<CKemScript> keep(this);
    ComPtr<CKemScriptSite> site = site_;
    int run = site->RunTopLevel();
    int end = site->End(0);
    int result = run != kScriptOk ? run : end;
    if (result != kScriptOk && site == site_) CopySiteError();
    return result;
}

void CKemScript::Close() {
    ComPtr<CKemScript> keep(this);
    Clear();
    if (!site_) site_ = ComPtr<CKemScriptSite>::Attach(new CKemScriptSite());
}

// --- hooks of the derived kinds ------------------------------------------------------

void CKemScript::Prepare() {}

int CKemScript::AfterParse() {
    return kScriptOk;
}

void CKemScript::Clear() {
    if (site_) site_->Close();
    site_.Reset();
    ResetLoadState();
    enableDebug_ = false;
    stepDebug_ = false;
    transaction_ = 0;
}

// --- script-visible members ------------------------------------------------------------

HRESULT CKemScript::PutSource(BSTR text) {
    SetSource(BstrView(text));
    return S_OK;
}

HRESULT CKemScript::LoadMember(BSTR path, LONG* result) {
    std::string bytes;
    FromUtf16(CP_THREAD_ACP, BstrView(path), &bytes);
    *result = Load(bytes);
    return S_OK;
}

HRESULT CKemScript::AddNameItemMember(BSTR name, IDispatch* object) {
    AddScriptItem(BstrView(name), object);
    return S_OK;
}

HRESULT CKemScript::RunMember(LONG* result) {
    *result = Run();
    return S_OK;
}

HRESULT CKemScript::CloseMember() {
    Close();
    return S_OK;
}

HRESULT CKemScript::SetGlobalObjectsMember() {
    SetGlobalObjects();
    return S_OK;
}

HRESULT CKemScript::GetLastErrorMember(IDispatch** error) {
    auto object = ComPtr<CKemScriptError>::Attach(new CKemScriptError());
    object->Fill(error_);
    *error = object.Detach();
    return S_OK;
}

}  // namespace tarnix
