#pragma once
// Shared pieces of the Shell object's tests: both engines registered, a
// fresh Shell and Tarnix object per test, scripts run with them, and
// environment variables set for one test only.

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "support/script_test_host.h"
#include "system/shell.h"
#include "system/system_object.h"
#include "system_fixture.h"

namespace tarnix::testing {

// Sets (or, with nullopt, removes) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = getenv(name)) saved_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// VBScript text for a string literal.
inline std::string Vbs(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Writes an executable shell script.
inline void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

// Scripts see a Shell object of their own (not the process's).
class ShellScriptTest : public SystemFixture {
protected:
    IDispatch* ShellDispatch() override { return shell_->dispatch(); }

    ComPtr<CKemShellApp> shell_ = NewObject<CKemShellApp>();
};

}  // namespace tarnix::testing
