// The classic data objects over the database core (see adodb.h).
#include "classic/adodb.h"

#include <mutex>

#include "automation/class_registry.h"
#include "automation/error_channel.h"
#include "automation/safearray.h"
#include "automation/script_error.h"
#include "classic/ado_stream.h"
#include "classic/adodb_command.h"
#include "classic/classic_errors.h"
#include "classic/classic_ids.h"
#include "classic/file_system.h"
#include "classic/member_results.h"
#include "classic/sql_dialect.h"
#include "platform/codepage.h"

namespace tarnix {

namespace {

// Classic error numbers of the data objects.
constexpr HRESULT kAdoProviderNotFound = HRESULT(0x800A0E7A);  // 3706
constexpr HRESULT kAdoObjectClosed = HRESULT(0x800A0E78);      // 3704
constexpr HRESULT kAdoNoCurrentRecord = HRESULT(0x800A0BCD);   // 3021
constexpr HRESULT kAdoItemNotFound = HRESULT(0x800A0CC1);      // 3265
constexpr HRESULT kAdoNotSupported = HRESULT(0x800A0CB3);      // 3251

// Folds only the ASCII letters A to Z; any other character is returned unchanged, so the name
// comparisons built on it ignore case for ASCII only.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Strips spaces and tabs, and nothing else, from both ends. For example, "  Data Source\t" becomes
// "Data Source", and a text of blanks only becomes empty.
std::u16string Trimmed(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return std::u16string(s.substr(b, e - b));
}

std::u16string LowerText(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = Lower(c);
    return out;
}

// A tail longer than the text is never matched, which keeps the substr start from going negative.
bool EndsWith(std::u16string_view s, std::u16string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The value of `key` (ignoring case) in a "key=value;..." text, or empty.
std::u16string ConnectionValue(std::u16string_view text, std::u16string_view key) {
    // Walks the ';'-separated parts in order and returns the value of the first part whose key
    // matches, so a repeated key yields its first value. Parts without '=' are skipped.
    size_t start = 0;
    // The `<=` lets the last part after the final ';' be read. After that part, end equals the
    // size and start becomes size+1, which ends the loop. For example, "Provider=SQLite;Data
    // Source=a.db" with key "data source" reaches the second part and returns "a.db".
    while (start <= text.size()) {
        size_t end = text.find(u';', start);
        if (end == std::u16string_view::npos) end = text.size();
        const std::u16string_view part = text.substr(start, end - start);
        const size_t eq = part.find(u'=');
        // Only the key is trimmed and lowered for the comparison. The value returned is trimmed
        // but keeps its case.
        if (eq != std::u16string_view::npos &&
            LowerText(Trimmed(part.substr(0, eq))) == LowerText(key))
            return Trimmed(part.substr(eq + 1));
        start = end + 1;
    }
    return {};
}

// The file a connection string names, as a host path; a failure is raised
// with a text that says what to do.
HRESULT DataSourcePath(std::u16string_view text, std::string* path) {
    // Lowered so that "SQLite", "sqlite" and "SQLITE" all pass the prefix test below.
    const std::u16string provider = LowerText(ConnectionValue(text, u"Provider"));
    std::u16string source = ConnectionValue(text, u"Data Source");
    // "DBQ" is read only when no "Data Source" value is given.
    if (source.empty()) source = ConnectionValue(text, u"DBQ");
    const std::u16string lowerSource = LowerText(source);
    // An empty provider counts as SQLite. Any provider that does not begin with "sqlite", a source
    // ending in .mdb or .accdb, or any Server key is refused. For example, "Provider=SQLite3;Data
    // Source=x.db" passes, while "Data Source=x.mdb" fails even without a provider.
    const bool foreign = (!provider.empty() && provider.rfind(u"sqlite", 0) != 0) ||
                         EndsWith(lowerSource, u".mdb") || EndsWith(lowerSource, u".accdb") ||
                         !ConnectionValue(text, u"Server").empty();
    if (foreign)
        return RaiseClassicError(
            kAdoProviderNotFound,
            u"Provider cannot be found. Only SQLite database files can be opened: move the data "
            u"into one (export each table as CSV and import it with the sqlite3 tool), then "
            u"connect with \"Provider=SQLite;Data Source=<file>\"");
    // This is reached only when the connection names neither Data Source nor DBQ.
    if (source.empty())
        return RaiseClassicError(kAdoProviderNotFound,
                                 u"The connection string names no Data Source file");
    // The file-system core's path rules: '\\' the application folder, '/'
    // absolute, a drive letter through [Drives], UNC refused.
    Bstr given(source);
    // The mapping is done on a BSTR copy; its result and failure are returned as they are.
    return classic_fs::Map(given.get(), path);
}

// The table that a source names: a bare name, or the name after FROM in a
// "select ... from <table> ..." text. Empty when none can be told.
std::u16string SourceTable(std::u16string_view source) {
    // Leading and trailing blanks are dropped first, so " Orders " still counts as a bare name.
    const std::u16string text = Trimmed(source);
    const std::u16string lower = LowerText(text);
    auto isName = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_';
    };
    size_t begin = 0;
    // A select is searched for its first " from " with single spaces. A FROM preceded by a tab or
    // line break is not found, and the table is then reported as empty.
    if (lower.rfind(u"select", 0) == 0) {
        const size_t from = lower.find(u" from ");
        if (from == std::u16string::npos) return {};
        // Six is the length of " from "; any further spaces before the name are skipped next.
        begin = from + 6;
        while (begin < text.size() && text[begin] == u' ') ++begin;
    }
    // A bracketed name is returned without its brackets and may hold any characters, such as "[My
    // Table]" giving "My Table". An unclosed bracket gives an empty name.
    if (begin < text.size() && text[begin] == u'[') {
        const size_t close = text.find(u']', begin);
        return close == std::u16string::npos ? std::u16string()
                                             : text.substr(begin + 1, close - begin - 1);
    }
    // Names are read as ASCII letters, digits and underscores. After a FROM, anything that follows
    // the name, such as " where ...", is allowed.
    size_t end = begin;
    while (end < text.size() && isName(text[end])) ++end;
    // A bare name must be the whole source.
    if (begin == 0 && end != text.size()) return {};
    // Examples: "select * from Orders where id=1" gives "Orders", "Orders" gives "Orders", "Orders
    // o" gives an empty result, and "select 1" gives an empty result.
    return text.substr(begin, end - begin);
}

// The classic data types a column is reported as.
constexpr LONG kAdInteger = 3;
constexpr LONG kAdDouble = 5;
constexpr LONG kAdDate = 7;
constexpr LONG kAdBoolean = 11;
constexpr LONG kAdBigInt = 20;
constexpr LONG kAdVarWChar = 202;
constexpr LONG kAdLongVarBinary = 205;

// The byte-array test comes before the switch because its type combines VT_ARRAY with VT_UI1 and
// matches no single case. Every other type that is not listed, strings included, is reported as
// text.
LONG TypeOfValue(const VARIANT& v) {
    if (v.vt == (VT_ARRAY | VT_UI1)) return kAdLongVarBinary;
    switch (v.vt) {
        case VT_I2:
        case VT_I4:
            return kAdInteger;
        case VT_I8:
            return kAdBigInt;
        case VT_R4:
        case VT_R8:
            return kAdDouble;
        case VT_DATE:
            return kAdDate;
        case VT_BOOL:
            return kAdBoolean;
        default:
            return kAdVarWChar;
    }
}

// Text is measured in UTF-16 units and a byte array in bytes, with 0 when its bytes cannot be
// read. Other scalars take the size the helper gives, or 16 when it gives 0.
LONG ValueSize(const VARIANT& v) {
    if (v.vt == VT_BSTR) return LONG(SysStringLen(v.bstrVal));
    if (v.vt == (VT_ARRAY | VT_UI1)) {
        const uint8_t* data = nullptr;
        size_t size = 0;
        return SafeArrayBytes(v.parray, &data, &size) ? LONG(size) : 0;
    }
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) return 0;
    const size_t size = VariantScalarSize(v.vt);
    return LONG(size ? size : 16);
}

// The Fields collection and one Field: live views of the recordset's
// current row.
class AdoFields final : public TableObject<AdoFields> {
public:
    // The collection holds a counted reference to the recordset, so the recordset stays alive as
    // long as the collection does. Each read goes back to the recordset and therefore sees its
    // current state.
    explicit AdoFields(AdoRecordset* rs = nullptr) : rs_(rs) {}
    // Item has dispatch id 0, the default member, so an index given to the collection itself
    // reaches GetItem.
    static InterfaceTable Table() {
        return {u"Fields",
                classic::iid::IFields,
                {
                    PropGet(u"Item", 0, &AdoFields::GetItem),
                    PropGet(u"Count", 1, &AdoFields::GetCount),
                }};
    }
    HRESULT GetItem(const VARIANT& index, IDispatch** result);
    // FieldCount gives 0 for a closed recordset, so Count does not raise.
    HRESULT GetCount(LONG* result) {
        *result = rs_->FieldCount();
        return S_OK;
    }

private:
    ComPtr<AdoRecordset> rs_;
};

class AdoField final : public TableObject<AdoField> {
public:
    // The column is fixed when the object is made. The row is whichever one is current (or being
    // added or edited) at the time of each read.
    AdoField(AdoRecordset* rs = nullptr, size_t col = 0) : rs_(rs), col_(col) {}
    // OriginalValue and UnderlyingValue use the same getter as Value, so they return what Value
    // returns, including a pending edit or a new row's value.
    static InterfaceTable Table() {
        return {u"Field",
                classic::iid::IField,
                {
                    PropGet(u"Value", 0, &AdoField::GetValue),
                    PropPut(u"Value", 0, &AdoField::PutValue),
                    PropGet(u"Name", 1, &AdoField::GetName),
                    PropGet(u"Type", 2, &AdoField::GetType),
                    PropGet(u"DefinedSize", 3, &AdoField::GetDefinedSize),
                    PropGet(u"ActualSize", 4, &AdoField::GetActualSize),
                    PropGet(u"OriginalValue", 5, &AdoField::GetValue),
                    PropGet(u"UnderlyingValue", 6, &AdoField::GetValue),
                    PropGet(u"Precision", 7, &AdoField::GetPrecision),
                    PropGet(u"NumericScale", 8, &AdoField::GetNumericScale),
                    PropGet(u"Attributes", 9, &AdoField::GetAttributes),
                }};
    }
    // FieldValue looks first at a row being added, then at a row being edited, and only then at
    // the stored current row.
    HRESULT GetValue(VARIANT* result) { return rs_->FieldValue(col_, result); }
    HRESULT PutValue(const VARIANT& value) { return rs_->SetFieldValue(col_, value); }
    HRESULT GetName(BSTR* result) { return rs_->FieldName(col_, result); }
    HRESULT GetType(LONG* result) {
        *result = rs_->FieldType(col_);
        return S_OK;
    }
    HRESULT GetDefinedSize(LONG* result) {
        *result = rs_->FieldDefinedSize(col_);
        return S_OK;
    }
    // Characters of a text, bytes of binary data, the storage size of a
    // number; 0 for Null.
    HRESULT GetActualSize(LONG* result) {
        // The value is fetched in full to measure it, so having no current record raises here just
        // as Value does.
        Variant v;
        HRESULT hr = rs_->FieldValue(col_, &v);
        if (FAILED(hr)) return hr;
        *result = ValueSize(v);
        return S_OK;
    }
    // Digits by reported type: 10 for adInteger, 19 for adBigInt, 15 for adDouble, and 255 for
    // every other type.
    HRESULT GetPrecision(LONG* result) {
        switch (rs_->FieldType(col_)) {
            case kAdInteger:
                *result = 10;
                break;
            case kAdBigInt:
                *result = 19;
                break;
            case kAdDouble:
                *result = 15;
                break;
            default:
                *result = 255;
        }
        return S_OK;
    }
    HRESULT GetNumericScale(LONG* result) {
        *result = 255;
        return S_OK;
    }
    // adFldIsNullable | adFldMayBeNull, and adFldUpdatable where rows can be added.
    HRESULT GetAttributes(LONG* result) {
        *result = 0x20 | 0x40 | (rs_->CanAdd() ? 0x4 : 0);
        return S_OK;
    }

private:
    ComPtr<AdoRecordset> rs_;
    size_t col_;
};

// Names and ordinals are resolved by FieldIndex, which raises 3265 for an unknown one. Each call
// makes a new Field object.
HRESULT AdoFields::GetItem(const VARIANT& index, IDispatch** result) {
    size_t col = 0;
    HRESULT hr = rs_->FieldIndex(index, &col);
    if (FAILED(hr)) return hr;
    *result = NewObject<AdoField>(rs_.get(), col).Detach()->dispatch();
    return S_OK;
}

}  // namespace

