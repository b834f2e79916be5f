// Dispatch-map objects (the CKem server classes).

#include <gtest/gtest.h>

#include <map>

#include "automation/dispatch_map.h"
#include "automation/error_channel.h"
#include "platform/codepage.h"
#include "support/dispatch_call.h"

namespace tarnix {
namespace {

using namespace testing_support;

class CKemTestBase : public DispatchMapObject<CKemTestBase> {
public:
    static std::vector<DispEntry> DispatchEntries() {
        return {
            DispField(u"Id", &CKemTestBase::id_),
            DispMethod(u"Hello", &CKemTestBase::Hello),
            DispProperty(u"Shared", &CKemTestBase::GetShared, nullptr),
        };
    }
    HRESULT Hello(BSTR* out) {
        *out = SysAllocString(u"hello from base");
        return S_OK;
    }
    HRESULT GetShared(BSTR* out) {
        *out = SysAllocString(u"base");
        return S_OK;
    }

    LONG id_ = 7;
};

class CKemTestThing final : public DispatchMapObject<CKemTestThing, CKemTestBase> {
public:
    static std::vector<DispEntry> DispatchEntries() {
        return {
            DispProperty(u"Name", &CKemTestThing::GetName, &CKemTestThing::SetName),
            DispProperty(u"Secret", nullptr, &CKemTestThing::SetSecret),
            DispProperty(u"Size", &CKemTestThing::GetSize, nullptr),
            DispField(u"Title", &CKemTestThing::title_),
            DispField(u"Data", &CKemTestThing::data_),
            DispField(u"Enabled", &CKemTestThing::enabled_),
            DispMethod(u"Sum", &CKemTestThing::Sum),
            DispMethod(u"Fail", &CKemTestThing::Fail),
            DispMethod(u"Item", DISPID_VALUE, &CKemTestThing::Item),
            DispProperty(u"Shared", &CKemTestThing::GetShared, nullptr),  // hides the base's
            DispMethod(u"Wrap", &CKemTestThing::Wrap, Default(u"[", u"]")),
        };
    }

    HRESULT GetName(BSTR* out) {
        *out = SysAllocString(std::u16string_view(name_));
        return S_OK;
    }
    HRESULT SetName(BSTR value) {
        name_ = BstrView(value);
        return S_OK;
    }
    HRESULT SetSecret(const VARIANT& value) {
        secret_ = Variant(value);
        return S_OK;
    }
    HRESULT GetSize(LONG* out) {
        *out = LONG(name_.size());
        return S_OK;
    }
    HRESULT Sum(LONG a, double b, double* out) {
        *out = a + b;
        return S_OK;
    }
    HRESULT Fail(BSTR text) { return RaiseScriptError(BstrView(text)); }
    HRESULT Item(LONG index, LONG* out) {
        *out = index * 2;
        return S_OK;
    }
    HRESULT GetShared(BSTR* out) {
        *out = SysAllocString(u"derived");
        return S_OK;
    }
    HRESULT Wrap(BSTR text, BSTR open, BSTR close, BSTR* out) {
        std::u16string s(BstrView(open));
        s += BstrView(text);
        s += BstrView(close);
        *out = SysAllocString(std::u16string_view(s));
        return S_OK;
    }

    std::u16string name_ = u"thing";
    Variant secret_;
    std::u16string title_;
    Variant data_;
    bool enabled_ = false;
};

class DispatchMapTest : public ::testing::Test {
protected:
    ComPtr<CKemTestThing> thing = ComPtr<CKemTestThing>::Attach(new CKemTestThing());
    IDispatch* d = thing->dispatch();
};

TEST_F(DispatchMapTest, ImplicitNumbersAreDepthAndPosition) {
    struct Case {
        const char16_t* name;
        DISPID id;
    } cases[] = {
        {u"Name", 1}, {u"name", 1},    {u"SECRET", 2}, {u"Title", 4},    {u"Sum", 7},
        {u"Item", 0}, {u"Shared", 10}, {u"Wrap", 11},  {u"Id", 0x10001}, {u"hello", 0x10002},
    };
    for (const Case& c : cases) {
        HRESULT hr;
        EXPECT_EQ(IdOf(d, c.name, &hr), c.id) << Utf16ToUtf8(c.name);
        EXPECT_EQ(hr, S_OK);
    }
    // The base's own list reaches its members at depth 0 in a base object.
    ComPtr<CKemTestBase> base = ComPtr<CKemTestBase>::Attach(new CKemTestBase());
    EXPECT_EQ(IdOf(base->dispatch(), u"Hello"), 2);
}

TEST_F(DispatchMapTest, ParameterNamesGetUnknownWithoutFailingTheLookup) {
    std::u16string member = u"sum", p1 = u"a", p2 = u"b";
    LPOLESTR names[] = {member.data(), p1.data(), p2.data()};
    DISPID ids[3] = {5, 5, 5};
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);

