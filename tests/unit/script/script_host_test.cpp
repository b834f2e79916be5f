// Scripts running scripts, events called by the host, interrupts, global
// objects and transactions.

#include <string>

#include "automation/class_registry.h"
#include "library/error_trace.h"
#include "platform/thread_state.h"
#include "script/script_classes.h"
#include "script/script_context.h"
#include "script/script_site.h"
#include "unit/script/script_fixture.h"

namespace tarnix::script_test {
namespace {

struct Ran {
    ComPtr<CKemScript> script;
    ComPtr<CKemTestShell> out;
    int load = -2;
    int run = -2;
};

Ran RunMain(const TempApp& app, const std::string& text) {
    app.Write("main.kem", text);
    Ran r{NewScript(), NewShell()};
    r.load = r.script->Load("\\main.kem");
    if (r.load == kScriptOk) {
        r.script->AddScriptItem(u"Out", r.out.get());
        r.run = r.script->Run();
    }
    return r;
}

TEST(ScriptHost, ScriptRunsAnotherRelativeToItselfWithItsNamedItems) {
    TempApp app;
    app.Write("sub/inner.kem",
              "#include helper.kem\nOut.Echo \"inner \" & Out.CurrentFile()\n"
              "x = 1 / 0\n");
    app.Write("sub/helper.kem", "Out.Echo \"helper\"");
    Ran r = RunMain(app,
                    "Set s = CreateObject(\"Tarnix.Script\")\n"
                    "Out.Echo \"load \" & s.Load(\"sub\\inner.kem\")\n"
                    "s.SetGlobalObjects\n"
                    "Out.Echo \"run \" & s.Run()\n"
                    "Out.Echo \"after \" & Out.CurrentFile()\n"
                    "Set e = s.GetLastError()\n"
                    "Out.Echo e.File & \"|\" & e.Line & \"|\" & e.Column & \"|\" & e.Number\n"
                    "Out.Echo (e.Category = \"\") & \"|\" & e.Source & \"|\" & e.ASPCode\n");
    ASSERT_EQ(r.load, kScriptOk);
    EXPECT_EQ(r.run, kScriptOk);
    EXPECT_EQ(r.out->output,
              "load 0\nhelper\ninner \\sub\\inner.kem\nrun -1\nafter \\main.kem\n"
              "\\sub\\inner.kem|3|-1|-2146828277\nFalse||\n");  // 0x800A000B
}

TEST(ScriptHost, LoadErrorOfANestedScriptGoesToTheCallersTraceToo) {
    TempApp app;
    app.Write("bad.kem", "x = 1\nx = (\n");
    Ran r = RunMain(app,
                    "Set s = CreateObject(\"Tarnix.Script\")\n"
                    "Out.Echo s.Load(\"bad.kem\")\n"
                    "Out.Echo s.GetLastError().Line\n");
    ASSERT_EQ(r.load, kScriptOk);
    EXPECT_EQ(r.run, kScriptOk);
    EXPECT_EQ(r.out->output, "500\n2\n");
    EXPECT_NE(TraceText(r.script->site()).find(" \\bad.kem(2): "), std::string::npos);
}

TEST(ScriptHost, NestedScriptMembersKeepTheirSettings) {
    TempApp app;
    app.Write("j.kem", "#transaction Supported\n#debug step\nOut.Echo(\"js\");");
    Ran r = RunMain(app,
                    "Set s = CreateObject(\"Tarnix.Script\")\n"
                    "s.Language = \"JScript\"\n"
                    "Out.Echo s.Load(\"j.kem\") & s.Language & s.Transaction & s.StepDebug & "
                    "s.EnableDebug\n"
                    "s.AddNameItem \"Out\", Out\n"
                    "Out.Echo s.Run()\n"
                    "s.Close\n"
                    "Out.Echo s.Language & s.Transaction & s.StepDebug\n"
                    "s.Source = \"Out.Echo(\"\"source\"\");\"\n"
                    "s.AddNameItem \"Out\", Out\n"
                    "Out.Echo s.Run()\n");
    ASSERT_EQ(r.load, kScriptOk);
    EXPECT_EQ(r.run, kScriptOk);
    EXPECT_EQ(r.out->output, "0JScript1TrueFalse\njs\n0\nJScript0False\nsource\n0\n");
}

TEST(ScriptHost, EventsAreCalledByNameWhileTheScriptRuns) {
    TempApp app;
    Ran r = RunMain(app,
                    "Sub OnServiceStart : Out.Echo \"start\" : End Sub\n"
                    "Sub OnServiceCommand(code) : Out.Echo \"command \" & code : End Sub\n"
                    "Sub Broken : x = 1 / 0 : End Sub\n"
                    "Out.Echo \"fire \" & Out.Fire(\"OnServiceStart\")\n"
                    "Out.Echo \"missing \" & Out.Fire(\"NoSuchEvent\")\n"
                    "Out.Echo \"code \" & Out.FireCode(42)\n"
                    "Out.Echo \"broken \" & Out.Fire(\"Broken\")\n");
    ASSERT_EQ(r.load, kScriptOk);
    EXPECT_EQ(r.out->output, "start\nfire 0\nmissing 0\ncommand 42\ncode 0\nbroken -1\n");
    EXPECT_EQ(r.run, -1);
    // An error handed back to the caller carries no position.
    EXPECT_EQ(r.script->LastError().number, -2146828277);
    EXPECT_EQ(r.script->LastError().line, 0);
    // Once the script has ended there is nothing to call.
    EXPECT_EQ(CallScriptEvent(r.script->site(), u"OnServiceStart"), -1);
    EXPECT_EQ(CallScriptEventWithCode(r.script->site(), 1), -1);
}

struct InterruptCase {
    const char* name;
    const char* text;
};

class ScriptInterruptTest : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(ScriptInterruptTest, AnotherThreadStopsAnEndlessLoopWithAnError) {
    TempApp app;
    Ran r = RunMain(app, GetParam().text);
    ASSERT_EQ(r.load, kScriptOk);
    EXPECT_EQ(r.run, -1);
    EXPECT_EQ(r.out->output, "error\n");
    EXPECT_EQ(Utf8(r.script->LastError().file), "\\main.kem");
    // Somewhere in the loop (the engines notice at different points).
    EXPECT_GE(r.script->LastError().line, 3);
    EXPECT_LE(r.script->LastError().line, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, ScriptInterruptTest,
    ::testing::Values(InterruptCase{"VBScript",
                                    "Sub OnScriptError : Out.Echo \"error\" : End Sub\n"
                                    "Out.InterruptSoon\n"
                                    "Do\n"
                                    "Loop\n"},
                      InterruptCase{"JScript",
                                    "#language JScript\n"
                                    "function OnScriptError() { Out.Echo(\"error\"); }\n"
                                    "Out.InterruptSoon();\n"
                                    "for (;;) {}\n"}),
    [](const ::testing::TestParamInfo<InterruptCase>& p) { return p.param.name; });

TEST(ScriptHost, InterruptAfterCloseReachesNoLaterScript) {
    ComPtr<CKemScript> script = NewScript();
    ASSERT_EQ(script->SetSource(u"x = 1"), S_OK);
    ComPtr<CKemScriptSite> old(script->site());
    script->Close();
    InterruptScript(old.get());  // the closed engine: nothing to stop
    ComPtr<CKemTestShell> out = NewShell();
    ASSERT_EQ(script->SetSource(u"Sub Later : Out.Echo \"ran\" : End Sub\nLater"), S_OK);
    script->AddScriptItem(u"Out", out.get());
    EXPECT_EQ(script->Run(), kScriptOk);
    EXPECT_EQ(out->output, "ran\n");
}

IDispatch* TestSystemObject() {
    static CKemTestShell* const system = [] {
        CKemTestShell* s = NewShell().Detach();
        s->output = "system";
        return s;
    }();
    system->AddRef();
    return system;
}

TEST(ScriptHost, GlobalObjectsWithoutACallerAreTheSystemObject) {
    ComPtr<CKemScript> script = NewScript();
    ASSERT_EQ(script->SetSource(u"Tarnix.Echo \"hello\""), S_OK);
    SetSystemObjectSource(&TestSystemObject);
    script->SetGlobalObjects();
    SetSystemObjectSource(nullptr);
    EXPECT_EQ(script->Run(), kScriptOk);
    IDispatch* system = TestSystemObject();
    EXPECT_EQ(static_cast<CKemTestShell*>(system)->output, "systemhello\n");
    system->Release();

    ComPtr<CKemScript> bare = NewScript();
    ASSERT_EQ(bare->SetSource(u"x = IsEmpty(Tarnix)"), S_OK);
    bare->SetGlobalObjects();
    EXPECT_TRUE(bare->site()->namedItems().empty());
}

const char kTransactionEvents[] =
    "Sub OnTransactionCommit : Out.Echo \"commit\" : End Sub\n"
    "Sub OnTransactionAbort : Out.Echo \"abort\" : End Sub\n"
    "Sub OnScriptError : Out.Echo \"error\" : End Sub\n";

struct TransactionCase {
    const char* name;
    const char* directive;
    const char* code;
    int result;
    const char* output;
};

class ScriptTransactionTest : public ::testing::TestWithParam<TransactionCase> {};

TEST_P(ScriptTransactionTest, DecidesCommitOrAbortAtTheEnd) {
    const TransactionCase& c = GetParam();
    TempApp app;
    Ran r = RunMain(app, std::string(c.directive) + kTransactionEvents + c.code);
    ASSERT_EQ(r.load, kScriptOk);
    EXPECT_EQ(r.run, c.result);
    EXPECT_EQ(r.out->output, c.output);
    // The thread's record is as it was before the run.
    EXPECT_EQ(CurrentScriptSite(), nullptr);
    EXPECT_EQ(CurrentThreadState().transactionSite, nullptr);
    EXPECT_EQ(CurrentObjectContext(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ScriptTransactionTest,
    ::testing::Values(TransactionCase{"RequiredCommits", "#transaction Required\n",
                                      "Out.Echo IsObject(ObjectContext)\n", 0, "True\ncommit\n"},
                      TransactionCase{"SetAbortAborts", "#transaction Required\n",
                                      "ObjectContext.SetAbort\n", 0, "abort\n"},
                      TransactionCase{"SetCommitUndoesSetAbort", "#transaction Required\n",
                                      "ObjectContext.SetAbort\nObjectContext.SetCommit\n", 0,
                                      "commit\n"},
                      TransactionCase{"ErrorAborts", "#transaction Required\n", "x = 1 / 0\n", -1,
                                      "abort\nerror\n"},
                      TransactionCase{"QuitAborts", "#transaction Required\n", "Out.Quit 4\n", 4,
                                      "abort\nerror\n"},
                      TransactionCase{"RequiresNewStartsOne", "#transaction Requires_New\n",
                                      "Out.Echo IsObject(ObjectContext)\n", 0, "True\ncommit\n"},
                      TransactionCase{"SupportedWithoutOneRunsPlain", "#transaction Supported\n",
                                      "Out.Echo IsEmpty(ObjectContext)\n", 0, "True\n"},
                      TransactionCase{"NotSupported", "#transaction Not_Supported\n",
                                      "Out.Echo IsEmpty(ObjectContext)\n", 0, "True\n"},
                      TransactionCase{"NestedSupportedScriptAbortsTheOuter",
                                      "#transaction Required\n",
                                      "Set s = CreateObject(\"Tarnix.Script\")\n"
                                      "s.Transaction = 1\n"
                                      "s.Source = \"ObjectContext.SetAbort\"\n"
                                      "Out.Echo s.Run()\n",
                                      0, "0\nabort\n"},
                      TransactionCase{"NestedRequiredScriptHasItsOwn", "#transaction Required\n",
                                      "Set s = CreateObject(\"Tarnix.Script\")\n"
                                      "s.Transaction = 3\n"
                                      "s.Source = \"ObjectContext.SetAbort\"\n"
                                      "Out.Echo s.Run()\n",
                                      0, "0\ncommit\n"}),
    [](const ::testing::TestParamInfo<TransactionCase>& p) { return p.param.name; });

TEST(ScriptTransaction, WithoutTheContextClassTheRunIsRefused) {
    ClassRegistry& registry = ClassRegistry::Instance();
    ASSERT_EQ(registry.UnregisterClass(clsid::ScriptContext), S_OK);
    TempApp app;
    Ran r = RunMain(
        app, std::string("#transaction Required\n") + kTransactionEvents + "Out.Echo \"ran\"\n");
    registry.RegisterClass(clsid::ScriptContext, &CreateObjectInstance<CKemScriptContext>);
    registry.RegisterProgId(u"Tarnix.ScriptContext", clsid::ScriptContext);
    ASSERT_EQ(r.load, kScriptOk);
    EXPECT_EQ(r.run, kScriptRefused);
    EXPECT_EQ(r.out->output, "");
    EXPECT_EQ(Utf8(r.script->LastError().source), "Tarnix");
    EXPECT_EQ(Utf8(r.script->LastError().description), "Transaction not supported.");
}

}  // namespace
}  // namespace tarnix::script_test
