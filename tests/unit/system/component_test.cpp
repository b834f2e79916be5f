// Script components: members seen from VBScript and JScript callers, one
// language calling the other, pooling, transactions, registration, errors,
// and the owner-thread rule.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/main_executor.h"
#include "platform/process_paths.h"
#include "platform/thread_state.h"
#include "script/script_object.h"
#include "support/dispatch_call.h"
#include "system_fixture.h"
#include "unit/script/script_fixture.h"

namespace tarnix {
namespace {

using namespace testing_support;
using script_test::CKemTestShell;
using script_test::NewShell;
using script_test::TempApp;

// A counter written in VBScript: properties of every kind, a default
// method, declared parameters and an error.
constexpr char kCounter[] = R"(<?xml version="1.0"?>
<component>
<registration progid="Test.Counter" classid="{94650000-0000-0000-0000-00000000C0DE}"/>
<public>
  <property name="Count" get="GetCount"/>
  <property name="Step"><get/><put/></property>
  <property name="Label" internalName="m_label"/>
  <property name="Title"/>
  <method name="Add" dispid="0"><parameter name="n"/></method>
  <method name="Pair"><parameter name="a"/><parameter name="b"/></method>
  <method name="Fail"/>
  <property get="Nameless"/>
</public>
<script language="VBScript">
Out.Echo "outside the section"
<![CDATA[
Dim m_count, m_step, m_label, Title
m_count = 0 : m_step = 1 : m_label = "none" : Title = "t"
Function GetCount() : GetCount = m_count : End Function
Function get_Step() : get_Step = m_step : End Function
Sub put_Step(v) : m_step = v : End Sub
Function Add(n)
  If VarType(n) = vbError Then n = m_step
  m_count = m_count + n
  Add = m_count
End Function
Function Pair(a, b) : Pair = VarType(a) & "," & VarType(b) : End Function
Sub Fail() : Err.Raise 5001, "counter", "counter failed" : End Sub
]]></script>
</component>
)";

// A JScript component that calls back into what it is handed.
constexpr char kRelay[] = R"(<component>
<public><method name="Relay"/><property name="Calls"/></public>
<script language="JScript"><![CDATA[
var Calls = 0;
function Relay(other, x) { Calls++; return "js:" + other.Add(x); }
]]></script>
</component>
)";

constexpr char kPooled[] = R"(<component><?component pool="On"?>
<public><property name="N"/><method name="Bump"/></public>
<script language="VBScript"><![CDATA[
Dim N : N = 0
Sub Bump : N = N + 1 : End Sub
]]></script></component>
)";

// "pool" written on the element itself counts for nothing.
constexpr char kNotPooled[] = R"(<component pool="true">
<public><property name="N"/></public>
<script language="VBScript"><![CDATA[Dim N : N = 0]]></script></component>
)";

constexpr char kTransactional[] = R"(<component>
<public><method name="Abort"/><method name="Complete"/></public>
<script language="VBScript"><![CDATA[
Sub Abort : ObjectContext.SetAbort : End Sub
Sub Complete : ObjectContext.SetComplete : End Sub
]]></script></component>
)";

// Says on which thread its code runs (through the caller's "Probe").
constexpr char kWhere[] = R"(<component>
<public><property name="Where" get="WhereNow"/></public>
<script language="JScript"><![CDATA[
function WhereNow() { return Probe.Here(); }
]]></script></component>
)";

LONG AsLong(const VARIANT& value) {
    Variant converted;
    if (FAILED(VariantChangeType(&converted, &value, 0, VT_I4))) return -1;
    return converted.lVal;
}

class CKemThreadProbe final : public DispatchMapObject<CKemThreadProbe> {
public:
    static std::vector<DispEntry> DispatchEntries() {
        return {DispMethod(u"Here", &CKemThreadProbe::Here)};
    }
    HRESULT Here(BSTR* text) {
        *text = SysAllocString(MainThreadExecutor::Instance().IsMainThread() ? u"main" : u"other");
        return S_OK;
    }

private:
    ~CKemThreadProbe() override = default;
};

