#include "core/crash_report.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/report.h"
#include "platform/thread_state.h"

namespace tarnix {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kFatalSignalCount = std::size(kFatalSignals);

constexpr size_t kMaxModules = 1024;
constexpr size_t kNamePoolSize = 64 * 1024;
constexpr size_t kCaptionCapacity = 256;
constexpr size_t kIdentityCapacity = 64;
constexpr size_t kReportCapacity = 1024;
constexpr size_t kMinAltStackSize = 64 * 1024;

// Syslog priority of the entry: facility user (1 << 3) with severity error (3).
constexpr std::string_view kLogPriority = "<11>";

struct ModuleRange {
    uintptr_t start;
    uintptr_t end;
    uintptr_t base;
    uint32_t nameOffset;
};

// Everything the handler reads. Two of them alternate so that a refresh
// fills one while a handler may be reading the other.
struct Snapshot {
    size_t moduleCount;
    ModuleRange modules[kMaxModules];
    size_t namesUsed;
    char names[kNamePoolSize];
    char caption[kCaptionCapacity];
    char identity[kIdentityCapacity];
};

Snapshot g_snapshots[2];
std::atomic<int> g_activeSnapshot{-1};

// Settings and handler state, changed under g_setupLock only.
std::mutex g_setupLock;
std::string g_caption;
std::atomic<bool> g_installed{false};
struct sigaction g_previousActions[kFatalSignalCount];
ThreadCrashStack* g_installerStack = nullptr;

// Read by the handler.
std::atomic<int> g_logSocket{-1};
sockaddr_un g_logAddress;
socklen_t g_logAddressLength = 0;

std::atomic_flag g_reportTaken = ATOMIC_FLAG_INIT;
thread_local bool t_inReport = false;

// --- text building usable inside a signal handler ---

struct TextBuffer {
    char* data;
    size_t capacity;  // including the terminator
    size_t length;

    void Append(const char* text, size_t n) {
        if (capacity == 0) return;
        size_t room = capacity - 1 - length;
        if (n > room) n = room;
        std::memcpy(data + length, text, n);
        length += n;
        data[length] = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    void AppendHex(uintptr_t value, int minDigits) {
        char digits[2 * sizeof(uintptr_t)];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (n < minDigits) digits[n++] = '0';
        char text[sizeof digits];
        for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
        Append(text, static_cast<size_t>(n));
    }
    void AppendDecimal(unsigned long value) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char text[sizeof digits];
        for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
        Append(text, static_cast<size_t>(n));
    }
};

void WriteAll(int fd, const char* text, size_t n) {
    while (n > 0) {
        ssize_t written = ::write(fd, text, n);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += written;
        n -= static_cast<size_t>(written);
    }
}

const char* FileNamePart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

const Snapshot* ActiveSnapshot() {
    int index = g_activeSnapshot.load(std::memory_order_acquire);
    return index < 0 ? nullptr : &g_snapshots[index];
}

const ModuleRange* FindRange(const Snapshot& snapshot, uintptr_t address) {
    size_t count = std::min(snapshot.moduleCount, kMaxModules);
    for (size_t i = 0; i < count; ++i) {
        const ModuleRange& range = snapshot.modules[i];
        if (address >= range.start && address < range.end) return &range;
    }
    return nullptr;
}

const char* RangeName(const Snapshot& snapshot, const ModuleRange& range) {
    return range.nameOffset < kNamePoolSize ? snapshot.names + range.nameOffset : "";
}

uintptr_t FaultingInstruction(const siginfo_t* info, const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    (void)info;
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    (void)info;
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return reinterpret_cast<uintptr_t>(info->si_addr);
#endif
}

void SendToLog(const Snapshot* snapshot, const char* text, size_t length) {
    int fd = g_logSocket.load(std::memory_order_acquire);
    if (fd < 0) return;
    char message[kReportCapacity + kIdentityCapacity + 48];
    TextBuffer out{message, sizeof message, 0};
    message[0] = '\0';
    out.Append(kLogPriority.data(), kLogPriority.size());
    out.Append(snapshot != nullptr && snapshot->identity[0] != '\0' ? snapshot->identity
                                                                    : "Tarnix");
    out.Append("[");
    out.AppendDecimal(static_cast<unsigned long>(::getpid()));
    out.Append("]: ");
    out.Append(text, length);
    // Never wait for a stalled log reader: the process must still end.
    ::sendto(fd, message, out.length, MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&g_logAddress), g_logAddressLength);
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context) {
    // A fault while reporting ends the process at once.
    if (t_inReport) DieOfSignal(signalNumber);
    t_inReport = true;
    // One report per process: a second faulting thread waits to be ended
    // with the process by the first.
    if (g_reportTaken.test_and_set()) {
        for (;;) ::pause();
    }

    const Snapshot* snapshot = ActiveSnapshot();
    uintptr_t address = FaultingInstruction(info, context);
    CrashDetails details{};
    details.caption = snapshot != nullptr ? snapshot->caption : "";
    details.code = static_cast<uint32_t>(signalNumber);
    details.threadName = CurrentThreadName();
    details.module = "?";
    details.offset = address;
    if (snapshot != nullptr) {
        if (const ModuleRange* range = FindRange(*snapshot, address)) {
            details.module = FileNamePart(RangeName(*snapshot, *range));
            details.offset = address - range->base;
        }
    }

    char text[kReportCapacity];
    size_t length = FormatCrashReport(details, text, sizeof text - 1);
    text[length] = '\n';
    WriteAll(STDERR_FILENO, text, length + 1);
    SendToLog(snapshot, text, length);
    DieOfSignal(signalNumber);
}

