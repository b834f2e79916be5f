#include "platform/process_paths.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>

#include "platform/disk_path.h"

namespace tarnix {
namespace {

struct PathState {
    std::mutex mutex;
    std::string scriptFullPath;  // empty until a main script is chosen
    std::string appPath;         // empty until a main script is chosen
    std::string mainScript;
};

PathState& State() {
    static PathState* const state = new PathState;  // read until the process ends
    return *state;
}

std::string ReadExePath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf));
    if (n <= 0 || size_t(n) >= sizeof(buf)) return {};
    return std::string(buf, size_t(n));
}

std::string CurrentDirectory() {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof(buf)) == nullptr) return {};
    return buf;
}

// The token as an absolute path with "." and ".." resolved lexically (no
// symlinks are followed: the path keeps the form the operator gave).
std::string AbsoluteScriptPath(std::string_view token) {
    std::string path = ToPhysicalSeparators(token);
    if (path.front() != '/') {
        const std::string cwd = CurrentDirectory();
        if (cwd.empty()) return {};
        path = JoinPath(cwd, path);
    }
    return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

std::string ExePath() {
    static const std::string path = ReadExePath();
    return path;
}

std::string ScriptFullPath() {
    PathState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.scriptFullPath.empty()) return s.scriptFullPath;
    }
    return ExePath();
}

std::string AppPath() {
    PathState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.appPath.empty()) return s.appPath;
    }
    std::string folder = DirectoryOf(ExePath());
    return folder.empty() ? std::string("/") : folder;
}

std::string MainScript() {
    PathState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.mainScript;
}

bool SetMainScriptPath(std::string_view token) {
    if (token.empty() || token.find('\0') != std::string_view::npos) return false;
    const std::string full = AbsoluteScriptPath(token);
    const std::string folder = DirectoryOf(full);
    const std::string name = full.substr(folder.size());
    // A token naming a folder ("dir/") has no script in it.
    if (folder.empty() || name.empty()) return false;
    PathState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Under the lock, so that the current directory and AppPath never
    // disagree for another thread that sets them too.
    if (::chdir(folder.c_str()) != 0) return false;
    s.scriptFullPath = full;
    s.appPath = folder;
    s.mainScript = "\\" + name;
    return true;
}

bool SetApplicationFolder(std::string_view folder) {
    if (folder.empty() || folder.find('\0') != std::string_view::npos) return false;
    std::string full = AbsoluteScriptPath(folder);
    if (full.empty()) return false;
    if (full.back() != '/') full += '/';
    PathState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (::chdir(full.c_str()) != 0) return false;
    s.appPath = std::move(full);
    return true;
}

void SetMainScriptVirtual(std::string_view virtualPath) {
    PathState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.mainScript.assign(virtualPath);
}

void SetConsoleScript(std::string_view fileName) {
    PathState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::string folder = s.appPath.empty() ? DirectoryOf(ExePath()) : s.appPath;
    s.scriptFullPath = folder + std::string(fileName);
    s.mainScript = "\\" + std::string(fileName);
}

}  // namespace tarnix
