#pragma once
// "ADODB.Error" and a connection's Errors collection: the failures of the
// database engine behind the last operation that failed, with the classic
// numbers and SQL states of the data objects. Failures the data objects
// raise themselves (a closed object, a missing field) reach the script's
// Err only, as they do classically.

#include <mutex>
#include <string>
#include <vector>

#include "automation/enumerator.h"
#include "automation/object_base.h"

namespace tarnix {

// One failure: what an Error object shows.
struct AdoErrorRecord {
    HRESULT number = 0;
    std::u16string description;
    std::u16string source;
    std::u16string sqlState;
    LONG nativeError = 0;
};

class AdoErrorItem final : public TableObject<AdoErrorItem> {
public:
    explicit AdoErrorItem(AdoErrorRecord record = {}) : record_(std::move(record)) {}
    static InterfaceTable Table();

    HRESULT GetNumber(LONG* out);
    HRESULT GetDescription(BSTR* out);
    HRESULT GetSource(BSTR* out);
    HRESULT GetSQLState(BSTR* out);
    HRESULT GetNativeError(LONG* out);
    HRESULT GetHelpFile(BSTR* out);
    HRESULT GetHelpContext(LONG* out);

private:
    ~AdoErrorItem() override = default;
    AdoErrorRecord record_;
};

class AdoErrorList final : public TableObject<AdoErrorList>, public EnumerableItems {
public:
    AdoErrorList() = default;
    static InterfaceTable Table();

    HRESULT GetItem(const VARIANT& index, IDispatch** out);
    HRESULT GetCount(LONG* out);
    HRESULT Clear();
    HRESULT Refresh() { return S_OK; }
    HRESULT NewEnum(IUnknown** out);

    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override;

    // Replaces the list with one failure (a new failure clears the old ones).
    void Replace(AdoErrorRecord record);

private:
    ~AdoErrorList() override = default;
    std::mutex lock_;
    std::vector<AdoErrorRecord> records_;
};

// The classic record of an engine failure: `engineCode` is the engine's
// extended result code, `text` its message.
AdoErrorRecord EngineFailureRecord(int engineCode, std::u16string_view text);

}  // namespace tarnix
