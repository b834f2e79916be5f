#pragma once
// How a run ends: the process exit status for each way a run can finish, and
// ending the process at once for Shell.Halt.
//
// Status rules:
//   the main script ran and its result is 0            -> 0
//   the run reported an error (no script, load, parse
//   or runtime error, a non-zero Shell.Quit result)     -> 1
//   Shell.Halt(code), WScript.Quit(code)                -> code (low 8 bits; a
//                                                          non-zero code whose
//                                                          low 8 bits are 0 -> 1)
//   a fatal signal after its crash report               -> 128 + signal number

#include <cstdint>

namespace tarnix {

constexpr int kExitSuccess = 0;
constexpr int kExitRunError = 1;

// Bit that marks a stored terminate word as "halt requested", so that
// Shell.Halt(0) is told apart from "still running".
constexpr uint32_t kHaltRequestedBit = 0x80000000u;

// 0 for a main-script result of 0, else kExitRunError.
int ExitStatusForResult(int32_t result);

// The terminate word Shell.Halt(code) stores: code with the halt bit set.
uint32_t TerminateWordForHalt(int32_t code);

// True when `terminateWord` records a halt request.
bool HaltRequested(uint32_t terminateWord);

// The exit status for a code a script gives: its low 8 bits (all a process
// status carries), except that a non-zero code never becomes 0 (256 -> 1), so
// a failure cannot read as success.
int ExitStatusForCode(int32_t code);

// The exit status for a stored terminate word: ExitStatusForCode of the halt
// code without the halt bit.
int ExitStatusForTerminateWord(uint32_t terminateWord);

// What a shell reports for a process ended by `signalNumber`.
int ExitStatusForSignal(int signalNumber);

// Ends the process with `status` now: C stdio buffers are flushed so that
// what the script wrote is not lost, then the process exits without running
// static destructors or atexit handlers (other threads may still be running
// scripts and must not see objects torn down under them).
[[noreturn]] void EndProcessNow(int status);

}  // namespace tarnix
