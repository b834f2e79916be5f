#include "core/crash_report.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/thread_state.h"
#include "unit/platform/temp_dir.h"

namespace tarnix {
namespace {

constexpr const char* kCaption = "Tarnix Version 1.0 Build 1";

std::string ExeFileName() {
    return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

// Death-test children must not leave core files behind.
void NoCoreDump() {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

void InstallForDeath(const char* threadName) {
    NoCoreDump();
    SetThreadName(threadName);
    CrashReportSettings settings;
    settings.caption = kCaption;
    settings.logSocketPath.clear();
    if (!InstallCrashReport(settings)) std::_Exit(99);
}

// --- the text ---

struct FormatCase {
    CrashDetails details;
    const char* expected;
};

TEST(CrashReportFormat, Table) {
    const FormatCase cases[] = {
        {{kCaption, 11, "ScriptMain", "tarnix", 0x1A2B},
         "Tarnix Version 1.0 Build 1\nUnexpected Error: 0000000B, ScriptMain\ntarnix - 00001A2B"},
        // An unnamed thread leaves the name empty after the comma.
        {{kCaption, 8, "", "libc.so.6", 0},
         "Tarnix Version 1.0 Build 1\nUnexpected Error: "
         "00000008, \nlibc.so.6 - 00000000"},
        // 64-bit values keep all their digits.
        {{"C", 0xDEADBEEF, "Main", "?", static_cast<uintptr_t>(0x7F00DEADBEEFull)},
         "C\nUnexpected Error: DEADBEEF, Main\n? - 7F00DEADBEEF"},
    };
    for (const FormatCase& c : cases) {
        char buffer[256];
        size_t length = FormatCrashReport(c.details, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, length), c.expected);
        EXPECT_EQ(std::strlen(buffer), length);
    }
}

TEST(CrashReportFormat, CutToCapacityAndTerminated) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    CrashDetails details{kCaption, 11, "Main", "tarnix", 1};
    size_t length = FormatCrashReport(details, buffer, 10);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(std::string(buffer), "Tarnix Ve");
    EXPECT_EQ(buffer[10], 'x');  // nothing written past the capacity
    EXPECT_EQ(FormatCrashReport(details, buffer, 0), 0u);
}

// --- the module table ---

int FunctionInThisBinary() {
    return 42;
}

TEST(CrashReportModules, ResolvesAddressInTestBinary) {
    RefreshCrashReport();
    auto address = reinterpret_cast<uintptr_t>(&FunctionInThisBinary);
    std::string path;
    uintptr_t offset = 0;
    ASSERT_TRUE(LookUpModule(address, &path, &offset));
    EXPECT_EQ(path, std::filesystem::read_symlink("/proc/self/exe").string());

    // The offset is relative to where the loader put the file.
    Dl_info info;
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&FunctionInThisBinary), &info), 0);
    EXPECT_EQ(offset, address - reinterpret_cast<uintptr_t>(info.dli_fbase));
}

// In a shared library the code lies in a later segment than the file's
// start; the offset is still taken from the library's load base.
TEST(CrashReportModules, ResolvesAddressInSharedLibrary) {
    RefreshCrashReport();
    void* function = ::dlsym(RTLD_DEFAULT, "getpid");
    ASSERT_NE(function, nullptr);
    Dl_info info;
    ASSERT_NE(::dladdr(function, &info), 0);
    std::string path;
    uintptr_t offset = 0;
    ASSERT_TRUE(LookUpModule(reinterpret_cast<uintptr_t>(function), &path, &offset));
    EXPECT_EQ(std::filesystem::canonical(path), std::filesystem::canonical(info.dli_fname));
    EXPECT_EQ(offset,
              reinterpret_cast<uintptr_t>(function) - reinterpret_cast<uintptr_t>(info.dli_fbase));
}

TEST(CrashReportModules, RefreshSeesNewAndRemovedMappings) {
    testing::TempDir dir;
    std::string file = dir.File("mapped.bin");
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(2 * page)), 0);
    void* memory = ::mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(memory, MAP_FAILED);
    uintptr_t address = reinterpret_cast<uintptr_t>(memory) + page + 5;

    std::string path;
    uintptr_t offset = 0;
    RefreshCrashReport();
    ASSERT_TRUE(LookUpModule(address, &path, &offset));
    EXPECT_EQ(path, file);
    EXPECT_EQ(offset, page + 5);

    ::munmap(memory, 2 * page);
    EXPECT_TRUE(LookUpModule(address, &path, &offset)) << "the table changes only on refresh";
    RefreshCrashReport();
    EXPECT_FALSE(LookUpModule(address, &path, &offset) && path == file);
}

// --- the report on a fatal signal ---

std::string ReportPattern(const char* code, const char* thread, const std::string& module) {
    return std::string("^Tarnix Version 1\\.0 Build 1\nUnexpected Error: ") + code + ", " + thread +
           "\n" + module + " - [0-9A-F]{8,}\n$";
}