// This is shared by moves, field reads, edits and Delete wherever the cursor has no row.
HRESULT AdoNoCurrentRecord() {
    return RaiseClassicError(kAdoNoCurrentRecord,
                             u"Either BOF or EOF is True, or the current record has been "
                             u"deleted. Requested operation requires a current record.");
}

// This is raised when the recordset has no single table name: SourceTable could not tell one, or
// the statement ran with parameters.
HRESULT AdoNotUpdatable() {
    return RaiseClassicError(kAdoNotSupported,
                             u"Current Recordset does not support updating: its source names no "
                             u"single table");
}

// --- Connection ------------------------------------------------------------------

AdoConnection::AdoConnection()
    : core_(NewObject<DatabaseObject>()), errors_(NewObject<AdoErrorList>()) {}

InterfaceTable AdoConnection::Table() {
    using C = AdoConnection;
    return {u"Connection",
            classic::iid::IConnection,
            {
                PropGet(u"ConnectionString", 0, &C::GetConnectionString),
                PropPut(u"ConnectionString", 0, &C::PutConnectionString),
                Method(u"Open", 1, &C::Open, Optional(4)),
                Method(u"Execute", 2, &C::Execute, Optional(2)),
                Method(u"BeginTrans", 3, &C::BeginTrans),
                Method(u"CommitTrans", 4, &C::CommitTrans),
                Method(u"RollbackTrans", 5, &C::RollbackTrans),
                Method(u"Close", 6, &C::Close),
                PropGet(u"State", 7, &C::GetState),
                PropGet(u"Errors", 8, &C::GetErrors),
                PropGet(u"CommandTimeout", 9, &C::GetCommandTimeout),
                PropPut(u"CommandTimeout", 9, &C::PutCommandTimeout),
                PropGet(u"ConnectionTimeout", 10, &C::GetConnectionTimeout),
                PropPut(u"ConnectionTimeout", 10, &C::PutConnectionTimeout),
                PropGet(u"CursorLocation", 11, &C::GetCursorLocation),
                PropPut(u"CursorLocation", 11, &C::PutCursorLocation),
                PropGet(u"Provider", 12, &C::GetProvider),
                PropGet(u"Version", 13, &C::GetVersion),
            }};
}

