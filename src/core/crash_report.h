#pragma once
// The report written when the process dies of a fatal signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT):
//
//   <caption>
//   Unexpected Error: <signal number, %08X>, <name of the faulting thread>
//   <file name of the module holding the faulting instruction> - <offset, %08X>
//
// The number after "Unexpected Error" is the signal number. The offset is the
// instruction's distance from the module's load base (what a symboliser
// takes for a position-independent file); when no mapped file holds the
// address the module reads "?" and the absolute address follows. Offsets
// show at least 8 hex digits, more when needed.
//
// The report goes to standard error and, as one error entry of facility
// user, to the system log socket. Then the signal is raised again with its
// default action, so the process ends as killed by that signal (a shell shows
// status 128 + signal) and a core dump is written where enabled. The handler
// runs on an alternate signal stack, so a stack overflow is reported too, and
// uses async-signal-safe calls only: everything it reads (caption, log
// identity, module table from /proc/self/maps) is prepared beforehand.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnix {

struct CrashReportSettings {
    std::string caption;                     // first line of the report
    std::string logSocketPath = "/dev/log";  // datagram socket of the system log; empty: none
};

// Installs the handlers (keeping the previous ones for UninstallCrashReport),
// gives the calling thread an alternate signal stack, opens the log socket and
// reads the module table. Calling it again replaces caption and socket.
// False when the handlers or the stack cannot be set up.
bool InstallCrashReport(const CrashReportSettings& settings);

// Restores the previous handlers, closes the log socket and frees the
// alternate stack installed above; call it on the thread that installed.
void UninstallCrashReport();

// Reads the module table and the log identity (EventSourceName) again: call
// after loading libraries and after naming the service.
void RefreshCrashReport();

// A write to a closed pipe or socket then fails with EPIPE instead of ending
// the process. SIGPIPE is caught by a handler that does nothing rather than
// ignored: an ignored signal stays ignored across exec, and programs started
// by scripts must still end on a broken pipe as usual.
void IgnoreBrokenPipe();

// Ends the process the way the signal would have without a handler.
[[noreturn]] void DieOfSignal(int signalNumber);

// The module holding `address` in the table read last: its full path and the
// address's offset from its load base. False when no mapped file holds it.
bool LookUpModule(uintptr_t address, std::string* path, uintptr_t* offset);

struct CrashDetails {
    const char* caption;
    uint32_t code;           // the signal number
    const char* threadName;  // empty for an unnamed thread
    const char* module;      // file name without folder
    uintptr_t offset;
};

// Writes the report text (no final line feed) to `buffer`, cut to fit and
// always terminated; returns its length. Async-signal-safe.
size_t FormatCrashReport(const CrashDetails& details, char* buffer, size_t capacity);

// An alternate signal stack for the calling thread while the object lives,
// unless the thread has one already. Threads that set up their per-thread
// objects (ScriptThreadScope) get one automatically once the report is
// installed; other long-lived threads can hold one of these.
class ThreadCrashStack {
public:
    ThreadCrashStack();
    ~ThreadCrashStack();
    ThreadCrashStack(const ThreadCrashStack&) = delete;
    ThreadCrashStack& operator=(const ThreadCrashStack&) = delete;

    // True when this object installed the thread's alternate stack.
    bool installed() const { return memory_ != nullptr; }

private:
    void* memory_ = nullptr;  // the mapping: a guard page, then the stack
    size_t size_ = 0;
    void* stack_ = nullptr;
};

}  // namespace tarnix
