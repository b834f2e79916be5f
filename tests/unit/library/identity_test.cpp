// "Tarnix.Identity" and "Tarnix.Random": counters in their own types,
// shared between threads, GUID text, and random byte arrays.

#include "library/identity.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "crypto_test_util.h"
#include "library/random.h"

namespace tarnix {
namespace {

using namespace crypto_test;

class IdentityTest : public ::testing::Test {
protected:
    ComPtr<IdentityObject> identity = NewObject<IdentityObject>();
    IDispatch* id = identity->dispatch();
};

TEST_F(IdentityTest, CountersReturnThenIncrement) {
    Do(id, u"Add", {Str(u"order"), I4(1000)});
    EXPECT_EQ(Get(id, u"Item", {Str(u"order")}).lVal, 1000);
    EXPECT_EQ(Get(id, u"Item", {Str(u"ORDER")}).lVal, 1001);
    EXPECT_EQ(Get(id, u"Item", {Str(u"order"), I4(10)}).lVal, 1002);
    EXPECT_EQ(Get(id, u"Item", {Str(u"order"), I4(-5)}).lVal, 1012);  // counts as 1
    EXPECT_EQ(Get(id, u"Item", {Str(u"order"), I4(0)}).lVal, 1013);
    EXPECT_EQ(Get(id, u"Item", {Str(u"order")}).lVal, 1013);
    EXPECT_EQ(Get(id, u"Item", {Str(u"none")}).vt, VT_EMPTY);
    EXPECT_EQ(Get(id, u"Exists", {Str(u"Order")}).boolVal, VARIANT_TRUE);
    EXPECT_EQ(Get(id, u"Exists", {Str(u"none")}).boolVal, VARIANT_FALSE);
}

TEST(IdentityCounter, IncrementsInTheValuesOwnType) {
    struct Case {
        VARTYPE vt;
        int64_t start;
        LONG step;
        int64_t expected;  // read back in the same type
    };
    auto make = [](VARTYPE vt, int64_t bits) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        v.llVal = bits;
        return v;
    };
    const Case cases[] = {
        {VT_UI1, 255, 1, 0},
        {VT_I1, 127, 1, 0x80},
        {VT_I2, 32767, 1, 0x8000},
        {VT_UI2, 65535, 2, 1},
        {VT_I4, 0x7FFFFFFF, 1, 0x80000000},
        {VT_UI8, -1, 1, 0},
        {VT_I8, 0xFFFFFFFF, 1, 0x100000000},
        {VT_CY, 15000, 2, 35000},  // 1.5 + 2 units
    };
    for (const Case& k : cases) {
        VARIANT v = make(k.vt, 0);
        switch (k.vt) {
            case VT_UI1:
            case VT_I1:
                v.bVal = uint8_t(k.start);
                break;
            case VT_I2:
            case VT_UI2:
                v.uiVal = uint16_t(k.start);
                break;
            case VT_I4:
                v.ulVal = uint32_t(k.start);
                break;
            default:
                v.llVal = k.start;
                break;
        }
        IncrementCounter(&v, k.step);
        int64_t got = 0;
        switch (k.vt) {
            case VT_UI1:
            case VT_I1:
                got = v.bVal;
                break;
            case VT_I2:
            case VT_UI2:
                got = v.uiVal;
                break;
            case VT_I4:
                got = v.ulVal;
                break;
            default:
                got = v.llVal;
                break;
        }
        EXPECT_EQ(got, k.expected) << "type " << k.vt;
    }
    VARIANT real = VariantFromR8(0.5);
    IncrementCounter(&real, 3);
    EXPECT_DOUBLE_EQ(real.dblVal, 3.5);
    VARIANT decimal;
    VariantInit(&decimal);
    decimal.vt = VT_DECIMAL;
    decimal.decVal.SetLo64(7);
    IncrementCounter(&decimal, 3);
    EXPECT_EQ(decimal.decVal.Lo64(), 7u);
}

TEST_F(IdentityTest, AddChecksTypeAndName) {
    EXPECT_EQ(FailureOf(id, u"Add", kMethod, {Str(u"a"), Str(u"1")}).status, DISP_E_TYPEMISMATCH);
    Variant empty;
    EXPECT_EQ(FailureOf(id, u"Add", kMethod, {Str(u"a"), empty}).status, DISP_E_TYPEMISMATCH);
    Do(id, u"Add", {Str(u"a"), R8(1.5)});
    EXPECT_EQ(FailureOf(id, u"Add", kMethod, {Str(u"A"), I4(1)}).status, HRESULT(0x800A01C9));
    Do(id, u"Add", {Str(u"b"), I2(7)});
    EXPECT_EQ(ShowArray(Get(id, u"Keys")), (std::vector<std::string>{"\"a\"", "\"b\""}));
    EXPECT_EQ(ShowArray(Get(id, u"Items")), (std::vector<std::string>{"5:1.5", "2:7"}));
}

TEST_F(IdentityTest, ConcurrentScriptsGetDistinctValues) {
    Do(id, u"Add", {Str(u"n"), I4(0)});
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<LONG>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                Variant v;
                CallName(id, u"Item", kGet, {Str(u"n")}, &v);
                seen[t].push_back(v.lVal);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::set<LONG> all;
    for (auto& s : seen) all.insert(s.begin(), s.end());
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    EXPECT_EQ(Get(id, u"Item", {Str(u"n")}).lVal, kThreads * kEach);
}

TEST_F(IdentityTest, GuidStrings) {
    const std::u16string a(TextOf(Get(id, u"GenGUIDString")));
    const std::u16string b(TextOf(Get(id, u"GenGUIDString")));
    ASSERT_EQ(a.size(), 38u);
    EXPECT_EQ(a.front(), u'{');
    EXPECT_EQ(a.back(), u'}');
    EXPECT_NE(a, b);
    for (char16_t ch : a) EXPECT_FALSE(ch >= u'a' && ch <= u'f') << "lowercase digit";
    GUID parsed;
    EXPECT_TRUE(GuidFromString(a, &parsed));
    EXPECT_EQ(a[15], u'4');  // version 4
}

TEST(RandomObjectTest, GeneratesBytes) {
    ComPtr<RandomObject> random = NewObject<RandomObject>();
    IDispatch* r = random->dispatch();
    EXPECT_EQ(BytesOf(Get(r, u"Generate")).size(), 16u);
    EXPECT_EQ(BytesOf(Get(r, u"Generate", {I2(0)})).size(), 0u);
    const Bytes a = BytesOf(Get(r, u"Generate", {I2(32767)}));
    const Bytes b = BytesOf(Get(r, u"Generate", {I2(32767)}));
    EXPECT_EQ(a.size(), 32767u);
    EXPECT_NE(a, b);
    // Every byte value turns up in 32 KB of random data.
    EXPECT_EQ(std::set<uint8_t>(a.begin(), a.end()).size(), 256u);
    EXPECT_EQ(FailureOf(r, u"Generate", kMethod, {I2(-1)}).status, E_INVALIDARG);
}

}  // namespace
}  // namespace tarnix