// The same error list is handed out each time; ProviderFailure fills it in place.
HRESULT AdoConnection::GetErrors(IDispatch** result) {
    return HandOut(errors_->dispatch(), result);
}

HRESULT AdoConnection::GetCommandTimeout(LONG* result) {
    *result = commandTimeout_;
    return S_OK;
}

// Seconds to wait for a locked database: the core waits in milliseconds, at
// most 32767 of them; 0 (wait for ever, classically) waits that longest time.
HRESULT AdoConnection::PutCommandTimeout(LONG seconds) {
    // A negative value is refused before anything is stored, so both the kept value and the core
    // setting stay as they were.
    if (seconds < 0)
        return RaiseClassicError(ScriptErrorHResult(3001),
                                 u"Arguments are of the wrong type, are out of acceptable range, "
                                 u"or are in conflict with one another.");
    // The value is stored before the core is told, so Open can apply it again after the core
    // resets its wait.
    commandTimeout_ = seconds;
    // 5 seconds becomes 5000 ms and 32 becomes 32000. Both 33 (33000 would not fit a SHORT) and 0
    // become 32767.
    const LONG ms = seconds == 0 || seconds > 32 ? 32767 : seconds * 1000;
    return core_->PutCommandTimeout(SHORT(ms));
}

HRESULT AdoConnection::GetConnectionTimeout(LONG* result) {
    *result = connectionTimeout_;
    return S_OK;
}

HRESULT AdoConnection::PutConnectionTimeout(LONG seconds) {
    // The value is only stored and read back; Open does not read it.
    connectionTimeout_ = seconds;
    return S_OK;
}

HRESULT AdoConnection::GetCursorLocation(LONG* result) {
    *result = cursorLocation_;
    return S_OK;
}

HRESULT AdoConnection::PutCursorLocation(LONG value) {
    cursorLocation_ = value;
    return S_OK;
}

HRESULT AdoConnection::GetProvider(BSTR* result) {
    // These are fixed values that are the same for every connection.
    return TextResult(u"SQLite", result);
}

HRESULT AdoConnection::GetVersion(BSTR* result) {
    return TextResult(u"6.0", result);
}

// A success code passes through unchanged, so callers can wrap every core call. On failure, the
// description comes from the current exception record, or a default text when there is none. That
// text is paired with the core's last engine code, the record is put into the Errors list, and the
// error is raised with the record's number rather than with hr.
HRESULT AdoConnection::ProviderFailure(HRESULT hr) {
    if (SUCCEEDED(hr)) return hr;
    EXCEPINFO* record = CurrentExceptionRecord();
    const std::u16string text = record && record->bstrDescription
                                    ? std::u16string(record->bstrDescription)
                                    : std::u16string(u"The database engine failed");
    AdoErrorRecord failure = EngineFailureRecord(core_->LastEngineCode(), text);
    const HRESULT number = failure.number;
    errors_->Replace(std::move(failure));
    return RaiseClassicError(number, text);
}

HRESULT AdoConnection::GetConnectionString(BSTR* result) {
    return TextResult(connectionString_, result);
}

HRESULT AdoConnection::PutConnectionString(BSTR value) {
    // A null BSTR is kept as an empty string.
    connectionString_ = value ? std::u16string(value) : std::u16string();
    return S_OK;
}

