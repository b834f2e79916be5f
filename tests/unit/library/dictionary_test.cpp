// "Tarnix.Dictionary" driven through IDispatch as scripts drive it.

#include "library/dictionary.h"

#include <gtest/gtest.h>

#include <thread>

#include "automation/enumerator.h"
#include "collection_test_util.h"
#include "library/string_list.h"
#include "library/variant_list.h"

namespace tarnix {
namespace {

using namespace collection_test;

class DictionaryTest : public ::testing::Test {
protected:
    ComPtr<DictionaryObject> dict = NewObject<DictionaryObject>();
    IDispatch* d = dict->dispatch();

    void Add(Variant key, Variant value) { Do(d, u"Add", {std::move(key), std::move(value)}); }
    std::vector<std::string> Keys() { return ShowArray(Get(d, u"Keys")); }
    std::vector<std::string> Items() { return ShowArray(Get(d, u"Items")); }
    LONG Count() { return Get(d, u"Count").lVal; }
    void SetArrayMode(bool on) { ASSERT_EQ(PutName(d, u"ArrayMode", kPut, {}, Bool(on)), S_OK); }
};

TEST_F(DictionaryTest, KeysDifferingInCaseAreOneEntryKeepingTheFirstSpelling) {
    Add(Str(u"A"), I4(1));
    Add(Str(u"a"), I4(2));
    EXPECT_EQ(Keys(), (std::vector<std::string>{"\"A\""}));
    EXPECT_EQ(Items(), (std::vector<std::string>{"3:2"}));
    EXPECT_EQ(Show(Get(d, u"Item", {Str(u"A")})), "3:2");
    EXPECT_EQ(Show(Get(d, u"Key", {Str(u"a")})), "\"A\"");
}

TEST_F(DictionaryTest, IntegerKeysArePositionsOnlyInArrayMode) {
    Add(Str(u"x"), I4(10));
    Add(Str(u"y"), I4(20));
    Add(Str(u"z"), I4(30));
    EXPECT_TRUE(Get(d, u"ArrayMode").boolVal);

    // ArrayMode on: key 0 replaces the first value; 5 is outside.
    Add(I4(0), Str(u"first"));
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Show(Get(d, u"Item", {I2(0)})), "\"first\"");
    Variant r;
    EXPECT_EQ(CallName(d, u"Item", kGet, {I4(5)}, &r), DISP_E_BADINDEX);
    EXPECT_EQ(CallName(d, u"Key", kGet, {I4(-1)}, &r), DISP_E_BADINDEX);
    EXPECT_EQ(Show(Get(d, u"Key", {I4(2)})), "\"z\"");
    EXPECT_FALSE(Get(d, u"Exists", {I4(0)}).boolVal);  // never positional

    // ArrayMode off: 0 is an ordinary key, 5 is a missing one.
    SetArrayMode(false);
    Add(I4(0), Str(u"zero"));
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(Show(Get(d, u"Item", {I4(5)})), "Empty");
    EXPECT_EQ(Show(Get(d, u"Item", {I2(0)})), "\"zero\"");  // short 0 is the same key
    EXPECT_TRUE(Get(d, u"Exists", {I4(0)}).boolVal);
}

TEST_F(DictionaryTest, InvalidKeysAndValuesAreRefused) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    Variant array;
    array.vt = VT_ARRAY | VT_VARIANT;
    array.parray = sa;
    Variant nullText;
    nullText.vt = VT_BSTR;
    Variant oddText;
    oddText.vt = VT_BSTR;
    oddText.bstrVal = SysAllocStringByteLen("abc", 3);
    Variant zeroInside;
    zeroInside.vt = VT_BSTR;
    zeroInside.bstrVal = SysAllocStringLen(u"a\0b", 3);
    Variant error;
    error.vt = VT_ERROR;
    error.scode = DISP_E_PARAMNOTFOUND;

