// The contents collections: CKemDictionary through IDispatch, its C++ API and
// enumerator, CKemContents through a derived server class, both from scripts,
// and the dictionary under concurrent use.
#include "system/contents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "automation/error_channel.h"
#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "platform/codepage.h"
#include "support/dispatch_call.h"
#include "support/script_test_host.h"

namespace tarnix {
namespace {

using namespace testing_support;

Variant R8(double v) {
    return Variant(VariantFromR8(v));
}
Variant Bool(bool v) {
    return Variant(VariantFromBool(v));
}
Variant Null() {
    Variant v;
    v.vt = VT_NULL;
    return v;
}
Variant Empty() {
    return Variant();
}
// A by-reference VARIANT argument pointing at `target`, as engines pass variables.
Variant RefTo(VARIANT* target) {
    Variant v;
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = target;
    return v;
}

// What a value looks like, for comparing results in tables: "Empty",
// "I4:1", "BSTR:x", "R8:2.5", "ERROR:..." or "vt:N".
std::string Describe(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return "Empty";
        case VT_I4:
            return "I4:" + std::to_string(v.lVal);
        case VT_BSTR:
            return "BSTR:" + Utf16ToUtf8(BstrView(v.bstrVal));
        case VT_R8:
            return "R8:" + std::to_string(v.dblVal);
        default:
            return "vt:" + std::to_string(v.vt);
    }
}

class DictionaryTest : public ::testing::Test {
protected:
    ComPtr<CKemDictionary> dict_ = NewObject<CKemDictionary>();
    IDispatch* d() { return dict_->dispatch(); }

