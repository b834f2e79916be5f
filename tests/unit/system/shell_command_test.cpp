// Shell.Command on a real terminal: a child process runs the console loop on
// a pseudo-terminal whose other side the test types into, so Enter and
// Ctrl+C go through the terminal's line discipline as a person's keys do.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/dispatch_call.h"
#include "system/caption.h"
#include "unit/store/app_folder.h"
#include "unit/system/shell_fixture.h"

namespace tarnix {
namespace {

using namespace testing_support;

// The test's side of the terminal.
class TerminalSide {
public:
    explicit TerminalSide(int master) : master_(master) {}
    ~TerminalSide() { close(master_); }
    TerminalSide(const TerminalSide&) = delete;
    TerminalSide& operator=(const TerminalSide&) = delete;

    void Type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // Reads until `text` has appeared after what earlier waits consumed; the
    // limit only keeps a broken loop from hanging the test run.
    bool WaitFor(const std::string& text) {
        for (;;) {
            const size_t found = screen_.find(text, consumed_);
            if (found != std::string::npos) {
                consumed_ = found + text.size();
                return true;
            }
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, kHangGuardMs) != 1) return false;
            char buffer[512];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return false;  // the child closed its side
            screen_.append(buffer, size_t(n));
        }
    }
    // Reads until the other side is closed by every process; false when it
    // stays open.
    bool WaitForEnd() {
        while (WaitFor(std::string(1, '\0'))) {
        }
        pollfd p{master_, POLLIN, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }
    // Everything the terminal showed so far.
    const std::string& screen() const { return screen_; }

private:
    static constexpr int kHangGuardMs = 20000;
    int master_;
    std::string screen_;
    size_t consumed_ = 0;
};

class ShellCommandTest : public testing::ShellScriptTest {
protected:
    void SetUp() override {
        ShellScriptTest::SetUp();
        folder_.Write("demo.kem",
                      "For i = 1 To Shell.Arguments.Count\n"
                      "    Shell.Console.WriteText \"[\" & Shell.Arguments(i) & \"]\"\n"
                      "Next\n"
                      "Shell.Console.WriteLine\n");
        folder_.Write("spin.kem", "Shell.Console.WriteLine \"spinning\"\nDo\nLoop\n");
    }

    // Runs Shell.Command in a child process that has the terminal as its
    // controlling terminal; returns the child's id (0 in the child never
    // returns).
    pid_t StartConsole(int master, int terminal) {
        const pid_t child = fork();
        if (child != 0) return child;
        close(master);
        if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(90);
        shell_->SetConsoleDescriptors(terminal, terminal);
        IDispatch* d = shell_->dispatch();
        const HRESULT hr = Call(d, IdOf(d, u"Command"), DISPATCH_METHOD, {});
        _exit(hr == S_OK ? 0 : 91);
    }

    testing::AppFolder folder_;
};

TEST_F(ShellCommandTest, CommandsArgumentsUnknownNamesAndCtrlC) {
    int master = -1, terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    const pid_t child = StartConsole(master, terminal);
    close(terminal);
    ASSERT_GT(child, 0);
    bool ended = false;
    {
        TerminalSide screen(master);
        // The terminal turns each line feed written into a carriage return
        // and a line feed, and Enter (a carriage return) into a line feed.
        EXPECT_TRUE(screen.WaitFor(ProgramCaption() + "\r\n\r\n#"));
        screen.Type("demo one \"two words\"\r");
        EXPECT_TRUE(screen.WaitFor("\r\n[demo][one][two words]\r\n#"));
        screen.Type("nothing here\r");
        EXPECT_TRUE(screen.WaitFor("\r\nBad Command\r\n#"));
        screen.Type("spin\r");
        EXPECT_TRUE(screen.WaitFor("spinning\r\n"));
        screen.Type("\x03");  // Ctrl+C: the terminal signals the console's process
        EXPECT_TRUE(screen.WaitFor("\r\nError Number: "));
        EXPECT_TRUE(screen.WaitFor("\r\nFile: \\spin.kem\r\nLine: "));
        EXPECT_TRUE(screen.WaitFor("\r\n\r\n#"));
        screen.Type("DEMO.kem after\r");
        EXPECT_TRUE(screen.WaitFor("\r\n[DEMO.kem][after]\r\n#"));
        screen.Type("exit\r");
        ended = screen.WaitForEnd();
        EXPECT_TRUE(ended) << "the console loop did not end";
        if (HasFailure()) ADD_FAILURE() << "terminal:\n" << screen.screen();
    }
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::hex << status;
}

}  // namespace
}  // namespace tarnix
