#pragma once
// "ADODB.Connection" and "ADODB.Recordset" with their Fields and Field
// objects: the classic data objects as faces over "Tarnix.Database" and its
// recordsets (library/database.h, library/recordset.h). SQLite is the
// embedded provider; SQL passes to it unchanged.
//
// A Recordset keeps the rows of its statement in memory (a client cursor):
// RecordCount is always known. AddNew/Update insert a row into the table that
// the source names ("select ... from <table>" or a bare table name) with the
// values bound as parameters.

#include <string>
#include <vector>

#include "automation/object_base.h"
#include "classic/adodb_errors.h"
#include "library/database.h"
#include "library/recordset.h"

namespace tarnix {

constexpr LONG kAdStateClosed = 0;
constexpr LONG kAdStateOpen = 1;

class AdoConnection final : public TableObject<AdoConnection> {
public:
    AdoConnection();
    static InterfaceTable Table();

    HRESULT Open(const VARIANT& connection, const VARIANT& user, const VARIANT& password,
                 const VARIANT& options);
    HRESULT Execute(BSTR commandText, const VARIANT& recordsAffected, const VARIANT& options,
                    IDispatch** result);
    HRESULT BeginTrans(LONG* level);
    HRESULT CommitTrans();
    HRESULT RollbackTrans();
    HRESULT Close();
    HRESULT GetState(LONG* state);
    HRESULT GetConnectionString(BSTR* result);
    HRESULT PutConnectionString(BSTR value);
    HRESULT GetErrors(IDispatch** result);
    HRESULT GetCommandTimeout(LONG* result);
    HRESULT PutCommandTimeout(LONG seconds);
    HRESULT GetConnectionTimeout(LONG* result);
    HRESULT PutConnectionTimeout(LONG seconds);
    HRESULT GetCursorLocation(LONG* result);
    HRESULT PutCursorLocation(LONG value);
    HRESULT GetProvider(BSTR* result);
    HRESULT GetVersion(BSTR* result);

    DatabaseObject& core() { return *core_; }
    // A failure `hr` of the database core: recorded in Errors (replacing the
    // failures of an earlier operation) and given the classic number.
    HRESULT ProviderFailure(HRESULT hr);
    // Runs `sql` (with `params` bound to the first statement's placeholders
    // when given) and hands out an ADODB.Recordset of its rows.
    HRESULT RunStatement(std::u16string_view sql, const std::vector<const VARIANT*>* params,
                         const VARIANT& recordsAffected, IDispatch** result);
    bool IsOpen() { return core_->IsOpen(); }

private:
    ~AdoConnection() override = default;

    ComPtr<DatabaseObject> core_;
    ComPtr<AdoErrorList> errors_;
    std::u16string connectionString_;
    LONG transactionLevel_ = 0;
    LONG commandTimeout_ = 30;     // seconds
    LONG connectionTimeout_ = 15;  // seconds; opening a file does not wait
    LONG cursorLocation_ = 2;      // adUseServer
};

class AdoRecordset final : public TableObject<AdoRecordset> {
public:
    AdoRecordset() = default;
    static InterfaceTable Table();

    HRESULT Open(const VARIANT& source, const VARIANT& connection, const VARIANT& cursorType,
                 const VARIANT& lockType, const VARIANT& options);
    HRESULT Close();
    HRESULT GetState(LONG* state);
    HRESULT GetEOF(bool* result);
    HRESULT GetBOF(bool* result);
    HRESULT MoveFirst();
    HRESULT MoveLast();
    HRESULT MoveNext();
    HRESULT MovePrevious();
    HRESULT Move(LONG rows);
    HRESULT GetRecordCount(LONG* result);
    HRESULT GetCollect(const VARIANT& index, VARIANT* result);
    HRESULT PutCollect(const VARIANT& index, const VARIANT& value);
    HRESULT GetFields(IDispatch** result);
    HRESULT AddNew();
    HRESULT Update();
    HRESULT CancelUpdate();
    HRESULT GetRows(VARIANT* result);
    HRESULT Delete(LONG affect);

