// Running scripts: events, Quit, error capture and its line mapping, the
// trace log and GetLastError.

#include <string>

#include "library/error_trace.h"
#include "script/running_scripts.h"
#include "script/script_site.h"
#include "support/dispatch_call.h"
#include "unit/script/script_fixture.h"

namespace tarnix::script_test {
namespace {

using testing_support::Call;
using testing_support::IdOf;
using testing_support::TextOf;

struct Loaded {
    ComPtr<CKemScript> script;
    ComPtr<CKemTestShell> out;
    int load = -2;
};

Loaded LoadMain(const TempApp& app, const std::string& text) {
    app.Write("main.kem", text);
    Loaded l{NewScript(), NewShell()};
    l.load = l.script->Load("\\main.kem");
    if (l.load == kScriptOk) l.script->AddScriptItem(u"Out", l.out.get());
    return l;
}

struct LanguageCase {
    const char* name;
    const char* header;  // the language directive
    const char* endQuits;
    const char* raise;
    const char* echo;
};

class ScriptRunTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ScriptRunTest, SuccessCallsOnScriptEndOnly) {
    const LanguageCase& c = GetParam();
    TempApp app;
    std::string text = std::string(c.header) +
                       "function OnScriptEnd() { Out.Echo(\"end\"); }\n"
                       "function OnScriptError() { Out.Echo(\"error\"); }\n"
                       "Out.Echo(\"top\");\n";
    if (std::string(c.name) == "VBScript") {
        text = std::string(c.header) +
               "Sub OnScriptEnd : Out.Echo \"end\" : End Sub\n"
               "Sub OnScriptError : Out.Echo \"error\" : End Sub\n"
               "Out.Echo \"top\"\n";
    }
    Loaded l = LoadMain(app, text);
    ASSERT_EQ(l.load, kScriptOk);
    EXPECT_EQ(l.script->Run(), kScriptOk);
    EXPECT_EQ(l.out->output, "top\nend\n");
    EXPECT_FALSE(l.script->site()->running());
}

TEST_P(ScriptRunTest, QuitInsideOnScriptEndIsTheResultAndCallsOnScriptError) {
    const LanguageCase& c = GetParam();
    TempApp app;
    Loaded l = LoadMain(app, std::string(c.header) + c.endQuits);
    ASSERT_EQ(l.load, kScriptOk);
    EXPECT_EQ(l.script->Run(), 7);
    EXPECT_EQ(l.out->output, "top\nend\nerror\n");
}

TEST_P(ScriptRunTest, RuntimeErrorInSecondIncludedBlockNamesThatFileAndLine) {
    const LanguageCase& c = GetParam();
    TempApp app;
    app.Write("lib/first.kem", "\n\n\n\n");
    app.Write("lib/second.kem", std::string(c.echo) + "\n" + c.echo + "\n" + c.raise + "\n");
    Loaded l = LoadMain(app, std::string(c.header) +
                                 "#include lib\\first.kem\n#include lib\\second.kem\n" + c.echo);
    ASSERT_EQ(l.load, kScriptOk);
    EXPECT_EQ(l.script->Run(), -1);
    const ScriptErrorFields& e = l.script->LastError();
    EXPECT_EQ(Utf8(e.file), "\\lib\\second.kem");
    EXPECT_EQ(e.line, 3);
    EXPECT_NE(e.number, 0);
    EXPECT_FALSE(e.description.empty());
    std::string trace = TraceText(l.script->site());
    EXPECT_NE(trace.find(" \\lib\\second.kem(3): " + Utf8(e.description) + "\r\n"),
              std::string::npos)
        << trace;
}

TEST_P(ScriptRunTest, ErrorNearTheEndOfALongScriptMapsToItsFile) {
    const LanguageCase& c = GetParam();
    TempApp app;
    std::string big;
    for (int i = 0; i < 70000; ++i) big += std::string(c.echo) + "\n";
    app.Write("big.kem", big + c.raise + "\n");
    Loaded l = LoadMain(app, std::string(c.header) + "#include big.kem\n" + c.raise);
    ASSERT_EQ(l.load, kScriptOk);
    EXPECT_EQ(l.script->Run(), -1);
    EXPECT_EQ(Utf8(l.script->LastError().file), "\\big.kem");
    EXPECT_EQ(l.script->LastError().line, 70001);

    // The main file's own code after the include.
    app.Write("big.kem", big);
    Loaded tail = LoadMain(app, std::string(c.header) + "#include big.kem\n\n" + c.raise);
    ASSERT_EQ(tail.load, kScriptOk);
    EXPECT_EQ(tail.script->Run(), -1);
    EXPECT_EQ(Utf8(tail.script->LastError().file), "\\main.kem");
    EXPECT_EQ(tail.script->LastError().line, 4);
}

TEST_P(ScriptRunTest, LastErrorAfterSuccessHasNumberZeroAndColumnMinusOne) {
    const LanguageCase& c = GetParam();
    TempApp app;
    Loaded l = LoadMain(app, std::string(c.header) + c.echo);
    ASSERT_EQ(l.load, kScriptOk);
    ASSERT_EQ(l.script->Run(), kScriptOk);
    Variant error;
    ASSERT_EQ(
        Call(l.script.get(), IdOf(l.script.get(), u"GetLastError"), DISPATCH_METHOD, {}, &error),
        S_OK);
    ASSERT_EQ(error.vt, VT_DISPATCH);
    Variant number;
    Variant column;
    Call(error.pdispVal, IdOf(error.pdispVal, u"Number"), DISPATCH_PROPERTYGET, {}, &number);
    Call(error.pdispVal, IdOf(error.pdispVal, u"Column"), DISPATCH_PROPERTYGET, {}, &column);
    EXPECT_EQ(number.vt, VT_I4);
    EXPECT_EQ(number.lVal, 0);
    EXPECT_EQ(column.lVal, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, ScriptRunTest,
    ::testing::Values(LanguageCase{"VBScript", "#language VBScript\n",
                                   "Sub OnScriptEnd\n Out.Echo \"end\"\n Out.Quit 7\nEnd Sub\n"
                                   "Sub OnScriptError : Out.Echo \"error\" : End Sub\n"
                                   "Out.Echo \"top\"\n",
                                   "Err.Raise 9", "Out.Echo \"x\""},
                      LanguageCase{"JScript", "#language JScript\n",
                                   "function OnScriptEnd() { Out.Echo(\"end\"); Out.Quit(7); }\n"
                                   "function OnScriptError() { Out.Echo(\"error\"); }\n"
                                   "Out.Echo(\"top\");\n",
                                   "null.x();", "Out.Echo(\"x\");"}),
    [](const ::testing::TestParamInfo<LanguageCase>& p) { return p.param.name; });

TEST(ScriptRun, QuitStopsTheScriptAtOnce) {
    TempApp app;
    Loaded l = LoadMain(app,
                        "Sub OnScriptEnd : Out.Echo \"end\" : End Sub\n"
                        "Sub OnScriptError : Out.Echo \"error \" & Trace.Name : End Sub\n"
                        "Sub Later : Out.Echo \"2\" : End Sub\n"
                        "Out.Echo \"1\"\nOut.Quit 3\nLater\n");
    ASSERT_EQ(l.load, kScriptOk);
    EXPECT_EQ(l.script->Run(), 3);
    EXPECT_EQ(l.out->output, "1\nerror \\main.kem\n");
    EXPECT_EQ(l.script->LastError().number, 0);  // no script error, only the code
}

TEST(ScriptRun, RuntimeErrorSkipsOnScriptEndAndCallsOnScriptError) {
    TempApp app;
    Loaded l = LoadMain(app,
                        "Sub OnScriptEnd : Out.Echo \"end\" : End Sub\n"
                        "Sub OnScriptError : Out.Echo \"error\" : End Sub\n"
                        "Out.Echo \"1\"\nx = 1 / 0\nOut.Echo \"2\"\n");
    ASSERT_EQ(l.load, kScriptOk);
    EXPECT_EQ(l.script->Run(), -1);
    EXPECT_EQ(l.out->output, "1\nerror\n");
    EXPECT_EQ(l.script->LastError().line, 4);
    EXPECT_EQ(Utf8(l.script->LastError().file), "\\main.kem");
}

TEST(ScriptRun, ErrorInOnScriptEndMakesTheRunFail) {
    TempApp app;
    Loaded l = LoadMain(app,
                        "Sub OnScriptEnd : Err.Raise 5 : End Sub\n"
                        "Sub OnScriptError : Out.Echo \"error\" : End Sub\n");
    ASSERT_EQ(l.load, kScriptOk);
    EXPECT_EQ(l.script->Run(), -1);
    EXPECT_EQ(l.out->output, "error\n");
    EXPECT_EQ(l.script->LastError().line, 1);
}

TEST(ScriptRun, TraceIsTheSitesLogNamedAfterTheScript) {
    TempApp app;
    Loaded l = LoadMain(app, "Trace.Write \"hello\"\nOut.Echo Trace.Name\n");
    ASSERT_EQ(l.load, kScriptOk);
    EXPECT_EQ(l.script->Run(), kScriptOk);
    EXPECT_EQ(l.out->output, "\\main.kem\n");
    std::string trace = TraceText(l.script->site());
    EXPECT_EQ(trace.size(), 15u + 5u + 2u) << trace;
    EXPECT_EQ(trace.substr(15), "hello\r\n");
}

TEST(ScriptRun, SourceParsesTextWithoutDirectives) {
    ComPtr<CKemScript> script = NewScript();
    ComPtr<CKemTestShell> out = NewShell();
    ASSERT_EQ(script->SetSource(u"Out.Echo \"a\"\nx = 1 / 0"), S_OK);
    script->AddScriptItem(u"Out", out.get());
    EXPECT_EQ(script->Run(), -1);
    EXPECT_EQ(out->output, "a\n");
    EXPECT_TRUE(script->LastError().file.empty());
    EXPECT_EQ(script->LastError().line, 2);

    script->SetLanguage(u"NoSuchEngine");
    EXPECT_TRUE(FAILED(script->SetSource(u"x = 1")));
    EXPECT_TRUE(script->LastError().description.empty());
}

TEST(ScriptRun, RunningScriptsListsASiteUntilItGoes) {
    size_t before = RunningScriptCount();
    {
        ComPtr<CKemScript> script = NewScript();
        ASSERT_EQ(script->SetSource(u"x = 1"), S_OK);
        EXPECT_EQ(RunningScriptCount(), before);
        EXPECT_EQ(script->Run(), kScriptOk);
        EXPECT_EQ(RunningScriptCount(), before + 1);
        auto logs = RunningScriptLogs();
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs.back().get(), script->site()->traceLog());
        script->Close();
        EXPECT_EQ(RunningScriptCount(), before);
    }
    EXPECT_EQ(RunningScriptCount(), before);
}

}  // namespace
}  // namespace tarnix::script_test
