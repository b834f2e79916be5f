#include "script/script_report.h"

#include <cstdio>

#include "platform/codepage.h"

namespace tarnix {

std::string ScriptErrorText(const ScriptErrorFields& error, bool labelDescription) {
    std::string text = Utf16ToUtf8(error.source);
    text += '\n';
    if (error.number != 0) {
        char number[32];
        std::snprintf(number, sizeof number, "Error Number: %08X\n", unsigned(error.number));
        text += number;
    }
    text += "File: ";
    text += Utf16ToUtf8(error.file);
    text += "\nLine: ";
    text += std::to_string(error.line);
    text += labelDescription ? "\nDescription: " : "\n";
    text += Utf16ToUtf8(error.description);
    return text;
}

std::string ScriptNotFoundText(std::string_view virtualPath) {
    std::string text = "File \"";
    text += virtualPath;
    text += "\" not found.";
    return text;
}

std::string ScriptFailureText(int result, const ScriptErrorFields& error,
                              std::string_view virtualPath) {
    if (error.number != 0 || !error.source.empty() || !error.description.empty())
        return ScriptErrorText(error, false);
    std::string text = "Script \"";
    text += virtualPath;
    text += "\" ended with result ";
    text += std::to_string(result);
    text += '.';
    return text;
}

}  // namespace tarnix
