// The engine contract: errors with positions, several texts, the global
// dispatch, named items, interrupts.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "automation/class_registry.h"
#include "engines/jscript/jscript_engine.h"
#include "jscript_test_util.h"

namespace tarnix::test {
namespace {

constexpr int32_t kSignedDispException = static_cast<int32_t>(0x80044005u);

struct ErrorCase {
    const char* name;
    const char* code;
    int32_t number;  // as the test host reads it (low word of 0x800A....)
    ULONG line;      // from 0
    const char* description;
    const char* source;
};

constexpr ErrorCase kErrorCases[] = {
    {"UnterminatedString", "var a = 1;\nvar b = 'abc;\n", 1015, 1, "Unterminated string constant",
     "JScript compilation error"},
    {"SyntaxError", "var a = 1;\n\nif (a { }\n", 1002, 2, "Syntax error",
     "JScript compilation error"},
    {"UnterminatedComment", "var a = 1;\n/* open\n\n", 1016, 1, "Unterminated comment",
     "JScript compilation error"},
    {"SyntaxErrorAfterRewrittenLines", "D('a') = 1;\nD.Add('b',\n 2);\nvar = 3;\n", 1002, 3,
     "Syntax error", "JScript compilation error"},
    {"UndefinedFunction", "var a = 1;\n\nfoo();\n", 5009, 2, "'foo' is undefined",
     "JScript runtime error"},
    {"ErrorInsideFunction", "function f() {\n  return null.x;\n}\n\nf();\n", 5007, 1,
     "Unable to get property 'x' of undefined or null reference", "JScript runtime error"},
    {"HostError", "\n\nD.Fail('bad');\n", kSignedDispException, 2, "bad", "TestDictionary"},
    {"HostErrorAfterMultiLinePut", "D(\n'k') =\n 1;\nD.Fail('late');\n", kSignedDispException, 3,
     "late", "TestDictionary"},
    {"UnknownMember", "D.Count;\nD.Missing();\n", 438, 1,
     "Object doesn't support this property or method", "JScript runtime error"},
    {"ThrownError", "var a;\n\nthrow new Error('text');\n", 5022, 2, "text",
     "JScript runtime error"},
    {"ThrownErrorKeepsNumber",
     "var e = new Error('custom');\ne.number = 0x800A0005 | 0;\nthrow e;\n", 5, 0, "custom",
     "JScript runtime error"},
    {"ThrownString", "var a;\nthrow 'plain';\n", 5022, 1, "plain", "JScript runtime error"},
    {"NotCallable", "var n = 5;\nn();\n", 5002, 1, "Object expected", "JScript runtime error"},
    {"EndlessRecursion", "var depth = 0;\nfunction r() { depth++; r(); }\nr();\n", 28, 1,
     "Out of stack space", "JScript runtime error"},
};

class ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTest, ReportsNumberPositionAndText) {
    const ErrorCase& c = GetParam();
    DictionaryHost host;
    ScriptOutcome outcome = host.Run(c.code);
    ASSERT_TRUE(outcome.error.reported);
    EXPECT_EQ(outcome.error.count, 1);
    EXPECT_EQ(outcome.error.number, c.number);
    EXPECT_EQ(outcome.error.line, c.line);
    EXPECT_EQ(outcome.error.description, c.description);
    EXPECT_EQ(outcome.error.source, c.source);
    EXPECT_TRUE(FAILED(outcome.parseResult) || FAILED(outcome.runResult));
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(EngineErrors, ScriptErrorNumbersAreFullHResults) {
    DictionaryHost host;
    ScriptOutcome outcome = host.Run("undefinedThing;");
    ASSERT_TRUE(outcome.error.reported);
    EXPECT_EQ(static_cast<uint32_t>(outcome.error.scode), 0x800A1391u);
}

TEST(EngineErrors, StartingLineIsAddedToPositions) {
    DictionaryHost host;
    host.host().Parse("var ok = 1;\n\nboom();", 10);
    host.host().Run();
    ASSERT_TRUE(host.host().outcome().error.reported);
    EXPECT_EQ(host.host().outcome().error.line, 12u);
}

TEST(EngineErrors, RuntimeErrorInSecondTextUsesThatTextsLines) {
    DictionaryHost host;
    ASSERT_EQ(host.host().Parse("function f() {\n  missing();\n}\n", 0), S_OK);
    ASSERT_EQ(host.host().Parse("var x = 1;\nf();\n", 20), S_OK);
    host.host().Run();
    ASSERT_TRUE(host.host().outcome().error.reported);
    EXPECT_EQ(host.host().outcome().error.line, 1u);  // inside f, in the first text
    EXPECT_EQ(host.host().outcome().error.description, "'missing' is undefined");
}

TEST(EngineTexts, TextsRunInParseOrderAtStart) {
    DictionaryHost host;
    ScriptTestHost& h = host.host();
    ASSERT_EQ(h.Parse("Out.Echo('one'); function twice(x) { return 2 * x; }"), S_OK);
    ASSERT_EQ(h.Parse("Out.Echo('two', twice(4));"), S_OK);
    EXPECT_EQ(h.output(), "");
    ASSERT_EQ(h.Run(), S_OK);
    EXPECT_EQ(h.output(), "one\ntwo 8\n");
    // Texts parsed after the start run at once.
    ASSERT_EQ(h.Parse("Out.Echo('three');"), S_OK);
    EXPECT_EQ(h.output(), "one\ntwo 8\nthree\n");
}

TEST(EngineDispatch, GlobalFunctionsAndVariablesAreReachable) {
    DictionaryHost host;
    ScriptTestHost& h = host.host();
    ASSERT_TRUE(host.Run("var counter = 3;\n"
                         "function OnAccept(a, b) { counter += a; return a + b; }\n")
                    .ok());
    Variant result;
    ASSERT_EQ(h.CallGlobal(u"OnAccept", {VariantFromI4(2), VariantFromString(u"x")}, &result),
              S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(BstrView(result.bstrVal), u"2x");

    IDispatch* global = h.Global();
    ASSERT_NE(global, nullptr);
    LPOLESTR name = const_cast<LPOLESTR>(u"counter");
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(global->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant value;
    ASSERT_EQ(
        global->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 5);

    Variant nine = VariantFromI4(9);
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS putParams{&nine, &put, 1, 1};
    ASSERT_EQ(global->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr,
                             nullptr),
              S_OK);
    h.ClearOutput();
    h.Parse("Out.Echo(counter);");
    EXPECT_EQ(h.output(), "9\n");

    LPOLESTR missing = const_cast<LPOLESTR>(u"OnScriptEnd");
    EXPECT_EQ(global->GetIDsOfNames(GUID_NULL, &missing, 1, 0, &id), DISP_E_UNKNOWNNAME);
    LPOLESTR internal = const_cast<LPOLESTR>(u"__tarnixCall");
    EXPECT_EQ(global->GetIDsOfNames(GUID_NULL, &internal, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

TEST(EngineDispatch, ErrorInCalledFunctionIsReportedToTheSite) {
    DictionaryHost host;
    ScriptTestHost& h = host.host();
    ASSERT_TRUE(host.Run("function OnScriptEnd() {\n  D.Fail('at end');\n}\n").ok());
    EXCEPINFO excep{};
    HRESULT hr = h.CallGlobal(u"OnScriptEnd", {}, nullptr, &excep);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(BstrView(excep.bstrDescription), u"at end");
    ClearExcepInfo(&excep);
    ASSERT_TRUE(h.outcome().error.reported);
    EXPECT_EQ(h.outcome().error.line, 1u);
    EXPECT_EQ(h.outcome().error.description, "at end");
}

TEST(EngineDispatch, ExpressionTextsGiveTheirValue) {
    DictionaryHost host;
    ScriptTestHost& h = host.host();
    ASSERT_TRUE(host.Run("var base = 40;").ok());
    Variant result;
    Bstr code(u"base + 2");
    ASSERT_EQ(h.parser()->ParseScriptText(code.get(), nullptr, nullptr, nullptr, 0, 0,
                                          SCRIPTTEXT_ISEXPRESSION, &result, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
}

TEST(EngineNamedItems, ItemsComeFromTheSiteOnFirstUse) {
    DictionaryHost host;
    ScriptTestHost& h = host.host();
    // Added after parsing, before the run.
    ASSERT_EQ(h.Parse("Out.Echo(typeof Late, Late.Name); Late.Name = 'changed';"), S_OK);
    auto* late = new TestDictionary();
    h.AddObject(u"Late", late);
    ASSERT_EQ(h.Run(), S_OK);
    EXPECT_EQ(h.output(), "object dict\n");
    late->Release();
}

TEST(EngineNamedItems, ItemWithoutObjectIsUndefined) {
    DictionaryHost host;
    ScriptTestHost& h = host.host();
    h.engine()->AddNamedItem(u"Ghost", SCRIPTITEM_ISVISIBLE);
    ScriptOutcome outcome = host.Run("var x = 1;\nGhost.Name;");
    ASSERT_TRUE(outcome.error.reported);
    EXPECT_EQ(outcome.error.number, 5009);
    EXPECT_EQ(outcome.error.description, "'Ghost' is undefined");
    EXPECT_EQ(outcome.error.line, 1u);
}

TEST(EngineClose, CloseFromInsideTheScriptStopsItAndClosesAfterwards) {
    DictionaryHost host;
    ScriptTestHost& h = host.host();
    host.dict().set_on_signal([&] { EXPECT_EQ(h.engine()->Close(), S_OK); });
    ScriptOutcome outcome = host.Run("Out.Echo('before');\nD.Signal();\nwhile (true) {}");
    EXPECT_FALSE(outcome.error.reported);
    EXPECT_EQ(outcome.output, "before\n");
    SCRIPTSTATE state = SCRIPTSTATE_UNINITIALIZED;
    ASSERT_EQ(h.engine()->GetScriptState(&state), S_OK);
    EXPECT_EQ(state, SCRIPTSTATE_CLOSED);
    EXPECT_EQ(h.Parse("Out.Echo('after');"), E_UNEXPECTED);
}

TEST(EngineRegistration, BothProgramIdentifiersCreateTheEngine) {
    RegisterJScriptTestClasses();
    RegisterJScriptEngine();  // idempotent
    for (const char16_t* progId : {u"JScript", u"javascript"}) {
        ComPtr<IActiveScript> engine;
        EXPECT_EQ(
            ClassRegistry::Instance().CreateInstance(progId, IActiveScript::iid, engine.out_void()),
            S_OK);
        ASSERT_TRUE(engine);
        ComPtr<IActiveScriptParse> parse;
        EXPECT_EQ(engine.As(&parse), S_OK);
        EXPECT_EQ(engine->Close(), S_OK);
    }
}

struct InterruptCase {
    const char* name;
    DWORD flags;
    const char* loop;
    bool reported;
};

constexpr InterruptCase kInterruptCases[] = {
    {"Silent", 0, "while (true) {}", false},
    {"RaiseException", SCRIPTINTERRUPT_RAISEEXCEPTION, "for (;;) { i++; }", true},
    {"TryCatchCannotSwallowIt", SCRIPTINTERRUPT_RAISEEXCEPTION,
     "while (true) { try { for (;;) {} } catch (e) { caught++; } }", true},
    {"InsideFunctionCalls", 0, "function spin() { return i++; } while (true) spin();", false},
};

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptTest, EndlessLoopStopsFromAnotherThread) {
    DictionaryHost host;
    ScriptTestHost& h = host.host();
    std::string code =
        std::string("var i = 0, caught = 0;\nfunction after() { return 'alive'; }\n") +
        "D.Signal();\n" + GetParam().loop;
    ASSERT_EQ(h.Parse(code), S_OK);
    std::thread runner([&] { h.Run(); });
    while (!host.dict().signalled()) std::this_thread::yield();
    EXPECT_EQ(h.engine()->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, GetParam().flags),
              S_OK);
    runner.join();
    EXPECT_EQ(h.outcome().error.reported, GetParam().reported);
    if (GetParam().reported) {
        EXPECT_TRUE(FAILED(h.outcome().runResult));
    }
    // The engine stays usable afterwards.
    Variant result;
    ASSERT_EQ(h.CallGlobal(u"after", {}, &result), S_OK);
    EXPECT_EQ(BstrView(result.bstrVal), u"alive");
}

INSTANTIATE_TEST_SUITE_P(Kinds, InterruptTest, ::testing::ValuesIn(kInterruptCases),
                         [](const auto& param) { return std::string(param.param.name); });

std::atomic<IActiveScript*> gSignalTarget{nullptr};

void InterruptFromSignal(int) {
    if (IActiveScript* engine = gSignalTarget.load())
        engine->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, SCRIPTINTERRUPT_RAISEEXCEPTION);
}

TEST(EngineInterrupt, SignalHandlerCanInterrupt) {
    DictionaryHost host;
    ScriptTestHost& h = host.host();
    ASSERT_EQ(h.Parse("D.Signal();\nwhile (true) {}"), S_OK);
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = InterruptFromSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    gSignalTarget = h.engine();
    std::thread runner([&] { h.Run(); });
    while (!host.dict().signalled()) std::this_thread::yield();
    pthread_kill(runner.native_handle(), SIGUSR1);
    runner.join();
    gSignalTarget = nullptr;
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(h.outcome().error.reported);
    EXPECT_EQ(h.outcome().error.description, "Script interrupted");
    EXPECT_LE(h.outcome().error.line, 1u);  // where the stop met the code
}

}  // namespace
}  // namespace tarnix::test
