#pragma once
// Shared pieces of the Tarnix object's tests: both engines registered, a
// fresh System object per test, and scripts run with "Shell" and "Tarnix".

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "support/script_test_host.h"
#include "system/shell.h"
#include "system/system_object.h"

namespace tarnix::testing {

class SystemFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterVBScriptEngine();
        RegisterJScriptEngine();
    }
    void SetUp() override { system = CreateSystemObject(); }
    void TearDown() override { ReleaseSystemObject(); }

    // The object scripts see as "Shell".
    virtual IDispatch* ShellDispatch() { return ShellApp().dispatch(); }

    // Runs `code` in a fresh engine that sees "Shell" and "Tarnix".
    test::ScriptOutcome Run(std::u16string_view language, std::string_view code) {
        test::ScriptTestHost host(language);
        host.AddObject(u"Shell", ShellDispatch());
        host.AddObject(u"Tarnix", system->dispatch());
        host.Parse(code);
        host.Run();
        return host.outcome();
    }
    // As Run; the script must not fail.
    std::string Output(std::u16string_view language, std::string_view code) {
        const test::ScriptOutcome r = Run(language, code);
        EXPECT_FALSE(r.error.reported) << std::hex << r.error.number << " " << r.error.description
                                       << " (line " << std::dec << r.error.line << ")";
        return r.output;
    }

    ComPtr<CKemSystem> system;
};

}  // namespace tarnix::testing
