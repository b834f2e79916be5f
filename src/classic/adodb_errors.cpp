// The data objects' Error objects and Errors collection (see adodb_errors.h).
#include "classic/adodb_errors.h"

#include <sqlite3.h>

#include "automation/script_error.h"
#include "classic/classic_errors.h"
#include "classic/classic_ids.h"
#include "classic/member_results.h"

namespace tarnix {

namespace {

// The numbers classic providers report for the same kinds of failure.
constexpr HRESULT kErrorsInCommand = HRESULT(0x80040E14);     // syntax, missing table
constexpr HRESULT kIntegrityViolation = HRESULT(0x80040E2F);  // constraint failed
constexpr HRESULT kPermissionDenied = HRESULT(0x80040E09);    // read-only database
constexpr HRESULT kUnspecified = HRESULT(0x80004005);

}  // namespace

AdoErrorRecord EngineFailureRecord(int engineCode, std::u16string_view text) {
    AdoErrorRecord r;
    r.description = std::u16string(text);
    r.source = u"SQLite";
    r.nativeError = engineCode;
    switch (engineCode & 0xFF) {
        case SQLITE_ERROR:
            r.number = kErrorsInCommand;
            r.sqlState = u"42000";
            break;
        case SQLITE_CONSTRAINT:
            r.number = kIntegrityViolation;
            r.sqlState = u"23000";
            break;
        case SQLITE_READONLY:
            r.number = kPermissionDenied;
            r.sqlState = u"42000";
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            r.number = kUnspecified;
            r.sqlState = u"HYT00";
            break;
        default:
            r.number = kUnspecified;
            r.sqlState = u"HY000";
            break;
    }
    return r;
}

// --- Error --------------------------------------------------------------------------

InterfaceTable AdoErrorItem::Table() {
    using E = AdoErrorItem;
    return {u"Error",
            classic::iid::IAdoError,
            {
                PropGet(u"Description", 0, &E::GetDescription),
                PropGet(u"Number", 1, &E::GetNumber),
                PropGet(u"Source", 2, &E::GetSource),
                PropGet(u"SQLState", 3, &E::GetSQLState),
                PropGet(u"NativeError", 4, &E::GetNativeError),
                PropGet(u"HelpFile", 5, &E::GetHelpFile),
                PropGet(u"HelpContext", 6, &E::GetHelpContext),
            }};
}

HRESULT AdoErrorItem::GetNumber(LONG* out) {
    *out = LONG(record_.number);
    return S_OK;
}

HRESULT AdoErrorItem::GetDescription(BSTR* out) {
    return TextResult(record_.description, out);
}

HRESULT AdoErrorItem::GetSource(BSTR* out) {
    return TextResult(record_.source, out);
}

HRESULT AdoErrorItem::GetSQLState(BSTR* out) {
    return TextResult(record_.sqlState, out);
}

HRESULT AdoErrorItem::GetNativeError(LONG* out) {
    *out = record_.nativeError;
    return S_OK;
}

HRESULT AdoErrorItem::GetHelpFile(BSTR* out) {
    return TextResult(u"", out);
}

HRESULT AdoErrorItem::GetHelpContext(LONG* out) {
    *out = 0;
    return S_OK;
}

// --- Errors -------------------------------------------------------------------------

InterfaceTable AdoErrorList::Table() {
    using L = AdoErrorList;
    return {u"Errors",
            classic::iid::IAdoErrors,
            {
                PropGet(u"Item", 0, &L::GetItem),
                PropGet(u"Count", 1, &L::GetCount),
                Method(u"Clear", 2, &L::Clear),
                Method(u"Refresh", 3, &L::Refresh),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &L::NewEnum),
            }};
}

HRESULT AdoErrorList::GetItem(const VARIANT& index, IDispatch** out) {
    Variant n;
    HRESULT hr = VariantChangeType(&n, VariantDeref(&index), 0, VT_I4);
    std::lock_guard guard(lock_);
    if (FAILED(hr) || n.lVal < 0 || size_t(n.lVal) >= records_.size())
        return RaiseClassicError(ScriptErrorHResult(3265),
                                 u"Item cannot be found in the collection corresponding to the "
                                 u"requested name or ordinal.");
    *out = NewObject<AdoErrorItem>(records_[size_t(n.lVal)]).Detach()->dispatch();
    return S_OK;
}

HRESULT AdoErrorList::GetCount(LONG* out) {
    std::lock_guard guard(lock_);
    *out = LONG(records_.size());
    return S_OK;
}

HRESULT AdoErrorList::Clear() {
    std::lock_guard guard(lock_);
    records_.clear();
    return S_OK;
}

HRESULT AdoErrorList::NewEnum(IUnknown** out) {
    return CreateEnumerator(dispatch(), this, out);
}

HRESULT AdoErrorList::EnumItem(ULONG index, VARIANT* out) {
    std::lock_guard guard(lock_);
    if (index >= records_.size()) return S_FALSE;
    out->vt = VT_DISPATCH;
    out->pdispVal = NewObject<AdoErrorItem>(records_[index]).Detach()->dispatch();
    return S_OK;
}

ULONG AdoErrorList::EnumCount() {
    std::lock_guard guard(lock_);
    return ULONG(records_.size());
}

void AdoErrorList::Replace(AdoErrorRecord record) {
    std::lock_guard guard(lock_);
    records_.clear();
    records_.push_back(std::move(record));
}

}  // namespace tarnix
