// Script files: directives, includes, the combined source and its line map.

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "script/script_site.h"
#include "support/dispatch_call.h"
#include "unit/script/script_fixture.h"

namespace tarnix::script_test {
namespace {

// Keeps the combined source as the last file left it (the main file is
// parsed last, so that is the whole text).
class RecordingScript final : public CKemScript {
public:
    std::u16string combined;

protected:
    int ParseSourceText(const std::string& bytes, std::u16string* text, int fileIndex) override {
        int status = CKemScript::ParseSourceText(bytes, text, fileIndex);
        combined = *text;
        return status;
    }

private:
    ~RecordingScript() override = default;
};

ComPtr<RecordingScript> NewRecordingScript() {
    return ComPtr<RecordingScript>::Attach(new RecordingScript());
}

std::vector<std::vector<uint32_t>> Triples(CKemScriptSite* site) {
    std::vector<std::vector<uint32_t>> out;
    for (const LineMapEntry& e : site->lineMap()) {
        out.push_back({e.combinedLine, e.fileIndex, e.fileLine});
    }
    return out;
}

struct DirectiveCase {
    const char* name;
    const char* file;
    const char16_t* language;
    bool enableDebug;
    bool stepDebug;
    LONG transaction;  // starting from 2
    const char16_t* code;
    uint32_t codeLine;
};

class DirectiveTest : public ::testing::TestWithParam<DirectiveCase> {};

TEST_P(DirectiveTest, SetsFlagsAndKeepsTheCode) {
    const DirectiveCase& c = GetParam();
    TempApp app;
    app.Write("main.kem", c.file);
    ComPtr<RecordingScript> script = NewRecordingScript();
    script->SetTransaction(kTransactionRequiresNew);
    script->Load("\\main.kem");  // the code need not compile
    EXPECT_EQ(Utf8(script->Language()), Utf8(c.language));
    EXPECT_EQ(script->EnableDebug(), c.enableDebug);
    EXPECT_EQ(script->StepDebug(), c.stepDebug);
    EXPECT_EQ(script->Transaction(), c.transaction);
    EXPECT_EQ(Utf8(script->combined), Utf8(std::u16string(c.code) + u"\r\n"));
    EXPECT_EQ(Triples(script->site()), (std::vector<std::vector<uint32_t>>{{0, 0, c.codeLine}}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DirectiveTest,
    ::testing::Values(
        DirectiveCase{"Language", "#language JScript\r\nvar x = 1;", u"JScript", false, false, 2,
                      u"var x = 1;", 2},
        DirectiveCase{"LanguageAfterTab", "#LANGUAGE\t\"JScript\"  \nx", u"JScript", false, false,
                      2, u"x", 2},
        DirectiveCase{"DebugStep", "#debug step\nx = 1", u"VBScript", false, true, 2, u"x = 1", 2},
        DirectiveCase{"DebugOn", "#DEBUG On\nx = 1", u"VBScript", true, false, 2, u"x = 1", 2},
        DirectiveCase{"DebugQuotedTrue", "#debug \"true\" \t\nx", u"VBScript", true, false, 2, u"x",
                      2},
        DirectiveCase{"DebugOff", "#debug off\nx", u"VBScript", false, false, 2, u"x", 2},
        DirectiveCase{"Required", "#transaction Required\nx", u"VBScript", false, false, 3, u"x",
                      2},
        DirectiveCase{"RequiresNew", "#transaction requires_new\nx", u"VBScript", false, false, 2,
                      u"x", 2},
        DirectiveCase{"Supported", "#transaction SUPPORTED\nx", u"VBScript", false, false, 1, u"x",
                      2},
        DirectiveCase{"NotSupported", "#transaction Not_Supported\nx", u"VBScript", false, false, 0,
                      u"x", 2},
        DirectiveCase{"UnknownTransaction", "#transaction Sometimes\nx", u"VBScript", false, false,
                      2, u"x", 2},
        DirectiveCase{"BlankLinesCounted", "  \r\n\r\n #language JScript\n\n x = 1", u"JScript",
                      false, false, 2, u"x = 1", 5},
        DirectiveCase{"UnknownDirectiveIsCode", "#debug on\n#includes x\ny", u"VBScript", true,
                      false, 2, u"#includes x\ny", 2},
        DirectiveCase{"KeywordWithoutBlankIsCode", "#language\nx", u"VBScript", false, false, 2,
                      u"#language\nx", 1},
        DirectiveCase{"NoDirectives", "x = 1\n", u"VBScript", false, false, 2, u"x = 1\n", 1}),
    [](const ::testing::TestParamInfo<DirectiveCase>& p) { return p.param.name; });

TEST(ScriptInclude, JoinsIncludedFilesFirstAndMapsTheirLines) {
    TempApp app;
    app.Write("main.kem", "#include \"inc\\A.kem\"\r\n#include b.kem\r\nOut.Echo \"main\"\r\n");
    app.Write("inc/A.kem", "#include c.kem\nOut.Echo \"a\"");
    app.Write("inc/c.kem", "Out.Echo \"c\"");
    app.Write("b.kem", "\n\nOut.Echo \"b\"\r\nOut.Echo \"b2\"");
    ComPtr<RecordingScript> script = NewRecordingScript();
    ASSERT_EQ(script->Load("\\main.kem"), kScriptOk);
    EXPECT_EQ(Utf8(script->combined),
              "Out.Echo \"c\"\r\nOut.Echo \"a\"\r\nOut.Echo \"b\"\r\nOut.Echo \"b2\"\r\n"
              "Out.Echo \"main\"\r\n\r\n");
    CKemScriptSite* site = script->site();
    EXPECT_EQ(site->includeList(),
              (std::vector<std::string>{"\\main.kem", "\\inc\\a.kem", "\\inc\\c.kem", "\\b.kem"}));
    EXPECT_EQ(Triples(site),
              (std::vector<std::vector<uint32_t>>{{0, 2, 1}, {1, 1, 2}, {2, 3, 3}, {4, 0, 3}}));
    EXPECT_EQ(site->currentFile(), "\\main.kem");
    ComPtr<CKemTestShell> out = NewShell();
    script->AddScriptItem(u"Out", out.get());
    EXPECT_EQ(script->Run(), kScriptOk);
    EXPECT_EQ(out->output, "c\na\nb\nb2\nmain\n");
}

TEST(ScriptInclude, SameFileTwiceLoadsTwice) {
    TempApp app;
    app.Write("main.kem", "#include x.kem\n#include X.KEM\nOut.Echo \"end\"");
    app.Write("x.kem", "Out.Echo \"x\"");
    ComPtr<CKemScript> script = NewScript();
    ASSERT_EQ(script->Load("\\main.kem"), kScriptOk);
    EXPECT_EQ(script->site()->includeList(), (std::vector<std::string>{"\\main.kem", "\\x.kem"}));
    EXPECT_EQ(Triples(script->site()),
              (std::vector<std::vector<uint32_t>>{{0, 1, 1}, {1, 1, 1}, {2, 0, 3}}));
    ComPtr<CKemTestShell> out = NewShell();
    script->AddScriptItem(u"Out", out.get());
    EXPECT_EQ(script->Run(), kScriptOk);
    EXPECT_EQ(out->output, "x\nx\nend\n");
}

TEST(ScriptInclude, CycleNamesThePathAtTheDirectiveOfTheIncludingFile) {
    TempApp app;
    app.Write("main.kem", "#include sub\\b.kem\nx = 1");
    app.Write("sub/b.kem", "\n#include \\main.kem\nx = 2");
    ComPtr<CKemScript> script = NewScript();
    EXPECT_EQ(script->Load("\\main.kem"), kScriptLoadError);
    const ScriptErrorFields& e = script->LastError();
    EXPECT_EQ(Utf8(e.description), "Cyclic Include \"\\main.kem\"");
    EXPECT_EQ(Utf8(e.source), "Tarnix script parser error");
    EXPECT_EQ(Utf8(e.file), "\\sub\\b.kem");
    EXPECT_EQ(e.line, 2);
}

TEST(ScriptInclude, MissingIncludeFailsTheLoadWithItsName) {
    TempApp app;
    app.Write("main.kem", "\n\n#include \"gone.kem\"\nx = 1");
    ComPtr<CKemScript> script = NewScript();
    EXPECT_EQ(script->Load("\\main.kem"), kScriptLoadError);
    const ScriptErrorFields& e = script->LastError();
    EXPECT_EQ(Utf8(e.description), "Include File \"\\gone.kem\" not found.");
    EXPECT_EQ(Utf8(e.source), "Tarnix script parser error");
    EXPECT_EQ(Utf8(e.file), "\\main.kem");
    EXPECT_EQ(e.line, 3);
}

TEST(ScriptInclude, MissingMainFileIs404WithoutText) {
    TempApp app;
    app.Write("folder/x.kem", "x = 1");
    ComPtr<CKemScript> script = NewScript();
    EXPECT_EQ(script->Load("\\absent.kem"), kScriptNotFound);
    EXPECT_EQ(script->Load("\\folder"), kScriptNotFound);
    EXPECT_TRUE(script->LastError().description.empty());
    EXPECT_TRUE(script->LastError().source.empty());
}

TEST(ScriptSource, Utf16FileWithByteOrderMarkIsRead) {
    TempApp app;
    std::u16string text = u"#language JScript\r\nOut.Echo(\"caf\u00e9 \u20ac\");";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    app.Write("main.kem", bytes);
    ComPtr<CKemScript> script = NewScript();
    ASSERT_EQ(script->Load("\\main.kem"), kScriptOk);
    EXPECT_EQ(Utf8(script->Language()), "JScript");
    ComPtr<CKemTestShell> out = NewShell();
    script->AddScriptItem(u"Out", out.get());
    EXPECT_EQ(script->Run(), kScriptOk);
    EXPECT_EQ(out->output, "caf\xC3\xA9 \xE2\x82\xAC\n");
}

TEST(ScriptSource, SteppingImpliesDebuggingInTheSite) {
    TempApp app;
    app.Write("main.kem", "#debug step\nx = 1");
    ComPtr<CKemScript> script = NewScript();
    ASSERT_EQ(script->Load("\\main.kem"), kScriptOk);
    EXPECT_FALSE(script->EnableDebug());
    EXPECT_TRUE(script->site()->stepping());
    EXPECT_TRUE(script->site()->debugging());
    EXPECT_EQ(script->Run(), kScriptOk);  // no debugger to break into: it simply runs

    script->Close();  // back to the defaults
    EXPECT_FALSE(script->StepDebug());
    EXPECT_EQ(script->Transaction(), 0);
    EXPECT_TRUE(script->site()->includeList().empty());
}

TEST(ScriptSource, UnknownLanguageFailsTheLoad) {
    TempApp app;
    app.Write("main.kem", "#language NoSuchEngine\nx = 1");
    ComPtr<CKemScript> script = NewScript();
    EXPECT_EQ(script->Load("\\main.kem"), kScriptLoadError);
    EXPECT_EQ(Utf8(script->LastError().source), "Tarnix");
    EXPECT_EQ(Utf8(script->LastError().description), "Unknown scripting language.");
}

TEST(ScriptSource, SyntaxErrorIsReportedInItsFile) {
    TempApp app;
    app.Write("main.kem", "#include a.kem\nx = 1\nx = (");
    app.Write("a.kem", "y = 1\ny = 2");
    ComPtr<CKemScript> script = NewScript();
    EXPECT_EQ(script->Load("\\main.kem"), kScriptLoadError);
    const ScriptErrorFields& e = script->LastError();
    EXPECT_EQ(Utf8(e.file), "\\main.kem");
    EXPECT_EQ(e.line, 3);
    EXPECT_NE(e.number, 0);
    EXPECT_FALSE(e.description.empty());
    EXPECT_FALSE(e.source.empty());
}

}  // namespace
}  // namespace tarnix::script_test
