// The Database object: connection, statements, transactions and the
// conversion between SQLite storage classes and VARIANTs.
#include "library/database.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "automation/error_channel.h"
#include "automation/library_ids.h"
#include "automation/safearray.h"
#include "library/class_registration.h"
#include "library/recordset.h"
#include "platform/codepage.h"

namespace tarnix {

namespace {

// Adds the time spent in a member to the database's execution time.
class ExecTimer {
public:
    explicit ExecTimer(int64_t& total) : total_(total), start_(Clock::now()) {}
    ~ExecTimer() {
        total_ +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
    }
    ExecTimer(const ExecTimer&) = delete;
    ExecTimer& operator=(const ExecTimer&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    int64_t& total_;
    Clock::time_point start_;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return double(ms.count()) / 1000.0;
}

bool AllWhitespace(const char* p) {
    for (; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') return false;
    return true;
}

}  // namespace

InterfaceTable DatabaseObject::Table() {
    using D = DatabaseObject;
    return {u"IDatabase",
            iid::IDatabase,
            {
                Method(u"Open", 1, &D::Open, Default(2)),
                Method(u"Close", 2, &D::Close),
                Method(u"Execute", 3, &D::Execute, Default(0, -1)),
                Method(u"GetTable", 4, &D::GetTable),
                Method(u"BeginTrans", 5, &D::BeginTrans),
                Method(u"CommitTrans", 6, &D::CommitTrans),
                Method(u"RollbackTrans", 7, &D::RollbackTrans),
                Method(u"Shrink", 8, &D::Shrink),
                PropGet(u"CommandTimeout", 9, &D::GetCommandTimeout),
                PropPut(u"CommandTimeout", 9, &D::PutCommandTimeout),
                PropGet(u"Synchronous", 10, &D::GetSynchronous),
                PropPut(u"Synchronous", 10, &D::PutSynchronous),
                PropGet(u"TotalExecTime", 15, &D::GetTotalExecTime),
            }};
}

DatabaseObject::~DatabaseObject() {
    CloseConnection();
}

void DatabaseObject::CloseConnection() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

int DatabaseObject::LastEngineCode() {
    std::lock_guard guard(lock_);
    return lastEngineCode_;
}

bool DatabaseObject::IsOpen() {
    std::lock_guard guard(lock_);
    return db_ != nullptr;
}

HRESULT DatabaseObject::EngineError() {
    lastEngineCode_ = db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM;
    return RaiseScriptError(std::string_view(db_ ? sqlite3_errmsg(db_) : "out of memory"));
}

HRESULT DatabaseObject::OpenUtf8(const std::string& file) {
    std::lock_guard guard(lock_);
    if (db_) return E_NOTIMPL;
    ExecTimer timer(execNanoseconds_);
    const int rc = sqlite3_open_v2(
        file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
        HRESULT hr = EngineError();
        CloseConnection();
        return hr;
    }
    // Rows of several tables may be read as one integer column; the extended
    // codes keep "database is locked" distinct from other busy states.
    sqlite3_extended_result_codes(db_, 1);
    return S_OK;
}

HRESULT DatabaseObject::Open(BSTR file, SHORT synchronous) {
    const std::u16string name = file ? std::u16string(file) : std::u16string();
    if (name.empty()) return E_INVALIDARG;
    HRESULT hr = OpenUtf8(Utf16ToUtf8(name));
    if (FAILED(hr)) return hr;
    return synchronous == 2 ? S_OK : PutSynchronous(synchronous);
}

HRESULT DatabaseObject::Close() {
    std::lock_guard guard(lock_);
    CloseConnection();
    commandTimeout_ = kDefaultCommandTimeout;
    execNanoseconds_ = 0;
    return S_OK;
}

// INTEGER values that fit 32 bits come back as I4, wider ones as I8: a
// 64-bit key is never cut to its low half.
VARIANT DatabaseObject::ColumnValue(sqlite3_stmt* stmt, int col) {
    VARIANT v;
    VariantInit(&v);
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 n = sqlite3_column_int64(stmt, col);
            if (n >= INT32_MIN && n <= INT32_MAX) return VariantFromI4(LONG(n));
            v.vt = VT_I8;
            v.llVal = n;
            return v;
        }
        case SQLITE_FLOAT:
            return VariantFromR8(sqlite3_column_double(stmt, col));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            return VariantFromUtf8(std::string_view(text, size_t(sqlite3_column_bytes(stmt, col))));
        }
        case SQLITE_BLOB: {
            const int size = sqlite3_column_bytes(stmt, col);
            SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, ULONG(size));
            if (!bytes) return v;
            if (size) std::memcpy(bytes->pvData, sqlite3_column_blob(stmt, col), size_t(size));
            v.vt = VT_ARRAY | VT_UI1;
            v.parray = bytes;
            return v;
        }
        default:
            return VariantNull();
    }
}

