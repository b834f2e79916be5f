// The Shell object (CKemShellApp): arguments, console, Quit outside a run,
// Halt's exit status and the terminal bell.

#include "system/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "platform/codepage.h"
#include "script/script.h"
#include "support/dispatch_call.h"
#include "support/script_test_host.h"
#include "system/caption.h"
#include "system/system_object.h"
#include "unit/system/system_fixture.h"

namespace tarnix {
namespace {

using namespace testing_support;
using test::ScriptOutcome;
using test::ScriptTestHost;

// Both ends of a pipe, closed at the end of the test.
struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    // What has arrived without waiting for more.
    std::string Drain() const {
        std::string text;
        pollfd p{fds[0], POLLIN, 0};
        char buffer[256];
        while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, size_t(n));
        }
        return text;
    }
    int fds[2] = {-1, -1};
};

class ShellTest : public testing::SystemFixture {
protected:
    IDispatch* ShellDispatch() override { return scriptShell_->dispatch(); }

    // Runs `code` in a fresh engine that sees `app` as "Shell" and the
    // System object as "Tarnix"; the script must not fail.
    std::string Output(CKemShellApp* app, std::u16string_view language, std::string_view code) {
        scriptShell_ = app;
        return SystemFixture::Output(language, code);
    }

    ComPtr<CKemShellApp> shell = NewObject<CKemShellApp>();
    CKemShellApp* scriptShell_ = shell.get();
};

TEST_F(ShellTest, ArgumentsAreWhatTheProcessEntryFilledIn) {
    ASSERT_EQ(shell->arguments()->SetCommandLine(u"main.kem \"two words\"  -x"), S_OK);
    const char* vbs =
        "Set a = Shell.Arguments\n"
        "Out.Echo a.Count, a(1), a(2), a(3), Shell.Arguments Is a\n"
        "For Each x In Shell.Arguments: Out.Write \"[\" & x & \"]\": Next\n";
    EXPECT_EQ(Output(shell.get(), u"VBScript", vbs),
              "3 main.kem two words -x True\n[main.kem][two words][-x]");
    EXPECT_EQ(Output(shell.get(), u"JScript",
                     "Out.Echo(Shell.Arguments.Count, Shell.Arguments.Item(2));\n"),
              "3 two words\n");
}

TEST_F(ShellTest, ConsoleWritesToItsDescriptorAndCarriesTheCaption) {
    Pipe output;
    shell->SetConsoleDescriptors(0, output.fds[1]);
    EXPECT_EQ(Output(shell.get(), u"VBScript",
                     "Shell.Console.WriteText \"from vbs\"\n"
                     "Out.Echo Shell.Console.Caption = Tarnix.Version, "
                     "Shell.Console Is Shell.Console\n"),
              "True True\n");
    Output(shell.get(), u"JScript", "Shell.Console.WriteLine(' and js');\n");
    EXPECT_EQ(output.Drain(), "from vbs and js\n");
    EXPECT_EQ(shell->console(), shell->console());
    Variant caption;
    IDispatch* c = shell->console()->dispatch();
    ASSERT_EQ(Call(c, IdOf(c, u"Caption"), DISPATCH_PROPERTYGET, {}, &caption), S_OK);
    EXPECT_EQ(Utf16ToUtf8(TextOf(caption)), ProgramCaption());
}

TEST_F(ShellTest, ConsoleDescriptorsChosenAfterFirstUseAreIgnored) {
    Pipe first, second;
    shell->SetConsoleDescriptors(0, first.fds[1]);
    Output(shell.get(), u"VBScript", "Shell.Console.WriteText \"a\"\n");
    shell->SetConsoleDescriptors(0, second.fds[1]);
    Output(shell.get(), u"VBScript", "Shell.Console.WriteText \"b\"\n");
    EXPECT_EQ(first.Drain(), "ab");
    EXPECT_EQ(second.Drain(), "");
}

TEST_F(ShellTest, QuitOutsideAScriptRunDoesNothing) {
    IDispatch* d = shell->dispatch();
    EXPECT_EQ(Call(d, IdOf(d, u"Quit"), DISPATCH_METHOD, {I4(3)}), S_OK);
    EXPECT_EQ(shell->terminateWord(), 0u);
    // A script run by a plain engine host has no script site either: the
    // statements after Quit still run.
    EXPECT_EQ(Output(shell.get(), u"VBScript", "Shell.Quit 5\nOut.Echo \"after\"\n"), "after\n");
}