void IgnoreSignal(int) {}

// --- module table ---

void CopyText(char* target, size_t capacity, std::string_view text) {
    size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

struct MapsLine {
    uintptr_t start;
    uintptr_t end;
    uintptr_t fileOffset;
    std::string_view path;
};

// "start-end perms offset dev inode   path"; false for lines without a path.
bool ParseMapsLine(std::string_view line, MapsLine* out) {
    unsigned long start = 0, end = 0, fileOffset = 0;
    int pathStart = 0;
    std::string text(line);
    if (std::sscanf(text.c_str(), "%lx-%lx %*s %lx %*s %*s %n", &start, &end, &fileOffset,
                    &pathStart) < 3 ||
        pathStart <= 0) {
        return false;
    }
    std::string_view path = line.substr(static_cast<size_t>(pathStart));
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.remove_suffix(1);
    if (path.empty()) return false;
    *out = {start, end, fileOffset, path};
    return true;
}

uint32_t AddName(Snapshot& snapshot, std::string_view name) {
    if (snapshot.namesUsed + name.size() + 1 > kNamePoolSize) return kNamePoolSize;
    auto offset = static_cast<uint32_t>(snapshot.namesUsed);
    std::memcpy(snapshot.names + offset, name.data(), name.size());
    snapshot.names[offset + name.size()] = '\0';
    snapshot.namesUsed += name.size() + 1;
    return offset;
}

// Adjacent lines of one file form one module. The load base is where the
// file's offset 0 is mapped; a later group of the same file keeps that base.
void ReadModules(Snapshot& snapshot) {
    snapshot.moduleCount = 0;
    snapshot.namesUsed = 0;
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) return;
    char* lineText = nullptr;
    size_t lineCapacity = 0;
    std::string basePath;
    uintptr_t base = 0;
    ModuleRange* current = nullptr;
    std::string_view currentPath;
    while (::getline(&lineText, &lineCapacity, maps) > 0) {
        MapsLine line;
        if (!ParseMapsLine(lineText, &line)) {
            current = nullptr;
            continue;
        }
        if (line.fileOffset == 0) {
            basePath.assign(line.path);
            base = line.start;
        }
        if (current != nullptr && current->end == line.start && currentPath == line.path) {
            current->end = line.end;
            continue;
        }
        if (snapshot.moduleCount == kMaxModules) break;
        current = &snapshot.modules[snapshot.moduleCount++];
        current->start = line.start;
        current->end = line.end;
        current->base = basePath == line.path ? base : line.start - line.fileOffset;
        current->nameOffset = AddName(snapshot, line.path);
        currentPath = RangeName(snapshot, *current);
    }
    std::free(lineText);
    std::fclose(maps);
}

// Fills the snapshot not in use and publishes it. Caller holds g_setupLock.
void RebuildSnapshotLocked() {
    int active = g_activeSnapshot.load(std::memory_order_relaxed);
    int next = active == 0 ? 1 : 0;
    Snapshot& snapshot = g_snapshots[next];
    ReadModules(snapshot);
    CopyText(snapshot.caption, kCaptionCapacity, g_caption);
    CopyText(snapshot.identity, kIdentityCapacity, EventSourceName());
    g_activeSnapshot.store(next, std::memory_order_release);
}