    std::u16string unknown = u"Nope";
    names[0] = unknown.data();
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST_F(DispatchMapTest, MembersAreCalledByNumberWithCoercedArguments) {
    Variant sum;
    ASSERT_EQ(Call(d, 7, DISPATCH_METHOD, {Str(u"2"), Str(u"0.5")}, &sum), S_OK);
    EXPECT_DOUBLE_EQ(sum.dblVal, 2.5);
    EXPECT_EQ(Call(d, 7, DISPATCH_METHOD, {Str(u"x"), I4(1)}, &sum), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Call(d, 7, DISPATCH_METHOD, {I4(1), I4(1), I4(1)}, &sum), DISP_E_BADPARAMCOUNT);

    Variant item;
    ASSERT_EQ(Call(d, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {I4(21)}, &item), S_OK);
    EXPECT_EQ(item.lVal, 42);

    Variant hello;
    ASSERT_EQ(Call(d, 0x10002, DISPATCH_METHOD, {}, &hello), S_OK);
    EXPECT_EQ(TextOf(hello), u"hello from base");
    Variant shared;
    ASSERT_EQ(Call(d, IdOf(d, u"shared"), DISPATCH_PROPERTYGET, {}, &shared), S_OK);
    EXPECT_EQ(TextOf(shared), u"derived");
    Variant baseShared;
    ASSERT_EQ(Call(d, 0x10003, DISPATCH_PROPERTYGET, {}, &baseShared), S_OK);
    EXPECT_EQ(TextOf(baseShared), u"base");

    Variant wrapped;
    ASSERT_EQ(Call(d, 11, DISPATCH_METHOD, {Str(u"x")}, &wrapped), S_OK);
    EXPECT_EQ(TextOf(wrapped), u"[x]");

    for (DISPID id : {12, 0x10004, 0x20001, -4, 0x7FFFFFFF})
        EXPECT_EQ(Call(d, id, DISPATCH_METHOD, {}, nullptr), DISP_E_MEMBERNOTFOUND) << id;
}

TEST_F(DispatchMapTest, PropertiesUseTheirGetterSetterOrMemberVariable) {
    ASSERT_EQ(Put(d, 1, DISPATCH_PROPERTYPUT, {}, Str(u"renamed")), S_OK);
    EXPECT_EQ(thing->name_, u"renamed");
    Variant size;
    ASSERT_EQ(Call(d, 3, DISPATCH_PROPERTYGET, {}, &size), S_OK);
    EXPECT_EQ(size.lVal, 7);

    struct Case {
        const char* what;
        DISPID id;
        Variant value;
        VARTYPE readBack;
    } cases[] = {
        {"text field", 4, I4(12), VT_BSTR},
        {"VARIANT field", 5, Str(u"anything"), VT_BSTR},
        {"BOOL field", 6, Str(u"True"), VT_BOOL},
        {"base LONG field", 0x10001, Str(u"99"), VT_I4},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Put(d, c.id, DISPATCH_PROPERTYPUT, {}, c.value), S_OK) << c.what;
        Variant back;
        ASSERT_EQ(Call(d, c.id, DISPATCH_PROPERTYGET, {}, &back), S_OK) << c.what;
        EXPECT_EQ(back.vt, c.readBack) << c.what;
    }
    EXPECT_EQ(thing->title_, u"12");
    EXPECT_EQ(TextOf(thing->data_), u"anything");
    EXPECT_TRUE(thing->enabled_);
    EXPECT_EQ(thing->id_, 99);
    EXPECT_EQ(Put(d, 0x10001, DISPATCH_PROPERTYPUT, {}, Str(u"many")), DISP_E_TYPEMISMATCH);
}

TEST_F(DispatchMapTest, ReadingWithoutGetterOrWritingWithoutSetterRaises) {
    struct Case {
        const char* what;
        DISPID id;
        bool write;
        WORD code;
    } cases[] = {
        {"read a write-only property", 2, false, kPropertyNotReadableCode},
        {"write a read-only property", 3, true, kPropertyNotWritableCode},
        {"write a read-only base property", 0x10003, true, kPropertyNotWritableCode},
    };
    for (const Case& c : cases) {
        ExcepRecord excep;
        Variant result;
        HRESULT hr = c.write ? Put(d, c.id, DISPATCH_PROPERTYPUT, {}, I4(1), &excep)
                             : Call(d, c.id, DISPATCH_PROPERTYGET, {}, &result, &excep);
        EXPECT_EQ(hr, DISP_E_EXCEPTION) << c.what;
        EXPECT_EQ(excep.wCode, c.code) << c.what;
        EXPECT_EQ(excep.source(), ApplicationName()) << c.what;
    }
    EXPECT_EQ(kPropertyNotReadableCode, 0xF18C);
    EXPECT_EQ(kPropertyNotWritableCode, 0xF18D);
    // The setter of the write-only property works.
    ASSERT_EQ(Put(d, 2, DISPATCH_PROPERTYPUT, {}, I4(5)), S_OK);
    EXPECT_EQ(thing->secret_.lVal, 5);
}

// A keyed store behind a read-only property, written as `holder.Store(key) = value`.
class CKemTestStore final : public DispatchMapObject<CKemTestStore> {
public:
    static std::vector<DispEntry> DispatchEntries() {
        return {
            DispProperty(u"Item", DISPID_VALUE, &CKemTestStore::GetItem, &CKemTestStore::PutItem)};
    }
    HRESULT GetItem(BSTR key, VARIANT* value) {
        auto found = values_.find(std::u16string(BstrView(key)));
        return found == values_.end() ? VariantClear(value) : VariantCopy(value, &found->second);
    }
    HRESULT PutItem(BSTR key, const VARIANT& value) {
        values_[std::u16string(BstrView(key))] = Variant(value);
        return S_OK;
    }
    std::map<std::u16string, Variant> values_;
};

class CKemTestHolder final : public DispatchMapObject<CKemTestHolder> {
public:
    static std::vector<DispEntry> DispatchEntries() {
        return {DispProperty(u"Store", &CKemTestHolder::GetStore, nullptr)};
    }
    HRESULT GetStore(IDispatch** out) {
        *out = store_->dispatch();
        (*out)->AddRef();
        return S_OK;
    }
    ComPtr<CKemTestStore> store_ = ComPtr<CKemTestStore>::Attach(new CKemTestStore());
};

TEST_F(DispatchMapTest, WritingAnIndexedReadOnlyObjectPropertyWritesItsDefaultMember) {
    auto holder = ComPtr<CKemTestHolder>::Attach(new CKemTestHolder());
    IDispatch* h = holder->dispatch();
    ASSERT_EQ(Put(h, 1, DISPATCH_PROPERTYPUT, {Str(u"k")}, I4(42)), S_OK);
    EXPECT_EQ(holder->store_->values_[u"k"].lVal, 42);
    Variant read;
    ASSERT_EQ(Call(h, 1, DISPATCH_PROPERTYGET, {Str(u"k")}, &read), S_OK);
    EXPECT_EQ(read.lVal, 42);
    // Without an index the property itself is the target: still read-only.
    ExcepRecord excep;
    EXPECT_EQ(Put(h, 1, DISPATCH_PROPERTYPUT, {}, I4(1), &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.wCode, kPropertyNotWritableCode);
}

TEST_F(DispatchMapTest, RaisedErrorsCarryTheApplicationName) {
    ExcepRecord excep;
    ASSERT_EQ(Call(d, 8, DISPATCH_METHOD, {Str(u"broken")}, nullptr, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.wCode, 0x4005);
    EXPECT_EQ(excep.description(), u"broken");
    EXPECT_EQ(excep.source(), u"Tarnix");

    SetApplicationName(u"Shop");
    ExcepRecord renamed;
    ASSERT_EQ(Call(d, 8, DISPATCH_METHOD, {Str(u"again")}, nullptr, &renamed), DISP_E_EXCEPTION);
    EXPECT_EQ(renamed.source(), u"Shop");
    SetApplicationName(u"Tarnix");

    ClearExcepInfo(&renamed);
    renamed.wCode = 1;
    Variant sum;
    ASSERT_EQ(Call(d, 7, DISPATCH_METHOD, {I4(1), I4(1)}, &sum, &renamed), S_OK);
    EXPECT_TRUE(renamed.empty());
}

TEST_F(DispatchMapTest, AnswersSafetyButHasNoTypeInformation) {
    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(d->QueryInterface(IObjectSafety::iid, safety.out_void()), S_OK);
    DWORD supported = 0, enabled = 0;
    ASSERT_EQ(safety->GetInterfaceSafetyOptions(IDispatch::iid, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 1u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IDispatch::iid, 0, 0), S_OK);

    UINT count = 5;
    ASSERT_EQ(d->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ComPtr<IUnknown> none;
    EXPECT_EQ(d->QueryInterface(IObjectStub::iid, none.out_void()), E_NOINTERFACE);
}

}  // namespace
}  // namespace tarnix
