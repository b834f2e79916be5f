// "Tarnix.Database" and "Tarnix.Recordset" driven through IDispatch on a
// database file in a fresh folder.

#include "library/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

#include "automation/error_channel.h"
#include "collection_test_util.h"
#include "library/recordset.h"
#include "unit/platform/temp_dir.h"

namespace tarnix {
namespace {

using namespace collection_test;

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CallName(db, u"Open", kMethod, {Str(Utf8ToUtf16(dir.File("app.db")))}), S_OK);
    }

    // The recordset of a statement that must succeed.
    Variant Exec(std::u16string_view sql, std::vector<Variant> paging = {}) {
        std::vector<Variant> args{Str(sql)};
        for (Variant& v : paging) args.push_back(std::move(v));
        return Get(db, u"Execute", std::move(args));
    }
    static Variant Value(const VARIANT& rs, Variant column) {
        return Get(rs.pdispVal, u"Value", {std::move(column)});
    }
    static Variant Bytes(std::initializer_list<uint8_t> bytes) {
        Variant v;
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(v.parray->pvData));
        return v;
    }
    static Variant I8(LONGLONG n) {
        Variant v;
        v.vt = VT_I8;
        v.llVal = n;
        return v;
    }

    testing::TempDir dir;
    ComPtr<DatabaseObject> database = NewObject<DatabaseObject>();
    IDispatch* db = database->dispatch();
};

TEST_F(DatabaseTest, ValuesRoundTripThroughUpdateWithTheirTypes) {
    Exec(u"create table t(i integer, big integer, r real, s text, b blob, n text)");
    Variant table = Get(db, u"GetTable", {Str(u"t")});
    ASSERT_EQ(table.vt, VT_DISPATCH);
    IDispatch* t = table.pdispVal;
    Do(t, u"AddNew");
    ASSERT_EQ(PutName(t, u"Value", kPut, {Str(u"i")}, I4(-7)), S_OK);
    ASSERT_EQ(PutName(t, u"Value", kPut, {Str(u"BIG")}, I8(5000000000LL)), S_OK);
    ASSERT_EQ(PutName(t, u"Value", kPut, {I4(2)}, R8(2.5)), S_OK);
    ASSERT_EQ(PutName(t, u"Value", kPut, {Str(u"s")}, Str(u"it's \u00e9t\u00e9")), S_OK);
    ASSERT_EQ(PutName(t, u"Value", kPut, {Str(u"b")}, Bytes({0, 0xFF, 0x27})), S_OK);
    ASSERT_EQ(PutName(t, u"Value", kPut, {Str(u"n")}, Variant(VariantNull())), S_OK);
    Do(t, u"Update");

    Variant rs = Exec(u"select i, big, r, s, b, n, typeof(n) from t");
    EXPECT_EQ(Get(rs.pdispVal, u"RecordCount").lVal, 1);
    EXPECT_EQ(Show(Value(rs, Str(u"I"))), "3:-7");
    // Beyond 32 bits the whole value comes back as I8, never its low half.
    Variant big = Value(rs, Str(u"big"));
    EXPECT_EQ(big.vt, VT_I8);
    EXPECT_EQ(big.llVal, 5000000000LL);
    EXPECT_EQ(Show(Value(rs, I4(2))), "5:2.5");
    EXPECT_EQ(Show(Value(rs, Str(u"s"))), "\"it's \xC3\xA9t\xC3\xA9\"");
    Variant b = Value(rs, Str(u"b"));
    ASSERT_EQ(b.vt, VT_ARRAY | VT_UI1);
    ASSERT_EQ(SafeArrayElementCount(b.parray), 3u);
    EXPECT_EQ(static_cast<uint8_t*>(b.parray->pvData)[1], 0xFF);
    EXPECT_EQ(Show(Value(rs, Str(u"n"))), "Null");
    EXPECT_EQ(Show(Value(rs, I4(6))), "\"null\"");
}

TEST_F(DatabaseTest, IntegerLimitsComeBackWhole) {
    Variant rs =
        Exec(u"select 2147483647, -2147483648, 2147483648, -2147483649, 9223372036854775807");
    const LONGLONG expected[] = {2147483647LL, -2147483648LL, 2147483648LL, -2147483649LL,
                                 9223372036854775807LL};
    for (LONG col = 0; col < 5; ++col) {
        Variant v = Value(rs, I4(col));
        const LONGLONG got = v.vt == VT_I4 ? v.lVal : v.llVal;
        EXPECT_EQ(v.vt, col < 2 ? VT_I4 : VT_I8) << col;
        EXPECT_EQ(got, expected[col]) << col;
    }
}