class ComponentTest : public testing::SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        app.Write("counter.wsc", kCounter);
        app.Write("lib/relay.wsc", kRelay);
        app.Write("pooled.wsc", kPooled);
        app.Write("notpooled.wsc", kNotPooled);
        app.Write("tx.wsc", kTransactional);
        app.Write("where.wsc", kWhere);
    }
    void TearDown() override {
        SystemFixture::TearDown();
        // Back to the first folder before the temporary one goes.
        SetMainScriptPath(savedMainScript_);
    }

    // Runs `code` as \main.kem with "Tarnix", "Out" and "Probe"; returns what
    // it echoed, then the result code when it is not 0.
    std::string RunMain(const std::string& code) {
        app.Write("main.kem", code);
        ComPtr<CKemTestShell> out = NewShell();
        ComPtr<CKemScript> script = NewScript();
        EXPECT_EQ(script->Load("\\main.kem"), kScriptOk);
        script->AddScriptItem(u"Tarnix", system->dispatch());
        script->AddScriptItem(u"Out", out.get());
        auto probe = ComPtr<CKemThreadProbe>::Attach(new CKemThreadProbe());
        script->AddScriptItem(u"Probe", probe.get());
        int result = script->Run();
        std::string output = out->output;
        if (result != kScriptOk) {
            output += "result " + std::to_string(result) + ": " +
                      Utf16ToUtf8(script->LastError().description);
        }
        return output;
    }

    std::string savedMainScript_ = ScriptFullPath();
    TempApp app;
};

TEST_F(ComponentTest, MembersFromVBScript) {
    EXPECT_EQ(RunMain("Set c = Tarnix.LoadObject(\"counter.wsc\")\n"
                      "Out.Echo c.Count\n"
                      "c.Step = 5\n"
                      "Out.Echo c.step\n"
                      "Out.Echo c.Add(2)\n"
                      "Out.Echo c.ADD()\n"  // the missing argument takes the step
                      "Out.Echo c\n"        // the default member
                      "Out.Echo c.Pair() & \" \" & c.Pair(1)\n"
                      "Out.Echo c.Label\n"
                      "c.Label = \"x\"\n"
                      "Out.Echo c.LABEL & c.Title\n"
                      "On Error Resume Next\n"
                      "c.Count = 3\n"
                      "Out.Echo \"put \" & Err.Number\n"
                      "Err.Clear\n"
                      "x = c.Unknown\n"
                      "Out.Echo \"unknown \" & Err.Number\n"
                      "Err.Clear\n"
                      "c.Fail\n"
                      "Out.Echo \"fail \" & Err.Number & \" \" & Err.Source & \" \" & "
                      "Err.Description\n"),
              "0\n5\n2\n7\n12\n10,10 2,10\nnone\nxt\nput 438\nunknown 438\n"
              "fail 5001 counter counter failed\n");
}

TEST_F(ComponentTest, MembersFromJScript) {
    EXPECT_EQ(RunMain("#language JScript\n"
                      "var c = Tarnix.LoadObject('counter.wsc');\n"
                      "Out.Echo(c.Count);\n"
                      "c.Step = 5;\n"
                      "Out.Echo(c.Step);\n"
                      "Out.Echo(c.Add(2));\n"
                      "Out.Echo(c.add());\n"
                      "Out.Echo(c.Pair(1));\n"
                      "c.Label = 'x';\n"
                      "Out.Echo(c.label + c.Title);\n"
                      "try { c.Fail(); } catch (e) { Out.Echo((e.number & 0xFFFF) + ' ' + "
                      "e.description); }\n"
                      "try { c.Count = 1; Out.Echo('assigned'); } catch (e) { Out.Echo('put "
                      "refused'); }\n"),
              "0\n5\n2\n7\n3,10\nxt\n5001 counter failed\nput refused\n");
}

TEST_F(ComponentTest, JScriptComponentCalledFromVBScriptCallsBack) {
    EXPECT_EQ(RunMain("Set c = Tarnix.LoadObject(\"counter.wsc\")\n"
                      "Set r = Tarnix.LoadObject(\"lib\\relay.wsc\")\n"
                      "Out.Echo r.Relay(c, 3)\n"
                      "Out.Echo r.relay(c, 4) & \" \" & r.Calls & \" \" & c.Count\n"),
              "js:3\njs:7 2 7\n");
}

TEST_F(ComponentTest, PooledComponentsAreOnePerThread) {
    const std::string code =
        "Set a = Tarnix.LoadObject(\"pooled.wsc\")\n"
        "a.Bump\n"
        "Set b = Tarnix.LoadObject(\"\\POOLED.wsc\")\n"
        "b.Bump\n"
        "Out.Echo (a Is b) & \" \" & b.N\n"
        "Set x = Tarnix.LoadObject(\"notpooled.wsc\")\n"
        "Set y = Tarnix.LoadObject(\"notpooled.wsc\")\n"
        "Out.Echo x Is y\n";
    {
        ScriptThreadScope thread("pooling");
        EXPECT_EQ(RunMain(code), "True 2\nFalse\n");
        // The pool keeps the instance past the script: the count goes on.
        EXPECT_EQ(RunMain(code), "True 4\nFalse\n");
        EXPECT_EQ(PooledComponentCount(), 1u);
        // Another thread has a pool of its own.
        std::string other;
        std::thread([&] {
            ScriptThreadScope worker("pooling2");
            other = RunMain(code);
        }).join();
        EXPECT_EQ(other, "True 2\nFalse\n");
    }
    // A thread without per-thread objects keeps nothing.
    EXPECT_EQ(PooledComponentCount(), 0u);
    EXPECT_EQ(RunMain(code), "False 1\nFalse\n");
}

