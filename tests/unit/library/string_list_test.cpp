// IStringList and "Tarnix.Arguments" driven through IDispatch, and the
// command-line splitting.

#include "library/string_list.h"

#include <gtest/gtest.h>

#include "collection_test_util.h"

namespace tarnix {
namespace {

using namespace collection_test;

TEST(SplitCommandLineTest, QuotesWhitespaceAndEmptyArguments) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"a \"b c\" \"\" d\"e", {u"a", u"b c", u"d\"e"}},
        {u"  one\ttwo  ", {u"one", u"two"}},
        {u"\"unterminated arg", {u"unterminated arg"}},
        {u"\"x\"y", {u"x", u"y"}},
        {u"\"\"", {}},
        {u"", {}},
        {u"a\\\"b", {u"a\\\"b"}},  // no escape character
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.args) << Utf16ToUtf8(c.text);
}

class ArgumentsTest : public ::testing::Test {
protected:
    ComPtr<ArgumentsObject> args = NewObject<ArgumentsObject>();
    IDispatch* a = args->dispatch();
};

TEST_F(ArgumentsTest, CommandLinePutParsesAndItemIsOneBased) {
    // The text mixes a quoted blank, an empty quoted pair and a quote inside a token, so the
    // parsed list has three items: the empty pair is dropped.
    ASSERT_EQ(PutName(a, u"CommandLine", kPut, {}, Str(u"a \"b c\" \"\" d\"e")), S_OK);
    EXPECT_EQ(Get(a, u"Count").lVal, 3);
    EXPECT_EQ(ShowArray(Get(a, u"Items")),
              (std::vector<std::string>{"\"a\"", "\"b c\"", "\"d\"e\""}));
    EXPECT_EQ(Show(Get(a, u"Item", {I4(1)})), "\"a\"");
    // The string "3" is turned into index 3, which is the last item, d"e.
    EXPECT_EQ(Show(Get(a, u"Item", {Str(u"3")})), "\"d\"e\"");  // converted to an integer
    // A fractional index of 2.4 lands on 2 and so picks the second item.
    EXPECT_EQ(Show(Get(a, u"Item", {R8(2.4)})), "\"b c\"");
    Variant r;
    // Indexes are one-based, so for three items only 1 to 3 are valid; 0 and 4 both fail with
    // DISP_E_BADINDEX.
    EXPECT_EQ(CallName(a, u"Item", kGet, {I4(0)}, &r), DISP_E_BADINDEX);
    EXPECT_EQ(CallName(a, u"Item", kGet, {I4(4)}, &r), DISP_E_BADINDEX);
    // A string that cannot become a number is a type error, not a bad index.
    EXPECT_EQ(CallName(a, u"Item", kGet, {Str(u"x")}, &r), DISP_E_TYPEMISMATCH);

    // Without index: the command line text; so is the CommandLine get.
    EXPECT_EQ(TextOf(Get(a, u"Item")), u"a \"b c\" \"\" d\"e");
    EXPECT_EQ(TextOf(Get(a, u"CommandLine")), u"a \"b c\" \"\" d\"e");

    // A new command line replaces the list.
    ASSERT_EQ(PutName(a, u"CommandLine", kPut, {}, Str(u"z")), S_OK);
    // The single token replaces all three old items instead of being appended to them.
    EXPECT_EQ(ShowArray(Get(a, u"Items")), (std::vector<std::string>{"\"z\""}));
}

TEST_F(ArgumentsTest, TokensAreKeptWholeAndTheCommandLineQuotesThem) {
    // Tokens split by a shell already: blanks inside stay, nothing is re-split.
    ASSERT_EQ(args->SetTokens({u"run.kem", u"two words", u"x\"y", u""}), S_OK);
    EXPECT_EQ(ShowArray(Get(a, u"Items")),
              (std::vector<std::string>{"\"run.kem\"", "\"two words\"", "\"x\"y\"", "\"\""}));
    // The command line is rebuilt by quoting only the tokens that hold blanks or are empty; x"y
    // has no blank and stays bare.
    EXPECT_EQ(TextOf(Get(a, u"CommandLine")), u"run.kem \"two words\" x\"y \"\"");
}

TEST_F(ArgumentsTest, CommandLineOwnsTheSharedNumberAndItemsStaysReachableByName) {
    ASSERT_EQ(args->SetCommandLine(u"p q"), S_OK);
    HRESULT hr;
    // CommandLine must answer to this fixed DISPID, and Items must get a different one so that
    // both can be called by number.
    EXPECT_EQ(IdOf(a, u"CommandLine", &hr), 0x60020002);
    const DISPID items = IdOf(a, u"Items", &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_NE(items, 0x60020002);
    Variant r;
    ASSERT_EQ(Call(a, 0x60020002, kGet, {}, &r), S_OK);
    EXPECT_EQ(TextOf(r), u"p q");
    r.Clear();
    ASSERT_EQ(Call(a, items, kGet, {}, &r), S_OK);
    EXPECT_EQ(ShowArray(r), (std::vector<std::string>{"\"p\"", "\"q\""}));
}

TEST(StringListTest, ItemNeedsAnIndexAndEnumerates) {
    ComPtr<StringListObject> list = NewObject<StringListObject>();
    IDispatch* s = list->dispatch();
    ASSERT_EQ(list->AppendString(u"one"), S_OK);
    ASSERT_EQ(list->Append(I4(2)), S_OK);
    Variant r;
    // Unlike Arguments, whose Item without an index returns the command line, a plain list rejects
    // a missing index.
    EXPECT_EQ(CallName(s, u"Item", kGet, {}, &r), DISP_E_PARAMNOTOPTIONAL);
    // A 16-bit index still reaches the second item, which comes back as the integer that was
    // appended.
    EXPECT_EQ(Show(Get(s, u"Item", {I2(2)})), "3:2");
    EXPECT_EQ(ShowArray(Get(s, u"Items")), (std::vector<std::string>{"\"one\"", "3:2"}));

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(list->NewEnum(unknown.out()), S_OK);
    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(unknown.As(&e), S_OK);
    Variant values[3];
    ULONG fetched = 0;
    // Asking for three items when only two are left returns S_FALSE, with fetched set to 2.
    EXPECT_EQ(e->Next(3, values, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(Show(values[0]), "\"one\"");
}

}  // namespace
}  // namespace tarnix
