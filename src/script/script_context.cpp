#include "script/script_context.h"

#include "automation/class_registry.h"
#include "platform/thread_state.h"
#include "script/script_site.h"

namespace tarnix {
namespace {

thread_local TransactionContext* t_objectContext = nullptr;
thread_local TransactionContext* t_creatingContext = nullptr;

}  // namespace

HRESULT TransactionContext::Commit() {
    State expected = State::kActive;
    if (state_.compare_exchange_strong(expected, State::kCommitted)) return S_OK;
    return expected == State::kCommitted ? S_OK : E_FAIL;
}

HRESULT TransactionContext::Abort() {
    State expected = State::kActive;
    state_.compare_exchange_strong(expected, State::kAborted);
    return S_OK;
}

HRESULT TransactionContext::CreateInstance(std::u16string_view progId, IDispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    TransactionContext* saved = t_creatingContext;
    t_creatingContext = this;
    HRESULT hr = ClassRegistry::Instance().CreateInstance(progId, IDispatch::iid,
                                                          reinterpret_cast<void**>(out));
    t_creatingContext = saved;
    return hr;
}

TransactionContext* CurrentObjectContext() {
    return t_objectContext;
}

TransactionContext* CreatingObjectContext() {
    return t_creatingContext ? t_creatingContext : t_objectContext;
}

ObjectContextScope::ObjectContextScope(TransactionContext* context) : saved_(t_objectContext) {
    t_objectContext = context;
}

ObjectContextScope::~ObjectContextScope() {
    t_objectContext = saved_;
}

CKemScriptContext::CKemScriptContext() : context_(CreatingObjectContext()) {}

CKemScriptContext::~CKemScriptContext() = default;

std::vector<DispEntry> CKemScriptContext::DispatchEntries() {
    return {
        // Hidden: no name a script could look up.
        DispMethod(u"", kScriptContextRunId, &CKemScriptContext::RunInContext),
        DispMethod(u"SetAbort", &CKemScriptContext::SetAbort),
        DispMethod(u"SetCommit", &CKemScriptContext::SetCommit),
        // The classic name of SetCommit.
        DispMethod(u"SetComplete", &CKemScriptContext::SetCommit),
    };
}

HRESULT CKemScriptContext::RunInContext(LONG state) {
    ThreadScriptState& thread = CurrentThreadState();
    auto* site = static_cast<CKemScriptSite*>(thread.scriptSite);
    if (!site) return E_UNEXPECTED;
    transactionalSite_ =
        ComPtr<CKemScriptSite>(static_cast<CKemScriptSite*>(thread.transactionSite));
    HRESULT hr = site->AddScriptItem(u"ObjectContext", this);
    if (FAILED(hr)) return hr;
    ObjectContextScope scope(context_.get());
    return site->StartEngine(static_cast<SCRIPTSTATE>(state));
}

HRESULT CKemScriptContext::SetAbort() {
    if (transactionalSite_) transactionalSite_->SetTransactionSuccess(false);
    return S_OK;
}

HRESULT CKemScriptContext::SetCommit() {
    if (transactionalSite_) transactionalSite_->SetTransactionSuccess(true);
    return S_OK;
}

}  // namespace tarnix