    void Set(const Variant& key, const Variant& value) {
        ASSERT_EQ(Put(d(), DISPID_VALUE, DISPATCH_PROPERTYPUT, {key}, value), S_OK);
    }
    std::string Read(const Variant& key) {
        Variant result;
        EXPECT_EQ(Call(d(), DISPID_VALUE, DISPATCH_PROPERTYGET, {key}, &result), S_OK);
        return Describe(result);
    }
    std::string ReadDefault() {
        Variant result;
        EXPECT_EQ(Call(d(), DISPID_VALUE, DISPATCH_PROPERTYGET, {}, &result), S_OK);
        return Describe(result);
    }
    LONG CountOf() {
        Variant result;
        EXPECT_EQ(Call(d(), IdOf(d(), u"Count"), DISPATCH_PROPERTYGET, {}, &result), S_OK);
        EXPECT_EQ(result.vt, VT_I4);
        return result.lVal;
    }
    std::string KeyAt(LONG position) {
        Variant result;
        EXPECT_EQ(Call(d(), IdOf(d(), u"Key"), DISPATCH_PROPERTYGET, {I4(position)}, &result),
                  S_OK);
        EXPECT_EQ(result.vt, VT_BSTR);
        return Utf16ToUtf8(BstrView(result.bstrVal));
    }
    HRESULT Method(const char16_t* name, std::vector<Variant> args, Variant* result = nullptr) {
        return Call(d(), IdOf(d(), name), DISPATCH_METHOD, std::move(args), result);
    }
    // All keys in order, joined by ",".
    std::string Keys() {
        std::string all;
        for (LONG i = 0; i < CountOf(); ++i) all += (i ? "," : "") + KeyAt(i);
        return all;
    }
};

TEST(DictionaryKeyHashTest, FoldsCaseAndFollowsTheTimes33Rule) {
    EXPECT_EQ(DictionaryKeyHash(u""), 0u);
    EXPECT_EQ(DictionaryKeyHash(u"a"), 97u);
    EXPECT_EQ(DictionaryKeyHash(u"ab"), 97u * 33u + 98u);
    EXPECT_EQ(DictionaryKeyHash(u"AB"), DictionaryKeyHash(u"ab"));
    EXPECT_EQ(DictionaryKeyHash(u"\u00C9t\u00C9"), DictionaryKeyHash(u"\u00E9t\u00E9"));
    // 32-bit wrap-around rather than overflow into a wider type.
    uint32_t expected = 0;
    for (char c : std::string("a rather long key text that wraps")) expected = expected * 33u + c;
    EXPECT_EQ(DictionaryKeyHash(u"A RATHER LONG KEY TEXT THAT WRAPS"), expected);
}

TEST_F(DictionaryTest, MembersAreFoundByNameWithTheirNumbers) {
    HRESULT status = E_FAIL;
    EXPECT_EQ(IdOf(d(), u"item", &status), DISPID_VALUE);
    EXPECT_EQ(status, S_OK);
    EXPECT_EQ(IdOf(d(), u"_NEWENUM"), DISPID_NEWENUM);
    for (const char16_t* name : {u"Add", u"Exists", u"Count", u"Remove", u"RemoveAll", u"Key"}) {
        EXPECT_GT(IdOf(d(), name, &status), 0) << Utf16ToUtf8(name);
        EXPECT_EQ(status, S_OK);
    }
    IdOf(d(), u"Keys", &status);
    EXPECT_EQ(status, DISP_E_UNKNOWNNAME);
}

// Reading: text keys are looked up, anything numeric is a position, the rest
// is looked up as text; nothing read ever adds an entry.
TEST_F(DictionaryTest, ItemReadTellsPositionsFromTextKeys) {
    Set(Str(u"a"), I4(1));
    Set(Str(u"B"), I4(2));
    Set(I4(0), Str(u"zero"));  // the key text "0", at position 2
    Set(Str(u"1.5"), Str(u"text 1.5"));
    Variant refText = Str(u"b");
    Variant refNumber = I4(1);
    Variant refRef = RefTo(&refNumber);
    struct Case {
        const char* what;
        Variant key;
        const char* expected;
    } cases[] = {
        {"text key", Str(u"a"), "I4:1"},
        {"other case", Str(u"b"), "I4:2"},
        {"digit text", Str(u"0"), "BSTR:zero"},
        {"number 0", I4(0), "I4:1"},
        {"number 2", I4(2), "BSTR:zero"},
        {"double rounds", R8(1.4), "I4:2"},
        {"double is no text", R8(1.5), "BSTR:zero"},
        {"past the end", I4(4), "Empty"},
        {"negative", I4(-1), "Empty"},
        {"True is -1", Bool(true), "Empty"},
        {"Empty is 0", Empty(), "I4:1"},
        {"Null", Null(), "Empty"},
        {"missing key", Str(u"nope"), "Empty"},
        {"by-reference text", RefTo(&refText), "I4:2"},
        {"by-reference chain", RefTo(&refRef), "I4:2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.key), c.expected) << c.what;
    EXPECT_EQ(CountOf(), 4);
}

// Writing: every key becomes text, so the number 1 names the key "1".
TEST_F(DictionaryTest, ItemWriteTurnsKeysIntoText) {
    Variant refText = Str(u"viaRef");
    struct Case {
        const char* what;
        Variant key;
        const char* keyText;
    } cases[] = {
        {"text", Str(u"Plain"), "Plain"},
        {"number", I4(1), "1"},
        {"double", R8(2.5), "2.5"},
        {"empty text", Str(u""), ""},
        {"by-reference", RefTo(&refText), "viaRef"},
    };
    LONG position = 0;
    for (const Case& c : cases) {
        Set(c.key, Str(u"v"));
        EXPECT_EQ(KeyAt(position++), c.keyText) << c.what;
    }
    EXPECT_EQ(CountOf(), position);
    // Read back with a number: position 1 (the key "1" is at position 1, by chance)...
    Set(Str(u"one"), I4(11));
    EXPECT_EQ(Read(I4(1)), "BSTR:v");
    // ...while the key "5" is not position 5.
    Set(I4(5), Str(u"five"));
    EXPECT_EQ(Read(Str(u"5")), "BSTR:five");
    EXPECT_EQ(Read(I4(5)), "I4:11");
}

TEST_F(DictionaryTest, UnusableKeysOnWriteAreTypeMismatches) {
    for (const Variant& key : {Null(), Missing()}) {
        EXPECT_EQ(Put(d(), DISPID_VALUE, DISPATCH_PROPERTYPUT, {key}, I4(1)), TYPE_E_TYPEMISMATCH);
        EXPECT_EQ(Method(u"Add", {key, I4(1)}), TYPE_E_TYPEMISMATCH);
    }
    EXPECT_EQ(Put(d(), DISPID_VALUE, DISPATCH_PROPERTYPUT, {}, I4(1)), TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(Method(u"Add", {}), TYPE_E_TYPEMISMATCH);
    // A value is always needed.
    EXPECT_EQ(Method(u"Add", {Str(u"k")}), DISP_E_PARAMNOTOPTIONAL);
    EXPECT_EQ(Put(d(), DISPID_VALUE, DISPATCH_PROPERTYPUT, {Str(u"k")}, Missing()),
              DISP_E_PARAMNOTOPTIONAL);
    EXPECT_EQ(CountOf(), 0);
}

TEST_F(DictionaryTest, KeysDifferingInCaseShareAnEntryKeepingTheFirstSpelling) {
    Set(Str(u"Color"), Str(u"blue"));
    Set(Str(u"COLOR"), Str(u"red"));
    ASSERT_EQ(Method(u"Add", {Str(u"color"), Str(u"green")}), S_OK);
    EXPECT_EQ(CountOf(), 1);
    EXPECT_EQ(KeyAt(0), "Color");
    EXPECT_EQ(Read(Str(u"cOlOr")), "BSTR:green");
    Variant exists;
    ASSERT_EQ(Method(u"Exists", {Str(u"COLOR")}, &exists), S_OK);
    EXPECT_EQ(exists.vt, VT_BOOL);
    EXPECT_EQ(exists.boolVal, VARIANT_TRUE);
    ASSERT_EQ(Method(u"Exists", {Str(u"Colour")}, &exists), S_OK);
    EXPECT_EQ(exists.boolVal, VARIANT_FALSE);
}

TEST_F(DictionaryTest, RemovingShiftsLaterPositionsDown) {
    Set(Str(u"a"), I4(1));
    Set(Str(u"b"), I4(2));
    Set(Str(u"c"), I4(3));
    ASSERT_EQ(Method(u"Remove", {Str(u"A")}), S_OK);
    EXPECT_EQ(KeyAt(0), "b");
    EXPECT_EQ(Read(I4(0)), "I4:2");
    ASSERT_EQ(Method(u"Remove", {Str(u"absent")}), S_OK);
    ASSERT_EQ(Method(u"Remove", {Str(u"c")}), S_OK);
    EXPECT_EQ(Keys(), "b");
    ASSERT_EQ(Method(u"Remove", {Str(u"b")}), S_OK);
    EXPECT_EQ(CountOf(), 0);
    // Emptied by removal, the dictionary fills from position 0 again.
    Set(Str(u"a"), I4(4));
    EXPECT_EQ(Keys(), "a");
    EXPECT_EQ(Read(I4(0)), "I4:4");
    // Remove takes the key as text: the number 1 removes the key "1".
    Set(I4(1), I4(5));
    ASSERT_EQ(Method(u"Remove", {I4(1)}), S_OK);
    EXPECT_EQ(Keys(), "a");
}

TEST_F(DictionaryTest, APositionPastTheEndReadsEmptyAndAddsNothing) {
    Set(Str(u"a"), I4(1));
    Set(Str(u"b"), I4(2));
    Set(Str(u"c"), I4(3));
    EXPECT_EQ(Read(I4(5)), "Empty");
    EXPECT_EQ(CountOf(), 3);
    EXPECT_EQ(KeyAt(5), "");
    EXPECT_EQ(KeyAt(-1), "");
}

TEST_F(DictionaryTest, AddingTheSameKeyTwiceKeepsOneEntry) {
    EXPECT_EQ(Method(u"Add", {Str(u"k"), I4(7)}), S_OK);
    EXPECT_EQ(Method(u"Add", {Str(u"k"), I4(7)}), S_OK);
    EXPECT_EQ(CountOf(), 1);
    EXPECT_EQ(Read(Str(u"k")), "I4:7");
}

TEST_F(DictionaryTest, RemoveAllEmptiesAndNewEntriesStartAtZero) {
    for (int i = 0; i < 25; ++i) Set(I4(i), I4(i));
    ASSERT_EQ(Method(u"RemoveAll", {}), S_OK);
    EXPECT_EQ(CountOf(), 0);
    EXPECT_EQ(Read(Str(u"3")), "Empty");
    Set(Str(u"fresh"), I4(1));
    EXPECT_EQ(Keys(), "fresh");
    EXPECT_EQ(Read(I4(0)), "I4:1");
}

TEST_F(DictionaryTest, ReadOnlyIgnoresScriptWritesSilently) {
    Set(Str(u"a"), I4(1));
    dict_->SetReadOnly(true);
    EXPECT_EQ(Put(d(), DISPID_VALUE, DISPATCH_PROPERTYPUT, {Str(u"a")}, I4(9)), S_OK);
    EXPECT_EQ(Put(d(), DISPID_VALUE, DISPATCH_PROPERTYPUT, {Null()}, I4(9)), S_OK);
    EXPECT_EQ(Method(u"Add", {Str(u"b"), I4(2)}), S_OK);
    EXPECT_EQ(Method(u"Remove", {Str(u"a")}), S_OK);
    EXPECT_EQ(Method(u"RemoveAll", {}), S_OK);
    EXPECT_EQ(Keys(), "a");
    EXPECT_EQ(Read(Str(u"a")), "I4:1");
    // The owner still fills it through the C++ API.
    ASSERT_EQ(dict_->SetValue(u"c", Variant(VariantFromI4(3))), S_OK);
    EXPECT_EQ(Keys(), "a,c");
    dict_->SetReadOnly(false);
    EXPECT_EQ(Method(u"Remove", {Str(u"a")}), S_OK);
    EXPECT_EQ(Keys(), "c");
}

TEST_F(DictionaryTest, CreateOnReadAddsMissingTextKeysOnlyWhenSet) {
    EXPECT_EQ(Read(Str(u"x")), "Empty");
    EXPECT_EQ(CountOf(), 0);
    dict_->SetCreateOnRead(true);
    Set(Str(u"a"), I4(1));
    EXPECT_EQ(Read(Str(u"x")), "Empty");
    EXPECT_EQ(Read(Str(u"X")), "Empty");
    EXPECT_EQ(Read(I4(7)), "Empty");    // positions never add
    EXPECT_EQ(Read(R8(2.5)), "Empty");  // a number is a position, not text
    EXPECT_EQ(Read(Null()), "Empty");   // neither number nor text
    EXPECT_EQ(Keys(), "a,x");
    EXPECT_EQ(Read(I4(1)), "Empty");
}

TEST_F(DictionaryTest, ItemWithoutKeyReturnsTheDefaultValue) {
    Set(Str(u"a"), I4(1));
    EXPECT_EQ(ReadDefault(), "Empty");
    ASSERT_EQ(dict_->SetDefaultValue(Str(u"fallback")), S_OK);
    EXPECT_EQ(ReadDefault(), "BSTR:fallback");
    EXPECT_EQ(Read(Missing()), "BSTR:fallback");
    EXPECT_EQ(Read(Str(u"a")), "I4:1");
}

TEST_F(DictionaryTest, StoredValuesAreCopiesAndObjectsAreShared) {
    // A by-reference value is stored as what it points at, not as the reference.
    LONG number = 5;
    Variant byRef;
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &number;
    Set(Str(u"n"), byRef);
    number = 6;
    EXPECT_EQ(Read(Str(u"n")), "I4:5");

    ComPtr<CKemDictionary> inner = NewObject<CKemDictionary>();
    Set(Str(u"obj"), Variant(VariantFromDispatch(inner->dispatch())));
    Variant got;
    ASSERT_EQ(Call(d(), DISPID_VALUE, DISPATCH_PROPERTYGET, {Str(u"obj")}, &got), S_OK);
    ASSERT_EQ(got.vt, VT_DISPATCH);
    EXPECT_EQ(got.pdispVal, inner->dispatch());
}

TEST_F(DictionaryTest, CountCannotBeWritten) {
    ExcepRecord excep;
    EXPECT_EQ(Put(d(), IdOf(d(), u"Count"), DISPATCH_PROPERTYPUT, {}, I4(3), &excep),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.wCode, 0xF18D);
}

TEST_F(DictionaryTest, CppApiReadsAndWritesTheSameEntries) {
    ASSERT_EQ(dict_->SetValue(u"Name", Variant(VariantFromString(u"first"))), S_OK);
    Set(Str(u"NAME"), Str(u"second"));
    Set(Str(u"other"), I4(2));
    EXPECT_EQ(dict_->Count(), 2u);

    Variant value;
    EXPECT_EQ(dict_->Lookup(u"name", &value), S_OK);
    EXPECT_EQ(Describe(value), "BSTR:second");
    EXPECT_EQ(dict_->Lookup(u"absent", &value), S_FALSE);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(dict_->Count(), 2u);  // lookups never add, even with create-on-read
    dict_->SetCreateOnRead(true);
    EXPECT_EQ(dict_->Lookup(u"absent", &value), S_FALSE);
    EXPECT_EQ(dict_->Count(), 2u);

    std::u16string key;
    EXPECT_EQ(dict_->At(1, &key, &value), S_OK);
    EXPECT_EQ(key, u"other");
    EXPECT_EQ(Describe(value), "I4:2");
    EXPECT_EQ(dict_->At(0, &key, nullptr), S_OK);
    EXPECT_EQ(key, u"Name");
    EXPECT_EQ(dict_->At(2, &key, &value), S_FALSE);

    dict_->Clear();
    EXPECT_EQ(dict_->Count(), 0u);
    EXPECT_EQ(dict_->At(0, &key, &value), S_FALSE);
}

// --- the enumerator ----------------------------------------------------------------

class DictionaryEnumTest : public DictionaryTest {
protected:
    ComPtr<IEnumVARIANT> NewEnum() {
        Variant result;
        EXPECT_EQ(Call(d(), DISPID_NEWENUM, DISPATCH_PROPERTYGET, {}, &result), S_OK);
        EXPECT_EQ(result.vt, VT_UNKNOWN);
        ComPtr<IEnumVARIANT> e;
        if (result.vt == VT_UNKNOWN && result.punkVal) {
            EXPECT_EQ(result.punkVal->QueryInterface(IEnumVARIANT::iid, e.out_void()), S_OK);
        }
        return e;
    }
    // Up to n keys from e, joined by ","; *status receives Next's result.
    static std::string Take(IEnumVARIANT* e, ULONG n, HRESULT* status = nullptr) {
        std::vector<VARIANT> slots(n);
        ULONG fetched = 99;
        HRESULT hr = e->Next(n, slots.data(), &fetched);
        if (status) *status = hr;
        std::string all;
        for (ULONG i = 0; i < fetched && i < n; ++i) {
            EXPECT_EQ(slots[i].vt, VT_BSTR);
            all += (i ? "," : "") + Utf16ToUtf8(BstrView(slots[i].bstrVal));
            VariantClear(&slots[i]);
        }
        return all;
    }
};

TEST_F(DictionaryEnumTest, NextReturnsKeysInInsertionOrder) {
    Set(Str(u"Zeta"), I4(1));
    Set(Str(u"alpha"), I4(2));
    Set(Str(u"ZETA"), I4(3));
    ComPtr<IEnumVARIANT> e = NewEnum();
    ASSERT_TRUE(e);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Take(e.get(), 3, &hr), "Zeta,alpha");
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(Take(e.get(), 1, &hr), "");
    EXPECT_EQ(hr, S_FALSE);
    ASSERT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(Take(e.get(), 2, &hr), "Zeta,alpha");
    EXPECT_EQ(hr, S_OK);
}

TEST_F(DictionaryEnumTest, NextOfSeveralNeedsTheFetchedCount) {
    Set(Str(u"a"), I4(1));
    ComPtr<IEnumVARIANT> e = NewEnum();
    ASSERT_TRUE(e);
    VARIANT slots[2];
    EXPECT_EQ(e->Next(2, slots, nullptr), E_INVALIDARG);
    VARIANT one;
    ASSERT_EQ(e->Next(1, &one, nullptr), S_OK);
    EXPECT_EQ(TextOf(one), u"a");
    VariantClear(&one);
}

TEST_F(DictionaryEnumTest, SkipStopsAtTheEndAndCloneCopiesThePosition) {
    for (const char16_t* k : {u"a", u"b", u"c"}) Set(Str(k), I4(0));
    ComPtr<IEnumVARIANT> e = NewEnum();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Skip(1), S_OK);
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(e->Clone(clone.out()), S_OK);
    EXPECT_EQ(Take(clone.get(), 5), "b,c");
    EXPECT_EQ(Take(e.get(), 1), "b");  // the original kept its own position
    EXPECT_EQ(e->Skip(10), S_FALSE);
    // Skip did not go past the end: a key added now is the next one.
    Set(Str(u"d"), I4(0));
    EXPECT_EQ(Take(e.get(), 5), "d");
}

TEST_F(DictionaryEnumTest, ChangesDuringEnumerationAreSeen) {
    Set(Str(u"a"), I4(1));
    Set(Str(u"b"), I4(2));
    ComPtr<IEnumVARIANT> e = NewEnum();
    ASSERT_TRUE(e);
    EXPECT_EQ(Take(e.get(), 1), "a");
    Set(Str(u"c"), I4(3));
    ASSERT_EQ(Method(u"Remove", {Str(u"a")}), S_OK);  // b moves to 0, c to 1
    EXPECT_EQ(Take(e.get(), 5), "c");
}

TEST_F(DictionaryEnumTest, TheEnumeratorKeepsTheDictionaryAlive) {
    Set(Str(u"kept"), I4(1));
    ComPtr<IEnumVARIANT> e = NewEnum();
    ASSERT_TRUE(e);
    dict_.Reset();
    EXPECT_EQ(Take(e.get(), 2), "kept");
}

// --- values released outside the lock --------------------------------------------

// An object that calls back into the dictionary when it is destroyed.
class CKemProbe final : public DispatchMapObject<CKemProbe> {
public:
    explicit CKemProbe(std::function<void()> onDestroy) : onDestroy_(std::move(onDestroy)) {}
    static std::vector<DispEntry> DispatchEntries() { return {}; }

private:
    ~CKemProbe() override { onDestroy_(); }
    std::function<void()> onDestroy_;
};

TEST_F(DictionaryTest, AReleasedValueMayUseTheDictionaryAgain) {
    int destroyed = 0;
    auto store = [&](const char16_t* key) {
        ComPtr<CKemProbe> probe = NewObject<CKemProbe>([&] {
            ++destroyed;
            dict_->Count();  // would deadlock if values were released under the lock
        });
        Set(Str(key), Variant(VariantFromDispatch(probe->dispatch())));
    };
    store(u"p");
    Set(Str(u"p"), I4(0));  // overwritten
    store(u"q");
    ASSERT_EQ(Method(u"Remove", {Str(u"q")}), S_OK);
    store(u"r");
    ASSERT_EQ(Method(u"RemoveAll", {}), S_OK);
    EXPECT_EQ(destroyed, 3);
}

// --- concurrency ---------------------------------------------------------------------

std::u16string ThreadKey(int thread, int i) {
    return Utf8ToUtf16("t" + std::to_string(thread) + "-" + std::to_string(i));
}

TEST(DictionaryThreadsTest, ConcurrentWritersReadersAndRemoversKeepACountThatAddsUp) {
    ComPtr<CKemDictionary> dict = NewObject<CKemDictionary>();
    IDispatch* d = dict->dispatch();
    constexpr int kThreads = 8;
    constexpr int kKeys = 300;
    std::atomic<int> wrongValues{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kKeys; ++i) {
                const std::u16string key = ThreadKey(t, i);
                if (FAILED(Put(d, DISPID_VALUE, DISPATCH_PROPERTYPUT, {Str(key)}, I4(i))))
                    ++wrongValues;
                Put(d, DISPID_VALUE, DISPATCH_PROPERTYPUT, {Str(u"shared")}, I4(t));
                Variant read;
                Call(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {Str(key)}, &read);
                if (read.vt != VT_I4 || read.lVal != i) ++wrongValues;
                Variant any;  // a position that may move under other threads' removals
                Call(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {I4(i)}, &any);
                if (i % 2) Call(d, IdOf(d, u"Remove"), DISPATCH_METHOD, {Str(key)});
                if (i % 50 == 0) {
                    Variant enumerator;
                    Call(d, DISPID_NEWENUM, DISPATCH_PROPERTYGET, {}, &enumerator);
                    ComPtr<IEnumVARIANT> e;
                    enumerator.punkVal->QueryInterface(IEnumVARIANT::iid, e.out_void());
                    VARIANT slot;
                    while (e->Next(1, &slot, nullptr) == S_OK) {
                        if (slot.vt != VT_BSTR) ++wrongValues;
                        VariantClear(&slot);
                    }
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrongValues.load(), 0);
    EXPECT_EQ(dict->Count(), size_t(kThreads * kKeys / 2 + 1));
    // Every surviving key holds its own value; every removed one is gone.
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kKeys; ++i) {
            Variant value;
            const std::u16string key = ThreadKey(t, i);
            EXPECT_EQ(dict->Lookup(key, &value), i % 2 ? S_FALSE : S_OK) << t << "/" << i;
            if (i % 2 == 0) {
                EXPECT_EQ(Describe(value), "I4:" + std::to_string(i));
            }
        }
    }
}

// --- CKemContents through a derived server class -------------------------------------

class CKemTestServer final : public DispatchMapObject<CKemTestServer, CKemContents> {
public:
    static std::vector<DispEntry> DispatchEntries() {
        return {DispField(u"Name", &CKemTestServer::name_)};
    }
    std::u16string name_ = u"server";
};

TEST(ContentsTest, ItemContentsAndEnumerationReachTheOwnedDictionary) {
    ComPtr<CKemTestServer> server = NewObject<CKemTestServer>();
    IDispatch* s = server->dispatch();
    ASSERT_EQ(Put(s, DISPID_VALUE, DISPATCH_PROPERTYPUT, {Str(u"Port")}, I4(80)), S_OK);
    ASSERT_EQ(server->contents()->SetValue(u"Host", Variant(VariantFromString(u"example"))), S_OK);

    Variant item;
    ASSERT_EQ(Call(s, DISPID_VALUE, DISPATCH_PROPERTYGET, {Str(u"PORT")}, &item), S_OK);
    EXPECT_EQ(Describe(item), "I4:80");
    item.Clear();
    ASSERT_EQ(Call(s, DISPID_VALUE, DISPATCH_PROPERTYGET, {I4(1)}, &item), S_OK);
    EXPECT_EQ(Describe(item), "BSTR:example");
    EXPECT_EQ(Put(s, DISPID_VALUE, DISPATCH_PROPERTYPUT, {Null()}, I4(1)), TYPE_E_TYPEMISMATCH);

    Variant contents;
    ASSERT_EQ(Call(s, IdOf(s, u"contents"), DISPATCH_PROPERTYGET, {}, &contents), S_OK);
    ASSERT_EQ(contents.vt, VT_DISPATCH);
    EXPECT_EQ(contents.pdispVal, server->contents()->dispatch());

    Variant enumerator;
    ASSERT_EQ(Call(s, DISPID_NEWENUM, DISPATCH_PROPERTYGET, {}, &enumerator), S_OK);
    ASSERT_EQ(enumerator.vt, VT_UNKNOWN);
    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(enumerator.punkVal->QueryInterface(IEnumVARIANT::iid, e.out_void()), S_OK);
    VARIANT keys[3];
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(3, keys, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(TextOf(keys[0]), u"Port");
    EXPECT_EQ(TextOf(keys[1]), u"Host");
    for (ULONG i = 0; i < fetched; ++i) VariantClear(&keys[i]);

    // The derived class's own members come first, the inherited ones one level down.
    EXPECT_EQ(IdOf(s, u"Name"), 1);
    EXPECT_EQ(IdOf(s, u"Contents"), (1 << 16) + 2);
}

TEST(ContentsTest, TheDictionaryOutlivesTheServerWhileReferenced) {
    ComPtr<CKemTestServer> server = NewObject<CKemTestServer>();
    server->contents()->SetValue(u"k", Variant(VariantFromI4(1)));
    ComPtr<CKemDictionary> kept(server->contents());
    server.Reset();
    EXPECT_EQ(kept->Count(), 1u);
}

// --- from scripts ----------------------------------------------------------------------

class ContentsScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterVBScriptEngine();
        RegisterJScriptEngine();
    }
    // Runs code with the dictionary as "D" and the server as "S".
    std::string Run(std::u16string_view language, std::string_view code) {
        test::ScriptTestHost host(language);
        EXPECT_NE(host.engine(), nullptr);
        if (!host.engine()) return {};
        EXPECT_EQ(host.AddObject(u"D", dict_->dispatch()), S_OK);
        EXPECT_EQ(host.AddObject(u"S", server_->dispatch()), S_OK);
        host.Parse(code);
        host.Run();
        const test::ScriptOutcome& outcome = host.outcome();
        EXPECT_TRUE(outcome.ok()) << outcome.error.description << " line " << outcome.error.line;
        return outcome.output;
    }