HRESULT AdoConnection::Open(const VARIANT& connection, const VARIANT&, const VARIANT&,
                            const VARIANT&) {
    // A given connection text replaces the stored one before the open check, so the stored string
    // changes even when the call then fails because the connection is already open.
    if (!IsMissingArgument(connection)) {
        Variant text;
        // VariantDeref lets a variable passed by reference be read; any value that converts to
        // text is accepted.
        HRESULT hr = VariantChangeType(&text, VariantDeref(&connection), 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        connectionString_ = text.bstrVal ? std::u16string(text.bstrVal) : std::u16string();
    }
    if (core_->IsOpen())
        return RaiseClassicError(kAdoNotSupported,
                                 u"Operation is not allowed when the object is open");
    std::string path;
    HRESULT hr = DataSourcePath(connectionString_, &path);
    if (FAILED(hr)) return hr;
    // The path handed to the core is the UTF-8 host path that DataSourcePath mapped.
    hr = ProviderFailure(core_->OpenUtf8(path));
    // Opening resets the core's lock wait; the connection's setting holds.
    return FAILED(hr) ? hr : PutCommandTimeout(commandTimeout_);
}

HRESULT AdoConnection::Execute(BSTR commandText, const VARIANT& recordsAffected, const VARIANT&,
                               IDispatch** result) {
    // A null command text runs as an empty statement.
    const std::u16string_view sql = commandText ? std::u16string_view(commandText) : u"";
    return RunStatement(sql, nullptr, recordsAffected, result);
}

HRESULT AdoConnection::RunStatement(std::u16string_view sql,
                                    const std::vector<const VARIANT*>* params,
                                    const VARIANT& recordsAffected, IDispatch** result) {
    *result = nullptr;
    if (!core_->IsOpen())
        return RaiseClassicError(kAdoObjectClosed,
                                 u"Operation is not allowed when the object is closed");
    RecordsetObject* rows = nullptr;
    LONG changes = 0;
    HRESULT hr = core_->Run(RewriteClassicSql(sql), 0, -1, &rows, &changes, params);
    if (FAILED(hr)) return ProviderFailure(hr);
    // Taking over the reference that Run returned releases it on every path out of this method.
    ComPtr<RecordsetObject> held = ComPtr<RecordsetObject>::Attach(rows);
    // RecordsAffected is an output argument when the script passes a variable.
    if (recordsAffected.vt == (VT_BYREF | VT_VARIANT) && recordsAffected.pvarVal) {
        // Any old value in the script's variable is released before the count is written over it.
        VariantClear(recordsAffected.pvarVal);
        *recordsAffected.pvarVal = VariantFromI4(changes);
    }
    // A recordset is always returned. A statement that yields no columns leaves it unattached, and
    // therefore closed.
    ComPtr<AdoRecordset> rs = NewObject<AdoRecordset>();
    if (held && held->Width()) {
        // With parameters no table is named, so a parameterized result cannot be updated. The
        // source kept is the statement as given, before it is rewritten.
        hr = rs->Attach(this, held.get(), params ? std::u16string() : SourceTable(sql),
                        std::u16string(sql));
        if (FAILED(hr)) return hr;
    }
    *result = rs.Detach()->dispatch();
    return S_OK;
}

HRESULT AdoConnection::BeginTrans(LONG* level) {
    HRESULT hr = core_->BeginTrans();
    if (FAILED(hr)) return ProviderFailure(hr);
    *level = ++transactionLevel_;
    return S_OK;
}

HRESULT AdoConnection::CommitTrans() {
    HRESULT hr = core_->CommitTrans();
    // The level never goes below 0. ProviderFailure then returns success unchanged.
    if (SUCCEEDED(hr) && transactionLevel_ > 0) --transactionLevel_;
    return ProviderFailure(hr);
}

HRESULT AdoConnection::RollbackTrans() {
    HRESULT hr = core_->RollbackTrans();
    if (SUCCEEDED(hr) && transactionLevel_ > 0) --transactionLevel_;
    return ProviderFailure(hr);
}

HRESULT AdoConnection::Close() {
    if (!core_->IsOpen())
        return RaiseClassicError(kAdoObjectClosed,
                                 u"Operation is not allowed when the object is closed");
    // The level is reset before the core closes, whatever Close returns.
    transactionLevel_ = 0;
    return core_->Close();
}

HRESULT AdoConnection::GetState(LONG* state) {
    *state = core_->IsOpen() ? kAdStateOpen : kAdStateClosed;
    return S_OK;
}

// --- Recordset -------------------------------------------------------------------

InterfaceTable AdoRecordset::Table() {
    using R = AdoRecordset;
    // Fields and Collect both use GetCollect with an optional index, so the two names behave
    // alike. Without an index they give the Fields collection; with one they give a single Field.
    return {u"Recordset",
            classic::iid::IRecordset,
            {
                PropGet(u"Fields", 0, &R::GetCollect, Optional(1)),
                PropPut(u"Fields", 0, &R::PutCollect),
                Method(u"Open", 1, &R::Open, Optional(5)),
                Method(u"Close", 2, &R::Close),
                PropGet(u"State", 3, &R::GetState),
                PropGet(u"EOF", 4, &R::GetEOF),
                PropGet(u"BOF", 5, &R::GetBOF),
                Method(u"MoveFirst", 6, &R::MoveFirst),
                Method(u"MoveLast", 7, &R::MoveLast),
                Method(u"MoveNext", 8, &R::MoveNext),
                Method(u"MovePrevious", 9, &R::MovePrevious),
                Method(u"Move", 10, &R::Move),
                PropGet(u"RecordCount", 11, &R::GetRecordCount),
                Method(u"AddNew", 12, &R::AddNew),
                Method(u"Update", 13, &R::Update),
                Method(u"CancelUpdate", 14, &R::CancelUpdate),
                Method(u"GetRows", 15, &R::GetRows),
                PropGet(u"Collect", 16, &R::GetCollect, Optional(1)),
                PropPut(u"Collect", 16, &R::PutCollect),
                PropGet(u"AbsolutePosition", 17, &R::GetAbsolutePosition),
                PropPut(u"AbsolutePosition", 17, &R::PutAbsolutePosition),
                PropGet(u"PageSize", 18, &R::GetPageSize),
                PropPut(u"PageSize", 18, &R::PutPageSize),
                PropGet(u"PageCount", 19, &R::GetPageCount),
                PropGet(u"AbsolutePage", 20, &R::GetAbsolutePage),
                PropPut(u"AbsolutePage", 20, &R::PutAbsolutePage),
                PropGet(u"Filter", 21, &R::GetFilter),
                PropPut(u"Filter", 21, &R::PutFilter),
                PropGet(u"Sort", 22, &R::GetSort),
                PropPut(u"Sort", 22, &R::PutSort),
                Method(u"Find", 23, &R::Find, Default(0, 1), Optional(1)),
                Method(u"GetString", 24, &R::GetString, Default(2, -1, u"\t", u"\r", u"")),
                Method(u"Supports", 25, &R::Supports),
                Method(u"Delete", 31, &R::Delete, Default(1)),
                PropGet(u"CursorType", 26, &R::GetCursorType),
                PropPut(u"CursorType", 26, &R::PutCursorType),
                PropGet(u"LockType", 27, &R::GetLockType),
                PropPut(u"LockType", 27, &R::PutLockType),
                PropGet(u"CursorLocation", 28, &R::GetCursorLocation),
                PropPut(u"CursorLocation", 28, &R::PutCursorLocation),
                PropGet(u"Source", 29, &R::GetSource),
                PropGet(u"ActiveConnection", 30, &R::GetActiveConnection),
            }};
}

HRESULT AdoRecordset::Attach(AdoConnection* connection, RecordsetObject* rows, std::u16string table,
                             std::u16string source) {
    // The lock guards the swap of rows, connection and views against other calls that take it.
    std::lock_guard guard(lock_);
    // The counted connection reference keeps the connection alive, even one opened from a string,
    // for as long as Update, WriteEdit and Delete may need its core.
    connection_ = ComPtr<AdoConnection>(connection);
    rows_ = ComPtr<RecordsetObject>(rows);
    table_ = std::move(table);
    source_ = std::move(source);
    all_.Reset();
    filter_.clear();
    sort_.clear();
    adding_ = false;
    return S_OK;
}

HRESULT AdoRecordset::CheckOpen() {
    return rows_ ? S_OK
                 : RaiseClassicError(kAdoObjectClosed,
                                     u"Operation is not allowed when the object is closed");
}

HRESULT AdoRecordset::Open(const VARIANT& source, const VARIANT& connection,
                           const VARIANT& cursorType, const VARIANT& lockType, const VARIANT&) {
    // A recordset must be closed before it can be opened again.
    if (rows_)
        return RaiseClassicError(kAdoNotSupported,
                                 u"Operation is not allowed when the object is open");
    // The cursor and lock types are kept for scripts that read them back;
    // every recordset holds its rows in memory (a static client cursor).
    for (auto [given, slot] : {std::pair{&cursorType, &cursorType_}, {&lockType, &lockType_}}) {
        Variant n;
        if (!IsMissingArgument(*given) &&
            SUCCEEDED(VariantChangeType(&n, VariantDeref(given), 0, VT_I4)))
            *slot = n.lVal;
    }
    // The connection argument is used directly only when it is one of this library's Connection
    // objects.
    ComPtr<AdoConnection> conn(NativeOf<AdoConnection>(connection, classic::iid::IConnection));
    if (!conn) {
        // A connection string opens a connection of the recordset's own.
        const VARIANT* c = VariantDeref(&connection);
        // Anything other than a connection object or a text, after dereferencing, is refused with
        // E_INVALIDARG.
        if (c->vt != VT_BSTR) return E_INVALIDARG;
        conn = NewObject<AdoConnection>();
        Variant missing(VariantMissing());
        HRESULT hr = conn->Open(*c, missing, missing, missing);
        if (FAILED(hr)) return hr;
    }
    Variant text;
    HRESULT hr = VariantChangeType(&text, VariantDeref(&source), 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    std::u16string sql = text.bstrVal ? std::u16string(text.bstrVal) : std::u16string();
    const std::u16string table = SourceTable(sql);
    // A bare table name reads the whole table.
    if (!table.empty() && LowerText(Trimmed(sql)).rfind(u"select", 0) != 0)
        sql = u"select * from [" + table + u"]";
    // A Connection object that was passed in may still be closed; this check catches that case,
    // raising 3704.
    if (!conn->IsOpen())
        return RaiseClassicError(kAdoObjectClosed,
                                 u"Operation is not allowed when the object is closed");
    RecordsetObject* rows = nullptr;
    // Here the core is given no change count and no parameters.
    hr = conn->core().Run(RewriteClassicSql(sql), 0, -1, &rows);
    if (FAILED(hr)) return conn->ProviderFailure(hr);
    ComPtr<RecordsetObject> held = ComPtr<RecordsetObject>::Attach(rows);
    if (!held || !held->Width()) return S_OK;  // a statement without rows leaves it closed
    // The statement stored as Source is the one run, so a bare table name is stored in its
    // expanded form.
    return Attach(conn.get(), held.get(), table, sql);
}

HRESULT AdoRecordset::Close() {
    std::lock_guard guard(lock_);
    // Close checks that the recordset is open before anything is changed.
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    // A pending edit is written before closing. If writing fails, the recordset stays open with
    // the edit still pending. A new row from AddNew is dropped without being written.
    hr = FlushEdit();
    if (FAILED(hr)) return hr;
    rows_.Reset();
    all_.Reset();
    filter_.clear();
    sort_.clear();
    connection_.Reset();
    adding_ = false;
    newRow_.clear();
    editing_ = false;
    allIndex_.clear();
    return S_OK;
}

HRESULT AdoRecordset::GetState(LONG* state) {
    *state = rows_ ? kAdStateOpen : kAdStateClosed;
    return S_OK;
}

HRESULT AdoRecordset::GetEOF(bool* result) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : rows_->GetEOF(result);
}

HRESULT AdoRecordset::GetBOF(bool* result) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : rows_->GetBOF(result);
}

