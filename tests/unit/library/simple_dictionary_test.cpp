// The read-only dictionary driven through IDispatch.

#include "library/simple_dictionary.h"

#include <gtest/gtest.h>

#include "collection_test_util.h"

namespace tarnix {
namespace {

using namespace collection_test;

class SimpleDictionaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(dict->SetString(u"Host", u"example"), S_OK);
        ASSERT_EQ(dict->Set(u"Port", I4(80)), S_OK);
        ASSERT_EQ(dict->SetString(u"HOST", u"replaced"), S_OK);  // same key
    }
    ComPtr<SimpleDictionaryObject> dict = NewObject<SimpleDictionaryObject>();
    IDispatch* d = dict->dispatch();
};

TEST_F(SimpleDictionaryTest, LookupsByKeyAndByOneBasedPosition) {
    EXPECT_EQ(Get(d, u"Count").lVal, 2);
    struct Case {
        const char* what;
        const char16_t* member;
        Variant arg;
        HRESULT status;
        std::string result;
    } cases[] = {
        {"key without case", u"Item", Str(u"host"), S_OK, "\"replaced\""},
        {"missing key", u"Item", Str(u"none"), S_OK, "Empty"},
        {"position 2", u"Item", I4(2), S_OK, "3:80"},
        {"position 0", u"Item", I2(0), DISP_E_BADINDEX, "Empty"},
        {"position 3", u"Item", I4(3), DISP_E_BADINDEX, "Empty"},
        {"other types become text", u"Item", R8(1), S_OK, "Empty"},
        {"Key by position keeps the first spelling", u"Key", I4(1), S_OK, "\"Host\""},
        {"Key outside", u"Key", I4(9), DISP_E_BADINDEX, "Empty"},
        {"Exists by key", u"Exists", Str(u"PORT"), S_OK, "11:True"},
        {"Exists by position", u"Exists", I4(3), S_OK, "11:False"},
    };
    for (Case& c : cases) {
        Variant r;
        EXPECT_EQ(CallName(d, c.member, kMethodOrGet, {c.arg}, &r), c.status) << c.what;
        if (SUCCEEDED(c.status)) {
            EXPECT_EQ(Show(r), c.result) << c.what;
        }
    }
    EXPECT_EQ(ShowArray(Get(d, u"Keys")), (std::vector<std::string>{"\"Host\"", "\"Port\""}));
    EXPECT_EQ(ShowArray(Get(d, u"Items")), (std::vector<std::string>{"\"replaced\"", "3:80"}));
}

TEST_F(SimpleDictionaryTest, ScriptsCannotWriteAndEnumerationGivesKeys) {
    EXPECT_NE(PutName(d, u"Item", kPut, {Str(u"Host")}, Str(u"x")), S_OK);
    EXPECT_EQ(CallName(d, u"Add", kMethod, {Str(u"a"), I4(1)}), DISP_E_UNKNOWNNAME);

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(dict->NewEnum(unknown.out()), S_OK);
    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(unknown.As(&e), S_OK);
    Variant values[2];
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(2, values, &fetched), S_OK);
    EXPECT_EQ(Show(values[0]), "\"Host\"");
    EXPECT_EQ(Show(values[1]), "\"Port\"");
    dict->Clear();
    EXPECT_EQ(Get(d, u"Count").lVal, 0);
}

TEST_F(SimpleDictionaryTest, RemoveMovesLaterEntriesUp) {
    ASSERT_EQ(dict->SetString(u"Path", u"/srv"), S_OK);
    EXPECT_TRUE(dict->Remove(u"HOST"));
    EXPECT_FALSE(dict->Remove(u"host"));
    EXPECT_EQ(Get(d, u"Count").lVal, 2);
    // Positions and keys still agree after the shift.
    EXPECT_EQ(Show(Get(d, u"Key", {I4(1)})), "\"Port\"");
    EXPECT_EQ(Show(Get(d, u"Item", {Str(u"path")})), "\"/srv\"");
    EXPECT_EQ(Show(Get(d, u"Key", {I4(2)})), "\"Path\"");
    ASSERT_EQ(dict->SetString(u"Host", u"again"), S_OK);  // added at the end
    EXPECT_EQ(Show(Get(d, u"Item", {I4(3)})), "\"again\"");
}

}  // namespace
}  // namespace tarnix