    // --- positions, paging, Filter, Sort, Find (adodb_navigation.cpp) ---------------
    HRESULT GetAbsolutePosition(LONG* result);
    HRESULT PutAbsolutePosition(LONG position);
    HRESULT GetPageSize(LONG* result);
    HRESULT PutPageSize(LONG size);
    HRESULT GetPageCount(LONG* result);
    HRESULT GetAbsolutePage(LONG* result);
    HRESULT PutAbsolutePage(LONG page);
    HRESULT GetFilter(VARIANT* result);
    HRESULT PutFilter(const VARIANT& filter);
    HRESULT GetSort(BSTR* result);
    HRESULT PutSort(BSTR sort);
    HRESULT Find(BSTR criteria, LONG skip, LONG direction, const VARIANT& start);
    HRESULT GetString(LONG format, LONG count, BSTR columnDelimiter, BSTR rowDelimiter,
                      BSTR nullText, BSTR* result);
    HRESULT Supports(LONG options, bool* result);
    HRESULT GetCursorType(LONG* result);
    HRESULT PutCursorType(LONG value);
    HRESULT GetLockType(LONG* result);
    HRESULT PutLockType(LONG value);
    HRESULT GetCursorLocation(LONG* result);
    HRESULT PutCursorLocation(LONG value);
    HRESULT GetSource(BSTR* result);
    HRESULT GetActiveConnection(VARIANT* result);

    // Used by the connection and the field objects.
    HRESULT Attach(AdoConnection* connection, RecordsetObject* rows, std::u16string table,
                   std::u16string source = {});
    HRESULT FieldIndex(const VARIANT& index, size_t* col);
    HRESULT FieldValue(size_t col, VARIANT* result);
    HRESULT SetFieldValue(size_t col, const VARIANT& value);
    HRESULT FieldName(size_t col, BSTR* result);
    LONG FieldCount();
    // The classic data type and defined size of a column, told from its values.
    LONG FieldType(size_t col);
    LONG FieldDefinedSize(size_t col);
    bool CanAdd() const { return !table_.empty(); }

private:
    ~AdoRecordset() override = default;
    HRESULT CheckOpen();
    RecordsetObject* Rows() { return rows_.get(); }
    // The current row (0-based among the visible rows): -1 before the first,
    // the row count after the last.
    LONG CurrentRow();
    LONG RowCount() { return LONG(rows_->StoredRows()); }
    // The visible rows again from all rows: Filter, then Sort.
    HRESULT Rebuild();
    // Writes pending changes of the current row, as moving off it does.
    HRESULT FlushEdit();
    HRESULT WriteEdit();
    // " WHERE rowid = (the first row of the table holding these values)":
    // the row the recordset read, found by every value it read (bound).
    std::string RowLocator(const std::vector<Variant>& values, std::vector<const VARIANT*>* params);
    // The row of all rows that visible row `row` is.
    size_t AllRow(size_t row) const { return allIndex_.empty() ? row : allIndex_[row]; }

    CriticalSection lock_;
    ComPtr<AdoConnection> connection_;
    ComPtr<RecordsetObject> rows_;
    std::u16string table_;  // empty: the recordset cannot insert
    std::u16string source_;
    ComPtr<RecordsetObject> all_;  // every row, while a Filter or Sort is set
    std::u16string filter_;
    std::u16string sort_;
    LONG pageSize_ = 10;
    LONG cursorType_ = 0;      // adOpenForwardOnly until Open says otherwise
    LONG lockType_ = 1;        // adLockReadOnly
    LONG cursorLocation_ = 2;  // adUseServer
    bool adding_ = false;
    std::vector<Variant> newRow_;
    bool editing_ = false;  // changes to the stored row editRow_ are pending
    size_t editRow_ = 0;
    std::vector<Variant> original_;
    std::vector<Variant> edited_;
    std::vector<bool> changed_;
    std::vector<size_t> allIndex_;  // visible row -> row of all_, under Filter or Sort
};

// The object of class T behind a VARIANT holding its dispatch pointer (the
// class answers `iid` only for itself), or nullptr. The variant keeps it alive.
template <class T>
T* NativeOf(const VARIANT& value, REFIID iid) {
    const VARIANT* v = VariantDeref(&value);
    if (v->vt != VT_DISPATCH || !v->pdispVal) return nullptr;
    void* probe = nullptr;
    if (FAILED(v->pdispVal->QueryInterface(iid, &probe))) return nullptr;
    auto* object = static_cast<IDispatch*>(probe);
    object->Release();
    return static_cast<T*>(static_cast<ObjectBase*>(object));
}

// The classic errors of recordset members: no current row (3021), and a
// recordset whose rows cannot be written (3251).
HRESULT AdoNoCurrentRecord();
HRESULT AdoNotUpdatable();

// Registers "ADODB.Connection", "ADODB.Recordset" and "ADODB.Command" (once).
void RegisterAdoClasses();

}  // namespace tarnix
