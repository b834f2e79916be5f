#pragma once
// "Tarnix.Database" (IDatabase): an embedded SQL database in one SQLite 3
// file. Every member runs under the object's own lock, so one connection can
// be shared by scripts on several threads; query results come back as
// recordsets (recordset.h) that live independently of the connection.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/object_base.h"
#include "platform/sync.h"

namespace tarnix {

class RecordsetObject;

constexpr SHORT kDefaultCommandTimeout = 5000;

class DatabaseObject final : public TableObject<DatabaseObject> {
public:
    DatabaseObject() = default;
    static InterfaceTable Table();

    // --- members ---------------------------------------------------------------
    HRESULT Open(BSTR file, SHORT synchronous);
    HRESULT Close();
    HRESULT Execute(BSTR sql, LONG first, LONG count, IDispatch** result);
    HRESULT GetTable(BSTR table, IDispatch** result);
    HRESULT BeginTrans();
    HRESULT CommitTrans();
    HRESULT RollbackTrans();
    HRESULT Shrink();
    HRESULT GetCommandTimeout(SHORT* result);
    HRESULT PutCommandTimeout(SHORT value);
    HRESULT GetSynchronous(SHORT* result);
    HRESULT PutSynchronous(SHORT value);
    HRESULT GetTotalExecTime(double* result);

    // --- C++ access (the classic face uses the same core) -------------------------
    // Opens a UTF-8 file name (already mapped by the caller).
    HRESULT OpenUtf8(const std::string& file);
    bool IsOpen();
    // The engine's extended result code of the last failure of a member.
    int LastEngineCode();
    // Runs every statement of `sql`; *result gets the first statement's
    // recordset (nullptr for an empty text). `changes` (optional) gets the
    // rows changed by the last statement. `params` (optional) are bound to
    // the `?` placeholders of the first statement.
    HRESULT Run(std::u16string_view sql, LONG first, LONG count, RecordsetObject** result,
                LONG* changes = nullptr, const std::vector<const VARIANT*>* params = nullptr);
    // Runs one statement with bound parameters and no result rows kept.
    HRESULT RunBound(const std::string& sql, const std::vector<const VARIANT*>& values,
                     LONG* changes = nullptr);
    // Binds one VARIANT to parameter `index` (1-based) of `stmt`.
    static HRESULT BindValue(sqlite3_stmt* stmt, int index, const VARIANT* value);
    static HRESULT BindAll(sqlite3_stmt* stmt, const std::vector<const VARIANT*>& values);
    // Converts the column `col` of the current row of `stmt`.
    static VARIANT ColumnValue(sqlite3_stmt* stmt, int col);

private:
    ~DatabaseObject() override;

    HRESULT EngineError();  // the connection's message as the error text
    HRESULT RunSimple(const char* sql);
    void CloseConnection();

    CriticalSection lock_;
    sqlite3* db_ = nullptr;
    SHORT commandTimeout_ = kDefaultCommandTimeout;
    int64_t execNanoseconds_ = 0;
    int lastEngineCode_ = 0;
};

// Registers "Tarnix.Database" and "Tarnix.Recordset" (once).
void RegisterDatabaseClasses();

}  // namespace tarnix
