#pragma once
// Starting other programs for the Shell object: Execute's programs and
// documents, and the command that powers the machine off or restarts it.
//
// Programs run without a shell: the command line is split into words by the
// Arguments rule (SplitCommandLine), the first word names the program (looked
// up on PATH when it holds no '/'), the process environment and current
// folder are passed on, descriptors other than 0, 1 and 2 are not, and
// signal dispositions and the signal mask start from their defaults.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// Execute's flags: the low four bits are a window show state (meaningless
// here, accepted and ignored); kExecuteWait waits for the program's end.
constexpr int kExecuteShowMask = 0x0F;
constexpr int kExecuteWait = 0x10;
constexpr int kExecuteDefaultFlags = 1;

// The program that opens documents and addresses with the desktop's
// preferred application.
constexpr std::string_view kDocumentOpener = "xdg-open";

// Starts the program of `commandLine`. When no program can be started that
// way, an existing file (or an address such as "https://...") of that whole
// text is opened with the document opener, if one is installed. Returns -1
// when neither works; otherwise the program's exit status when `wait` is set
// (128 + the signal number when a signal ended it), else 0 at once (the
// program is reaped in the background when it ends).
int ExecuteCommandLine(std::u16string_view commandLine, bool wait);

// Starts `argv` (argv[0] is the program: a path when it holds '/', else
// looked up on PATH). Returns the process id, or -1 with errno set.
pid_t SpawnProgram(const std::vector<std::string>& argv);

// The standard descriptors of a started program: -1 keeps the process's own.
struct ProgramDescriptors {
    int input = -1;
    int output = -1;
    int error = -1;
};
// SpawnProgram with other standard descriptors (the caller keeps and
// closes its copies; no other descriptor is handed on).
pid_t SpawnProgram(const std::vector<std::string>& argv, const ProgramDescriptors& descriptors);

// Waits for `pid` without time limit; its exit status as above, -1 when it
// cannot be waited for.
int WaitForProgram(pid_t pid);

// WaitForProgram for a program a script waits for: until it ends, a stop
// of the process (EndWaitedPrograms) reaches it.
int WaitForStartedProgram(pid_t pid);

// Sends `signalNumber` to every program waited for by WaitForStartedProgram,
// and to those whose wait starts from now on.
void EndWaitedPrograms(int signalNumber);

// Whether `pid` has ended, without waiting; when it has, *exitStatus is as
// for WaitForProgram (and the process is reaped).
bool PollProgram(pid_t pid, int* exitStatus);

// A process nobody waits for is reaped when it ends, so that it does not
// stay behind as a zombie.
void ReapInBackground(pid_t pid);

// The full path of an executable `name` on PATH, or "" when there is none.
std::string FindOnPath(std::string_view name);

// --- shutting the machine down ----------------------------------------------------

// The setting that names the command line; the action word is appended.
constexpr const char* kShutdownCommandSetting = "TARNIX_SHUTDOWN_COMMAND";
constexpr std::string_view kDefaultShutdownCommand = "systemctl";

// The words run to power off (or restart): the setting's command line (the
// default when unset or blank), then "poweroff" or "reboot", then "--force"
// when `force` is set.
std::vector<std::string> ShutdownCommand(bool reboot, bool force);

// Asks for the power-off or restart and waits for the command's answer; a
// refusal (a status other than 0) is followed by one forced request. Returns
// the status of the last request (-1 when the command could not start).
int RequestShutdown(bool reboot);

}  // namespace tarnix