HRESULT AdoRecordset::MoveFirst() {
    // FlushEdit first checks that the recordset is open, so rows_ is set whenever the core call is
    // reached.
    HRESULT hr = FlushEdit();
    return FAILED(hr) ? hr : rows_->MoveFirst();
}

HRESULT AdoRecordset::MoveLast() {
    HRESULT hr = FlushEdit();
    return FAILED(hr) ? hr : rows_->MoveLast();
}

HRESULT AdoRecordset::MoveNext() {
    HRESULT hr = FlushEdit();
    if (FAILED(hr)) return hr;
    bool eof = false;
    // MoveNext past EOF raises the classic 3021 here, before the core is asked to move.
    rows_->GetEOF(&eof);
    if (eof) return AdoNoCurrentRecord();
    return rows_->MoveNext();
}

HRESULT AdoRecordset::MovePrevious() {
    HRESULT hr = FlushEdit();
    return FAILED(hr) ? hr : rows_->MovePrevious();
}

HRESULT AdoRecordset::Move(LONG rows) {
    HRESULT hr = FlushEdit();
    if (FAILED(hr)) return hr;
    LONG position = 0;
    LONG first = 0;
    rows_->GetAbsolutePosition(&position);
    rows_->GetFirstPosition(&first);
    // The move is relative: from position 3, Move(2) goes to 5. Only the low end is clamped, to
    // one before the first row: with first 1, Move(-5) from 3 goes to 0, the BOF spot.
    return rows_->Move(position + rows < first - 1 ? first - 1 : position + rows);
}

