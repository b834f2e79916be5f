#include "core/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {
namespace {

using Strings = std::vector<std::string>;

std::vector<std::string_view> SplitAtSpaces(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

// "mode[+step] [script=S] [service=N] args=A,B,..."
std::string Describe(const CommandLine& line) {
    static const char* const kModes[] = {"none", "run", "debug", "service"};
    std::ostringstream out;
    out << kModes[static_cast<int>(line.mode)];
    if (line.debugStart) out << "+step";
    if (!line.script.empty()) out << " script=" << line.script;
    if (!line.serviceName.empty()) out << " service=" << line.serviceName;
    out << " args=";
    for (size_t i = 0; i < line.arguments.size(); ++i) out << (i ? "," : "") << line.arguments[i];
    return out.str();
}

struct LineCase {
    const char* label;
    const char* tokens;  // argv separated by single spaces, program path first
    bool hasPackage;
    const char* expected;
};

class CommandLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineCases, ModeScriptAndArguments) {
    const LineCase& c = GetParam();
    EXPECT_EQ(Describe(ParseCommandLine(SplitAtSpaces(c.tokens), c.hasPackage)), c.expected);
}

// The program path is "tx".
const LineCase kLineCases[] = {
    // No tokens: nothing to run, and no form removes the program path.
    {"empty", "tx", false, "none args=tx"},
    {"plain", "tx a.kem x", false, "run script=a.kem args=a.kem,x"},
    {"plain_alone", "tx a.kem", false, "run script=a.kem args=a.kem"},
    {"run_keeps_switch", "tx -run a.kem x", false, "run script=a.kem args=-run,a.kem,x"},
    {"run_mixed_case", "tx -Run a.kem", false, "run script=a.kem args=-Run,a.kem"},
    {"debug_removed", "tx -debug a.kem x", false, "debug+step script=a.kem args=a.kem,x"},
    {"debug_upper", "tx -DEBUG a.kem", false, "debug+step script=a.kem args=a.kem"},
    // Two tokens: the switch is the script's name.
    {"debug_alone", "tx -debug", false, "run script=-debug args=-debug"},
    {"run_alone", "tx -run", false, "run script=-run args=-run"},
    // A switch later on the line is an argument like any other.
    {"switch_later", "tx a.kem -debug", false, "run script=a.kem args=a.kem,-debug"},
    {"service", "tx s.kem -Dispatch M", false,
     "service script=s.kem service=M args=s.kem,-Dispatch,M"},
    {"service_any_case", "tx s.kem -dispatch M", false,
     "service script=s.kem service=M args=s.kem,-dispatch,M"},
    // Four elements once the script form is applied: a run with arguments.
    {"service_extra", "tx s.kem -Dispatch M x", false, "run script=s.kem args=s.kem,-Dispatch,M,x"},
    {"run_then_service", "tx -run s.kem -Dispatch M", false,
     "run script=s.kem args=-run,s.kem,-Dispatch,M"},
    // -debug goes first, leaving exactly a service line.
    {"debug_service", "tx -debug s.kem -Dispatch M", false,
     "service+step script=s.kem service=M args=s.kem,-Dispatch,M"},
    {"dispatch_second", "tx s.kem M -Dispatch", false, "run script=s.kem args=s.kem,M,-Dispatch"},
    // Without a package "-Dispatch name" runs a script named -Dispatch.
    {"dispatch_no_package", "tx -Dispatch M", false, "run script=-Dispatch args=-Dispatch,M"},
    {"autorun_stays", "tx s.kem -AutoRun M", false, "run script=s.kem args=s.kem,-AutoRun,M"},
    // A package chose the script: nothing is removed and no token names a script.
    {"package", "tx a.kem x", true, "run args=tx,a.kem,x"},
    {"package_alone", "tx", true, "run args=tx"},
    {"package_debug", "tx -debug a.kem", true, "run args=tx,-debug,a.kem"},
    {"package_service", "tx -Dispatch M", true, "service service=M args=tx,-Dispatch,M"},
    {"package_service_extra", "tx -Dispatch M x", true, "run args=tx,-Dispatch,M,x"},
    // Empty tokens do not count, so they cannot stand in for a script.
    {"empty_tokens", "tx  -run  a.kem ", false, "run script=a.kem args=-run,a.kem"},
    {"only_empty", "tx  ", false, "none args=tx"},
    {"empty_to_service", "tx s.kem  -Dispatch  M", false,
     "service script=s.kem service=M args=s.kem,-Dispatch,M"},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLineCases, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& param) {
                             return std::string(param.param.label);
                         });

// The shell removed the quotes already: tokens are taken as they stand.
TEST(CommandLine, TokensKeepSpacesAndQuotes) {
    const char* argv[] = {"/usr/bin/tarnix", "-debug", "my job.kem", "say \"hi\"", nullptr};
    CommandLine line = ParseCommandLine(4, argv, false);
    EXPECT_EQ(line.mode, RunMode::kDebugScript);
    EXPECT_TRUE(line.debugStart);
    EXPECT_EQ(line.script, "my job.kem");
    EXPECT_EQ(line.arguments, (Strings{"my job.kem", "say \"hi\""}));
}

}  // namespace
}  // namespace tarnix
