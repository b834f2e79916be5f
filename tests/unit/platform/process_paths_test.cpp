#include "platform/process_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "temp_dir.h"

namespace tarnix {
namespace {

std::string CurrentDirectory() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

// Every test starts in a fresh folder with a sub-folder "sub"; the process's
// current directory and script paths are put back afterwards.
class ProcessPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedCwd_ = CurrentDirectory();
        savedScript_ = ScriptFullPath();
        savedMain_ = MainScript();
        std::filesystem::create_directories(dir_.File("sub"));
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override {
        // Choosing the saved script again gives back ScriptFullPath and
        // AppPath (the executable's folder when none had been chosen).
        EXPECT_TRUE(SetMainScriptPath(savedScript_));
        SetMainScriptVirtual(savedMain_);
        EXPECT_EQ(::chdir(savedCwd_.c_str()), 0);
    }

    // True when the current directory is `path` (whatever symlinks lead there).
    static bool InDirectory(const std::string& path) {
        std::error_code ec;
        return std::filesystem::equivalent(CurrentDirectory(), path, ec);
    }

    testing::TempDir dir_;
    std::string savedCwd_, savedScript_, savedMain_;
};

TEST_F(ProcessPathsTest, ExePathNamesThisExecutable) {
    const std::string exe = ExePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_EQ(std::filesystem::path(exe).filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(exe));
}

TEST_F(ProcessPathsTest, TokensBecomeAbsoluteNormalisedPaths) {
    const std::string root = dir_.path();
    struct Case {
        std::string token;
        std::string full;  // below root
        const char* main;
    };
    const Case cases[] = {
        {"main.kem", "/main.kem", "\\main.kem"},
        {"./sub/../Start.vbs", "/Start.vbs", "\\Start.vbs"},
        {"sub\\page.js", "/sub/page.js", "\\page.js"},
        {".\\sub\\.\\x.vbs", "/sub/x.vbs", "\\x.vbs"},
        {root + "//sub/./y.vbs", "/sub/y.vbs", "\\y.vbs"},
        {root + "/sub/../z.vbs", "/z.vbs", "\\z.vbs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        ASSERT_EQ(::chdir(root.c_str()), 0);
        ASSERT_TRUE(SetMainScriptPath(c.token));
        const std::string full = root + c.full;
        EXPECT_EQ(ScriptFullPath(), full);
        const std::string folder = full.substr(0, full.rfind('/') + 1);
        EXPECT_EQ(AppPath(), folder);
        EXPECT_EQ(MainScript(), c.main);
        EXPECT_TRUE(InDirectory(folder));
    }
}

TEST_F(ProcessPathsTest, TheCurrentDirectoryFollowsTheMainScript) {
    std::ofstream(dir_.File("sub/marker.txt")) << "here";
    ASSERT_TRUE(SetMainScriptPath("sub/main.kem"));
    std::ifstream marker("marker.txt");  // relative to the new current directory
    std::string text;
    marker >> text;
    EXPECT_EQ(text, "here");
    // A later relative token starts from there.
    ASSERT_TRUE(SetMainScriptPath("../other.kem"));
    EXPECT_EQ(AppPath(), dir_.path() + "/");
    EXPECT_TRUE(InDirectory(dir_.path()));
}

TEST_F(ProcessPathsTest, RefusedTokensChangeNothing) {
    ASSERT_TRUE(SetMainScriptPath("sub/main.kem"));
    const std::string full = ScriptFullPath();
    const std::string app = AppPath();
    std::ofstream(dir_.File("sub/plain")) << "a file, not a folder";
    const std::string refused[] = {"", "missing/main.kem", "plain/main.kem", "../sub/",
                                   std::string("x\0y", 3)};
    for (const std::string& token : refused) {
        SCOPED_TRACE(token);
        EXPECT_FALSE(SetMainScriptPath(token));
        EXPECT_EQ(ScriptFullPath(), full);
        EXPECT_EQ(AppPath(), app);
        EXPECT_EQ(MainScript(), "\\main.kem");
        EXPECT_TRUE(InDirectory(dir_.File("sub")));
    }
}

TEST_F(ProcessPathsTest, AVirtualMainScriptLeavesTheDiskPathsAlone) {
    ASSERT_TRUE(SetMainScriptPath("main.kem"));
    SetMainScriptVirtual("\\app\\start.kem");
    EXPECT_EQ(MainScript(), "\\app\\start.kem");
    EXPECT_EQ(ScriptFullPath(), dir_.File("main.kem"));
    EXPECT_EQ(AppPath(), dir_.path() + "/");
}

TEST_F(ProcessPathsTest, AnApplicationFolderWithoutAScriptMovesOnlyAppPath) {
    ASSERT_TRUE(SetMainScriptPath("main.kem"));
    const std::string full = ScriptFullPath();
    ASSERT_TRUE(SetApplicationFolder("sub"));
    EXPECT_EQ(AppPath(), dir_.File("sub") + "/");
    EXPECT_TRUE(InDirectory(dir_.File("sub")));
    EXPECT_EQ(ScriptFullPath(), full);
    EXPECT_EQ(MainScript(), "\\main.kem");
    ASSERT_TRUE(SetApplicationFolder("../"));  // relative to the new current directory
    EXPECT_EQ(AppPath(), dir_.path() + "/");
    EXPECT_FALSE(SetApplicationFolder("missing"));
    EXPECT_FALSE(SetApplicationFolder(""));
    EXPECT_EQ(AppPath(), dir_.path() + "/");
}

// Readers never see a half-written path while another thread chooses scripts.
TEST_F(ProcessPathsTest, ReadersSeeWholeValuesWhileTheScriptChanges) {
    const std::string a = dir_.path() + "/";
    const std::string b = dir_.File("sub") + "/";
    ASSERT_TRUE(SetMainScriptPath(a + "a.kem"));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            const std::string app = AppPath();
            const std::string main = MainScript();
            if (app != a && app != b) ++bad;
            if (main != "\\a.kem" && main != "\\b.kem") ++bad;
        }
    });
    for (int i = 0; i < 500; ++i) {
        EXPECT_TRUE(SetMainScriptPath(i % 2 ? a + "a.kem" : b + "b.kem"));
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace tarnix
