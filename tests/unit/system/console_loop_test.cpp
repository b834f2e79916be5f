// The console's command loop: commands run scripts of the application
// folder with their arguments; unknown commands, failures and Ctrl+C leave
// the loop asking for the next command.

#include "system/console_loop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "system/caption.h"
#include "system/shell.h"
#include "system/system_object.h"
#include "unit/store/app_folder.h"

namespace tarnix {
namespace {

class ConsoleLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterVBScriptEngine();
        RegisterJScriptEngine();
    }
    void SetUp() override {
        system_ = CreateSystemObject();
        ASSERT_EQ(pipe2(input_, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(output_, O_CLOEXEC), 0);
        shell_->SetConsoleDescriptors(input_[0], output_[1]);
        folder_.Write("demo.kem",
                      "Dim i\n"
                      "For i = 1 To Shell.Arguments.Count\n"
                      "    Shell.Console.WriteText \"[\" & Shell.Arguments(i) & \"]\"\n"
                      "Next\n"
                      "Shell.Console.WriteLine\n");
        folder_.Write("broken.kem", "Shell.Console.WriteLine \"half\"\nx = 1 / 0\n");
        folder_.Write("spin.kem", "Shell.Console.WriteLine \"spinning\"\nDo\nLoop\n");
    }
    void TearDown() override {
        for (int fd : {input_[0], input_[1], output_[0], output_[1]})
            if (fd >= 0) close(fd);
        ReleaseSystemObject();
    }

    void Type(const std::string& text) {
        ASSERT_EQ(write(input_[1], text.data(), text.size()), ssize_t(text.size()));
    }
    void EndInput() {
        close(input_[1]);
        input_[1] = -1;
    }
    // Everything the loop wrote (its writing end closed first).
    std::string Output() {
        close(output_[1]);
        output_[1] = -1;
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(output_[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
        return text;
    }

    testing::AppFolder folder_;
    ComPtr<CKemSystem> system_;
    ComPtr<CKemShellApp> shell_ = NewObject<CKemShellApp>();
    int input_[2] = {-1, -1};
    int output_[2] = {-1, -1};
};

TEST_F(ConsoleLoopTest, CommandsRunScriptsWithTheirArgumentsUntilExit) {
    Type(
        "demo one \"two words\"\n"
        "\n"
        "DEMO.KEM x\n"
        "nothing here\n"
        "broken\n"
        "Exit\n"
        "demo never\n");
    RunConsoleLoop(*shell_);
    const std::string expected = ProgramCaption() +
                                 "\n\n"
                                 "#[demo][one][two words]\n"
                                 "##[DEMO.KEM][x]\n"
                                 "#Bad Command\n"
                                 "#half\n"
                                 "\n"
                                 "VBScript runtime error\n"
                                 "Error Number: 800A000B\n"
                                 "File: \\broken.kem\n"
                                 "Line: 2\n"
                                 "Description: Division by zero\n"
                                 "\n"
                                 "#";
    EXPECT_EQ(Output(), expected);
}

TEST_F(ConsoleLoopTest, EndOfInputEndsTheLoop) {
    Type("demo a\n");
    EndInput();
    RunConsoleLoop(*shell_);
    EXPECT_EQ(Output(), ProgramCaption() + "\n\n#[demo][a]\n#");
}

TEST_F(ConsoleLoopTest, InterruptStopsTheRunningCommandAndTheLoopGoesOn) {
    Type("spin\n");
    // Ctrl+C once the command runs; then the loop must ask again.
    std::thread typist([this] {
        std::string seen;
        char c;
        while (seen.find("spinning") == std::string::npos && read(output_[0], &c, 1) == 1)
            seen += c;
        kill(getpid(), SIGINT);
        Type("demo after\nexit\n");
    });
    RunConsoleLoop(*shell_);
    typist.join();
    const std::string rest = Output();
    EXPECT_NE(rest.find("#[demo][after]\n#"), std::string::npos) << rest;
    // Outside a command Ctrl+C has its usual meaning again.
    struct sigaction now = {};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace tarnix
