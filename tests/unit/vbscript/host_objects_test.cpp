// Objects handed in by the host: late binding, default members, put versus
// put-by-reference, enumeration through _NewEnum, errors they raise.
#include <atomic>
#include <vector>

#include "automation/class_registry.h"
#include "automation/com_object.h"
#include "automation/interfaces.h"
#include "automation/safearray.h"
#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

class Enumerator final : public ComObject<IEnumVARIANT> {
public:
    explicit Enumerator(std::vector<Variant> items) : items_(std::move(items)) {}
    HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) override {
        ULONG n = 0;
        for (; n < count && pos_ < items_.size(); ++n, ++pos_) {
            VariantInit(&values[n]);
            VariantCopy(&values[n], &items_[pos_]);
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        pos_ += count;
        return S_OK;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

private:
    std::vector<Variant> items_;
    size_t pos_ = 0;
};

// A collection: Item (default, by index), Count, Add, Items (an array),
// Child (another collection), Value (records put versus put-by-reference),
// Fail (raises an exception), _NewEnum.
class Collection final : public IDispatch {
public:
    enum : DISPID {
        kItem = 0,
        kCount = 1,
        kAdd = 2,
        kFail = 3,
        kItems = 4,
        kChild = 5,
        kValue = 6,
        kNames = 7,
        kApply = 8,
        kTake = 9
    };

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IUnknown::iid || riid == IDispatch::iid) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }
    ULONG refs() const { return refs_; }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        static const struct {
            const char16_t* name;
            DISPID id;
        } kMemberNames[] = {{u"item", kItem},   {u"count", kCount}, {u"add", kAdd},
                            {u"fail", kFail},   {u"items", kItems}, {u"child", kChild},
                            {u"value", kValue}, {u"names", kNames}, {u"apply", kApply},
                            {u"take", kTake}};
        std::u16string n(BstrView(names[0]));
        for (char16_t& c : n)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        for (const auto& e : kMemberNames)
            if (n == e.name) {
                ids[0] = e.id;
                return S_OK;
            }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result,
                   EXCEPINFO* excep, UINT*) override {
        UINT positional = p->cArgs - p->cNamedArgs;
        auto arg = [&](UINT i) { return VariantDeref(&p->rgvarg[p->cArgs - 1 - i]); };
        bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
        switch (id) {
            case kItem: {
                if (positional != 1) return DISP_E_BADPARAMCOUNT;
                VARIANT index = VariantEmpty();
                if (FAILED(VariantChangeType(&index, arg(0), 0, VT_I4))) return DISP_E_TYPEMISMATCH;
                if (index.lVal < 0 || size_t(index.lVal) >= items_.size()) return DISP_E_BADINDEX;
                if (put) return VariantCopyInd(&items_[size_t(index.lVal)], &p->rgvarg[0]);
                return result ? VariantCopy(result, &items_[size_t(index.lVal)]) : S_OK;
            }
            case kCount:
                if (result) *result = VariantFromI4(LONG(items_.size()));
                return S_OK;
            case kAdd:
                if (positional != 1) return DISP_E_BADPARAMCOUNT;
                items_.emplace_back(*arg(0));
                return S_OK;
            case kFail:
                excep->bstrSource = SysAllocString(u"Coll");
                excep->bstrDescription = SysAllocString(u"boom");
                excep->scode = static_cast<SCODE>(0x80040200);
                return DISP_E_EXCEPTION;
            case kItems: {
                SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(items_.size()));
                auto* data = static_cast<VARIANT*>(psa->pvData);
                for (size_t i = 0; i < items_.size(); ++i) VariantCopy(&data[i], &items_[i]);
                result->vt = VT_ARRAY | VT_VARIANT;
                result->parray = psa;
                return S_OK;
            }
            case kChild:
                if (!child_) child_ = ComPtr<Collection>::Attach(new Collection);
                *result = VariantFromDispatch(child_.get());
                return S_OK;
            case kValue:
                if (put) {
                    lastPutFlags = flags;
                    return VariantCopyInd(&value_, &p->rgvarg[0]);
                }
                return result ? VariantCopy(result, &value_) : S_OK;
            case kApply: {  // Apply(f, x): calls back into the script with f(x)
                if (positional != 2 || arg(0)->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
                VARIANT x = *arg(1);
                DISPPARAMS call{&x, nullptr, 1, 0};
                return arg(0)->pdispVal->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_METHOD, &call,
                                                result, excep, nullptr);
            }
            case kTake: {  // writes into its argument when it is passed by reference
                if (positional != 1) return DISP_E_BADPARAMCOUNT;
                VARIANT& a = p->rgvarg[p->cArgs - 1];
                if (a.vt == (VT_BYREF | VT_VARIANT)) {
                    VariantClear(a.pvarVal);
                    *a.pvarVal = VariantFromString(u"taken");
                }
                return S_OK;
            }
            case kNames: {  // a typed array: texts, not VARIANTs
                SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
                auto* data = static_cast<BSTR*>(psa->pvData);
                data[0] = SysAllocString(u"ann");
                data[1] = SysAllocString(u"bob");
                result->vt = VT_ARRAY | VT_BSTR;
                result->parray = psa;
                return S_OK;
            }
            case DISPID_NEWENUM: {
                std::vector<Variant> copy(items_.begin(), items_.end());
                result->vt = VT_UNKNOWN;
                result->punkVal = new Enumerator(std::move(copy));
                return S_OK;
            }
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

    std::vector<Variant> items_;
    WORD lastPutFlags = 0;

private:
    std::atomic<ULONG> refs_{1};
    ComPtr<Collection> child_;
    Variant value_;
};