TEST_F(ComponentTest, ComponentsDecideTheCallersTransaction) {
    const std::string events =
        "#transaction Required\n"
        "Sub OnTransactionCommit : Out.Echo \"commit\" : End Sub\n"
        "Sub OnTransactionAbort : Out.Echo \"abort\" : End Sub\n"
        "Set t = Tarnix.LoadObject(\"tx.wsc\")\n";
    EXPECT_EQ(RunMain(events), "commit\n");
    EXPECT_EQ(RunMain(events + "t.Abort\n"), "abort\n");
    EXPECT_EQ(RunMain(events + "t.Abort\nt.Complete\n"), "commit\n");
    // Outside a transaction there is no ObjectContext to decide with.
    EXPECT_EQ(RunMain("On Error Resume Next\n"
                      "Set t = Tarnix.LoadObject(\"tx.wsc\")\n"
                      "t.Abort\n"
                      "Out.Echo Err.Number <> 0\n"),
              "True\n");
}

TEST_F(ComponentTest, LoadFailuresNameFileAndLine) {
    app.Write("bad_xml.wsc", "<component>\n<public>\n<property name='x\n'/>");
    app.Write("bad_top.wsc",
              "<component>\n<public/>\n<script language=\"VBScript\">\n<![CDATA[\n"
              "x = 1\ny = 1 / 0\n]]></script></component>\n");
    app.Write("no_script.wsc", "<component><public/></component>");
    app.Write("no_public.wsc",
              "<component><script language='VBScript'><![CDATA[x = 1]]></script></component>");
    app.Write("bad_language.wsc",
              "<component><public/><script language='Klingon'><![CDATA[x]]></script></component>");
    const std::string code =
        "On Error Resume Next\n"
        "Set o = Tarnix.LoadObject(\"%s\")\n"
        "Out.Echo Err.Description & \"|\" & IsEmpty(o)\n";
    auto load = [&](const std::string& path) {
        std::string text = code;
        text.replace(text.find("%s"), 2, path);
        return RunMain(text);
    };
    EXPECT_EQ(load("bad_xml.wsc"),
              "File \"\\bad_xml.wsc\", Line 3 : Expecting a valid name|True\n");
    EXPECT_EQ(load("bad_top.wsc"), "File \"\\bad_top.wsc\", Line 6 : Division by zero|True\n");
    EXPECT_EQ(load("no_script.wsc"),
              "File \"\\no_script.wsc\", Line 0 : The component has no <script> element with a "
              "language|True\n");
    EXPECT_EQ(load("no_public.wsc"),
              "File \"\\no_public.wsc\", Line 0 : The component has no <public> element|True\n");
    EXPECT_EQ(load("bad_language.wsc"),
              "File \"\\bad_language.wsc\", Line 0 : Unknown scripting language.|True\n");
    EXPECT_EQ(load("gone.wsc"), "File not found : \\gone.wsc|True\n");
}

TEST_F(ComponentTest, RegisterClassMakesTheComponentCreatable) {
    app.Write("plain.wsc", kPooled);
    EXPECT_EQ(RunMain("Tarnix.RegisterClass \"counter.wsc\"\n"
                      "Set a = CreateObject(\"Test.Counter\")\n"
                      "Set b = Tarnix.CreateObject(\"test.counter\")\n"
                      "Out.Echo a.Add(4) & \" \" & b.Add(1) & \" \" & (a Is b)\n"
                      "On Error Resume Next\n"
                      "Tarnix.RegisterClass \"plain.wsc\"\n"
                      "Out.Echo Err.Description\n"),
              "4 1 False\nThere are no components with registration info : \\plain.wsc\n");
}

TEST_F(ComponentTest, ScriptObjectClass) {
    EXPECT_EQ(RunMain("Set s = CreateObject(\"Tarnix.ScriptObject\")\n"
                      "Set o = s.LoadObject(\"counter.wsc\")\n"
                      "Out.Echo o.Add(3) & \" \" & s.Object.Count & \" \" & s.ProgID\n"
                      "Out.Echo s.ClassID\n"
                      "Set n = CreateObject(\"Tarnix.ScriptObject\").LoadObject(\"gone.wsc\")\n"
                      "Out.Echo n Is Nothing\n"
                      "Set e = CreateObject(\"Tarnix.ScriptObject\")\n"
                      "Out.Echo e.Load(\"lib\\relay.wsc\")\n"
                      "Out.Echo e.Init()\n"
                      "Out.Echo e.Object.Relay(o, 1)\n"
                      "Out.Echo e.ClassID\n"),
              "3 3 Test.Counter\n{94650000-0000-0000-0000-00000000C0DE}\nTrue\n"
              "0\n0\njs:4\n{00000000-0000-0000-0000-000000000000}\n");
}

