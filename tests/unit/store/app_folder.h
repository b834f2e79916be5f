#pragma once
// An application folder for store tests: a fresh temporary tree that becomes
// AppPath (through the main script) for the test's lifetime. The process's
// current directory, script paths and folder resolver are put back after.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process_paths.h"
#include "store/file_store.h"
#include "unit/platform/temp_dir.h"

namespace tarnix::testing {

class AppFolder {
public:
    // The folder is `root()/app`, so tests can place files just outside it.
    AppFolder() {
        char cwd[PATH_MAX];
        EXPECT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
        savedCwd_ = cwd;
        savedScript_ = ScriptFullPath();
        savedMain_ = MainScript();
        std::filesystem::create_directories(app());
        Write("main.kem", "main");
        EXPECT_TRUE(SetMainScriptPath(app() + "/main.kem"));
    }
    ~AppFolder() {
        SetStoreFolderResolver(nullptr);
        // Choosing the saved script again restores ScriptFullPath and
        // AppPath (the executable's folder when none had been chosen).
        EXPECT_TRUE(SetMainScriptPath(savedScript_));
        SetMainScriptVirtual(savedMain_);
        EXPECT_EQ(::chdir(savedCwd_.c_str()), 0);
    }
    AppFolder(const AppFolder&) = delete;
    AppFolder& operator=(const AppFolder&) = delete;

    const std::string& root() const { return dir_.path(); }
    std::string app() const { return dir_.path() + "/app"; }

    // Writes `content` to `relative` below the application folder, making
    // its folders.
    std::string Write(const std::string& relative, const std::string& content) const {
        return WriteAt(app() + "/" + relative, content);
    }
    static std::string WriteAt(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    TempDir dir_;
    std::string savedCwd_;
    std::string savedScript_;
    std::string savedMain_;
};

}  // namespace tarnix::testing
