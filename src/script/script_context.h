#pragma once
// Transactions of scripts: an in-process object context (a transaction that
// is committed or aborted, without resource managers) and CKemScriptContext,
// the object through which a script runs inside one ("ObjectContext" to the
// script, ProgID "Tarnix.ScriptContext").

#include <atomic>
#include <string_view>
#include <vector>

#include "automation/com_object.h"
#include "automation/dispatch_map.h"

namespace tarnix {

class CKemScriptSite;

// The DISPID of CKemScriptContext's hidden member that starts a script.
constexpr DISPID kScriptContextRunId = 9465;

class TransactionContext final : public ComObject<IUnknown> {
public:
    enum class State { kActive, kCommitted, kAborted };

    TransactionContext() = default;

    // Ends the transaction; Commit fails (E_FAIL) once it has ended.
    HRESULT Commit();
    HRESULT Abort();
    State state() const { return state_.load(); }

    // Creates an object by ProgID inside this context: the object finds the
    // context as the one that creates it (see CreatingObjectContext).
    HRESULT CreateInstance(std::u16string_view progId, IDispatch** out);

private:
    ~TransactionContext() override = default;
    std::atomic<State> state_{State::kActive};
};

// The object context of the code running on the calling thread (a script
// started inside one), or null.
TransactionContext* CurrentObjectContext();
// The context an object being created belongs to: the creating transaction
// context during CreateInstance, else the current object context.
TransactionContext* CreatingObjectContext();

// Makes `context` the thread's object context while the scope lives.
class ObjectContextScope {
public:
    explicit ObjectContextScope(TransactionContext* context);
    ~ObjectContextScope();
    ObjectContextScope(const ObjectContextScope&) = delete;
    ObjectContextScope& operator=(const ObjectContextScope&) = delete;

private:
    TransactionContext* saved_;
};

class CKemScriptContext final : public DispatchMapObject<CKemScriptContext> {
public:
    CKemScriptContext();
    static std::vector<DispEntry> DispatchEntries();

    // Runs the calling thread's current script inside this object's context,
    // the engine going to `state` (started or connected).
    HRESULT RunInContext(LONG state);
    HRESULT SetAbort();
    HRESULT SetCommit();

    CKemScriptSite* transactionalSite() const { return transactionalSite_.get(); }

private:
    ~CKemScriptContext() override;

    ComPtr<TransactionContext> context_;
    ComPtr<CKemScriptSite> transactionalSite_;
};

}  // namespace tarnix
