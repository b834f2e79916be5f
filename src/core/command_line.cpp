#include "core/command_line.h"

#include "platform/ascii.h"

namespace tarnix {

namespace {

constexpr std::string_view kRunSwitch = "-run";
constexpr std::string_view kDebugSwitch = "-debug";
constexpr std::string_view kDispatchSwitch = "-Dispatch";

// Switch forms need the switch, a script and the program path; the plain form
// the program path and a script.
constexpr size_t kSwitchFormMinTokens = 3;
constexpr size_t kPlainFormMinTokens = 2;

std::vector<std::string> NonEmptyTokens(std::span<const std::string_view> tokens) {
    std::vector<std::string> kept;
    kept.reserve(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        // The program path stays element 0 even if a caller passed it empty.
        if (i == 0 || !tokens[i].empty()) kept.emplace_back(tokens[i]);
    }
    return kept;
}

// Applies the script forms to `line.arguments` (program path at element 0)
// and fills in the script token and the debug flag.
void ApplyScriptForms(CommandLine& line) {
    std::vector<std::string>& args = line.arguments;
    if (args.size() >= kSwitchFormMinTokens && AsciiEqualsNoCase(args[1], kRunSwitch)) {
        line.script = args[2];
        args.erase(args.begin());  // "-run" stays visible to the script
    } else if (args.size() >= kSwitchFormMinTokens && AsciiEqualsNoCase(args[1], kDebugSwitch)) {
        line.script = args[2];
        line.debugStart = true;
        args.erase(args.begin(), args.begin() + 2);
    } else if (args.size() >= kPlainFormMinTokens) {
        line.script = args[1];
        args.erase(args.begin());
    }
}

bool IsServiceLine(const std::vector<std::string>& args) {
    return args.size() == 3 && AsciiEqualsNoCase(args[1], kDispatchSwitch);
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> tokens, bool hasPackage) {
    CommandLine line;
    line.arguments = NonEmptyTokens(tokens);
    if (!hasPackage) ApplyScriptForms(line);

    if (IsServiceLine(line.arguments)) {
        line.mode = RunMode::kServiceDispatch;
        line.serviceName = line.arguments[2];
    } else if (hasPackage || !line.script.empty()) {
        line.mode = line.debugStart ? RunMode::kDebugScript : RunMode::kRunScript;
    } else {
        line.mode = RunMode::kNoScript;
    }
    return line;
}

CommandLine ParseCommandLine(int argc, const char* const* argv, bool hasPackage) {
    std::vector<std::string_view> tokens;
    tokens.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) tokens.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return ParseCommandLine(tokens, hasPackage);
}

}  // namespace tarnix
