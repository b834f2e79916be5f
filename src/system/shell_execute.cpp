#include "system/shell_execute.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "library/string_list.h"
#include "platform/codepage.h"
#include "platform/disk_path.h"

extern char** environ;

namespace tarnix {
namespace {

// Owns the attributes of one spawn.
class SpawnSettings {
public:
    explicit SpawnSettings(const ProgramDescriptors& descriptors) {
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        ok_ = posix_spawnattr_init(&attributes_) == 0 && ok_;
        if (!ok_) return;
        // Replacements of the standard descriptors first: the actions run in
        // order, and the next one closes the originals.
        const int given[] = {descriptors.input, descriptors.output, descriptors.error};
        for (int target = 0; target < 3; ++target) {
            if (given[target] >= 0)
                ok_ =
                    ok_ && posix_spawn_file_actions_adddup2(&actions_, given[target], target) == 0;
        }
        // Only the standard descriptors are handed on.
        ok_ = ok_ && posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        ok_ = ok_ && posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
              posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
              posix_spawnattr_setflags(&attributes_,
                                       POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    bool ok_ = false;
};

bool IsExecutableFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> ProgramWords(std::u16string_view commandLine) {
    std::vector<std::string> words;
    for (const std::u16string& word : SplitCommandLine(commandLine))
        words.push_back(Utf16ToUtf8(word));
    if (!words.empty()) words[0] = ToPhysicalSeparators(words[0]);
    return words;
}

bool LooksLikeAddress(std::string_view text) {
    const size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    for (char c : text.substr(0, colon)) {
        const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!schemeChar) return false;
    }
    return true;
}

// The document opener started on `commandLine` taken as one file name or
// address (a name in quotes loses them); -1 when it is neither or no opener
// is installed.
pid_t OpenDocument(std::u16string_view commandLine) {
    const std::vector<std::u16string> words = SplitCommandLine(commandLine);
    const std::string text = Utf16ToUtf8(words.size() == 1 ? words[0] : commandLine);
    std::string target;
    if (LooksLikeAddress(text)) {
        target = text;
    } else if (!ResolveDiskPath(ToPhysicalSeparators(text), &target)) {
        return -1;
    }
    const std::string opener = FindOnPath(kDocumentOpener);
    if (opener.empty()) return -1;
    return SpawnProgram({opener, target});
}

// The programs scripts are waiting for, for the stop of the process.
struct WaitedPrograms {
    std::mutex lock;
    std::vector<pid_t> pids;
    int endSignal = 0;  // set once the process stops
};

// Never destroyed: waits may end during static destruction.
WaitedPrograms& Waited() {
    static WaitedPrograms* const waited = new WaitedPrograms;
    return *waited;
}

int StatusOfEnded(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

void ReapInBackground(pid_t pid) {
    try {
        std::thread([pid] { WaitForProgram(pid); }).detach();
    } catch (const std::system_error&) {
        // Without a thread the entry stays until the process ends; the
        // program itself runs all the same.
    }
}

pid_t SpawnProgram(const std::vector<std::string>& argv) {
    return SpawnProgram(argv, ProgramDescriptors{});
}

pid_t SpawnProgram(const std::vector<std::string>& argv, const ProgramDescriptors& descriptors) {
    if (argv.empty() || argv[0].empty()) {
        errno = ENOENT;
        return -1;
    }
    SpawnSettings settings(descriptors);
    if (!settings.ok()) return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const bool onPath = argv[0].find('/') == std::string::npos;
    const int err = onPath ? posix_spawnp(&pid, args[0], settings.actions(), settings.attributes(),
                                          args.data(), environ)
                           : posix_spawn(&pid, args[0], settings.actions(), settings.attributes(),
                                         args.data(), environ);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return pid;
}

int WaitForProgram(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return StatusOfEnded(status);
}

int WaitForStartedProgram(pid_t pid) {
    WaitedPrograms& w = Waited();
    {
        std::lock_guard hold(w.lock);
        if (w.endSignal != 0) ::kill(pid, w.endSignal);
        w.pids.push_back(pid);
    }
    // The program leaves the list before it is reaped: until then its
    // number cannot be reused, so a stop never signals another process.
    siginfo_t info;
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard hold(w.lock);
        w.pids.erase(std::find(w.pids.begin(), w.pids.end(), pid));
    }
    return WaitForProgram(pid);
}

void EndWaitedPrograms(int signalNumber) {
    WaitedPrograms& w = Waited();
    std::lock_guard hold(w.lock);
    w.endSignal = signalNumber;
    for (pid_t pid : w.pids) ::kill(pid, signalNumber);
}

bool PollProgram(pid_t pid, int* exitStatus) {
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    *exitStatus = got < 0 ? -1 : StatusOfEnded(status);
    return true;
}

std::string FindOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t end = folders.find(':');
        std::string_view folder = folders.substr(0, end);
        // An empty entry is the current folder, as for the shells.
        const std::string candidate = JoinPath(folder.empty() ? "." : folder, name);
        if (IsExecutableFile(candidate)) return candidate;
        if (end == std::string_view::npos) return {};
        folders.remove_prefix(end + 1);
    }
}

int ExecuteCommandLine(std::u16string_view commandLine, bool wait) {
    pid_t pid = SpawnProgram(ProgramWords(commandLine));
    if (pid < 0) pid = OpenDocument(commandLine);
    if (pid < 0) return -1;
    if (wait) return WaitForStartedProgram(pid);
    ReapInBackground(pid);
    return 0;
}

// --- shutting the machine down ----------------------------------------------------

std::vector<std::string> ShutdownCommand(bool reboot, bool force) {
    std::vector<std::string> words;
    if (const char* setting = std::getenv(kShutdownCommandSetting))
        words = ProgramWords(Utf8ToUtf16(setting));
    if (words.empty()) words.emplace_back(kDefaultShutdownCommand);
    words.emplace_back(reboot ? "reboot" : "poweroff");
    if (force) words.emplace_back("--force");
    return words;
}

int RequestShutdown(bool reboot) {
    int status = -1;
    for (bool force : {false, true}) {
        const pid_t pid = SpawnProgram(ShutdownCommand(reboot, force));
        if (pid < 0) return -1;
        status = WaitForProgram(pid);
        if (status == 0) break;
    }
    return status;
}

}  // namespace tarnix
