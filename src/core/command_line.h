#pragma once
// The command line: which run mode the process takes, which token names the
// main script, and what scripts see as Shell.Arguments.
//
// Tokens after the program path (switches compared without case):
//   (none)                        no main script
//   script args...                run script;      Arguments: script, args...
//   -run script args...           run script;      Arguments: -run, script, args...
//   -debug script args...         run with step debugging; Arguments: script, args...
//   script -Dispatch name         service mode under `name`
//   -Dispatch name                service mode of an executable carrying a package
// -run and -debug count only with at least three tokens (program path
// included), the plain form with at least two; so `tarnix -debug` runs a
// script named "-debug". Service mode is decided afterwards on the final
// Arguments: exactly three elements with element 1 "-Dispatch".
// When the executable carries a package, its first file is the main script
// already: no token names a script and Arguments keeps the program path.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

enum class RunMode {
    kNoScript,         // nothing to run: interactive console or a not-found report
    kRunScript,        // run the main script
    kDebugScript,      // run the main script, stopping at its first statement
    kServiceDispatch,  // run as the service `serviceName`
};

struct CommandLine {
    RunMode mode = RunMode::kNoScript;
    // Set by -debug; with kServiceDispatch too when the service line carried it.
    bool debugStart = false;
    // Token naming the main script; empty when there is none or the package
    // supplies it.
    std::string script;
    std::string serviceName;             // kServiceDispatch only
    std::vector<std::string> arguments;  // what scripts see as Shell.Arguments
};

// `tokens` are the process's argv: element 0 is the program path. On Linux
// the shell has split the command line already, so each argv element is one
// token as it stands (quotes were handled by the shell); only empty tokens are
// dropped, as splitting a command line would drop them. `hasPackage` tells
// that an appended package already chose the main script.
CommandLine ParseCommandLine(std::span<const std::string_view> tokens, bool hasPackage);

// The same for main()'s parameters.
CommandLine ParseCommandLine(int argc, const char* const* argv, bool hasPackage);

}  // namespace tarnix