HRESULT AdoRecordset::GetRecordCount(LONG* result) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : rows_->GetRecordCount(result);
}

// SQLite columns have no fixed type: a column is reported as the type of
// its first value that is not Null (text when all are Null).
LONG AdoRecordset::FieldType(size_t col) {
    // A closed recordset reports every column as text.
    if (!rows_) return kAdVarWChar;
    // Every stored row may be scanned on each call, so the cost grows with the row count.
    for (size_t r = 0; r < rows_->StoredRows(); ++r) {
        const VARIANT* v = rows_->At(r, col);
        if (v && v->vt != VT_NULL && v->vt != VT_EMPTY) return TypeOfValue(*v);
    }
    return kAdVarWChar;
}

// Texts and binary data: the longest value held (at least 1); numbers and
// dates: their storage size.
LONG AdoRecordset::FieldDefinedSize(size_t col) {
    const LONG type = FieldType(col);
    if (type != kAdVarWChar && type != kAdLongVarBinary) {
        // Integer is measured as VT_I4 and Boolean as VT_BOOL. Double, Date and BigInt are all
        // measured as VT_R8.
        const VARTYPE vt = type == kAdInteger ? VT_I4 : type == kAdBoolean ? VT_BOOL : VT_R8;
        return LONG(VariantScalarSize(vt));
    }
    // The floor of 1 makes an empty column, or one whose values are all Null, report 1.
    LONG longest = 1;
    for (size_t r = 0; rows_ && r < rows_->StoredRows(); ++r)
        longest = std::max(longest, ValueSize(*rows_->At(r, col)));
    return longest;
}

LONG AdoRecordset::FieldCount() {
    return rows_ ? LONG(rows_->Width()) : 0;
}

HRESULT AdoRecordset::FieldIndex(const VARIANT& index, size_t* col) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    const VARIANT* v = VariantDeref(&index);
    long found = -1;
    // A string is always looked up as a name, so Fields("2") searches for a column named "2" and
    // does not take the third column.
    if (v->vt == VT_BSTR) {
        found = rows_->FindColumn(v->bstrVal ? std::u16string_view(v->bstrVal) : u"");
    } else {
        Variant n;
        // Any other value is converted to a zero-based ordinal and must be below the column count;
        // a negative or too large value is not found.
        if (SUCCEEDED(VariantChangeType(&n, v, 0, VT_I4)) && n.lVal >= 0 &&
            size_t(n.lVal) < rows_->Width())
            found = n.lVal;
    }
    if (found < 0)
        return RaiseClassicError(kAdoItemNotFound,
                                 u"Item cannot be found in the collection corresponding to the "
                                 u"requested name or ordinal.");
    *col = size_t(found);
    return S_OK;
}

HRESULT AdoRecordset::FieldValue(size_t col, VARIANT* result) {
    // Each entry of a new row starts as Empty, so its fields read Empty until they are set.
    if (adding_) return VariantCopy(result, &newRow_[col]);
    if (editing_) return VariantCopy(result, &edited_[col]);
    HRESULT hr = rows_->GetValue(Variant(VariantFromI4(LONG(col))), result);
    // A bad index from the core here means there is no current row, so it is raised as the classic
    // 3021.
    if (hr == DISP_E_BADINDEX) return AdoNoCurrentRecord();
    return hr;
}

HRESULT AdoRecordset::SetFieldValue(size_t col, const VARIANT& value) {
    // VariantCopyInd stores the value a by-reference script variable points to, not the reference
    // itself. AddNew has already required a table.
    if (adding_) return VariantCopyInd(&newRow_[col], &value);
    if (table_.empty()) return AdoNotUpdatable();
    // The first change to a row starts an edit of it, kept until Update,
    // CancelUpdate or a move off the row.
    if (!editing_) {
        const LONG row = CurrentRow();
        // The edit starts only on a row that exists; at BOF or EOF the assignment raises 3021.
        if (row < 0 || row >= RowCount()) return AdoNoCurrentRecord();
        editRow_ = size_t(row);
        original_.clear();
        // The values as they were read are kept so that RowLocator can find the row in the table
        // later.
        for (size_t c = 0; c < rows_->Width(); ++c) original_.emplace_back(*rows_->At(editRow_, c));
        edited_ = original_;
        // One flag per column, so that WriteEdit sets only the columns that were assigned.
        changed_.assign(rows_->Width(), false);
        editing_ = true;
    }
    // Callers reach here with a column that FieldIndex has already checked.
    changed_[col] = true;
    return VariantCopyInd(&edited_[col], &value);
}

HRESULT AdoRecordset::FieldName(size_t col, BSTR* result) {
    IDispatch* names = nullptr;
    HRESULT hr = rows_->GetFields(&names);
    if (FAILED(hr)) return hr;
    ComPtr<IDispatch> held = ComPtr<IDispatch>::Attach(names);
    // The core's Fields list is read through its concrete string-list type; its items are numbered
    // from 1, hence col + 1.
    auto* list = static_cast<StringListObject*>(static_cast<ObjectBase*>(names));
    Variant name;
    hr = list->GetItem(Variant(VariantFromI4(LONG(col + 1))), &name);
    if (FAILED(hr)) return hr;
    *result = name.vt == VT_BSTR ? SysAllocString(name.bstrVal) : SysAllocString(u"");
    return S_OK;
}

