// The ordering of values used for dictionary keys and sorting.

#include "library/value_compare.h"

#include <gtest/gtest.h>

#include <cmath>

#include "automation/object_base.h"
#include "collection_test_util.h"
#include "library/variant_list.h"

namespace tarnix {
namespace {

using namespace collection_test;

Variant Typed(VARTYPE vt, int64_t value) {
    Variant v;
    v.vt = vt;
    v.llVal = value;
    return v;
}

Variant Date(double d) {
    return Variant(VariantFromDate(d));
}

int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

TEST(ValueCompareTest, TypeClassesOrderBeforeValues) {
    // Each value is smaller than every value after it (by class, smallest first).
    std::vector<Variant> ascending = {
        Variant(VariantNull()),
        R8(1e300),
        Date(-5),
        Str(u"AAA"),
        Bool(true),
        Bool(false),
        I4(-1000),
        I4(3),
        Typed(VT_UI8, -1),
    };
    for (size_t i = 0; i < ascending.size(); ++i) {
        for (size_t j = 0; j < ascending.size(); ++j) {
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(Sign(CompareValues(ascending[i], ascending[j])), expected)
                << Show(ascending[i]) << " vs " << Show(ascending[j]);
        }
    }
}

TEST(ValueCompareTest, WithinAClass) {
    Variant f;
    f.vt = VT_R4;
    f.fltVal = 2.5f;
    Variant cy;
    cy.vt = VT_CY;
    cy.cyVal.int64 = 10000;
    struct Case {
        const char* what;
        Variant a, b;
        int expected;
    } cases[] = {
        {"short 5 equals long 5", I2(5), I4(5), 0},
        {"signed byte below unsigned long", Typed(VT_I1, -1), Typed(VT_UI4, 0xFFFFFFFF), -1},
        {"I8 min below UI8 max", Typed(VT_I8, INT64_MIN), Typed(VT_UI8, -1), -1},
        {"R4 and R8 compare as reals", f, R8(2.5), 0},
        {"string 5 differs from real 5", Str(u"5"), R8(5), 1},
        {"strings ignore ASCII case", Str(u"ABC"), Str(u"abc"), 0},
        {"strings ignore Latin-1 case", Str(u"\u00C9t\u00C9"), Str(u"\u00E9t\u00E9"), 0},
        {"strings ignore Cyrillic case", Str(u"\u0416"), Str(u"\u0436"), 0},
        {"underscore sorts before letters (lower-case fold)", Str(u"_"), Str(u"A"), -1},
        {"shorter prefix first", Str(u"ab"), Str(u"ABC"), -1},
        {"empty and null are one class", Variant(), Variant(VariantNull()), 0},
        {"currency is in the first class", cy, Variant(), 0},
        {"dates numerically", Date(1), Date(2), -1},
        {"NaN before every real", R8(std::nan("")), R8(-1e308), -1},
        {"NaNs are equal", R8(std::nan("")), R8(-std::nan("")), 0},
        {"zero and negative zero are equal", R8(0.0), R8(-0.0), 0},
        {"unsigned 64-bit 5 equals signed byte 5", Typed(VT_UI8, 5), Typed(VT_I1, 5), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareValues(c.a, c.b)), c.expected) << c.what;
        // Dictionaries hash their keys: equal values must hash alike.
        if (c.expected == 0) {
            EXPECT_EQ(HashValue(c.a), HashValue(c.b)) << c.what;
        }
    }

