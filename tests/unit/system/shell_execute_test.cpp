// Shell.Execute (programs without a shell, waiting, documents through the
// document opener) and Shell.Shutdown through a recording stand-in command.

#include "system/shell_execute.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "support/dispatch_call.h"
#include "unit/platform/temp_dir.h"
#include "unit/system/shell_fixture.h"

namespace tarnix {
namespace {

using namespace testing_support;
using testing::ReadWholeFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::Vbs;
using testing::WriteScript;

class ShellExecuteTest : public testing::ShellScriptTest {
protected:
    LONG Execute(const std::u16string& commandLine, const Variant& flags) {
        IDispatch* d = shell_->dispatch();
        Variant result;
        EXPECT_EQ(Call(d, IdOf(d, u"Execute"), DISPATCH_METHOD, {Str(commandLine), flags}, &result),
                  S_OK);
        EXPECT_EQ(result.vt, VT_I4);
        return result.lVal;
    }

    TempDir dir_;
};

TEST_F(ShellExecuteTest, WaitingReturnsTheProgramsExitStatus) {
    struct Case {
        std::u16string commandLine;
        LONG expected;
    } cases[] = {
        {u"/bin/sh -c \"exit 3\"", 3},           // a path
        {u"sh -c \"exit 0\"", 0},                // found on PATH
        {u"\\bin\\sh -c \"exit 4\"", 4},         // '\' in the program path reads as '/'
        {u"sh -c \"kill -TERM $$\"", 128 + 15},  // ended by a signal
        {u"/nonexistent/program -x", -1},        // no such file
        {u"tarnix-no-such-program", -1},         // not on PATH
        {u"", -1},                               // nothing to start
    };
    for (const Case& c : cases)
        EXPECT_EQ(Execute(c.commandLine, I4(kExecuteWait | 1)), c.expected)
            << Utf16ToUtf8(c.commandLine);
}

TEST_F(ShellExecuteTest, ScriptsSeeTheStatusInBothLanguages) {
    EXPECT_EQ(Output(u"VBScript",
                     "Out.Echo Shell.Execute(\"/bin/sh -c \"\"exit 3\"\"\", &H11), "
                     "Shell.Execute(\"tarnix-no-such-program\")\n"),
              "3 -1\n");
    EXPECT_EQ(Output(u"JScript", "Out.Echo(Shell.Execute('/bin/sh -c \"exit 5\"', 0x10));\n"),
              "5\n");
}

TEST_F(ShellExecuteTest, WordsReachTheProgramWithoutAShell) {
    const std::string tool = dir_.File("args.sh");
    const std::string out = dir_.File("args.txt");
    WriteScript(tool, "out=$1; shift\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$out\"\n");
    const std::string commandLine = tool + " " + out + " \"two words\" * $HOME 'q' a\"b";
    EXPECT_EQ(Execute(Utf8ToUtf16(commandLine), I4(kExecuteWait)), 0);
    EXPECT_EQ(ReadWholeFile(out), "[two words][*][$HOME]['q'][a\"b]");
}

TEST_F(ShellExecuteTest, WithoutWaitingItReturnsAtOnceWhileTheProgramRuns) {
    // The program can only finish once the test reads the pipe, so a 0 that
    // arrives before that read did not wait for it.
    const std::string fifo = dir_.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string commandLine = "/bin/sh -c \"echo started > " + fifo + "\"";
    ASSERT_EQ(Output(u"VBScript", "Out.Echo Shell.Execute(" + Vbs(commandLine) + ")\n"), "0\n");
    EXPECT_EQ(ReadWholeFile(fifo), "started\n");
}

TEST_F(ShellExecuteTest, OnlyTheStandardDescriptorsAreHandedOn) {
    const int inherited = open(dir_.File("kept-open").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(inherited, 3);
    const std::string check =
        "/bin/sh -c \"test -e /proc/self/fd/" + std::to_string(inherited) + " && exit 9; exit 0\"";
    EXPECT_EQ(Execute(Utf8ToUtf16(check), I4(kExecuteWait)), 0);
    close(inherited);
}

TEST_F(ShellExecuteTest, FlagsThatAreNoNumberAreATypeMismatch) {
    IDispatch* d = shell_->dispatch();
    Variant result;
    EXPECT_EQ(
        Call(d, IdOf(d, u"Execute"), DISPATCH_METHOD, {Str(u"/bin/true"), Str(u"often")}, &result),
        TYPE_E_TYPEMISMATCH);
}

// A stand-in document opener on PATH that records what it was asked to open.
class DocumentOpenerTest : public ShellExecuteTest {
protected:
    void SetUp() override {
        ShellExecuteTest::SetUp();
        ASSERT_EQ(mkdir(bin_.c_str(), 0700), 0);
        WriteScript(bin_ + "/" + std::string(kDocumentOpener),
                    "printf '%s\\n' \"$@\" >> \"" + record_ + "\"\n");
        const char* path = getenv("PATH");
        path_.emplace("PATH", bin_ + ":" + (path ? path : "/usr/bin:/bin"));
    }
    void TearDown() override {
        path_.reset();
        ShellExecuteTest::TearDown();
    }

    std::string bin_ = dir_.File("bin");
    std::string record_ = dir_.File("opened.txt");
    std::optional<ScopedEnv> path_;
};

TEST_F(DocumentOpenerTest, ExistingDocumentsAndAddressesAreOpened) {
    const std::string document = dir_.File("Notes.txt");
    std::ofstream(document) << "text";
    EXPECT_EQ(FindOnPath(kDocumentOpener), bin_ + "/" + std::string(kDocumentOpener));
    // Waiting gives the opener's status; the name's case need not match.
    EXPECT_EQ(Execute(Utf8ToUtf16(dir_.File("notes.TXT")), I4(kExecuteWait)), 0);
    EXPECT_EQ(Execute(u"https://example.invalid/page?a=1", I4(kExecuteWait)), 0);
    // A name with blanks, bare or in quotes.
    const std::string spaced = dir_.File("two words.txt");
    std::ofstream(spaced) << "text";
    EXPECT_EQ(Execute(Utf8ToUtf16(spaced), I4(kExecuteWait)), 0);
    EXPECT_EQ(Execute(Utf8ToUtf16("\"" + spaced + "\""), I4(kExecuteWait)), 0);
    EXPECT_EQ(ReadWholeFile(record_),
              document + "\nhttps://example.invalid/page?a=1\n" + spaced + "\n" + spaced + "\n");
}

TEST_F(DocumentOpenerTest, NeitherProgramNorDocumentIsMinusOne) {
    EXPECT_EQ(Execute(Utf8ToUtf16(dir_.File("missing.txt")), I4(kExecuteWait)), -1);
    EXPECT_EQ(Execute(Utf8ToUtf16(dir_.File("missing.txt")), Missing()), -1);
    EXPECT_EQ(ReadWholeFile(record_), "");
}

TEST_F(ShellExecuteTest, DocumentsNeedAnInstalledOpener) {
    const std::string document = dir_.File("notes.txt");
    std::ofstream(document) << "text";
    ScopedEnv path("PATH", dir_.path());  // holds no opener
    EXPECT_EQ(FindOnPath(kDocumentOpener), "");
    EXPECT_EQ(Execute(Utf8ToUtf16(document), I4(kExecuteWait)), -1);
}

// --- Shutdown -----------------------------------------------------------------

// The shutdown command is always a recorder here: it writes its words to a
// log and answers with the status it was given.
class ShellShutdownTest : public testing::ShellScriptTest {
protected:
    void UseRecorder(int status) {
        WriteScript(recorder_,
                    "log=$1; status=$2; shift 2\necho \"$*\" >> \"$log\"\n"
                    "exit $status\n");
        setting_.emplace(kShutdownCommandSetting,
                         recorder_ + " " + log_ + " " + std::to_string(status));
    }
    // Guards against ever reaching the real command.
    bool RecorderInPlace() const {
        const char* setting = getenv(kShutdownCommandSetting);
        return setting && std::string(setting).rfind(recorder_, 0) == 0;
    }

    TempDir dir_;
    std::string recorder_ = dir_.File("recorder.sh");
    std::string log_ = dir_.File("shutdown.log");
    std::optional<ScopedEnv> setting_;
};

TEST_F(ShellShutdownTest, TheArgumentChoosesPowerOffOrRestart) {
    UseRecorder(0);
    ASSERT_TRUE(RecorderInPlace());
    EXPECT_EQ(Output(u"VBScript", "Shell.Shutdown False\nShell.Shutdown True\n"), "");
    EXPECT_EQ(Output(u"JScript", "Shell.Shutdown(0);\n"), "");
    EXPECT_EQ(ReadWholeFile(log_), "poweroff\nreboot\npoweroff\n");
}

TEST_F(ShellShutdownTest, ARefusedRequestIsForcedOnce) {
    UseRecorder(1);
    ASSERT_TRUE(RecorderInPlace());
    EXPECT_EQ(RequestShutdown(true), 1);
    EXPECT_EQ(ReadWholeFile(log_), "reboot\nreboot --force\n");
}

TEST_F(ShellShutdownTest, TheCommandComesFromTheSetting) {
    // Only the words are built here; nothing runs.
    using Words = std::vector<std::string>;
    {
        ScopedEnv unset(kShutdownCommandSetting, std::nullopt);
        EXPECT_EQ(ShutdownCommand(false, false), (Words{"systemctl", "poweroff"}));
        EXPECT_EQ(ShutdownCommand(true, true), (Words{"systemctl", "reboot", "--force"}));
    }
    {
        ScopedEnv blank(kShutdownCommandSetting, "   ");
        EXPECT_EQ(ShutdownCommand(true, false), (Words{"systemctl", "reboot"}));
    }
    ScopedEnv custom(kShutdownCommandSetting, "/opt/power \"two words\"");
    EXPECT_EQ(ShutdownCommand(false, false), (Words{"/opt/power", "two words", "poweroff"}));
}

}  // namespace
}  // namespace tarnix
