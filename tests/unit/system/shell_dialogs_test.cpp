// The Shell object's dialogs: MsgBox and the file and folder pickers as
// terminal prompts, and their fallbacks when nobody can answer.

#include "system/shell_dialogs.h"

#include <stdio.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/report.h"
#include "support/dispatch_call.h"
#include "unit/system/shell_fixture.h"

namespace tarnix {
namespace {

using namespace testing_support;
using testing::ScopedEnv;

// A terminal whose answers are given in advance and whose questions are
// collected; it stands in for the real one for the test's lifetime.
class ScriptedTerminal {
public:
    explicit ScriptedTerminal(std::string answers) : answers_(std::move(answers)) {
        in_ = fmemopen(answers_.data(), answers_.size(), "r");
        out_ = open_memstream(&written_, &writtenSize_);
        prompt_ = new TerminalPrompt(in_, out_);
        previous_ = SetTerminalPromptOverride(prompt_);
    }
    ~ScriptedTerminal() {
        SetTerminalPromptOverride(previous_);
        delete prompt_;
        fclose(in_);
        fclose(out_);
        free(written_);
    }
    ScriptedTerminal(const ScriptedTerminal&) = delete;
    ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;

    std::string questions() {
        fflush(out_);
        return std::string(written_, writtenSize_);
    }
    // How much of the answers has been read.
    long consumed() const { return ftell(in_); }

private:
    std::string answers_;
    FILE* in_;
    FILE* out_;
    char* written_ = nullptr;
    size_t writtenSize_ = 0;
    TerminalPrompt* prompt_;
    TerminalPrompt* previous_;
};

class ShellDialogsTest : public testing::ShellScriptTest {
protected:
    // The Shell object is made after the setting, as the process entry does.
    void UseDesktop(bool interactive) {
        interactive_.emplace("TARNIX_INTERACTIVE", interactive ? "1" : "0");
        shell_ = NewObject<CKemShellApp>();
    }
    HRESULT Invoke(const char16_t* member, std::vector<Variant> args, Variant* result) {
        IDispatch* d = shell_->dispatch();
        result->Clear();  // results are written over the slot, not into it
        return Call(d, IdOf(d, member), DISPATCH_METHOD, std::move(args), result);
    }

    std::optional<ScopedEnv> interactive_;
};

TEST_F(ShellDialogsTest, MsgBoxAsksOnTheTerminal) {
    UseDesktop(true);
    ScriptedTerminal terminal("n\n\n\n");
    EXPECT_EQ(Output(u"VBScript",
                     "Out.Echo Shell.MsgBox(\"Go on?\", \"Setup\", vbYesNo)\n"
                     "Out.Echo Shell.MsgBox(\"Done\", \"\")\n"),
              "7\n1\n");
    // Abort/Retry/Ignore with the second button as default.
    EXPECT_EQ(Output(u"JScript", "Out.Echo(Shell.MsgBox('Disk?', 'Copy', '258'));\n"), "4\n");
    const std::string asked = terminal.questions();
    EXPECT_EQ(asked.find("Setup\nGo on?\n"), 0u) << asked;
    EXPECT_NE(asked.find("Done\n"), std::string::npos) << asked;
    EXPECT_NE(asked.find("Copy\nDisk?\n"), std::string::npos) << asked;
}

TEST_F(ShellDialogsTest, NobodyToAnswerGivesTheFallbacksAtOnce) {
    struct Case {
        const char* name;
        bool interactive;
        bool service;
    } cases[] = {{"no terminal", false, false}, {"service", true, true}};
    for (const Case& c : cases) {
        UseDesktop(c.interactive);
        SetServiceProcess(c.service);
        ScriptedTerminal terminal("y\n/typed/path\n");
        EXPECT_EQ(Output(u"VBScript",
                         "Out.Echo Shell.MsgBox(\"Go on?\", \"Setup\", 4), "
                         "\"[\" & Shell.OpenFileDialog(\"a.txt\") & \"]\", "
                         "\"[\" & Shell.SaveFileDialog() & \"]\", "
                         "\"[\" & Shell.BrowseForFolder(\"/srv\") & \"]\"\n"),
                  "0 [] [] []\n")
            << c.name;
        EXPECT_EQ(terminal.consumed(), 0) << c.name;
        EXPECT_EQ(terminal.questions(), "") << c.name;
        SetServiceProcess(false);
    }
}

TEST_F(ShellDialogsTest, FileDialogsOfferTheNameInTheInitialFolder) {
    UseDesktop(true);
    ScriptedTerminal terminal("\n/chosen/file.txt\n\n");
    Variant result;
    ASSERT_EQ(Invoke(u"OpenFileDialog",
                     {Str(u"a.txt"), Str(u"\\srv\\docs"),
                      Str(std::u16string_view(u"Text\0*.txt\0", 11)), Str(u"Pick")},
                     &result),
              S_OK);
    EXPECT_EQ(Utf16ToUtf8(TextOf(result)), "/srv/docs/a.txt");
    ASSERT_EQ(Invoke(u"SaveFileDialog", {Missing(), Str(u"/srv"), Missing(), Missing()}, &result),
              S_OK);
    EXPECT_EQ(Utf16ToUtf8(TextOf(result)), "/chosen/file.txt");
    // An absolute name wins over the folder; end of input cancels.
    ASSERT_EQ(Invoke(u"OpenFileDialog", {Str(u"/etc/x.conf"), Str(u"/srv")}, &result), S_OK);
    EXPECT_EQ(Utf16ToUtf8(TextOf(result)), "/etc/x.conf");
    ASSERT_EQ(Invoke(u"OpenFileDialog", {}, &result), S_OK);
    EXPECT_EQ(Utf16ToUtf8(TextOf(result)), "");
    EXPECT_EQ(terminal.questions(),
              "Pick [/srv/docs/a.txt]: Save As [/srv]: Open [/etc/x.conf]: Open: \n");
}

TEST_F(ShellDialogsTest, BrowseForFolderShowsCaptionAndInstruction) {
    UseDesktop(true);
    ScriptedTerminal terminal("\n  /var/www  \n");
    EXPECT_EQ(Output(u"VBScript",
                     "Out.Echo Shell.BrowseForFolder(\"/srv\", \"Sites\", \"Choose one\", True)\n"
                     "Out.Echo Shell.BrowseForFolder(, , , \"false\")\n"),
              "/srv\n/var/www\n");
    EXPECT_EQ(terminal.questions(), "Sites - Choose one [/srv]: Browse for Folder: ");
}

TEST_F(ShellDialogsTest, ArgumentsWithoutTheRightFormAreATypeMismatch) {
    UseDesktop(true);
    ScriptedTerminal terminal("");
    Variant result;
    EXPECT_EQ(Invoke(u"MsgBox", {Str(u"t"), Str(u"c"), Str(u"many")}, &result),
              TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(Invoke(u"BrowseForFolder", {Missing(), Missing(), Missing(), Str(u"maybe")}, &result),
              TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(Invoke(u"OpenFileDialog", {Variant(VariantNull())}, &result), TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(terminal.questions(), "");
}

}  // namespace
}  // namespace tarnix
