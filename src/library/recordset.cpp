// The Recordset object: navigation, column access and the insert mode.
#include "library/recordset.h"

#include <string>

#include "automation/library_ids.h"
#include "library/database.h"
#include "platform/codepage.h"

namespace tarnix {

namespace {

char16_t FoldCase(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

// An identifier in double quotes, inner double quotes doubled: any table or
// column name reaches SQL as a name, never as SQL text.
std::string QuotedName(std::u16string_view name) {
    std::string out = "\"";
    for (char c : Utf16ToUtf8(name)) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

InterfaceTable RecordsetObject::Table() {
    using R = RecordsetObject;
    return {u"IRecordset",
            iid::IRecordset,
            {
                PropGet(u"Value", 0, &R::GetValue, Optional(1)),
                PropPut(u"Value", 0, &R::PutValue),
                Method(u"Move", 1, &R::Move),
                Method(u"MoveFirst", 2, &R::MoveFirst),
                Method(u"MoveLast", 3, &R::MoveLast),
                Method(u"MoveNext", 4, &R::MoveNext),
                Method(u"MovePrevious", 5, &R::MovePrevious),
                Method(u"AddNew", 8, &R::AddNew),
                Method(u"Update", 9, &R::Update),
                PropGet(u"BOF", 10, &R::GetBOF),
                PropGet(u"EOF", 11, &R::GetEOF),
                PropGet(u"AbsolutePosition", 12, &R::GetAbsolutePosition),
                PropPut(u"AbsolutePosition", 12, &R::Move),
                PropGet(u"ResultCount", 13, &R::GetResultCount),
                PropGet(u"RecordCount", 14, &R::GetRecordCount),
                PropGet(u"FirstPosition", 15, &R::GetFirstPosition),
                PropGet(u"Fields", 16, &R::GetFields),
                PropGet(u"NextRecordset", 17, &R::GetNextRecordset),
                PropGet(u"ExecTime", 22, &R::GetExecTime),
            }};
}

RecordsetObject::~RecordsetObject() = default;

HRESULT RecordsetObject::AddColumn(std::u16string_view name) {
    std::lock_guard guard(lock_);
    if (!fieldNames_) fieldNames_ = NewObject<StringListObject>();
    columns_.emplace_back(name);
    cursor_ = -int64_t(columns_.size());
    return fieldNames_->AppendString(name);
}

void RecordsetObject::AppendValue(VARIANT&& value) {
    std::lock_guard guard(lock_);
    values_.push_back(Variant::Take(value));
}

void RecordsetObject::SetAt(size_t row, size_t col, const VARIANT& value) {
    std::lock_guard guard(lock_);
    const size_t index = row * columns_.size() + col;
    if (col < columns_.size() && index < values_.size()) values_[index] = Variant(value);
}

void RecordsetObject::RemoveRow(size_t row) {
    std::lock_guard guard(lock_);
    const size_t width = columns_.size();
    if (!width || (row + 1) * width > values_.size()) return;
    values_.erase(values_.begin() + ptrdiff_t(row * width),
                  values_.begin() + ptrdiff_t((row + 1) * width));
    if (cursor_ > int64_t(row * width)) cursor_ -= int64_t(width);
    if (resultCount_ > 0) --resultCount_;
}

void RecordsetObject::SetCounts(LONG resultCount, LONG firstPosition, double execSeconds) {
    std::lock_guard guard(lock_);
    resultCount_ = resultCount;
    firstPosition_ = firstPosition;
    execSeconds_ = execSeconds;
    cursor_ = 0;  // a new result starts on its first row
}

void RecordsetObject::SetNext(RecordsetObject* next) {
    std::lock_guard guard(lock_);
    next_ = ComPtr<RecordsetObject>(next);
}

void RecordsetObject::Bind(DatabaseObject* database, std::u16string_view table) {
    std::lock_guard guard(lock_);
    database_ = ComPtr<DatabaseObject>(database);
    table_ = table;
}

long RecordsetObject::FindColumn(std::u16string_view name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (EqualNoCase(columns_[i], name)) return long(i);
    return -1;
}

const VARIANT* RecordsetObject::At(size_t row, size_t col) const {
    const size_t index = row * columns_.size() + col;
    return col < columns_.size() && index < values_.size() ? &values_[index] : nullptr;
}

HRESULT RecordsetObject::CheckColumns() const {
    return columns_.empty() ? E_NOTIMPL : S_OK;
}

HRESULT RecordsetObject::CheckNavigable() const {
    return columns_.empty() || database_ ? E_NOTIMPL : S_OK;
}

HRESULT RecordsetObject::ColumnIndex(const VARIANT& column, size_t* index) const {
    const VARIANT* c = VariantDeref(&column);
    if (c->vt & VT_ARRAY) return E_INVALIDARG;
    if (c->vt == VT_I2 || c->vt == VT_I4) {
        const LONG n = c->vt == VT_I2 ? c->iVal : c->lVal;
        if (n < 0 || size_t(n) >= columns_.size()) return DISP_E_BADINDEX;
        *index = size_t(n);
        return S_OK;
    }
    Variant text;
    HRESULT hr = VariantChangeType(&text, c, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    const long found = FindColumn(text.bstrVal ? std::u16string_view(text.bstrVal) : u"");
    if (found < 0) return E_INVALIDARG;
    *index = size_t(found);
    return S_OK;
}

HRESULT RecordsetObject::GetValue(const VARIANT& column, VARIANT* result) {
    std::lock_guard guard(lock_);
    // The serialized body (column left out) is not kept by this recordset.
    if (IsMissingArgument(column)) return E_NOTIMPL;
    HRESULT hr = CheckColumns();
    if (FAILED(hr)) return hr;
    size_t col = 0;
    hr = ColumnIndex(column, &col);
    if (FAILED(hr)) return hr;
    if (database_) {
        if (newRow_.empty()) return DISP_E_BADINDEX;
        return VariantCopy(result, &newRow_[col]);
    }
    if (cursor_ < 0 || size_t(cursor_) >= values_.size()) return DISP_E_BADINDEX;
    return VariantCopy(result, &values_[size_t(cursor_) + col]);
}

HRESULT RecordsetObject::PutValue(const VARIANT& column, const VARIANT& value) {
    std::lock_guard guard(lock_);
    if (!database_) return E_NOTIMPL;
    const VARIANT* c = VariantDeref(&column);
    if (c->vt == VT_DISPATCH || c->vt == VT_UNKNOWN) return DISP_E_BADVARTYPE;
    size_t col = 0;
    HRESULT hr = ColumnIndex(column, &col);
    if (FAILED(hr)) return hr;
    if (newRow_.empty()) newRow_.resize(columns_.size());
    return VariantCopyInd(&newRow_[col], &value);
}

void RecordsetObject::SetCursorRow(int64_t row) {
    const int64_t width = int64_t(columns_.size());
    int64_t cursor = row * width;
    if (cursor < -width) cursor = -width;
    if (cursor > int64_t(values_.size())) cursor = int64_t(values_.size());
    cursor_ = cursor;
}

HRESULT RecordsetObject::Move(LONG row) {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckNavigable();
    if (FAILED(hr)) return hr;
    SetCursorRow(int64_t(row) - firstPosition_);
    return S_OK;
}

HRESULT RecordsetObject::MoveFirst() {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckNavigable();
    if (SUCCEEDED(hr)) cursor_ = 0;
    return hr;
}

HRESULT RecordsetObject::MoveLast() {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckNavigable();
    if (SUCCEEDED(hr)) cursor_ = values_.empty() ? 0 : int64_t(values_.size() - columns_.size());
    return hr;
}

HRESULT RecordsetObject::MoveNext() {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckNavigable();
    if (SUCCEEDED(hr) && cursor_ < int64_t(values_.size())) cursor_ += int64_t(columns_.size());
    return hr;
}

HRESULT RecordsetObject::MovePrevious() {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckNavigable();
    if (SUCCEEDED(hr) && cursor_ > -int64_t(columns_.size())) cursor_ -= int64_t(columns_.size());
    return hr;
}

HRESULT RecordsetObject::AddNew() {
    std::lock_guard guard(lock_);
    if (!database_) return E_NOTIMPL;
    newRow_.clear();
    newRow_.resize(columns_.size());
    return S_OK;
}

// INSERT INTO "table"("col",...) VALUES(?,...) with the new row's values
// bound as parameters: no value is ever pasted into the SQL text.
HRESULT RecordsetObject::Update() {
    std::lock_guard guard(lock_);
    if (!database_) return E_NOTIMPL;
    std::string names;
    std::string marks;
    std::vector<const VARIANT*> values;
    for (size_t i = 0; i < newRow_.size(); ++i) {
        const VARIANT* v = VariantDeref(&newRow_[i]);
        if (v->vt == VT_EMPTY || v->vt == VT_NULL) continue;
        if (!values.empty()) {
            names += ',';
            marks += ',';
        }
        names += QuotedName(columns_[i]);
        marks += '?';
        values.push_back(v);
    }
    std::string sql = "INSERT INTO " + QuotedName(table_);
    sql += values.empty() ? " DEFAULT VALUES" : "(" + names + ") VALUES(" + marks + ")";
    return database_->RunBound(sql, values);
}

HRESULT RecordsetObject::GetBOF(bool* result) {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckColumns();
    if (SUCCEEDED(hr)) *result = values_.empty() || cursor_ < 0;
    return hr;
}

HRESULT RecordsetObject::GetEOF(bool* result) {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckColumns();
    if (SUCCEEDED(hr)) *result = values_.empty() || cursor_ >= int64_t(values_.size());
    return hr;
}

HRESULT RecordsetObject::GetAbsolutePosition(LONG* result) {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckNavigable();
    if (FAILED(hr)) return hr;
    const int64_t width = int64_t(columns_.size());
    // Integer division towards minus infinity: before the first row is -1.
    const int64_t row = cursor_ < 0 ? -1 : cursor_ / width;
    *result = LONG(firstPosition_ + row);
    return S_OK;
}

HRESULT RecordsetObject::GetResultCount(LONG* result) {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckColumns();
    if (SUCCEEDED(hr)) *result = resultCount_;
    return hr;
}

HRESULT RecordsetObject::GetRecordCount(LONG* result) {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckColumns();
    if (SUCCEEDED(hr)) *result = LONG(StoredRows());
    return hr;
}

HRESULT RecordsetObject::GetFirstPosition(LONG* result) {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckColumns();
    if (SUCCEEDED(hr)) *result = firstPosition_;
    return hr;
}

HRESULT RecordsetObject::GetFields(IDispatch** result) {
    std::lock_guard guard(lock_);
    HRESULT hr = CheckColumns();
    if (FAILED(hr)) return hr;
    *result = fieldNames_->dispatch();
    (*result)->AddRef();
    return S_OK;
}

HRESULT RecordsetObject::GetNextRecordset(IDispatch** result) {
    std::lock_guard guard(lock_);
    if (!next_) return E_NOTIMPL;
    *result = next_->dispatch();
    (*result)->AddRef();
    return S_OK;
}

HRESULT RecordsetObject::GetExecTime(double* result) {
    std::lock_guard guard(lock_);
    *result = execSeconds_;
    return S_OK;
}

}  // namespace tarnix