TEST_F(DatabaseTest, PagingKeepsTheRequestedRowsAndCountsAll) {
    Exec(u"create table n(v integer)");
    Do(db, u"BeginTrans");
    for (int i = 0; i < 25; ++i)
        Exec(u"insert into n values(" + Utf8ToUtf16(std::to_string(i)) + u")");
    Do(db, u"CommitTrans");
    Variant rs = Exec(u"select v from n order by v", {I4(10), I4(5)});
    IDispatch* r = rs.pdispVal;
    EXPECT_EQ(Get(r, u"RecordCount").lVal, 5);
    EXPECT_EQ(Get(r, u"ResultCount").lVal, 25);
    EXPECT_EQ(Get(r, u"FirstPosition").lVal, 10);
    Do(r, u"MoveFirst");
    EXPECT_EQ(Get(r, u"AbsolutePosition").lVal, 10);
    EXPECT_EQ(Show(Value(rs, I4(0))), "3:10");
    Do(r, u"Move", {I4(13)});
    EXPECT_EQ(Show(Value(rs, Str(u"V"))), "3:13");
    Do(r, u"MoveLast");
    Do(r, u"MoveNext");
    EXPECT_EQ(Get(r, u"EOF").boolVal, VARIANT_TRUE);
    Do(r, u"MoveNext");
    EXPECT_EQ(Get(r, u"EOF").boolVal, VARIANT_TRUE);
    Variant none;
    EXPECT_EQ(CallName(r, u"Value", kGet, {I4(0)}, &none), DISP_E_BADINDEX);
    Do(r, u"MovePrevious");
    EXPECT_EQ(Show(Value(rs, I4(0))), "3:14");
    // A count of 0 only counts.
    Variant total = Exec(u"select v from n", {I4(0), I4(0)});
    EXPECT_EQ(Get(total.pdispVal, u"RecordCount").lVal, 0);
    EXPECT_EQ(Get(total.pdispVal, u"ResultCount").lVal, 25);
    EXPECT_EQ(Get(total.pdispVal, u"BOF").boolVal, VARIANT_TRUE);
    // Rows past the end give an empty page placed at the end.
    Variant past = Exec(u"select v from n", {I4(40), I4(5)});
    EXPECT_EQ(Get(past.pdispVal, u"FirstPosition").lVal, 25);
    Variant r2;
    EXPECT_EQ(CallName(db, u"Execute", kMethod, {Str(u"select 1"), I4(-1)}, &r2), E_INVALIDARG);
    EXPECT_EQ(CallName(db, u"Execute", kMethod, {Str(u"select 1"), I4(0), I4(-2)}, &r2),
              E_INVALIDARG);
}

TEST_F(DatabaseTest, StatementsChainThroughNextRecordset) {
    Variant rs = Exec(u"select 1 as a; select 'x' as b, 2 as c");
    Variant second = Get(rs.pdispVal, u"NextRecordset");
    ASSERT_EQ(second.vt, VT_DISPATCH);
    EXPECT_EQ(Show(Value(second, Str(u"b"))), "\"x\"");
    Variant fields = Get(second.pdispVal, u"Fields");
    EXPECT_EQ(Get(fields.pdispVal, u"Count").lVal, 2);
    Variant third;
    EXPECT_EQ(CallName(second.pdispVal, u"NextRecordset", kGet, {}, &third), E_NOTIMPL);
    Variant empty;
    EXPECT_EQ(CallName(db, u"Execute", kMethod, {Str(u"")}, &empty), S_OK);
    EXPECT_TRUE(empty.vt == VT_EMPTY || (empty.vt == VT_DISPATCH && !empty.pdispVal));
}

