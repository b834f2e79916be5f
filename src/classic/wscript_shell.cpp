// "WScript.Shell" and its Exec, Environment and SpecialFolders objects
// (see wscript_shell.h).
#include "classic/wscript_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

#include "automation/name_hash.h"
#include "automation/script_error.h"
#include "classic/classic_errors.h"
#include "classic/classic_ids.h"
#include "classic/descriptor_stream.h"
#include "classic/member_results.h"
#include "classic/registry_store.h"
#include "platform/codepage.h"
#include "platform/disk_path.h"
#include "platform/report.h"
#include "system/shell_execute.h"

extern char** environ;

namespace tarnix {

namespace {

constexpr uint32_t kErrInvalidCall = 5;
constexpr uint32_t kErrPathNotFound = 76;
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): what a program or registry key
// that is not there gives.
constexpr HRESULT kFileNotFoundStatus = HRESULT(0x80070002);

std::u16string EnvironmentValue(std::u16string_view name, bool* found) {
    const char* value = std::getenv(Utf16ToUtf8(name).c_str());
    *found = value != nullptr;
    return value ? Utf8ToUtf16(value) : std::u16string();
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

// An XDG base folder: the setting when it holds an absolute path, else the
// default below the home folder.
std::string BaseFolder(const char* setting, const char* underHome) {
    const char* value = std::getenv(setting);
    if (value && *value == '/') return value;
    return HomeFolder() + "/" + underHome;
}

// A user folder (XDG_DESKTOP_DIR, ...): the setting, then user-dirs.dirs,
// then the default below the home folder.
std::string UserFolder(const std::string& key, const char* fallback) {
    if (const char* value = std::getenv(key.c_str()); value && *value == '/') return value;
    std::ifstream dirs(BaseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = HomeFolder() + value.substr(5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return HomeFolder() + "/" + fallback;
}

struct SpecialFolder {
    std::u16string_view name;
    std::string (*path)();
};

const SpecialFolder kSpecialFolders[] = {
    {u"Desktop", [] { return UserFolder("XDG_DESKTOP_DIR", "Desktop"); }},
    {u"MyDocuments", [] { return UserFolder("XDG_DOCUMENTS_DIR", "Documents"); }},
    {u"Templates", [] { return UserFolder("XDG_TEMPLATES_DIR", "Templates"); }},
    {u"MyMusic", [] { return UserFolder("XDG_MUSIC_DIR", "Music"); }},
    {u"MyPictures", [] { return UserFolder("XDG_PICTURES_DIR", "Pictures"); }},
    {u"MyVideos", [] { return UserFolder("XDG_VIDEOS_DIR", "Videos"); }},
    {u"AppData", [] { return BaseFolder("XDG_CONFIG_HOME", ".config"); }},
    {u"LocalAppData", [] { return BaseFolder("XDG_DATA_HOME", ".local/share"); }},
    {u"Fonts", [] { return BaseFolder("XDG_DATA_HOME", ".local/share") + "/fonts"; }},
    {u"Programs", [] { return BaseFolder("XDG_DATA_HOME", ".local/share") + "/applications"; }},
    {u"StartMenu", [] { return BaseFolder("XDG_DATA_HOME", ".local/share") + "/applications"; }},
    {u"Startup", [] { return BaseFolder("XDG_CONFIG_HOME", ".config") + "/autostart"; }},
    {u"AllUsersPrograms", [] { return std::string("/usr/share/applications"); }},
    {u"AllUsersStartMenu", [] { return std::string("/usr/share/applications"); }},
    {u"AllUsersStartup", [] { return std::string("/etc/xdg/autostart"); }},
};

// Starts the words of a classic command line; -1 with errno when no
// program could be started.
pid_t StartCommand(std::u16string_view command, const ProgramDescriptors& descriptors) {
    std::vector<std::string> words;
    for (const std::u16string& word : SplitClassicCommandLine(ExpandEnvironmentText(command)))
        words.push_back(Utf16ToUtf8(word));
    if (!words.empty()) words[0] = ToPhysicalSeparators(words[0]);
    return SpawnProgram(words, descriptors);
}

HRESULT ProgramNotFound(std::u16string_view command) {
    return RaiseClassicError(kFileNotFoundStatus, u"The system cannot find the file specified: \"" +
                                                      std::u16string(command) + u"\"");
}

void CloseAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

ComPtr<TextStreamObject> PipeTextStream(int fd, TextStreamMode mode) {
    ComPtr<StreamObject> stream(NewObject<DescriptorStreamObject>(fd).get());
    return NewObject<TextStreamObject>(std::move(stream), mode);
}

// A program's arguments end at a NUL: a command holding one would start with
// a word cut short.
bool HasNul(BSTR command) {
    return BstrView(command).find(u'\0') != std::u16string_view::npos;
}

}  // namespace

// --- command lines and environment text ----------------------------------------------

std::vector<std::u16string> SplitClassicCommandLine(std::u16string_view line) {
    std::vector<std::u16string> words;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        if (i >= line.size()) break;
        std::u16string word;
        bool quoted = false;
        while (i < line.size()) {
            const char16_t c = line[i];
            if (c == u'\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == u'\\') ++n, ++i;
                if (i < line.size() && line[i] == u'"') {
                    word.append(n / 2, u'\\');
                    if (n % 2) {
                        word.push_back(u'"');
                        ++i;
                    }
                } else {
                    word.append(n, u'\\');
                }
            } else if (c == u'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    word.push_back(u'"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else if (!quoted && (c == u' ' || c == u'\t')) {
                break;
            } else {
                word.push_back(c);
                ++i;
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::u16string ExpandEnvironmentText(std::u16string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find(u'%', i);
        if (open == std::u16string_view::npos) break;
        const size_t close = text.find(u'%', open + 1);
        if (close == std::u16string_view::npos) break;
        out.append(text.substr(i, open - i));
        bool found = false;
        const std::u16string_view name = text.substr(open + 1, close - open - 1);
        const std::u16string value = name.empty() ? u"" : EnvironmentValue(name, &found);
        if (found) {
            out.append(value);
            i = close + 1;
        } else {
            // Unknown: the first % stays and the second may open a name.
            out.push_back(u'%');
            i = open + 1;
        }
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

std::u16string SpecialFolderPath(std::u16string_view name) {
    for (const SpecialFolder& f : kSpecialFolders)
        if (NamesEqual(f.name, name)) return Utf8ToUtf16(f.path());
    return {};
}

// --- WScript.Shell ----------------------------------------------------------------------

InterfaceTable ShellObject::Table() {
    using S = ShellObject;
    return {u"IWshShell3",
            classic::iid::IShell,
            {
                Method(u"Run", 0x3E8, &S::Run, Default(1, false)),
                Method(u"Exec", 0x3EB, &S::Exec),
                PropGet(u"Environment", 0xC8, &S::GetEnvironment, Default(u"SYSTEM")),
                Method(u"ExpandEnvironmentStrings", 0x3EA, &S::ExpandEnvironmentStrings),
                PropGet(u"CurrentDirectory", 0x3EC, &S::GetCurrentDirectory),
                PropPut(u"CurrentDirectory", 0x3EC, &S::PutCurrentDirectory),
                PropGet(u"SpecialFolders", 0x64, &S::GetSpecialFolders, Optional(1)),
                Method(u"Popup", 0x3E9, &S::Popup, Default(0, u"", 0)),
                Method(u"LogEvent", 0xBB8, &S::LogEvent, Default(u"")),
                Method(u"RegRead", 0x7D0, &S::RegRead),
                Method(u"RegWrite", 0x7D1, &S::RegWrite, Default(u"REG_SZ")),
                Method(u"RegDelete", 0x7D2, &S::RegDelete),
                Method(u"SendKeys", 0xBBA, &S::SendKeys, Optional(1)),
                Method(u"AppActivate", 0xBB9, &S::AppActivate, Optional(1)),
                Method(u"CreateShortcut", 0x3EA + 0x100, &S::CreateShortcut),
            }};
}

HRESULT ShellObject::Run(BSTR command, LONG, bool wait, LONG* status) {
    *status = 0;
    if (HasNul(command)) return ScriptErrorHResult(kErrInvalidCall);
    const pid_t pid = StartCommand(BstrView(command), ProgramDescriptors{});
    if (pid < 0) return ProgramNotFound(BstrView(command));
    if (!wait) {
        ReapInBackground(pid);
        return S_OK;
    }
    *status = WaitForStartedProgram(pid);
    return S_OK;
}

HRESULT ShellObject::Exec(BSTR command, IDispatch** exec) {
    *exec = nullptr;
    if (HasNul(command)) return ScriptErrorHResult(kErrInvalidCall);
    int input[2] = {-1, -1}, output[2] = {-1, -1}, error[2] = {-1, -1};
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
        pipe2(error, O_CLOEXEC) != 0) {
        CloseAll({input[0], input[1], output[0], output[1], error[0], error[1]});
        return E_OUTOFMEMORY;
    }
    const pid_t pid = StartCommand(BstrView(command), {input[0], output[1], error[1]});
    CloseAll({input[0], output[1], error[1]});
    if (pid < 0) {
        CloseAll({input[1], output[0], error[0]});
        return ProgramNotFound(BstrView(command));
    }
    ComPtr<ExecObject> started = NewObject<ExecObject>(pid, input[1], output[0], error[0]);
    return HandOut(started->dispatch(), exec);
}

HRESULT ShellObject::GetEnvironment(BSTR kind, IDispatch** environment) {
    const std::u16string_view k = BstrView(kind);
    const bool process = NamesEqual(k, u"PROCESS");
    if (!process && !NamesEqual(k, u"SYSTEM") && !NamesEqual(k, u"USER") &&
        !NamesEqual(k, u"VOLATILE"))
        return ScriptErrorHResult(kErrInvalidCall);
    ComPtr<EnvironmentObject> object = NewObject<EnvironmentObject>(process);
    return HandOut(object->dispatch(), environment);
}

HRESULT ShellObject::ExpandEnvironmentStrings(BSTR text, BSTR* expanded) {
    return TextResult(ExpandEnvironmentText(BstrView(text)), expanded);
}

HRESULT ShellObject::GetCurrentDirectory(BSTR* folder) {
    std::string path(4096, '\0');
    if (!getcwd(path.data(), path.size())) return ScriptErrorHResult(kErrPathNotFound);
    path.resize(std::char_traits<char>::length(path.c_str()));
    return TextResult(Utf8ToUtf16(path), folder);
}

HRESULT ShellObject::PutCurrentDirectory(BSTR folder) {
    const std::string path = ToPhysicalSeparators(Utf16ToUtf8(BstrView(folder)));
    return chdir(path.c_str()) == 0 ? S_OK : ScriptErrorHResult(kErrPathNotFound);
}

HRESULT ShellObject::GetSpecialFolders(const VARIANT& name, VARIANT* result) {
    VariantInit(result);
    if (IsMissingArgument(*VariantDeref(&name))) {
        ComPtr<SpecialFoldersObject> folders = NewObject<SpecialFoldersObject>();
        *result = VariantFromDispatch(folders->dispatch());
        return S_OK;
    }
    Variant text;
    if (FAILED(VariantChangeType(&text, VariantDeref(&name), 0, VT_BSTR)))
        return DISP_E_TYPEMISMATCH;
    *result = VariantFromString(SpecialFolderPath(BstrView(text.bstrVal)));
    return S_OK;
}

HRESULT ShellObject::Popup(BSTR text, LONG seconds, BSTR title, LONG type, LONG* button) {
    if (IsInteractive()) {
        *button = ShowMessageBox(Utf16ToUtf8(BstrView(text)), Utf16ToUtf8(BstrView(title)),
                                 uint32_t(type));
        return S_OK;
    }
    // Nobody can answer: the time runs out (a wait without limit ends at once).
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
    *button = -1;
    return S_OK;
}

HRESULT ShellObject::LogEvent(const VARIANT& type, BSTR message, BSTR, bool* done) {
    Variant number;
    if (FAILED(VariantChangeType(&number, VariantDeref(&type), 0, VT_I4)))
        return DISP_E_TYPEMISMATCH;
    // Classic types: 0 success, 1 error, 2 warning, 4 information, 8 audit
    // success, 16 audit failure.
    EventKind kind = EventKind::Information;
    if (number.lVal == 1 || number.lVal == 16) kind = EventKind::Error;
    if (number.lVal == 2) kind = EventKind::Warning;
    tarnix::LogEvent(kind, Utf16ToUtf8(BstrView(message)));
    *done = true;
    return S_OK;
}

HRESULT ShellObject::RegRead(BSTR name, VARIANT* value) {
    RegistryPath path;
    if (!ParseRegistryPath(BstrView(name), &path))
        return RaiseClassicError(kFileNotFoundStatus, u"Invalid root in registry key \"" +
                                                          std::u16string(BstrView(name)) + u"\".");
    HRESULT hr = RegistryRead(path, value);
    if (hr == S_FALSE)
        return RaiseClassicError(kFileNotFoundStatus, u"Unable to open registry key \"" +
                                                          std::u16string(BstrView(name)) +
                                                          u"\" for reading.");
    return hr;
}

HRESULT ShellObject::RegWrite(BSTR name, const VARIANT& value, BSTR type) {
    RegistryPath path;
    if (!ParseRegistryPath(BstrView(name), &path))
        return RaiseClassicError(kFileNotFoundStatus, u"Invalid root in registry key \"" +
                                                          std::u16string(BstrView(name)) + u"\".");
    HRESULT hr = RegistryWrite(path, value, BstrView(type));
    if (hr == E_INVALIDARG)
        return RaiseClassicError(
            ScriptErrorHResult(kErrInvalidCall),
            u"Invalid registry type or value for \"" + std::u16string(BstrView(name)) + u"\".");
    return hr;
}

HRESULT ShellObject::RegDelete(BSTR name) {
    RegistryPath path;
    if (!ParseRegistryPath(BstrView(name), &path))
        return RaiseClassicError(kFileNotFoundStatus, u"Invalid root in registry key \"" +
                                                          std::u16string(BstrView(name)) + u"\".");
    HRESULT hr = RegistryDelete(path);
    if (hr == S_FALSE)
        return RaiseClassicError(kFileNotFoundStatus, u"Unable to remove registry key \"" +
                                                          std::u16string(BstrView(name)) + u"\".");
    return hr;
}

HRESULT ShellObject::SendKeys(const VARIANT&, const VARIANT&) {
    return RaiseNotSupported(u"SendKeys");
}

HRESULT ShellObject::AppActivate(const VARIANT&, const VARIANT&, bool* done) {
    *done = false;
    return RaiseNotSupported(u"AppActivate");
}

HRESULT ShellObject::CreateShortcut(BSTR, IDispatch** shortcut) {
    *shortcut = nullptr;
    return RaiseNotSupported(u"CreateShortcut");
}

// --- Exec -------------------------------------------------------------------------------

ExecObject::ExecObject(pid_t pid, int input, int output, int error)
    : pid_(pid),
      stdIn_(PipeTextStream(input, TextStreamMode::kForWriting)),
      stdOut_(PipeTextStream(output, TextStreamMode::kForReading)),
      stdErr_(PipeTextStream(error, TextStreamMode::kForReading)) {}

ExecObject::~ExecObject() {
    if (!ended_) ReapInBackground(pid_);
}

InterfaceTable ExecObject::Table() {
    using E = ExecObject;
    return {u"IWshExec",
            classic::iid::IExec,
            {
                PropGet(u"Status", 1, &E::GetStatus),
                PropGet(u"StdIn", 3, &E::GetStdIn),
                PropGet(u"StdOut", 4, &E::GetStdOut),
                PropGet(u"StdErr", 5, &E::GetStdErr),
                PropGet(u"ProcessID", 6, &E::GetProcessID),
                PropGet(u"ExitCode", 7, &E::GetExitCode),
                Method(u"Terminate", 8, &E::Terminate),
            }};
}

void ExecObject::Poll() {
    if (!ended_ && PollProgram(pid_, &exitCode_)) ended_ = true;
}

HRESULT ExecObject::GetStatus(LONG* status) {
    Poll();
    *status = ended_ ? 1 : 0;
    return S_OK;
}

HRESULT ExecObject::GetExitCode(LONG* code) {
    Poll();
    *code = ended_ ? exitCode_ : 0;
    return S_OK;
}

HRESULT ExecObject::GetProcessID(LONG* pid) {
    *pid = LONG(pid_);
    return S_OK;
}

HRESULT ExecObject::GetStdIn(IDispatch** out) {
    return HandOut(stdIn_->dispatch(), out);
}

HRESULT ExecObject::GetStdOut(IDispatch** out) {
    return HandOut(stdOut_->dispatch(), out);
}

HRESULT ExecObject::GetStdErr(IDispatch** out) {
    return HandOut(stdErr_->dispatch(), out);
}

HRESULT ExecObject::Terminate() {
    Poll();
    if (!ended_) kill(pid_, SIGTERM);
    return S_OK;
}

// --- Environment ------------------------------------------------------------------------

EnvironmentObject::EnvironmentObject(bool process) : process_(process) {}

InterfaceTable EnvironmentObject::Table() {
    using E = EnvironmentObject;
    return {u"IWshEnvironment",
            classic::iid::IEnvironment,
            {
                PropGet(u"Item", 0, &E::GetItem),
                PropPut(u"Item", 0, &E::PutItem),
                PropGet(u"length", 2, &E::GetCount),
                Method(u"Count", 1, &E::GetCount),
                Method(u"Remove", 0x3E9, &E::Remove),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &E::NewEnum),
            }};
}

HRESULT EnvironmentObject::GetItem(BSTR name, BSTR* value) {
    bool found = false;
    return TextResult(EnvironmentValue(BstrView(name), &found), value);
}

HRESULT EnvironmentObject::PutItem(BSTR name, BSTR value) {
    if (!process_) return RaiseNotSupported(u"Changing this environment (only \"PROCESS\")");
    const std::string key = Utf16ToUtf8(BstrView(name));
    if (key.empty() || key.find('=') != std::string::npos)
        return ScriptErrorHResult(kErrInvalidCall);
    return setenv(key.c_str(), Utf16ToUtf8(BstrView(value)).c_str(), 1) == 0 ? S_OK : E_OUTOFMEMORY;
}

HRESULT EnvironmentObject::Remove(BSTR name) {
    if (!process_) return RaiseNotSupported(u"Changing this environment (only \"PROCESS\")");
    const std::string key = Utf16ToUtf8(BstrView(name));
    if (key.empty() || key.find('=') != std::string::npos)
        return ScriptErrorHResult(kErrInvalidCall);
    unsetenv(key.c_str());
    return S_OK;
}

void EnvironmentObject::TakeSnapshot() {
    snapshot_.clear();
    for (char** entry = environ; entry && *entry; ++entry) snapshot_.push_back(Utf8ToUtf16(*entry));
}

HRESULT EnvironmentObject::GetCount(LONG* count) {
    TakeSnapshot();
    *count = LONG(snapshot_.size());
    return S_OK;
}

HRESULT EnvironmentObject::NewEnum(IUnknown** out) {
    TakeSnapshot();
    return CreateEnumerator(dispatch(), this, out);
}

HRESULT EnvironmentObject::EnumItem(ULONG index, VARIANT* out) {
    if (index >= snapshot_.size()) return S_FALSE;
    *out = VariantFromString(snapshot_[index]);
    return S_OK;
}

ULONG EnvironmentObject::EnumCount() {
    return ULONG(snapshot_.size());
}

// --- SpecialFolders ----------------------------------------------------------------------

InterfaceTable SpecialFoldersObject::Table() {
    using F = SpecialFoldersObject;
    return {u"IWshCollection",
            classic::iid::ISpecialFolders,
            {
                Method(u"Item", 0, &F::GetItem),
                Method(u"Count", 1, &F::GetCount),
                PropGet(u"length", 2, &F::GetCount),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &F::NewEnum),
            }};
}

HRESULT SpecialFoldersObject::GetItem(const VARIANT& name, BSTR* path) {
    const VARIANT& given = *VariantDeref(&name);
    if (given.vt == VT_BSTR) return TextResult(SpecialFolderPath(BstrView(given.bstrVal)), path);
    Variant index;
    if (FAILED(VariantChangeType(&index, &given, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
    if (index.lVal < 0 || size_t(index.lVal) >= std::size(kSpecialFolders))
        return ScriptErrorHResult(9);
    return TextResult(Utf8ToUtf16(kSpecialFolders[index.lVal].path()), path);
}

HRESULT SpecialFoldersObject::GetCount(LONG* count) {
    *count = LONG(std::size(kSpecialFolders));
    return S_OK;
}

HRESULT SpecialFoldersObject::NewEnum(IUnknown** out) {
    return CreateEnumerator(dispatch(), this, out);
}

HRESULT SpecialFoldersObject::EnumItem(ULONG index, VARIANT* out) {
    if (index >= std::size(kSpecialFolders)) return S_FALSE;
    *out = VariantFromUtf8(kSpecialFolders[index].path());
    return S_OK;
}

ULONG SpecialFoldersObject::EnumCount() {
    return ULONG(std::size(kSpecialFolders));
}

}  // namespace tarnix
