#pragma once
// The main script thread's work: create the System object, load and run the
// main script with the Shell and Tarnix objects (or start the console when
// there is no script and a person sits at the terminal), report a failure,
// and clear the shared state the script left.

#include <string>
#include <string_view>

namespace tarnix {

// Runs on the calling thread and returns the process exit status for the
// run: 0 when the main script ended with result 0, else 1 (the failure has
// been reported).
int ScriptMain(bool stepDebug);

// Writes a failure report where a person will read it: standard error always
// (the terminal stands in for a message dialog), and the system log too when
// nobody is at a terminal.
void ReportFailure(std::string_view text);

}  // namespace tarnix