TEST_F(DatabaseTest, UpdateStoresHostileTextAsDataNotSql) {
    Exec(u"create table users(name text, role text)");
    Exec(u"insert into users values('admin', 'root')");
    Variant table = Get(db, u"GetTable", {Str(u"users")});
    IDispatch* t = table.pdispVal;
    const char16_t* attacks[] = {u"x'); DROP TABLE users; --", u"x', 'root'); --",
                                 u"\"; delete from users; --"};
    for (const char16_t* attack : attacks) {
        Do(t, u"AddNew");
        ASSERT_EQ(PutName(t, u"Value", kPut, {Str(u"name")}, Str(attack)), S_OK);
        Do(t, u"Update");
    }
    Variant rs = Exec(u"select name, role from users order by rowid");
    EXPECT_EQ(Get(rs.pdispVal, u"RecordCount").lVal, 4);
    Do(rs.pdispVal, u"MoveNext");
    for (const char16_t* attack : attacks) {
        EXPECT_EQ(Show(Value(rs, Str(u"name"))), "\"" + Utf16ToUtf8(attack) + "\"");
        EXPECT_EQ(Show(Value(rs, Str(u"role"))), "Null");
        Do(rs.pdispVal, u"MoveNext");
    }
    // A table name cannot close the bracket it is read through.
    Variant bad;
    EXPECT_EQ(CallName(db, u"GetTable", kMethod, {Str(u"users] ; drop table users; --")}, &bad),
              E_INVALIDARG);
}

TEST_F(DatabaseTest, InsertModeAndClosedDatabaseRules) {
    Exec(u"create table t(a, b, c)");
    Variant table = Get(db, u"GetTable", {Str(u"t")});
    IDispatch* t = table.pdispVal;
    EXPECT_EQ(CallName(t, u"MoveNext", kMethod, {}), E_NOTIMPL);
    ASSERT_EQ(PutName(t, u"Value", kPut, {Str(u"a")}, I4(1)), S_OK);
    ASSERT_EQ(PutName(t, u"Value", kPut, {Str(u"c")}, Str(u"z")), S_OK);
    Do(t, u"Update");
    Do(t, u"Update");  // the new row stays and goes in again
    Variant rs = Exec(u"select count(*), sum(b is null) from t");
    EXPECT_EQ(Show(Value(rs, I4(0))), "3:2");
    EXPECT_EQ(Show(Value(rs, I4(1))), "3:2");
    Variant plain = Exec(u"select 1 as a");
    EXPECT_EQ(PutName(plain.pdispVal, u"Value", kPut, {Str(u"a")}, I4(1)), E_NOTIMPL);
    Variant missing;
    EXPECT_EQ(CallName(plain.pdispVal, u"Value", kGet, {Str(u"zz")}, &missing), E_INVALIDARG);
    EXPECT_EQ(CallName(plain.pdispVal, u"Value", kGet, {I4(1)}, &missing), DISP_E_BADINDEX);

    EXPECT_EQ(CallName(db, u"Open", kMethod, {Str(u"other.db")}), E_NOTIMPL);
    Do(db, u"Close");
    EXPECT_EQ(CallName(db, u"Execute", kMethod, {Str(u"select 1")}, &missing), E_NOTIMPL);
    EXPECT_EQ(CallName(db, u"BeginTrans", kMethod, {}), E_NOTIMPL);
    // The recordset outlives its database's connection.
    EXPECT_EQ(Show(Value(rs, I4(0))), "3:2");
}

TEST_F(DatabaseTest, EngineErrorsCarryTheEngineMessage) {
    Variant r;
    EXCEPINFO excep{};
    EXPECT_EQ(CallName(db, u"Execute", kMethod, {Str(u"select * from nowhere")}, &r, &excep),
              DISP_E_EXCEPTION);
    EXPECT_NE(Utf16ToUtf8(BstrView(excep.bstrDescription)).find("no such table"),
              std::string::npos);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
}

TEST_F(DatabaseTest, WriterWaitsCommandTimeoutForAHeldLock) {
    Exec(u"create table t(v)");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("app.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other, "begin immediate; insert into t values(1)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_EQ(PutName(db, u"CommandTimeout", kPut, {}, I2(200)), S_OK);
    const auto start = std::chrono::steady_clock::now();
    Variant r;
    EXCEPINFO excep{};
    EXPECT_EQ(CallName(db, u"Execute", kMethod, {Str(u"insert into t values(2)")}, &r, &excep),
              DISP_E_EXCEPTION);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Utf16ToUtf8(BstrView(excep.bstrDescription)), "database is locked");
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(3));
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    sqlite3_exec(other, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    Exec(u"insert into t values(2)");
    Variant rs = Exec(u"select count(*) from t");
    EXPECT_EQ(Show(Value(rs, I4(0))), "3:2");
}

}  // namespace
}  // namespace tarnix