    Variant nullText;
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    EXPECT_EQ(CompareValues(nullText, Str(u"")), 0);
}

TEST(ValueCompareTest, ObjectsByIdentityAndByrefFollowed) {
    ComPtr<ListObject> a = NewObject<ListObject>();
    ComPtr<ListObject> b = NewObject<ListObject>();
    Variant asDispatch = Obj(a->dispatch());
    Variant asUnknown;
    asUnknown.vt = VT_UNKNOWN;
    asUnknown.punkVal = static_cast<IUnknown*>(a->dispatch());
    asUnknown.punkVal->AddRef();
    EXPECT_EQ(CompareValues(asDispatch, asUnknown), 0);
    EXPECT_EQ(HashValue(asDispatch), HashValue(asUnknown));
    EXPECT_NE(CompareValues(asDispatch, Obj(b->dispatch())), 0);

    Variant target = I4(7);
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &target;
    EXPECT_EQ(CompareValues(ref, I2(7)), 0);
    EXPECT_EQ(HashValue(ref), HashValue(I2(7)));
}

}  // namespace
}  // namespace tarnix

namespace tarnix {
namespace {

using namespace collection_test;

Variant Currency(int64_t scaled) {
    Variant v;
    v.vt = VT_CY;
    v.cyVal.int64 = scaled;
    return v;
}

struct KeyCase {
    const char* name;
    Variant a;
    Variant b;
    bool binary;  // the same key under kClassicBinary
    bool text;    // under kClassicText
};

TEST(ClassicKeyTest, TableOfKeys) {
    ComPtr<ListObject> object = NewObject<ListObject>();
    ComPtr<ListObject> other = NewObject<ListObject>();
    const KeyCase cases[] = {
        {"Integer and Long", I2(1), Typed(VT_I4, 1), true, true},
        {"Long and Double", Typed(VT_I4, 1), R8(1.0), true, true},
        {"Byte and Currency", Typed(VT_UI1, 3), Currency(30000), true, true},
        {"Double fraction", R8(1.5), Typed(VT_I4, 1), false, false},
        {"number and its text", Typed(VT_I4, 1), Str(u"1"), false, false},
        {"True and -1", Bool(true), Typed(VT_I2, -1), false, false},
        {"Empty and 0", Variant(), Typed(VT_I4, 0), false, false},
        {"Empty and empty text", Variant(), Str(u""), false, false},
        {"Null and Empty", Variant(VariantNull()), Variant(), false, false},
        {"Null and Null", Variant(VariantNull()), Variant(VariantNull()), true, true},
        {"Empty and Empty", Variant(), Variant(), true, true},
        {"case", Str(u"Key"), Str(u"kEY"), false, true},
        {"accented case", Str(u"\u00C9t\u00E9"), Str(u"\u00E9T\u00C9"), false, true},
        {"same text", Str(u"abc"), Str(u"abc"), true, true},
        {"date and its number", Date(3), R8(3), false, false},
        {"same object", Obj(object->dispatch()), Obj(object->dispatch()), true, true},
        {"other object", Obj(object->dispatch()), Obj(other->dispatch()), false, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameKey(c.a, c.b, KeyRules::kClassicBinary), c.binary);
        EXPECT_EQ(SameKey(c.b, c.a, KeyRules::kClassicBinary), c.binary);
        EXPECT_EQ(SameKey(c.a, c.b, KeyRules::kClassicText), c.text);
        if (c.binary) {
            EXPECT_EQ(HashKey(c.a, KeyRules::kClassicBinary),
                      HashKey(c.b, KeyRules::kClassicBinary));
        }
        if (c.text) {
            EXPECT_EQ(HashKey(c.a, KeyRules::kClassicText), HashKey(c.b, KeyRules::kClassicText));
        }
    }
}

TEST(ClassicKeyTest, SystemRulesAreUnchanged) {
    // The system dictionary's keys: case does not matter, Integer and Double differ.
    EXPECT_TRUE(SameKey(Str(u"Key"), Str(u"kEY"), KeyRules::kSystem));
    EXPECT_FALSE(SameKey(I2(1), R8(1.0), KeyRules::kSystem));
    EXPECT_EQ(HashKey(Str(u"A"), KeyRules::kSystem), HashValue(Str(u"a")));
}

}  // namespace
}  // namespace tarnix