HRESULT AdoRecordset::GetCollect(const VARIANT& index, VARIANT* result) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    // A missing index gives the whole Fields collection, as Fields with no argument does.
    if (IsMissingArgument(index)) {
        VariantInit(result);
        result->vt = VT_DISPATCH;
        result->pdispVal = NewObject<AdoFields>(this).Detach()->dispatch();
        return S_OK;
    }
    size_t col = 0;
    hr = FieldIndex(index, &col);
    if (FAILED(hr)) return hr;
    VariantInit(result);
    result->vt = VT_DISPATCH;
    // A new Field object is made for the column on each call.
    result->pdispVal = NewObject<AdoField>(this, col).Detach()->dispatch();
    return S_OK;
}

HRESULT AdoRecordset::PutCollect(const VARIANT& index, const VARIANT& value) {
    // There is no open check here; FieldIndex raises 3704 when the recordset is closed.
    size_t col = 0;
    HRESULT hr = FieldIndex(index, &col);
    return FAILED(hr) ? hr : SetFieldValue(col, value);
}

HRESULT AdoRecordset::GetFields(IDispatch** result) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    *result = NewObject<AdoFields>(this).Detach()->dispatch();
    return S_OK;
}

HRESULT AdoRecordset::AddNew() {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    if (table_.empty()) return AdoNotUpdatable();
    // Clearing first discards the values of any earlier new row that was not saved.
    newRow_.clear();
    newRow_.resize(rows_->Width());
    adding_ = true;
    return S_OK;
}

HRESULT AdoRecordset::CancelUpdate() {
    // Nothing is written to the table. Edits live only in edited_ until WriteEdit copies them, so
    // the stored rows keep their read values.
    adding_ = false;
    newRow_.clear();
    editing_ = false;
    return S_OK;
}

// The new row goes in through the table recordset's Update: values bound as
// parameters, names quoted.
HRESULT AdoRecordset::Update() {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    // A pending edit is saved in place of a new row. Update with nothing pending does nothing.
    if (editing_) return WriteEdit();
    if (!adding_) return S_OK;
    BSTR name = SysAllocString(table_);
    IDispatch* bound = nullptr;
    // The core hands back a recordset bound to the table; the values set on it are written by its
    // own Update.
    hr = connection_->core().GetTable(name, &bound);
    SysFreeString(name);
    if (FAILED(hr)) return hr;
    ComPtr<IDispatch> held = ComPtr<IDispatch>::Attach(bound);
    auto* table = static_cast<RecordsetObject*>(static_cast<ObjectBase*>(bound));
    for (size_t col = 0; col < newRow_.size(); ++col) {
        const VARIANT* v = VariantDeref(&newRow_[col]);
        // Empty columns are left out, so the table's default fills them. A Null that was assigned
        // is still written.
        if (v->vt == VT_EMPTY) continue;
        BSTR colName = nullptr;
        hr = FieldName(col, &colName);
        if (FAILED(hr)) return hr;
        Variant nameValue;
        nameValue.vt = VT_BSTR;
        nameValue.bstrVal = colName;
        hr = table->PutValue(nameValue, *v);
        if (FAILED(hr)) return hr;
    }
    hr = table->Update();
    // A failure leaves adding_ set and newRow_ filled, so the script can correct values and call
    // Update again.
    if (FAILED(hr)) return connection_->ProviderFailure(hr);
    // The row joins the recordset (and all rows under a Filter or Sort) and
    // becomes the current one.
    if (all_) {
        // all_ is set when a view such as Filter or Sort is active; the new row is copied there as
        // well.
        for (const Variant& v : newRow_) all_->AppendValue(Variant(v));
        // allIndex_ maps visible rows to rows of all_, so the new visible row maps to all_'s last
        // row.
        if (!allIndex_.empty()) allIndex_.push_back(all_->StoredRows() - 1);
    }
    // The values are moved into the recordset, which is why newRow_ is cleared next.
    for (Variant& v : newRow_) rows_->AppendValue(std::move(v));
    newRow_.clear();
    adding_ = false;
    return rows_->MoveLast();
}

// --- changes to stored rows ------------------------------------------------------

