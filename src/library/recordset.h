#pragma once
// "Tarnix.Recordset" (IRecordset): the rows of one SQL statement held in
// memory as one flat vector of VARIANTs, with navigation, column access by
// name or position, and (for recordsets bound to a table) an insert mode
// whose new row Update writes through bound parameters.

#include <cstdint>
#include <string>
#include <vector>

#include "automation/object_base.h"
#include "library/string_list.h"
#include "platform/sync.h"

namespace tarnix {

class DatabaseObject;

class RecordsetObject final : public TableObject<RecordsetObject> {
public:
    RecordsetObject() = default;
    static InterfaceTable Table();

    // --- members ---------------------------------------------------------------
    HRESULT GetValue(const VARIANT& column, VARIANT* result);
    HRESULT PutValue(const VARIANT& column, const VARIANT& value);
    HRESULT Move(LONG row);
    HRESULT MoveFirst();
    HRESULT MoveLast();
    HRESULT MoveNext();
    HRESULT MovePrevious();
    HRESULT AddNew();
    HRESULT Update();
    HRESULT GetBOF(bool* result);
    HRESULT GetEOF(bool* result);
    HRESULT GetAbsolutePosition(LONG* result);
    HRESULT GetResultCount(LONG* result);
    HRESULT GetRecordCount(LONG* result);
    HRESULT GetFirstPosition(LONG* result);
    HRESULT GetFields(IDispatch** result);
    HRESULT GetNextRecordset(IDispatch** result);
    HRESULT GetExecTime(double* result);

    // --- C++ access (used by the database while it fills the recordset) ----------
    HRESULT AddColumn(std::u16string_view name);
    void AppendValue(VARIANT&& value);  // takes the value over
    // Replaces the value at `row` (0-based among the stored rows), `col`.
    void SetAt(size_t row, size_t col, const VARIANT& value);
    // Removes stored row `row`; a cursor behind it moves back with its row.
    void RemoveRow(size_t row);
    void SetCounts(LONG resultCount, LONG firstPosition, double execSeconds);
    void SetNext(RecordsetObject* next);
    void Bind(DatabaseObject* database, std::u16string_view table);
    size_t Width() const { return columns_.size(); }
    // The column position of `name` (ignoring case), or -1.
    long FindColumn(std::u16string_view name) const;
    // The name of column `col` (empty past the last).
    std::u16string_view ColumnName(size_t col) const {
        return col < columns_.size() ? std::u16string_view(columns_[col]) : std::u16string_view();
    }
    // The value at row `row` (0-based among the stored rows), column `col`.
    const VARIANT* At(size_t row, size_t col) const;
    size_t StoredRows() const { return columns_.empty() ? 0 : values_.size() / columns_.size(); }

private:
    ~RecordsetObject() override;

    // Under the lock: E_NOTIMPL unless the recordset has columns (and, for
    // navigation, is not in insert mode).
    HRESULT CheckColumns() const;
    HRESULT CheckNavigable() const;
    HRESULT ColumnIndex(const VARIANT& column, size_t* index) const;
    void SetCursorRow(int64_t row);  // row relative to the stored rows, limited

    CriticalSection lock_;
    std::vector<std::u16string> columns_;
    ComPtr<StringListObject> fieldNames_;  // absent until the first column
    std::vector<Variant> values_;
    int64_t cursor_ = 0;  // index of the current row's first value
    LONG resultCount_ = 0;
    LONG firstPosition_ = 0;
    double execSeconds_ = 0;
    ComPtr<RecordsetObject> next_;
    ComPtr<DatabaseObject> database_;  // set in insert mode
    std::u16string table_;
    std::vector<Variant> newRow_;
};

}  // namespace tarnix