TEST(CrashReportDeathTest, RaisedSignalsAreReportedAndKeepTheirStatus) {
    struct Case {
        int signalNumber;
        const char* code;
    } cases[] = {{SIGSEGV, "0000000B"},
                 {SIGFPE, "00000008"},
                 {SIGBUS, "00000007"},
                 {SIGILL, "00000004"},
                 {SIGABRT, "00000006"}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                InstallForDeath("CrashTester");
                ::raise(c.signalNumber);
            },
            ::testing::KilledBySignal(c.signalNumber),
            ReportPattern(c.code, "CrashTester", "[^\n]+"))
            << c.signalNumber;
    }
}

TEST(CrashReportDeathTest, AbortIsReported) {
    EXPECT_EXIT(
        {
            InstallForDeath("Main");
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), ReportPattern("00000006", "Main", "[^\n]+"));
}

// A real fault: the faulting instruction lies in this binary, so the report
// names it.
TEST(CrashReportDeathTest, FaultNamesTheModuleOfTheInstruction) {
    EXPECT_EXIT(
        {
            InstallForDeath("ScriptMain");
            void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            volatile const char* p = static_cast<const char*>(page);
            (void)*p;
        },
        ::testing::KilledBySignal(SIGSEGV), ReportPattern("0000000B", "ScriptMain", ExeFileName()));
}

// Deeper than any stack; the compiler cannot see that the limit is never met.
volatile int g_recursionLimit = 1 << 30;

__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == g_recursionLimit) return 0;
    return Recurse(depth + 1) + frame[0];
}

// The report is written from the alternate stack when the thread's own stack
// is exhausted.
TEST(CrashReportDeathTest, StackOverflowIsReported) {
    EXPECT_EXIT(
        {
            InstallForDeath("Deep");
            Recurse(0);
        },
        ::testing::KilledBySignal(SIGSEGV), ReportPattern("0000000B", "Deep", "[^\n]+"));
}

// The log entry is one datagram: priority, identity and pid, then the text.
TEST(CrashReport, LogEntryIsSentToTheLogSocket) {
    testing::TempDir dir;
    std::string socketPath = dir.File("log");
    int receiver = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NoCoreDump();
        int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDERR_FILENO);
        SetThreadName("Worker");
        CrashReportSettings settings;
        settings.caption = kCaption;
        settings.logSocketPath = socketPath;
        if (!InstallCrashReport(settings)) ::_exit(99);
        ::raise(SIGBUS);
        ::_exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGBUS);

    char message[2048];
    ssize_t received = ::recv(receiver, message, sizeof message, MSG_DONTWAIT);
    ::close(receiver);
    ASSERT_GT(received, 0) << std::strerror(errno);
    std::string text(message, static_cast<size_t>(received));
    std::string head = "<11>Tarnix[" + std::to_string(child) +
                       "]: Tarnix Version 1.0 Build 1\nUnexpected Error: 00000007, Worker\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find(" - ", head.size()), std::string::npos);
}

// --- set-up and tear-down in this process ---

struct sigaction CurrentAction(int signalNumber) {
    struct sigaction action;
    ::sigaction(signalNumber, nullptr, &action);
    return action;
}

bool AltStackEnabled() {
    stack_t stack;
    return ::sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE) == 0;
}

TEST(CrashReport, UninstallRestoresPreviousHandlers) {
    struct sigaction before = CurrentAction(SIGSEGV);
    CrashReportSettings settings;
    settings.caption = kCaption;
    settings.logSocketPath.clear();
    ASSERT_TRUE(InstallCrashReport(settings));
    struct sigaction during = CurrentAction(SIGFPE);
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
    EXPECT_TRUE(during.sa_flags & SA_SIGINFO);
    EXPECT_TRUE(AltStackEnabled());

    // A script thread set up now gets its own alternate stack.
    bool threadHadStack = false;
    std::thread([&] {
        ScriptThreadScope scope("Worker");
        threadHadStack = AltStackEnabled();
    }).join();
    EXPECT_TRUE(threadHadStack);

    UninstallCrashReport();
    struct sigaction after = CurrentAction(SIGSEGV);
    EXPECT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
    EXPECT_EQ(reinterpret_cast<void*>(after.sa_handler),
              reinterpret_cast<void*>(before.sa_handler));
}

TEST(CrashReport, ThreadCrashStackLeavesTheThreadAsItFoundIt) {
    std::thread([] {
        stack_t before;
        ASSERT_EQ(::sigaltstack(nullptr, &before), 0);
        {
            ThreadCrashStack stack;
            EXPECT_TRUE(AltStackEnabled());
            // It only adds a stack where the thread had none.
            EXPECT_EQ(stack.installed(), (before.ss_flags & SS_DISABLE) != 0);
        }
        stack_t after;
        ASSERT_EQ(::sigaltstack(nullptr, &after), 0);
        EXPECT_EQ(after.ss_flags & SS_DISABLE, before.ss_flags & SS_DISABLE);
        EXPECT_EQ(after.ss_sp, before.ss_sp);
    }).join();
}

TEST(CrashReport, BrokenPipeReportsEpipe) {
    IgnoreBrokenPipe();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

// Programs started afterwards still end on a broken pipe: the disposition is
// not inherited as "ignored".
TEST(CrashReport, BrokenPipeSettingNotInheritedByPrograms) {
    IgnoreBrokenPipe();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", "kill -PIPE $$; exit 0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

}  // namespace
}  // namespace tarnix