struct HostRun {
    ScriptTestHost host{u"VBScript"};
    ComPtr<Collection> coll = ComPtr<Collection>::Attach(new Collection);

    explicit HostRun(const char* script) {
        host.AddObject(u"Coll", coll.get());
        if (SUCCEEDED(host.Parse(script))) host.Run();
    }
    const ScriptOutcome& outcome() { return host.outcome(); }
};

class HostObjects : public ::testing::TestWithParam<OutputCase> {};

TEST_P(HostObjects, BehaveAsDocumented) {
    HostRun run(GetParam().script);
    const ScriptOutcome& r = run.outcome();
    EXPECT_FALSE(r.error.reported)
        << r.error.number << " " << r.error.description << " line " << r.error.line;
    EXPECT_EQ(r.output, GetParam().expected);
}

const OutputCase kHostCases[] = {
    {"Coll.Add 1: Coll.Add \"b\"\nOut.Echo Coll.Count, Coll(0), Coll.Item(1)", "2 1 b\n"},
    {"Coll.add 5\nOut.Echo COLL.COUNT", "1\n"},
    {"Coll.Add 1: Coll.Add 2\nFor Each x In Coll\n Out.Write x\nNext", "12"},
    {"Coll.Add 1: Coll.Add 2\nOut.Echo Coll.Items()(1), UBound(Coll.Items)", "2 1\n"},
    {"Coll.Add 1\nColl(0) = 9\nOut.Echo Coll(0)", "9\n"},
    {"Coll.Child.Add 4\nSet c = Coll.Child\nOut.Echo c.Count, c(0), Coll.Child()(0)", "1 4 4\n"},
    {"Coll.Add 3\nx = Coll.Items\nOut.Echo TypeName(x), x(0)", "Variant() 3\n"},
    {"Set o = Coll\nOut.Echo o Is Coll, IsObject(o), TypeName(Coll)", "True True Object\n"},
    {"Sub Fill(c)\n c.Add \"z\"\nEnd Sub\nFill Coll\nOut.Echo Coll(0)", "z\n"},
    {"Coll.Add 7\nOut.Echo Coll(0) + 1, Coll.Count * 2", "8 2\n"},
    {"x = 1: y = 1: Dim a(1)\nColl.Take x\nColl.Take (y)\nColl.Take a(1)\nOut.Echo x, y, a(1)",
     "taken 1 taken\n"},
    {"For Each n In Coll.Names\n Out.Write n & \";\"\nNext\nx = Coll.Names\nOut.Echo x(1), "
     "UBound(x)",
     "ann;bob;bob 1\n"},
};
INSTANTIATE_TEST_SUITE_P(Dispatch, HostObjects, ::testing::ValuesIn(kHostCases));

TEST(HostObjectCallbacks, ScriptRunsAgainInsideAHostCall) {
    HostRun run(
        "Function Twice(x): Twice = x * 2: End Function\n"
        "Out.Echo Coll.Apply(GetRef(\"Twice\"), 21)");
    EXPECT_FALSE(run.outcome().error.reported) << run.outcome().error.description;
    EXPECT_EQ(run.outcome().output, "42\n");
}

TEST(HostObjectCallbacks, ErrorInACallbackComesBackThroughTheHost) {
    HostRun run(
        "Function Bad(x): Bad = 1 / x: End Function\nOn Error Resume Next\n"
        "y = Coll.Apply(GetRef(\"Bad\"), 0)\nOut.Echo Err.Number, Err.Description\n"
        "On Error GoTo 0\ny = Coll.Apply(GetRef(\"Bad\"), 0)");
    EXPECT_EQ(run.outcome().output, "11 Division by zero\n");
    ASSERT_TRUE(run.outcome().error.reported);
    EXPECT_EQ(run.outcome().error.number, 11);
    EXPECT_EQ(run.outcome().error.count, 1);
}

TEST(HostObjectErrors, ExceptionReachesErrWithSourceAndDescription) {
    HostRun run(
        "On Error Resume Next\nColl.Fail\nOut.Echo Err.Number, Err.Source, Err.Description");
    EXPECT_EQ(run.outcome().output, std::to_string(int32_t(0x80040200)) + " Coll boom\n");
}

TEST(HostObjectErrors, UnhandledExceptionIsReportedWithItsText) {
    HostRun run("Out.Echo 1\nColl.Fail");
    const ScriptError& e = run.outcome().error;
    ASSERT_TRUE(e.reported);
    EXPECT_EQ(e.scode, static_cast<HRESULT>(0x80040200));
    EXPECT_EQ(e.source, "Coll");
    EXPECT_EQ(e.description, "boom");
    EXPECT_EQ(e.line, 1u);
}

TEST(HostObjectErrors, StatusesMapToRuntimeErrors) {
    HostRun run(
        "On Error Resume Next\nx = Coll(5)\nOut.Echo Err.Number\nErr.Clear\n"
        "x = Coll.Missing\nOut.Echo Err.Number\nErr.Clear\nx = Coll.Item(1, 2)\n"
        "Out.Echo Err.Number");
    EXPECT_EQ(run.outcome().output, "9\n438\n450\n");
}

TEST(HostObjectPut, SetUsesPutByReferenceAndLetUsesPut) {
    HostRun run("Set Coll.Value = Coll.Child\nOut.Echo TypeName(Coll.Value)");
    EXPECT_EQ(run.coll->lastPutFlags, DISPATCH_PROPERTYPUTREF);
    HostRun let("Coll.Value = 5\nOut.Echo Coll.Value");
    EXPECT_EQ(let.coll->lastPutFlags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(let.outcome().output, "5\n");
}

// A site offering one item whose members are global names.
class GlobalMembersSite final : public IActiveScriptSite {
public:
    explicit GlobalMembersSite(IDispatch* item) : item_(item) {}
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IUnknown::iid || riid == IActiveScriptSite::iid) {
            *out = static_cast<IActiveScriptSite*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }  // lives on the test's stack
    ULONG Release() override { return 1; }
    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetItemInfo(LPCOLESTR name, DWORD, IUnknown** item, ITypeInfo**) override {
        *item = nullptr;
        if (std::u16string_view(name) == u"Lib") {
            item_->AddRef();
            *item = item_;
        }
        return S_OK;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return E_NOTIMPL; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return E_NOTIMPL; }
    HRESULT OnScriptError(IActiveScriptError* error) override {
        EXCEPINFO ex{};
        error->GetExceptionInfo(&ex);
        errors.push_back(ex.scode);
        ClearExcepInfo(&ex);
        return S_OK;
    }
    HRESULT OnEnterScript() override { return E_NOTIMPL; }
    HRESULT OnLeaveScript() override { return E_NOTIMPL; }

    std::vector<HRESULT> errors;

private:
    IDispatch* item_;
};

TEST(HostGlobalMembers, MembersOfTheItemAreGlobalNames) {
    auto coll = ComPtr<Collection>::Attach(new Collection);
    ComPtr<IActiveScript> engine;
    ASSERT_EQ(ClassRegistry::Instance().CreateInstance(u"VBScript", IActiveScript::iid,
                                                       engine.out_void()),
              S_OK);
    ComPtr<IActiveScriptParse> parser;
    ASSERT_EQ(engine.As(&parser), S_OK);
    GlobalMembersSite site(coll.get());
    ASSERT_EQ(engine->SetScriptSite(&site), S_OK);
    ASSERT_EQ(parser->InitNew(), S_OK);
    ASSERT_EQ(engine->AddNamedItem(u"Lib", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS), S_OK);
    Bstr code(
        u"Add 5\nAdd \"x\"\nValue = Count\nSub S\n Add Item(1) & Value\nEnd Sub\nS\n"
        u"n = 0\nFor Each v In Lib: n = n + 1: Next\nValue = n");
    ASSERT_EQ(parser->ParseScriptText(code.get(), nullptr, nullptr, nullptr, 0, 0,
                                      SCRIPTTEXT_ISPERSISTENT, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(engine->SetScriptState(SCRIPTSTATE_STARTED), S_OK);
    EXPECT_TRUE(site.errors.empty());
    ASSERT_EQ(coll->items_.size(), 3u);
    EXPECT_EQ(BstrView(coll->items_[2].bstrVal), u"x2");
    Variant value;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(coll->Invoke(Collection::kValue, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value,
                           nullptr, nullptr),
              S_OK);
    EXPECT_EQ(value.iVal, 3);
    engine->Close();
}

TEST(HostObjectLifetime, NamedItemIsFetchedOnFirstUse) {
    ScriptTestHost host(u"VBScript");
    auto coll = ComPtr<Collection>::Attach(new Collection);
    ASSERT_TRUE(SUCCEEDED(host.AddObject(u"Coll", coll.get())));
    ULONG before = coll->refs();
    ASSERT_TRUE(SUCCEEDED(host.Parse("Out.Echo \"no use\"")));
    ASSERT_TRUE(SUCCEEDED(host.Run()));
    EXPECT_EQ(coll->refs(), before);  // never asked for
    ASSERT_TRUE(SUCCEEDED(host.Parse("Coll.Add 1")));
    EXPECT_EQ(coll->items_.size(), 1u);  // parsed after the start: runs at once
    EXPECT_GT(coll->refs(), before);
}

TEST(HostObjectLifetime, ProcedureParsedBeforeTheItemIsAddedWritesThroughIt) {
    // Hosts add named items after loading the script; an indexed assignment
    // in a procedure must then reach the item, not a new local.
    ScriptTestHost host(u"VBScript");
    auto coll = ComPtr<Collection>::Attach(new Collection);
    coll->items_.resize(2);
    ASSERT_EQ(host.Parse("Sub Mark(k)\n    Coll(k) = \"marked\"\nEnd Sub\n"), S_OK);
    ASSERT_TRUE(SUCCEEDED(host.AddObject(u"Coll", coll.get())));
    ASSERT_EQ(host.Parse("Mark 1"), S_OK);
    ASSERT_EQ(host.Run(), S_OK);
    EXPECT_FALSE(host.outcome().error.reported) << host.outcome().error.description;
    ASSERT_EQ(coll->items_[1].vt, VT_BSTR);
    EXPECT_EQ(std::u16string_view(coll->items_[1].bstrVal), u"marked");
}

// A type description that only identifies the type (enough for the call
// site cache, which compares type pointers).
class OpaqueType final : public ITypeInfo {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IUnknown::iid || riid == ITypeInfo::iid) {
            *out = static_cast<ITypeInfo*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }  // static lifetime
    ULONG Release() override { return 1; }
    HRESULT GetTypeAttr(TYPEATTR**) override { return E_NOTIMPL; }
    HRESULT GetFuncDesc(UINT, FUNCDESC**) override { return E_NOTIMPL; }
    HRESULT GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return E_NOTIMPL; }
    HRESULT Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT GetDocumentation(MEMBERID, BSTR* name, BSTR*, DWORD*, BSTR*) override {
        if (name) *name = SysAllocString(u"ITyped");
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR*) override {}
    void ReleaseFuncDesc(FUNCDESC*) override {}
};

// An object whose "Ping" has a DISPID that depends on its type; Ping
// returns the DISPID it was called with. Counts name lookups.
class Typed final : public ComObject<IDispatch> {
public:
    Typed(OpaqueType* type, DISPID pingId, int* lookups)
        : type_(type), pingId_(pingId), lookups_(lookups) {}
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        *info = type_;
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
        ++*lookups_;
        ids[0] = pingId_;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        if (id != pingId_) return DISP_E_MEMBERNOTFOUND;
        if (result) *result = VariantFromI4(id);
        return S_OK;
    }

private:
    OpaqueType* type_;
    DISPID pingId_;
    int* lookups_;
};

TEST(HostObjectBinding, CallSiteRemembersTheDispidPerType) {
    static OpaqueType typeA, typeB;
    int lookups = 0;
    ScriptTestHost host(u"VBScript");
    auto a = ComPtr<Typed>::Attach(new Typed(&typeA, 7, &lookups));
    auto b = ComPtr<Typed>::Attach(new Typed(&typeB, 9, &lookups));
    host.AddObject(u"A", a.get());
    host.AddObject(u"B", b.get());
    ASSERT_EQ(host.Parse("For i = 1 To 5: x = A.Ping: Next\n"
                         "For Each o In Array(A, B, A): Out.Write o.Ping: Next\n"
                         "Out.Echo \"\", TypeName(A)"),
              S_OK);
    ASSERT_EQ(host.Run(), S_OK);
    EXPECT_EQ(host.output(), "797 ITyped\n");
    EXPECT_EQ(lookups, 1 + 3);  // once for the first site; on each change of type in the second
}

}  // namespace
}  // namespace tarnix::test