    ComPtr<CKemDictionary> dict_ = NewObject<CKemDictionary>();
    ComPtr<CKemTestServer> server_ = NewObject<CKemTestServer>();
};

TEST_F(ContentsScriptTest, VBScriptUsesKeysPositionsAndForEach) {
    EXPECT_EQ(
        Run(u"VBScript",
            "D(\"Color\") = \"blue\": D.Add 0, \"zero\": D(\"COLOR\") = \"red\"\n"
            "Out.Echo D.Count, D(\"color\"), D(0), D(\"0\"), D(1), D.Key(0), D.Key(9) & \"|\"\n"
            "For Each k In D: Out.Write k & \"=\" & D(k) & \";\": Next\n"
            "Out.Echo\n"
            "D.Remove \"color\"\n"
            "Out.Echo D.Count, D.Key(0), D(0), IsEmpty(D(5)), D.Exists(\"Color\")\n"
            "On Error Resume Next\n"
            "D(Null) = 1\n"
            "Out.Echo Err.Number, D.Count\n"
            "On Error GoTo 0\n"
            "D.RemoveAll\n"
            "D(\"again\") = 1\n"
            "Out.Echo D.Count, D.Key(0)"),
        "2 red red zero zero Color |\n"
        "Color=red;0=zero;\n"
        "1 0 zero True False\n"
        "13 1\n"
        "1 again\n");
}

TEST_F(ContentsScriptTest, VBScriptReachesContentsThroughADerivedServer) {
    EXPECT_EQ(Run(u"VBScript",
                  "S(\"a\") = 1: S.Contents.Item(\"b\") = 2: S.Contents.Add \"C\", 3\n"
                  "For Each k In S: Out.Write k & S(k) & \" \": Next\n"
                  "Out.Echo S.Name, S.Contents.Count, S(2), S.Contents.Key(1)"),
              "a1 b2 C3 server 3 3 b\n");
}

TEST_F(ContentsScriptTest, JScriptEnumeratesKeysAndReadsPositions) {
    EXPECT_EQ(Run(u"JScript",
                  "D.Add('x', 10); D.Add('y', 20); D.Add(5, 'five');\n"
                  "var s = '';\n"
                  "for (var e = new Enumerator(D); !e.atEnd(); e.moveNext()) s += e.item() + ';';\n"
                  "Out.Echo(s, D.Item(1), D.Item('5'), D.Item(2), D.Count);"),
              "x;y;5; 20 five five 3\n");
}

}  // namespace
}  // namespace tarnix
