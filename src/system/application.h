#pragma once
// CKemApplication: the Application object of a web application. Pages share
// values through its contents and serialise changes with Lock/Unlock.
//
//     ComPtr<CKemApplication> app = NewObject<CKemApplication>(u"/shop");
//     script->AddScriptItem(u"Application", app->dispatch());
//
// Members:
//   Item (default)  get/put of Contents at a key (by-reference keys and values
//                   are followed to their value)
//   Contents        the application's dictionary (ArrayMode off: numbers are keys)
//   _NewEnum        enumeration of the Contents keys
//   Lock / Unlock   the named lock whose name is ApplicationID: recursive per
//                   thread, names compared without case (so two applications
//                   with the same identifier share one lock), released when
//                   the holding script thread's run ends
//   ApplicationID   the identifier its owner gave it

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch_map.h"
#include "library/dictionary.h"
#include "system/named_locks.h"

namespace tarnix {

class CKemApplication final : public DispatchMapObject<CKemApplication> {
public:
    // `locks` must outlive the object (the process's table by default).
    explicit CKemApplication(std::u16string_view applicationId = {},
                             NamedLockTable* locks = &ProcessNamedLocks());
    static std::vector<DispEntry> DispatchEntries();

    // --- members -------------------------------------------------------------------
    HRESULT GetItem(const VARIANT& key, VARIANT* value);
    HRESULT PutItem(const VARIANT& key, const VARIANT& value);
    HRESULT GetContents(IDispatch** contents);
    HRESULT NewEnum(IUnknown** enumerator);
    HRESULT Lock();
    HRESULT Unlock();
    HRESULT GetApplicationID(BSTR* id);

    // --- C++ access ----------------------------------------------------------------
    DictionaryObject* contents() const { return contents_.get(); }
    std::u16string applicationId() const;
    // A lock taken under the old identifier must be released before the change.
    void SetApplicationId(std::u16string_view id);

private:
    ~CKemApplication() override;

    mutable std::mutex idLock_;  // guards applicationId_
    std::u16string applicationId_;
    NamedLockTable* const locks_;
    ComPtr<DictionaryObject> contents_;
};

}  // namespace tarnix