    struct Case {
        const char* what;
        const char16_t* member;
        std::vector<Variant> args;
        HRESULT status;
    } cases[] = {
        {"Add: ERROR key", u"Add", {error, I4(1)}, DISP_E_PARAMNOTOPTIONAL},
        {"Add: array key", u"Add", {array, I4(1)}, E_INVALIDARG},
        {"Add: null string key", u"Add", {nullText, I4(1)}, DISP_E_TYPEMISMATCH},
        {"Add: key with a zero", u"Add", {zeroInside, I4(1)}, DISP_E_TYPEMISMATCH},
        {"Add: ERROR value", u"Add", {Str(u"k"), error}, DISP_E_PARAMNOTOPTIONAL},
        {"Item: array key", u"Item", {array}, E_INVALIDARG},
        {"Key: ERROR key", u"Key", {error}, DISP_E_PARAMNOTOPTIONAL},
        {"Key: array key", u"Key", {array}, E_INVALIDARG},
        {"Remove: ERROR key", u"Remove", {error}, DISP_E_PARAMNOTOPTIONAL},
        {"Remove: array key", u"Remove", {array}, E_INVALIDARG},
        {"Exists: ERROR key", u"Exists", {error}, DISP_E_PARAMNOTOPTIONAL},
        {"Exists: array key", u"Exists", {array}, E_INVALIDARG},
        {"Remove: position outside", u"Remove", {I4(0)}, DISP_E_BADINDEX},
    };
    for (Case& c : cases) {
        Variant r;
        EXPECT_EQ(CallName(d, c.member, kMethodOrGet, c.args, &r), c.status) << c.what;
    }
    // An odd byte length survives only in the caller's own VARIANT (copies
    // round it to whole code units), so it is passed without copying.
    VARIANT raw[2];  // arguments in reverse order; raw[1] borrows the text
    raw[0] = VariantFromI4(1);
    raw[1] = oddText;
    DISPPARAMS params{raw, nullptr, 2, 0};
    EXPECT_EQ(d->Invoke(IdOf(d, u"Add"), GUID_NULL, 0, kMethod, &params, nullptr, nullptr, nullptr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Count(), 0);
    // Item put is Add.
    EXPECT_EQ(PutName(d, u"Item", kPut, {zeroInside}, I4(1)), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(PutName(d, u"Item", kPut, {Str(u"k")}, I4(1)), S_OK);
    EXPECT_EQ(Show(Get(d, u"Item", {Str(u"K")})), "3:1");
}

TEST_F(DictionaryTest, RemoveByPositionAndByKeyKeepsTheOrder) {
    for (const char16_t* k : {u"a", u"b", u"c", u"d"}) Add(Str(k), Str(k));
    Do(d, u"Remove", {I4(1)});      // b, by position
    Do(d, u"Remove", {Str(u"D")});  // d, by key
    Do(d, u"Remove", {Str(u"none")});
    EXPECT_EQ(Keys(), (std::vector<std::string>{"\"a\"", "\"c\""}));
    SetArrayMode(false);
    Add(I4(1), Str(u"one"));
    Do(d, u"Remove", {I4(1)});  // the key 1 now
    EXPECT_EQ(Keys(), (std::vector<std::string>{"\"a\"", "\"c\""}));
    Do(d, u"RemoveAll");
    EXPECT_EQ(Count(), 0);
    Add(Str(u"again"), I4(1));
    EXPECT_EQ(Keys(), (std::vector<std::string>{"\"again\""}));
}

TEST_F(DictionaryTest, SortOrdersAcrossTypeClassesAndLaterAdditionsAppend) {
    SetArrayMode(false);
    Add(I4(2), Str(u"int"));
    Add(Str(u"b"), Str(u"str"));
    Add(Bool(false), Str(u"false"));
    Add(R8(1.5), Str(u"real"));
    Add(Str(u"A"), Str(u"str"));
    Add(Bool(true), Str(u"true"));
    Add(I2(-3), Str(u"short"));
    Do(d, u"Sort");
    const std::vector<std::string> ascending = {"5:1.5",    "\"A\"", "\"b\"", "11:True",
                                                "11:False", "2:-3",  "3:2"};
    EXPECT_EQ(Keys(), ascending);
    Do(d, u"Sort", {Bool(false)});
    EXPECT_EQ(Keys(), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
    Add(Str(u"0"), Str(u"last"));
    EXPECT_EQ(Keys().back(), "\"0\"");
}

TEST_F(DictionaryTest, JoinAndSplit) {
    Add(Str(u"a"), I4(1));
    Add(Str(u"b"), Bool(true));
    EXPECT_EQ(TextOf(Get(d, u"Join")), u"a=1,b=True");
    EXPECT_EQ(TextOf(Get(d, u"Join", {Str(u": "), Str(u"; ")})), u"a: 1; b: True");

    ComPtr<DictionaryObject> other = NewObject<DictionaryObject>();
    IDispatch* o = other->dispatch();
    Do(o, u"Split", {Str(u"a=1,b,=3")});
    EXPECT_EQ(ShowArray(Get(o, u"Keys")), (std::vector<std::string>{"\"a\"", "\"b\"", "\"\""}));
    EXPECT_EQ(ShowArray(Get(o, u"Items")), (std::vector<std::string>{"\"1\"", "\"\"", "\"3\""}));

    // Overwrites existing keys, adds nothing for a trailing separator,
    // and does not trim.
    Do(o, u"Split", {Str(u"A=x=y; c = 2;"), Str(u"="), Str(u";")});
    EXPECT_EQ(ShowArray(Get(o, u"Keys")),
              (std::vector<std::string>{"\"a\"", "\"b\"", "\"\"", "\" c \""}));
    EXPECT_EQ(Show(Get(o, u"Item", {Str(u"a")})), "\"x=y\"");
    EXPECT_EQ(Show(Get(o, u"Item", {Str(u" c ")})), "\" 2\"");

    // An empty pair separator makes every piece a key with an empty value.
    Do(o, u"Split", {Str(u"p=1|q"), Str(u""), Str(u"|")});
    EXPECT_EQ(Show(Get(o, u"Item", {Str(u"p=1")})), "\"\"");
    EXPECT_EQ(CallName(o, u"Split", kMethod, {Str(u"a=1"), Str(u"="), Str(u"")}), E_INVALIDARG);

    // A value without a text form fails Join with the conversion's status.
    Variant array;
    array.vt = VT_ARRAY | VT_VARIANT;
    array.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    Add(Str(u"array"), array);
    Variant r;
    EXPECT_EQ(CallName(d, u"Join", kMethod, {}, &r), DISP_E_TYPEMISMATCH);
}

TEST_F(DictionaryTest, ValuesAreCopiesAndObjectsAreReleasedWithTheDictionary) {
    Variant target = Str(u"before");
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &target;
    Add(Str(u"ref"), Variant(ref));
    target = Str(u"after");
    EXPECT_EQ(Show(Get(d, u"Item", {Str(u"ref")})), "\"before\"");

    ComPtr<ListObject> list = NewObject<ListObject>();
    Add(Str(u"obj"), Obj(list->dispatch()));
    const ULONG held = list->AddRef() - 1;
    list->Release();
    dict.Reset();
    const ULONG left = list->AddRef() - 1;
    list->Release();
    EXPECT_EQ(left + 1, held);
}

TEST_F(DictionaryTest, EnumerationSeesEntriesAddedMeanwhile) {
    Add(Str(u"a"), I4(1));
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(dict->NewEnum(unknown.out()), S_OK);
    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(unknown.As(&e), S_OK);
    Variant v;
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(1, &v, &fetched), S_OK);
    EXPECT_EQ(Show(v), "\"a\"");
    Add(Str(u"b"), I4(2));
    v.Clear();
    ASSERT_EQ(e->Next(1, &v, &fetched), S_OK);
    EXPECT_EQ(Show(v), "\"b\"");
    v.Clear();
    EXPECT_EQ(e->Next(1, &v, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

// --- keys as properties --------------------------------------------------------

TEST_F(DictionaryTest, StringKeysAreReachableAsProperties) {
    Add(Str(u"first"), I4(1));
    Add(Str(u"Color"), Str(u"red"));
    HRESULT hr;
    EXPECT_EQ(IdOf(d, u"COLOR", &hr), kKeyPropertyFirst + 1);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(IdOf(d, u"count", &hr), 0x60020004);  // members come first
    IdOf(d, u"size", &hr);
    EXPECT_EQ(hr, DISP_E_MEMBERNOTFOUND);

    EXPECT_EQ(Show(Get(d, u"color")), "\"red\"");
    ASSERT_EQ(PutName(d, u"color", kPut, {}, Str(u"blue")), S_OK);
    EXPECT_EQ(Show(Get(d, u"Item", {Str(u"color")})), "\"blue\"");

    // A number past the entries is not a member.
    Variant r;
    EXPECT_EQ(Call(d, kKeyPropertyFirst + 2, kGet, {}, &r), DISP_E_MEMBERNOTFOUND);
    // A plain value cannot take arguments.
    EXPECT_EQ(Call(d, kKeyPropertyFirst + 1, kGet, {I4(0)}, &r), DISP_E_BADPARAMCOUNT);
}

TEST_F(DictionaryTest, KeyPropertiesUseLetAndSetSemanticsAndForwardCalls) {
    ComPtr<ArgumentsObject> args = NewObject<ArgumentsObject>();
    ASSERT_EQ(args->SetCommandLine(u"x y"), S_OK);
    Add(Str(u"slot"), I4(0));

    // Let: the object's default value (an Arguments object's command line).
    ASSERT_EQ(PutName(d, u"slot", kPut, {}, Obj(args->dispatch())), S_OK);
    EXPECT_EQ(Show(Get(d, u"Item", {Str(u"slot")})), "\"x y\"");

    // Set: the object itself; calls with arguments go to its default member.
    ASSERT_EQ(PutName(d, u"slot", kPutRef, {}, Obj(args->dispatch())), S_OK);
    EXPECT_EQ(Show(Get(d, u"Item", {Str(u"slot")})), "Object");
    EXPECT_EQ(Show(Get(d, u"slot", {I4(2)})), "\"y\"");
    Variant r;
    EXPECT_EQ(CallName(d, u"slot", kGet, {I4(9)}, &r), DISP_E_BADINDEX);

    // Item put and putref follow the same let and set rules.
    ASSERT_EQ(PutName(d, u"Item", kPut, {Str(u"viaItem")}, Obj(args->dispatch())), S_OK);
    EXPECT_EQ(Show(Get(d, u"Item", {Str(u"viaItem")})), "\"x y\"");
    ASSERT_EQ(PutName(d, u"Item", kPutRef, {Str(u"viaItem")}, Obj(args->dispatch())), S_OK);
    EXPECT_EQ(Show(Get(d, u"Item", {Str(u"viaItem")})), "Object");

    // Let of a null object.
    Variant nothing;
    nothing.vt = VT_DISPATCH;
    nothing.pdispVal = nullptr;
    EXPECT_EQ(PutName(d, u"slot", kPut, {}, nothing), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DictionaryTest, ThreadsShareOneDictionary) {
    SetArrayMode(false);
    auto worker = [this](int base) {
        for (int i = 0; i < 500; ++i) {
            Variant key = I4(base + i);
            EXPECT_EQ(dict->Add(key, key), S_OK);
            Variant value;
            EXPECT_EQ(dict->GetItem(key, &value), S_OK);
            EXPECT_EQ(value.lVal, base + i);
        }
    };
    std::thread a(worker, 0), b(worker, 10000);
    a.join();
    b.join();
    EXPECT_EQ(Count(), 1000);
}

TEST_F(DictionaryTest, CppAccess) {
    ASSERT_EQ(dict->SetString(u"Name", Str(u"v")), S_OK);
    Variant value;
    ASSERT_EQ(dict->Lookup(Str(u"NAME"), &value), S_OK);
    EXPECT_EQ(Show(value), "\"v\"");
    EXPECT_EQ(dict->Count(), 1u);
}

}  // namespace
}  // namespace tarnix

namespace tarnix {
namespace {

using namespace collection_test;

// The members the classic face uses: no positions, classic key rules.
TEST(DictionaryCoreTest, ClassicMembers) {
    ComPtr<DictionaryObject> dict = NewObject<DictionaryObject>();
    ASSERT_EQ(dict->SetKeyRules(KeyRules::kClassicBinary), S_OK);
    bool added = false;
    ASSERT_EQ(dict->Insert(I2(0), Str(u"zero"), &added), S_OK);
    EXPECT_TRUE(added);
    ASSERT_EQ(dict->Insert(R8(0), Str(u"again"), &added), S_OK);
    EXPECT_FALSE(added);  // 0 and 0.0 are one key
    ASSERT_EQ(dict->Insert(Str(u"a"), Str(u"x"), &added), S_OK);
    EXPECT_TRUE(added);
    EXPECT_EQ(dict->SetKeyRules(KeyRules::kClassicText), E_ACCESSDENIED);

    Variant value;
    ASSERT_EQ(dict->Fetch(Str(u"A"), false, &value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(dict->Count(), 2u);  // not added
    ASSERT_EQ(dict->Fetch(Str(u"A"), true, &value), S_OK);
    EXPECT_EQ(dict->Count(), 3u);  // added with Empty

    ASSERT_EQ(dict->Rekey(Str(u"a"), Str(u"b")), S_OK);
    EXPECT_EQ(dict->Rekey(Str(u"a"), Str(u"c")), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(dict->Rekey(Str(u"b"), Str(u"A")), kKeyTakenStatus);
    EXPECT_EQ(ShowArray(Get(dict->dispatch(), u"Keys")),
              (std::vector<std::string>{"2:0", "\"b\"", "\"A\""}));
    ASSERT_EQ(dict->Store(Str(u"b"), Str(u"y")), S_OK);
    ASSERT_EQ(dict->Fetch(Str(u"b"), false, &value), S_OK);
    EXPECT_EQ(Show(value), "\"y\"");

    bool found = false;
    ASSERT_EQ(dict->Erase(I2(0), &found), S_OK);
    EXPECT_TRUE(found);
    ASSERT_EQ(dict->Erase(I2(0), &found), S_OK);
    EXPECT_FALSE(found);
    EXPECT_EQ(dict->Count(), 2u);
    ASSERT_EQ(dict->RemoveAll(), S_OK);
    // RemoveAll keeps the rules: Empty and Null stay two keys.
    ASSERT_EQ(dict->Insert(Variant(), I2(1), &added), S_OK);
    ASSERT_EQ(dict->Insert(Variant(VariantNull()), I2(2), &added), S_OK);
    EXPECT_TRUE(added);
    ASSERT_EQ(dict->RemoveAll(), S_OK);
    EXPECT_EQ(dict->SetKeyRules(KeyRules::kClassicText), S_OK);
    ASSERT_EQ(dict->Insert(Str(u"Key"), I2(1), &added), S_OK);
    ASSERT_EQ(dict->Insert(Str(u"KEY"), I2(2), &added), S_OK);
    EXPECT_FALSE(added);
}

}  // namespace
}  // namespace tarnix