TEST_F(ShellTest, QuitEndsTheRunningScriptWithItsCode) {
    // The statement right after Quit, a host call, already does not run.
    struct Case {
        const char16_t* language;
        const char16_t* source;
    } cases[] = {
        {u"VBScript",
         u"Shell.Console.WriteText \"before\"\nShell.Quit 3\n"
         u"Shell.Console.WriteText \" after\"\n"},
        {u"JScript",
         u"Shell.Console.WriteText('before');\nShell.Quit(3);\n"
         u"Shell.Console.WriteText(' after');\n"},
    };
    Pipe output;
    shell->SetConsoleDescriptors(0, output.fds[1]);
    for (const Case& c : cases) {
        ComPtr<CKemScript> script = NewScript();
        script->SetLanguage(c.language);
        ASSERT_EQ(script->SetSource(c.source), S_OK);
        ASSERT_EQ(script->AddScriptItem(u"Shell", shell->dispatch()), S_OK);
        EXPECT_EQ(script->Run(), 3)
            << Utf16ToUtf8(c.language) << " " << Utf16ToUtf8(script->LastError().description);
        EXPECT_EQ(output.Drain(), "before") << Utf16ToUtf8(c.language);
        // Quit only ends the script: the process goes on.
        EXPECT_EQ(shell->terminateWord(), 0u);
    }
}

TEST_F(ShellTest, InteractiveDesktopFollowsTheTerminalSetting) {
    const char* saved = getenv("TARNIX_INTERACTIVE");
    const std::string savedValue = saved ? saved : "";
    for (bool interactive : {true, false}) {
        setenv("TARNIX_INTERACTIVE", interactive ? "1" : "0", 1);
        EXPECT_EQ(NewObject<CKemShellApp>()->interactiveDesktop(), interactive);
    }
    if (saved) {
        setenv("TARNIX_INTERACTIVE", savedValue.c_str(), 1);
    } else {
        unsetenv("TARNIX_INTERACTIVE");
    }
}

TEST_F(ShellTest, ShellAppIsOneObjectForTheProcess) {
    EXPECT_EQ(&ShellApp(), &ShellApp());
    EXPECT_EQ(
        Output(&ShellApp(), u"VBScript", "Out.Echo Tarnix.CreateObject(\"shell\") Is Shell\n"),
        "True\n");
}

// Standard error replaced by another descriptor for the scope.
class StderrRedirect {
public:
    explicit StderrRedirect(int fd) : saved_(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
    ~StderrRedirect() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

TEST_F(ShellTest, BeepRingsOnlyATerminal) {
    IDispatch* d = shell->dispatch();
    const DISPID beep = IdOf(d, u"Beep");

    Pipe pipe;
    {
        StderrRedirect redirect(pipe.fds[1]);
        EXPECT_EQ(Call(d, beep, DISPATCH_METHOD, {}), S_OK);
    }
    EXPECT_EQ(pipe.Drain(), "");

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminal to ring";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    {
        StderrRedirect redirect(terminal);
        EXPECT_EQ(Call(d, beep, DISPATCH_METHOD, {}), S_OK);
    }
    char received[8] = {};
    pollfd p{master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 0), 1);
    ASSERT_EQ(read(master, received, sizeof received), 1);
    EXPECT_EQ(received[0], '\a');
    close(terminal);
    close(master);
}

// --- Halt -----------------------------------------------------------------------------

using ShellHaltDeathTest = ShellTest;

TEST_F(ShellHaltDeathTest, ExitStatusIsTheCodesLowByte) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        LONG code;
        int status;
    } cases[] = {{0, 0}, {3, 3}, {255, 255}, {0x105, 5}, {-1, 255}};
    for (const Case& c : cases) {
        EXPECT_EXIT(shell->Halt(c.code), ::testing::ExitedWithCode(c.status), "") << c.code;
    }
}

TEST_F(ShellHaltDeathTest, PendingOutputIsFlushedFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Fully buffered standard error: the text only appears if Halt flushes.
    EXPECT_EXIT(
        {
            static char buffer[256];
            setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("still buffered", stderr);
            shell->Halt(4);
        },
        ::testing::ExitedWithCode(4), "still buffered");
}

TEST_F(ShellHaltDeathTest, ScriptsHaltTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Output(shell.get(), u"VBScript", "Shell.Halt 9\nOut.Echo \"not reached\"\n"),
                ::testing::ExitedWithCode(9), "");
    EXPECT_EXIT(Output(shell.get(), u"JScript", "Shell.Halt(7);\n"), ::testing::ExitedWithCode(7),
                "");
}

}  // namespace
}  // namespace tarnix