namespace {

// A name in double quotes, quotes doubled: any name is safe in the text.
std::string QuotedName(std::u16string_view name) {
    // For example, my"tab becomes "my""tab". The name is converted to UTF-8 first.
    std::string out = "\"";
    for (char c : Utf16ToUtf8(name)) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

constexpr HRESULT kAdoRowNotFound = HRESULT(0x80040E38);

// This is raised when an UPDATE or DELETE changed no row: the values read no longer match any row.
HRESULT RowNotFound() {
    return RaiseClassicError(kAdoRowNotFound,
                             u"Row cannot be located for updating. Some values may have been "
                             u"changed since it was last read.");
}

}  // namespace

// The text finds the first table row whose every column matches the read value. With table T and
// columns a and b it is: WHERE rowid = (SELECT rowid FROM "T" WHERE "a" IS ? AND "b" IS ? LIMIT
// 1).
std::string AdoRecordset::RowLocator(const std::vector<Variant>& values,
                                     std::vector<const VARIANT*>* params) {
    std::string sql = " WHERE rowid = (SELECT rowid FROM " + QuotedName(table_) + " WHERE ";
    for (size_t c = 0; c < values.size(); ++c) {
        if (c) sql += " AND ";
        // IS rather than = lets a Null that was read match a Null that is stored.
        sql += QuotedName(rows_->ColumnName(c)) + " IS ?";
        // Pointers into values are appended after any placeholders already bound, so values must
        // outlive the statement's run. The SET placeholders must come first, to match the order of
        // the text.
        params->push_back(&values[c]);
    }
    // LIMIT 1 makes only one of several identical rows change.
    return sql + " LIMIT 1)";
}

HRESULT AdoRecordset::FlushEdit() {
    HRESULT hr = CheckOpen();
    // A closed recordset raises here. With no edit pending, the success code is returned and
    // nothing is written.
    if (FAILED(hr) || !editing_) return hr;
    return WriteEdit();
}

// UPDATE of the changed columns of the row read, every value bound.
HRESULT AdoRecordset::WriteEdit() {
    std::vector<const VARIANT*> params;
    std::string sql = "UPDATE " + QuotedName(table_) + " SET ";
    bool any = false;
    for (size_t c = 0; c < edited_.size(); ++c) {
        // Only columns that were assigned go into SET; the others keep whatever the table now
        // holds.
        if (!changed_[c]) continue;
        if (any) sql += ", ";
        sql += QuotedName(rows_->ColumnName(c)) + " = ?";
        params.push_back(&edited_[c]);
        any = true;
    }
    // An edit with no changed column ends without running any SQL.
    if (!any) {
        editing_ = false;
        return S_OK;
    }
    // The row is located by its values as read, not as edited.
    sql += RowLocator(original_, &params);
    LONG changes = 0;
    HRESULT hr = connection_->core().RunBound(sql, params, &changes);
    if (FAILED(hr)) return connection_->ProviderFailure(hr);
    // The edit stays pending when no row matched, so a later move or Update tries again.
    if (changes == 0) return RowNotFound();
    for (size_t c = 0; c < edited_.size(); ++c) {
        if (!changed_[c]) continue;
        // The recordset is changed only after the database accepted the UPDATE.
        rows_->SetAt(editRow_, c, edited_[c]);
        // Under a Filter or Sort the same row also lives in all_, at the index AllRow gives.
        if (all_ && all_ != rows_) all_->SetAt(AllRow(editRow_), c, edited_[c]);
    }
    editing_ = false;
    return S_OK;
}

// Deletes the current row from its table (found by the values read) and
// from the recordset; the row before it becomes current, so MoveNext goes on
// with the row that followed.
HRESULT AdoRecordset::Delete(LONG affect) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    // Only 1, the current record, is accepted.
    if (affect != 1)
        return RaiseClassicError(kAdoNotSupported,
                                 u"Object or provider is not capable of performing requested "
                                 u"operation: Delete takes adAffectCurrent only");
    if (table_.empty()) return AdoNotUpdatable();
    const LONG row = CurrentRow();
    if (row < 0 || row >= RowCount()) return AdoNoCurrentRecord();
    // A pending edit of the row is dropped without being written.
    editing_ = false;
    std::vector<Variant> values;
    // Copies are taken because RowLocator keeps pointers into this vector until RunBound returns.
    for (size_t c = 0; c < rows_->Width(); ++c) values.emplace_back(*rows_->At(size_t(row), c));
    std::vector<const VARIANT*> params;
    const std::string sql = "DELETE FROM " + QuotedName(table_) + RowLocator(values, &params);
    LONG changes = 0;
    hr = connection_->core().RunBound(sql, params, &changes);
    if (FAILED(hr)) return connection_->ProviderFailure(hr);
    if (changes == 0) return RowNotFound();
    if (all_ && all_ != rows_) {
        const size_t gone = AllRow(size_t(row));
        all_->RemoveRow(gone);
        // For example, with allIndex_ {0, 2, 5} and visible row 1 deleted, the entry 2 is erased.
        // Every entry above it moves down, leaving {0, 4}.
        allIndex_.erase(allIndex_.begin() + row);
        for (size_t& i : allIndex_)
            if (i > gone) --i;
    }
    rows_->RemoveRow(size_t(row));
    // After the first row is deleted, this moves to -1, the spot before the first row.
    return rows_->Move(row - 1);
}

HRESULT AdoRecordset::GetRows(VARIANT* result) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    LONG position = 0, first = 0;
    rows_->GetAbsolutePosition(&position);
    rows_->GetFirstPosition(&first);
    const size_t width = rows_->Width();
    // The array runs from the current row to the end. A position before the first row starts it at
    // row 0; for example, position 3 with first 1 starts at stored row 2.
    const size_t from = position < first ? 0 : size_t(position - first);
    const size_t stored = rows_->StoredRows();
    const size_t count = from < stored ? stored - from : 0;
    // Columns form the first dimension and rows the second, both starting at 0, so element (c, r)
    // is column c of row r.
    SAFEARRAYBOUND bounds[2] = {{ULONG(width), 0}, {ULONG(count), 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (!array) return E_OUTOFMEMORY;
    for (size_t r = 0; r < count; ++r) {
        for (size_t c = 0; c < width; ++c) {
            const LONG indices[2] = {LONG(c), LONG(r)};
            // SafeArrayPutElement copies each value into the array; the stored rows keep their
            // own.
            SafeArrayPutElement(array, indices, rows_->At(from + r, c));
        }
    }
    // The cursor ends at EOF after the read; with no rows it is only moved to the last row.
    rows_->MoveLast();
    if (count) rows_->MoveNext();
    VariantInit(result);
    result->vt = VT_ARRAY | VT_VARIANT;
    result->parray = array;
    return S_OK;
}

void RegisterAdoClasses() {
    static std::once_flag once;
    // call_once makes repeated or concurrent calls register the classes just once.
    std::call_once(once, [] {
        struct AdoClass {
            const char16_t* progId;
            CLSID clsid;
            CreateInstanceFunction create;
        };
        const AdoClass classes[] = {
            {u"ADODB.Connection", classic::clsid::Connection, &CreateObjectInstance<AdoConnection>},
            {u"ADODB.Recordset", classic::clsid::Recordset, &CreateObjectInstance<AdoRecordset>},
            {u"ADODB.Command", classic::clsid::Command, &CreateObjectInstance<AdoCommand>},
            {u"ADODB.Stream", classic::clsid::AdoStream, &CreateObjectInstance<AdoStream>},
        };
        // Pages written for one installed version name it ("ADODB.Connection.6.0"):
        // every version names the same class.
        static const char16_t* const kVersions[] = {u"2.0", u"2.1", u"2.5", u"2.6",
                                                    u"2.7", u"2.8", u"6.0"};
        ClassRegistry& registry = ClassRegistry::Instance();
        for (const AdoClass& c : classes) {
            // Each class is registered under its bare ProgID and under seven versioned ones, such
            // as "ADODB.Recordset.2.8", all with the same CLSID.
            registry.RegisterClass(c.clsid, c.create);
            registry.RegisterProgId(c.progId, c.clsid);
            for (const char16_t* version : kVersions)
                registry.RegisterProgId(std::u16string(c.progId) + u"." + version, c.clsid);
        }
    });
}

}  // namespace tarnix
