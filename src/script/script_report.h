#pragma once
// The text a person reads when a script fails: the program's report after a
// failed main script and the console's report after a failed command.

#include <string>
#include <string_view>

#include "script/script.h"

namespace tarnix {

// "<source>\nError Number: %08X\nFile: <file>\nLine: <line>\n<description>";
// without "Error Number" when the number is 0. `labelDescription` puts
// "Description: " before the description (the console's form).
std::string ScriptErrorText(const ScriptErrorFields& error, bool labelDescription);

// File "<virtual path>" not found.
std::string ScriptNotFoundText(std::string_view virtualPath);

// The report of a run that failed with `result`: the error text, or, for a
// script that chose a non-zero result itself (Shell.Quit) and left no error,
// Script "<virtual path>" ended with result <result>.
std::string ScriptFailureText(int result, const ScriptErrorFields& error,
                              std::string_view virtualPath);

}  // namespace tarnix
