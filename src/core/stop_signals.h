#pragma once
// The orderly stop: SIGTERM, SIGHUP and, when no person is at the terminal,
// SIGINT end the process the way Shell.Quit ends a script.
//
// The signals are blocked at start, before any thread exists (threads inherit
// the mask), and one thread takes them with sigwait. Once the run is armed, a
// signal interrupts every running script quietly, so that the main script's
// end sequence (OnScriptEnd, the release of its objects) runs as after a
// Quit; programs the scripts are waiting for (Shell.Execute with the wait
// flag, WScript.Shell's Run with wait) get SIGTERM; and the process exits with
// 128 + the signal number. The whole stop is bounded by the grace time: when
// the process has not ended by then, the programs still waited for get
// SIGKILL and the process ends at once with the same status. Programs started
// without waiting keep running: they were started to go on by themselves.
// Before the run is armed (pack commands), and when no script is running,
// the signal ends the process at once, as it would without this.

#include <string_view>

namespace tarnix {

// Seconds a stop may take (a whole number 0-3600); unset or not a number:
// the default.
constexpr const char* kStopGraceSetting = "TARNIX_STOP_GRACE";
constexpr int kDefaultStopGraceSeconds = 5;
constexpr int kMaxStopGraceSeconds = 3600;

// The grace time of a setting's text (nullptr for unset).
int StopGraceSeconds(const char* setting);

// Blocks the stop signals in the calling thread and starts the thread that
// takes them. Call first in main, before any other thread starts. SIGINT is
// left alone when `interruptIsStop` is false (the console's Ctrl+C).
void BlockStopSignals(bool interruptIsStop);

// From now on a stop signal stops the running scripts in order.
void ArmOrderlyStop();

// The signal that started a stop, 0 when none came.
int StopSignal();

}  // namespace tarnix
