#include "system/application.h"

namespace tarnix {

CKemApplication::CKemApplication(std::u16string_view applicationId, NamedLockTable* locks)
    : applicationId_(applicationId), locks_(locks), contents_(NewObject<DictionaryObject>()) {
    contents_->PutArrayMode(false);
}

CKemApplication::~CKemApplication() = default;

std::vector<DispEntry> CKemApplication::DispatchEntries() {
    using A = CKemApplication;
    return {
        DispProperty(u"Item", DISPID_VALUE, &A::GetItem, &A::PutItem),
        DispProperty(u"Contents", &A::GetContents, nullptr),
        DispProperty(u"_NewEnum", DISPID_NEWENUM, &A::NewEnum, nullptr),
        DispMethod(u"Lock", &A::Lock),
        DispMethod(u"Unlock", &A::Unlock),
        DispProperty(u"ApplicationID", &A::GetApplicationID, nullptr),
    };
}

HRESULT CKemApplication::GetItem(const VARIANT& key, VARIANT* value) {
    return contents_->GetItem(*VariantDeref(&key), value);
}

HRESULT CKemApplication::PutItem(const VARIANT& key, const VARIANT& value) {
    return contents_->PutItem(*VariantDeref(&key), *VariantDeref(&value));
}

HRESULT CKemApplication::GetContents(IDispatch** out) {
    IDispatch* d = contents_->dispatch();
    d->AddRef();
    *out = d;
    return S_OK;
}

HRESULT CKemApplication::NewEnum(IUnknown** out) {
    return contents_->NewEnum(out);
}

HRESULT CKemApplication::Lock() {
    locks_->Lock(std::u16string_view(applicationId()));
    return S_OK;
}

HRESULT CKemApplication::Unlock() {
    locks_->Unlock(std::u16string_view(applicationId()));
    return S_OK;
}

HRESULT CKemApplication::GetApplicationID(BSTR* out) {
    *out = SysAllocString(std::u16string_view(applicationId()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::u16string CKemApplication::applicationId() const {
    std::lock_guard guard(idLock_);
    return applicationId_;
}

void CKemApplication::SetApplicationId(std::u16string_view id) {
    std::lock_guard guard(idLock_);
    applicationId_.assign(id);
}

}  // namespace tarnix