void CloseLogSocketLocked() {
    int fd = g_logSocket.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void OpenLogSocketLocked(const std::string& path) {
    CloseLogSocketLocked();
    if (path.empty() || path.size() >= sizeof g_logAddress.sun_path) return;
    std::memset(&g_logAddress, 0, sizeof g_logAddress);
    g_logAddress.sun_family = AF_UNIX;
    std::memcpy(g_logAddress.sun_path, path.data(), path.size());
    g_logAddressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    // Connecting is left to each send: the log may start after this process.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    g_logSocket.store(fd, std::memory_order_release);
}

bool InstallHandlersLocked() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // The other fatal signals wait while a report is written.
    for (int signalNumber : kFatalSignals) sigaddset(&action.sa_mask, signalNumber);
    for (size_t i = 0; i < kFatalSignalCount; ++i) {
        struct sigaction* previous = g_installed ? nullptr : &g_previousActions[i];
        if (::sigaction(kFatalSignals[i], &action, previous) != 0) return false;
    }
    return true;
}

size_t AltStackSize() {
    long suggested = ::sysconf(_SC_SIGSTKSZ);
    return std::max(kMinAltStackSize, suggested > 0 ? static_cast<size_t>(suggested) : 0);
}

// Every script thread gets an alternate stack with its per-thread objects
// once the report is installed.
struct ScriptThreadCrashStack {
    ScriptThreadCrashStack() {
        if (g_installed.load(std::memory_order_acquire)) stack.emplace();
    }
    std::optional<ThreadCrashStack> stack;
};
ThreadObjectKind<ScriptThreadCrashStack> g_scriptThreadStacks;

}  // namespace

// Ends the process the way the signal would have without a handler.
void DieOfSignal(int signalNumber) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);
}

size_t FormatCrashReport(const CrashDetails& details, char* buffer, size_t capacity) {
    if (capacity == 0) return 0;
    buffer[0] = '\0';
    TextBuffer out{buffer, capacity, 0};
    out.Append(details.caption != nullptr ? details.caption : "");
    out.Append("\nUnexpected Error: ");
    out.AppendHex(details.code, 8);
    out.Append(", ");
    out.Append(details.threadName != nullptr ? details.threadName : "");
    out.Append("\n");
    out.Append(details.module != nullptr ? details.module : "");
    out.Append(" - ");
    out.AppendHex(details.offset, 8);
    return out.length;
}

bool InstallCrashReport(const CrashReportSettings& settings) {
    std::lock_guard guard(g_setupLock);
    g_caption = settings.caption;
    OpenLogSocketLocked(settings.logSocketPath);
    RebuildSnapshotLocked();
    if (g_installerStack == nullptr) g_installerStack = new ThreadCrashStack;
    if (!InstallHandlersLocked()) return false;
    g_reportTaken.clear();
    g_installed.store(true, std::memory_order_release);
    return true;
}

void UninstallCrashReport() {
    std::lock_guard guard(g_setupLock);
    if (!g_installed) return;
    for (size_t i = 0; i < kFatalSignalCount; ++i)
        ::sigaction(kFatalSignals[i], &g_previousActions[i], nullptr);
    g_installed.store(false, std::memory_order_release);
    CloseLogSocketLocked();
    delete g_installerStack;
    g_installerStack = nullptr;
}

void RefreshCrashReport() {
    std::lock_guard guard(g_setupLock);
    RebuildSnapshotLocked();
}

void IgnoreBrokenPipe() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &IgnoreSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

bool LookUpModule(uintptr_t address, std::string* path, uintptr_t* offset) {
    std::lock_guard guard(g_setupLock);
    const Snapshot* snapshot = ActiveSnapshot();
    if (snapshot == nullptr) return false;
    const ModuleRange* range = FindRange(*snapshot, address);
    if (range == nullptr) return false;
    path->assign(RangeName(*snapshot, *range));
    *offset = address - range->base;
    return true;
}

ThreadCrashStack::ThreadCrashStack() {
    stack_t current;
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t usable = (AltStackSize() + page - 1) / page * page;
    // One guard page below the stack turns an overflow of the handler into a
    // fault instead of a silent overwrite.
    void* memory = ::mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = usable;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, usable + page);
        return;
    }
    memory_ = memory;
    size_ = usable + page;
    stack_ = stack.ss_sp;
}

ThreadCrashStack::~ThreadCrashStack() {
    if (memory_ == nullptr) return;
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_sp == stack_) {
        stack_t off;
        std::memset(&off, 0, sizeof off);
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
    ::munmap(memory_, size_);
}

}  // namespace tarnix