TEST_F(ComponentTest, PublicInterfaceLookupAndDefaultMember) {
    ComPtr<IDispatch> component;
    ScriptErrorFields error;
    ASSERT_EQ(LoadComponent("\\counter.wsc", false, &component, &error), kScriptOk);
    IDispatch* d = component.get();
    // Numbered in declaration order; a member without a name is skipped.
    EXPECT_EQ(IdOf(d, u"count"), 1);
    EXPECT_EQ(IdOf(d, u"FAIL"), 7);
    HRESULT status = S_OK;
    EXPECT_EQ(IdOf(d, u"Nameless", &status), DISPID_UNKNOWN);
    EXPECT_EQ(status, DISP_E_UNKNOWNNAME);
    UINT count = 1;
    EXPECT_EQ(d->GetTypeInfoCount(&count), E_NOTIMPL);
    // The value of the object is its default member, with the padding.
    Variant value;
    EXPECT_EQ(Call(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {}, &value), S_OK);
    EXPECT_EQ(AsLong(value), 1);
    // Beyond the table.
    EXPECT_EQ(Call(d, 9, DISPATCH_METHOD, {}, nullptr), E_NOTIMPL);
    // The put function receives the value last.
    EXPECT_EQ(Put(d, IdOf(d, u"Step"), DISPATCH_PROPERTYPUT, {}, I4(3)), S_OK);
    EXPECT_EQ(Call(d, IdOf(d, u"Add"), DISPATCH_METHOD, {}, &value), S_OK);
    EXPECT_EQ(AsLong(value), 4);
    // Safety options as every object of the program.
    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(d->QueryInterface(IObjectSafety::iid, safety.out_void()), S_OK);
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IDispatch::iid, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 1u);
}

TEST_F(ComponentTest, ComponentOfAnotherThreadRefusesCalls) {
    ComPtr<IDispatch> component;
    std::thread([&] {
        ScriptThreadScope worker("owner");
        ScriptErrorFields error;
        EXPECT_EQ(LoadComponent("\\counter.wsc", false, &component, &error), kScriptOk);
    }).join();
    ASSERT_TRUE(component);
    const DISPID add = IdOf(component.get(), u"Add");
    EXPECT_EQ(add, 5);
    DISPPARAMS none{};
    Variant result;
    EXCEPINFO excep{};
    EXPECT_EQ(
        component->Invoke(add, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, &excep, nullptr),
        DISP_E_EXCEPTION);
    EXPECT_EQ(uint32_t(excep.scode), 0x800A000Du);
    EXPECT_EQ(Utf16ToUtf8(BstrView(excep.bstrSource)), "Tarnix ScriptObject");
    EXPECT_EQ(Utf16ToUtf8(BstrView(excep.bstrDescription)),
              "Cannot use an instance of a script object across the different thread.");
    ClearExcepInfo(&excep);
    EXPECT_EQ(
        component->Invoke(add, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
        DISP_E_BADCALLEE);
}

// Binding the main thread changes the process for good, so the test runs in
// a child process: its main thread runs the call queue while a script thread
// makes a component there and uses it.
using ComponentMainThreadDeathTest = ComponentTest;

TEST_F(ComponentMainThreadDeathTest, LoadObjectOnTheMainThreadFromAWorker) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MainThreadExecutor& executor = MainThreadExecutor::Instance();
            executor.BindCurrentThread();
            std::string output;
            std::thread worker([&] {
                ScriptThreadScope thread("ScriptMain");
                output = RunMain(
                    "Set m = Tarnix.LoadObject(\"where.wsc\", True)\n"
                    "Set w = Tarnix.LoadObject(\"where.wsc\")\n"
                    "Out.Echo m.Where & \" \" & w.Where & \" \" & Probe.Here\n"
                    "Set c = Tarnix.LoadObject(\"counter.wsc\", True)\n"
                    "Out.Echo c.Add(2) & \" \" & c.Add(3)\n"
                    "On Error Resume Next\n"
                    "c.Fail\n"
                    "Out.Echo Err.Number & \" \" & Err.Description\n"
                    "Set m = Nothing\n"
                    "Set c = Nothing\n");
                executor.Quit();
            });
            executor.Run();
            worker.join();
            const std::string expected = "main other other\n2 5\n5001 counter failed\n";
            if (output != expected) {
                fprintf(stderr, "output: %s\n", output.c_str());
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarnix
