// The engine as a host drives it: several texts, the global object,
// expression texts, named items, interrupts.
#include <chrono>
#include <thread>

#include "automation/class_registry.h"
#include "engines/vbscript/vbscript_engine.h"
#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

TEST(EngineRegistration, AnswersBothProgramIdentifiers) {
    RegisterVBScriptEngine();  // idempotent
    CLSID a, b;
    ASSERT_EQ(ClassRegistry::Instance().ClsidFromProgId(u"VBScript", &a), S_OK);
    ASSERT_EQ(ClassRegistry::Instance().ClsidFromProgId(u"vbs", &b), S_OK);
    EXPECT_EQ(a, b);
    ScriptTestHost host(u"VBS");
    EXPECT_NE(host.engine(), nullptr);
}

TEST(EngineTexts, RunInParseOrderAndShareGlobals) {
    ScriptTestHost host(u"VBScript");
    ASSERT_EQ(host.Parse("Out.Echo \"first\"\nDim shared\nshared = 1\n"
                         "Function Twice(x): Twice = x * 2: End Function"),
              S_OK);
    ASSERT_EQ(host.Parse("Out.Echo \"second\", Twice(shared)\nshared = 5"), S_OK);
    EXPECT_EQ(host.output(), "");  // nothing runs before the start
    ASSERT_EQ(host.Run(), S_OK);
    EXPECT_EQ(host.output(), "first\nsecond 2\n");
    ASSERT_EQ(host.Parse("Out.Echo \"third\", shared"), S_OK);  // started: runs at once
    EXPECT_EQ(host.output(), "first\nsecond 2\nthird 5\n");
}

TEST(EngineTexts, RuntimeErrorLineCountsFromStartingLine) {
    ScriptTestHost host(u"VBScript");
    ASSERT_EQ(host.Parse("x = 1\n\ny = 1 / 0", 20), S_OK);
    host.Run();
    ASSERT_TRUE(host.outcome().error.reported);
    EXPECT_EQ(host.outcome().error.line, 22u);
    EXPECT_EQ(host.outcome().error.number, 11);
}

TEST(EngineTexts, ExpressionTextGivesItsValue) {
    ScriptTestHost host(u"VBScript");
    ASSERT_EQ(host.Parse("Dim base\nbase = 40"), S_OK);
    ASSERT_EQ(host.Run(), S_OK);
    Variant result;
    Bstr code(u"base + 2");
    ASSERT_EQ(host.parser()->ParseScriptText(code.get(), nullptr, nullptr, nullptr, 0, 0,
                                             SCRIPTTEXT_ISEXPRESSION, &result, nullptr),
              S_OK);
    ASSERT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 42);
}

TEST(GlobalObject, CallsProceduresAndReadsAndWritesVariables) {
    ScriptTestHost host(u"VBScript");
    ASSERT_EQ(host.Parse("Dim counter\ncounter = 1\nSub Bump(n): counter = counter + n: End Sub\n"
                         "Function Sum(a, b, c): Sum = a + b + c: End Function\n"
                         "Function NoArgs: NoArgs = \"none\": End Function"),
              S_OK);
    ASSERT_EQ(host.Run(), S_OK);
    Variant r;
    ASSERT_EQ(
        host.CallGlobal(
            u"Sum",
            {Variant(VariantFromI4(1)), Variant(VariantFromI4(2)), Variant(VariantFromI4(3))}, &r),
        S_OK);
    EXPECT_EQ(r.lVal, 6);
    ASSERT_EQ(host.CallGlobal(u"noargs", {}, &r), S_OK);
    EXPECT_EQ(BstrView(r.bstrVal), u"none");
    ASSERT_EQ(host.CallGlobal(u"Bump", {Variant(VariantFromI4(10))}), S_OK);

    IDispatch* global = host.Global();
    ASSERT_NE(global, nullptr);
    Bstr name(u"COUNTER");
    LPOLESTR names[1] = {name.get()};
    DISPID id = 0;
    ASSERT_EQ(global->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant value;
    ASSERT_EQ(
        global->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(value.lVal, 11);

    Variant newValue(VariantFromString(u"text"));
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS put{&newValue, &putId, 1, 1};
    ASSERT_EQ(
        global->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
        S_OK);
    ASSERT_EQ(host.Parse("Out.Echo counter"), S_OK);
    EXPECT_EQ(host.output(), "text\n");

    EXPECT_EQ(
        global->Invoke(123456, GUID_NULL, 0, DISPATCH_METHOD, &none, &value, nullptr, nullptr),
        DISP_E_MEMBERNOTFOUND);
    Bstr unknown(u"NoSuchThing");
    names[0] = unknown.get();
    EXPECT_EQ(global->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

TEST(GlobalObject, PrivateProceduresAreTheScriptsOwn) {
    ScriptTestHost host(u"VBScript");
    ASSERT_EQ(host.Parse("Private Sub Hidden: Out.Echo \"hidden\": End Sub\n"
                         "Public Sub Shown: Hidden: End Sub\n"
                         "Sub Plain: Out.Echo \"plain\": End Sub"),
              S_OK);
    ASSERT_EQ(host.Run(), S_OK);
    EXPECT_EQ(host.CallGlobal(u"Hidden", {}), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(host.CallGlobal(u"Shown", {}), S_OK);
    EXPECT_EQ(host.CallGlobal(u"Plain", {}), S_OK);
    EXPECT_EQ(host.output(), "hidden\nplain\n");
}

TEST(GlobalObject, ErrorInCalledProcedureComesBackAsException) {
    ScriptTestHost host(u"VBScript");
    ASSERT_EQ(host.Parse("Sub Bad\n x = 1 / 0\nEnd Sub"), S_OK);
    ASSERT_EQ(host.Run(), S_OK);
    EXCEPINFO ex{};
    EXPECT_EQ(host.CallGlobal(u"Bad", {}, nullptr, &ex), DISP_E_EXCEPTION);
    EXPECT_EQ(ex.scode, static_cast<SCODE>(0x800A000B));
    EXPECT_EQ(BstrView(ex.bstrDescription), u"Division by zero");
    ClearExcepInfo(&ex);
}

void InterruptSoon(IActiveScript* engine, DWORD flags) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    engine->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, flags);
}

TEST(Interrupt, StopsAnEndlessLoopWithAnError) {
    ScriptTestHost host(u"VBScript");
    ASSERT_EQ(host.Parse("Out.Echo \"start\"\nDo\n x = x + 1\nLoop\nOut.Echo \"never\""), S_OK);
    std::thread t(InterruptSoon, host.engine(), SCRIPTINTERRUPT_RAISEEXCEPTION);
    host.Run();
    t.join();
    EXPECT_EQ(host.output(), "start\n");
    EXPECT_TRUE(host.outcome().error.reported);
}

TEST(Interrupt, StopsSilentlyWithoutRaise) {
    ScriptTestHost host(u"VBScript");
    ASSERT_EQ(host.Parse("On Error Resume Next\nSub Spin\n Do: Loop\nEnd Sub\nSpin\n"
                         "Out.Echo \"never\""),
              S_OK);
    ASSERT_EQ(host.Parse("Out.Echo \"nor the next text\""), S_OK);
    std::thread t(InterruptSoon, host.engine(), 0);
    host.Run();
    t.join();
    EXPECT_EQ(host.output(), "");
    EXPECT_FALSE(host.outcome().error.reported);
}

TEST(Interrupt, IsNotSwallowedByOnErrorResumeNext) {
    ScriptTestHost host(u"VBScript");
    ASSERT_EQ(host.Parse("On Error Resume Next\nWhile True\nWend\nOut.Echo \"never\""), S_OK);
    std::thread t(InterruptSoon, host.engine(), SCRIPTINTERRUPT_RAISEEXCEPTION);
    host.Run();
    t.join();
    EXPECT_EQ(host.output(), "");
    EXPECT_TRUE(host.outcome().error.reported);
}

// A bare site that keeps the line text of the reported error.
class LineTextSite final : public IActiveScriptSite {
public:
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
    HRESULT GetItemInfo(LPCOLESTR, DWORD, IUnknown** item, ITypeInfo**) override {
        if (item) *item = nullptr;
        return S_OK;
    }
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return E_NOTIMPL; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return E_NOTIMPL; }
    HRESULT OnScriptError(IActiveScriptError* error) override {
        Bstr text;
        error->GetSourceLineText(text.out());
        lineText = std::u16string(text.view());
        return S_OK;
    }
    HRESULT OnEnterScript() override { return E_NOTIMPL; }
    HRESULT OnLeaveScript() override { return E_NOTIMPL; }

    std::u16string lineText;
};

TEST(ErrorReport, CarriesTheTextOfTheFailingLine) {
    ComPtr<IActiveScript> engine;
    ASSERT_EQ(ClassRegistry::Instance().CreateInstance(u"VBScript", IActiveScript::iid,
                                                       engine.out_void()),
              S_OK);
    ComPtr<IActiveScriptParse> parser;
    ASSERT_EQ(engine.As(&parser), S_OK);
    LineTextSite site;
    ASSERT_EQ(engine->SetScriptSite(&site), S_OK);
    ASSERT_EQ(parser->InitNew(), S_OK);
    Bstr code(u"x = 1\r\nSub Fail\r\n  y = 1 / 0\r\nEnd Sub\r\nFail");
    ASSERT_EQ(parser->ParseScriptText(code.get(), nullptr, nullptr, nullptr, 0, 5,
                                      SCRIPTTEXT_ISPERSISTENT, nullptr, nullptr),
              S_OK);
    engine->SetScriptState(SCRIPTSTATE_STARTED);
    EXPECT_EQ(site.lineText, u"  y = 1 / 0");
    Bstr bad(u"z = (");
    EXPECT_FALSE(SUCCEEDED(parser->ParseScriptText(bad.get(), nullptr, nullptr, nullptr, 0, 0,
                                                   SCRIPTTEXT_ISPERSISTENT, nullptr, nullptr)));
    EXPECT_EQ(site.lineText, u"z = (");
    engine->Close();
}

TEST(Lifetime, ClassTerminateRunsForGlobalsWhenTheEngineCloses) {
    std::string output;
    {
        ScriptTestHost host(u"VBScript");
        ASSERT_EQ(host.Parse("Class C\n Sub Class_Terminate: Out.Echo \"bye\": End Sub\n"
                             "End Class\nSet keep = New C\nOut.Echo \"ran\""),
                  S_OK);
        ASSERT_EQ(host.Run(), S_OK);
        EXPECT_EQ(host.output(), "ran\n");
        host.engine()->Close();
        output = host.output();
    }
    EXPECT_EQ(output, "ran\nbye\n");
}

}  // namespace
}  // namespace tarnix::test