namespace {

// The date text of a DATE: YYYY-MM-DD (left out for day 0), then HH:MM:SS
// (left out at midnight), separated by a space when both are present.
std::string DateText(DATE date) {
    int64_t days = int64_t(date);
    double frac = date - double(days);
    if (frac < 0) frac = -frac;
    int64_t seconds = int64_t(frac * 86400.0 + 0.5);
    if (seconds >= 86400) seconds = 86399;
    std::string out;
    char buffer[64];
    if (days != 0) {
        // Civil date from days since 1899-12-30 (days from 1970-01-01 + 25569).
        int64_t z = days - 25569 + 719468;
        const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const int64_t doe = z - era * 146097;
        const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const int64_t mp = (5 * doy + 2) / 153;
        const int64_t d = doy - (153 * mp + 2) / 5 + 1;
        const int64_t m = mp < 10 ? mp + 3 : mp - 9;
        const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
        std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", (long long)y, (long long)m,
                      (long long)d);
        out = buffer;
    }
    if (seconds != 0 || days == 0) {
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", int(seconds / 3600),
                      int(seconds / 60 % 60), int(seconds % 60));
        if (!out.empty()) out += ' ';
        out += buffer;
    }
    return out;
}

}  // namespace

HRESULT DatabaseObject::BindValue(sqlite3_stmt* stmt, int index, const VARIANT* value) {
    const VARIANT* v = VariantDeref(value);
    int rc = SQLITE_OK;
    switch (v->vt) {
        case VT_EMPTY:
        case VT_NULL:
            rc = sqlite3_bind_null(stmt, index);
            break;
        case VT_BSTR: {
            const std::string text =
                Utf16ToUtf8(v->bstrVal ? std::u16string_view(v->bstrVal) : std::u16string_view());
            rc = sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case VT_I1:
            rc = sqlite3_bind_int64(stmt, index, v->cVal);
            break;
        case VT_UI1:
            rc = sqlite3_bind_int64(stmt, index, v->bVal);
            break;
        case VT_I2:
            rc = sqlite3_bind_int64(stmt, index, v->iVal);
            break;
        case VT_UI2:
            rc = sqlite3_bind_int64(stmt, index, v->uiVal);
            break;
        case VT_I4:
        case VT_INT:
            rc = sqlite3_bind_int64(stmt, index, v->lVal);
            break;
        case VT_UI4:
        case VT_UINT:
            rc = sqlite3_bind_int64(stmt, index, v->ulVal);
            break;
        case VT_I8:
            rc = sqlite3_bind_int64(stmt, index, v->llVal);
            break;
        case VT_BOOL:
            rc = sqlite3_bind_int64(stmt, index, v->boolVal ? -1 : 0);
            break;
        case VT_R4:
            rc = sqlite3_bind_double(stmt, index, v->fltVal);
            break;
        case VT_R8:
            rc = sqlite3_bind_double(stmt, index, v->dblVal);
            break;
        case VT_DATE: {
            const std::string text = DateText(v->date);
            rc = sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case VT_ARRAY | VT_UI1: {
            SAFEARRAY* a = v->parray;
            const ULONG size = a && a->cDims == 1 ? a->rgsabound[0].cElements : 0;
            rc = sqlite3_bind_blob64(stmt, index, size ? a->pvData : "", size, SQLITE_TRANSIENT);
            break;
        }
        default: {
            Variant text;
            HRESULT hr = VariantChangeType(&text, v, 0, VT_BSTR);
            if (FAILED(hr)) return hr;
            return BindValue(stmt, index, &text);
        }
    }
    return rc == SQLITE_OK ? S_OK : E_OUTOFMEMORY;
}

// Every value to its placeholder; more values than placeholders is an error
// rather than a silently dropped value.
HRESULT DatabaseObject::BindAll(sqlite3_stmt* stmt, const std::vector<const VARIANT*>& values) {
    if (values.size() > size_t(sqlite3_bind_parameter_count(stmt)))
        return RaiseScriptError(std::string_view("more parameter values than placeholders"));
    for (size_t i = 0; i < values.size(); ++i) {
        HRESULT hr = BindValue(stmt, int(i + 1), values[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT DatabaseObject::RunBound(const std::string& sql, const std::vector<const VARIANT*>& values,
                                 LONG* changes) {
    std::lock_guard guard(lock_);
    if (!db_) return E_NOTIMPL;
    ExecTimer timer(execNanoseconds_);
    sqlite3_busy_timeout(db_, commandTimeout_);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return EngineError();
    HRESULT hr = BindAll(stmt, values);
    if (FAILED(hr)) {
        sqlite3_finalize(stmt);
        return hr;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return EngineError();
    if (changes) *changes = LONG(sqlite3_changes(db_));
    return S_OK;
}

HRESULT DatabaseObject::Run(std::u16string_view sql, LONG first, LONG count,
                            RecordsetObject** result, LONG* changes,
                            const std::vector<const VARIANT*>* params) {
    *result = nullptr;
    if (first < 0 || count < -1) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    if (!db_) return E_NOTIMPL;
    ExecTimer timer(execNanoseconds_);
    const std::string text = Utf16ToUtf8(sql);
    const char* rest = text.c_str();
    ComPtr<RecordsetObject> head;
    RecordsetObject* last = nullptr;
    while (*rest && !AllWhitespace(rest)) {
        sqlite3_busy_timeout(db_, commandTimeout_);
        const auto start = std::chrono::steady_clock::now();
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db_, rest, -1, &stmt, &tail);
        if (rc == SQLITE_SCHEMA) rc = sqlite3_prepare_v2(db_, rest, -1, &stmt, &tail);
        if (rc != SQLITE_OK) return EngineError();
        if (!stmt) break;  // only comments were left
        if (params && !last) {
            HRESULT hr = BindAll(stmt, *params);
            if (FAILED(hr)) {
                sqlite3_finalize(stmt);
                return hr;
            }
        }
        ComPtr<RecordsetObject> rs = NewObject<RecordsetObject>();
        const int width = sqlite3_column_count(stmt);
        for (int c = 0; c < width; ++c) {
            const char* name = sqlite3_column_name(stmt, c);
            rs->AddColumn(Utf8ToUtf16(name ? name : ""));
        }
        LONG rows = 0;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (rows >= first && (count == -1 || rows - first < count)) {
                for (int c = 0; c < width; ++c) rs->AppendValue(ColumnValue(stmt, c));
            }
            if (rows < INT32_MAX) ++rows;
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) return EngineError();
        if (changes) *changes = LONG(sqlite3_changes(db_));
        rs->SetCounts(rows, first < rows ? first : rows, SecondsSince(start));
        if (last) {
            last->SetNext(rs.get());
        } else {
            head = rs;
        }
        last = rs.get();
        rest = tail ? tail : "";
        while (*rest == ' ' || *rest == '\t' || *rest == '\r' || *rest == '\n') ++rest;
    }
    *result = head.Detach();
    return S_OK;
}

HRESULT DatabaseObject::Execute(BSTR sql, LONG first, LONG count, IDispatch** result) {
    *result = nullptr;
    RecordsetObject* rs = nullptr;
    HRESULT hr = Run(sql ? std::u16string_view(sql) : std::u16string_view(), first, count, &rs);
    if (SUCCEEDED(hr) && rs) *result = rs->dispatch();
    return hr;
}

HRESULT DatabaseObject::GetTable(BSTR table, IDispatch** result) {
    *result = nullptr;
    const std::u16string name = table ? std::u16string(table) : std::u16string();
    if (name.empty() || name.find(u']') != std::u16string::npos) return E_INVALIDARG;
    RecordsetObject* rs = nullptr;
    HRESULT hr = Run(u"select * from [" + name + u"] where 1=0", 0, -1, &rs);
    if (FAILED(hr)) return hr;
    if (!rs) return E_FAIL;
    rs->Bind(this, name);
    *result = rs->dispatch();
    return S_OK;
}

HRESULT DatabaseObject::RunSimple(const char* sql) {
    std::lock_guard guard(lock_);
    if (!db_) return E_NOTIMPL;
    ExecTimer timer(execNanoseconds_);
    sqlite3_busy_timeout(db_, commandTimeout_);
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return EngineError();
    return S_OK;
}

HRESULT DatabaseObject::BeginTrans() {
    return RunSimple("BEGIN");
}
HRESULT DatabaseObject::CommitTrans() {
    return RunSimple("COMMIT");
}
HRESULT DatabaseObject::RollbackTrans() {
    return RunSimple("ROLLBACK");
}
HRESULT DatabaseObject::Shrink() {
    return RunSimple("VACUUM");
}

HRESULT DatabaseObject::GetCommandTimeout(SHORT* result) {
    std::lock_guard guard(lock_);
    *result = commandTimeout_;
    return S_OK;
}

HRESULT DatabaseObject::PutCommandTimeout(SHORT value) {
    if (value < 0) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    commandTimeout_ = value;
    return S_OK;
}

HRESULT DatabaseObject::GetSynchronous(SHORT* result) {
    std::lock_guard guard(lock_);
    if (!db_) return E_NOTIMPL;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA synchronous", -1, &stmt, nullptr) != SQLITE_OK)
        return EngineError();
    const int rc = sqlite3_step(stmt);
    *result = rc == SQLITE_ROW ? SHORT(sqlite3_column_int(stmt, 0)) : 0;
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW ? S_OK : EngineError();
}

HRESULT DatabaseObject::PutSynchronous(SHORT value) {
    static const char* const kPragmas[] = {
        "PRAGMA synchronous = OFF", "PRAGMA synchronous = NORMAL", "PRAGMA synchronous = FULL"};
    if (value < 0 || value > 2) return E_INVALIDARG;
    return RunSimple(kPragmas[value]);
}

HRESULT DatabaseObject::GetTotalExecTime(double* result) {
    std::lock_guard guard(lock_);
    *result = double(execNanoseconds_ / 1000000) / 1000.0;
    return S_OK;
}

namespace {

void RegisterAll() {
    const LibraryClass classes[] = {
        {u"Tarnix.Database", clsid::Database, &CreateObjectInstance<DatabaseObject>},
        {u"Tarnix.Recordset", clsid::Recordset, &CreateObjectInstance<RecordsetObject>},
    };
    RegisterLibraryClasses(classes);
}

}  // namespace

void RegisterDatabaseClasses() {
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}

}  // namespace tarnix
