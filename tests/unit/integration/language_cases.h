#pragma once
// A script in one of the languages with the output it must print: the row
// type of the integration tables, and the check every table applies.
#include <gtest/gtest.h>

#include "support/script_test_host.h"

namespace tarnix::test {

struct LanguageCase {
    const char16_t* language;
    const char* script;
    const char* expected;
};

// Runs the case's script and compares what it printed; a script error is a
// failure that names the error and its line.
inline void ExpectScriptOutput(const LanguageCase& c) {
    ScriptOutcome r = RunScript(c.language, c.script);
    EXPECT_FALSE(r.error.reported)
        << r.error.number << " " << r.error.description << " (line " << r.error.line << ")";
    EXPECT_EQ(r.output, c.expected);
}

}  // namespace tarnix::test
