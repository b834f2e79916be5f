// tarnix: the program entry point.
//
//     tarnix [-run | -debug] script.kem [arguments...]
//     tarnix                      the console (on a terminal)
//     tarnix --version | --help
//     tarnix pack FOLDER [-o FILE.pkg] [--exe FILE] [--main NAME]
//     tarnix unpack PACKAGE [-l | -o FOLDER]
// An executable that carries a package runs the package's main script and
// hands every token to it.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/pack_command.h"
#include "core/process_main.h"
#include "core/stop_signals.h"
#include "platform/process_heap.h"
#include "platform/report.h"
#include "store/file_store.h"
#include "tarnix/version.h"

namespace {

void PrintVersion() {
    std::printf("Tarnix Version %c.%c Build %d (%s)\n", '0' + TARNIX_VERSION_MAJOR,
                '0' + TARNIX_VERSION_MINOR, TARNIX_BUILD_NUMBER, TARNIX_RELEASE_DATE);
}

void PrintUsage() {
    std::printf(
        "usage: tarnix [-run | -debug] script.kem [arguments...]\n"
        "       tarnix            (on a terminal: the command console)\n"
        "       tarnix --version\n"
        "       tarnix pack FOLDER [-o FILE.pkg] [--exe FILE] [--main NAME]\n"
        "       tarnix unpack PACKAGE [-l | -o FOLDER]\n");
}

// A process started with standard input, output or error closed would hand
// those numbers to the first files it opens (the system-log socket, a
// script's file), and console reads and writes would reach them. Each closed
// one is taken by /dev/null: input then reads as ended, and output, opened
// read-only, fails with a handle error instead of vanishing.
void ReserveStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int taken = ::open("/dev/null", O_RDONLY);
        if (taken >= 0 && taken != fd) {
            // Lower numbers are open, so this cannot happen; keep the one
            // asked for all the same.
            ::dup2(taken, fd);
            ::close(taken);
        }
    }
}

bool IsOption(const char* arg, const char* longForm, const char* shortForm) {
    return std::strcmp(arg, longForm) == 0 || std::strcmp(arg, shortForm) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    ReserveStandardDescriptors();
    tarnix::TuneProcessHeap();
    // Before any thread starts: every thread inherits the blocked signals.
    tarnix::BlockStopSignals(!tarnix::IsInteractive());
    // Only the executable's last 12 bytes are read here.
    const bool packaged = tarnix::ExecutableHasPackage();
    if (packaged) return tarnix::ProcessMain(argc, argv, true);
    if (argc >= 2 && tarnix::IsPackageCommand(argv[1]))
        return tarnix::RunPackageCommand(argc, argv);
    if (argc == 2 && IsOption(argv[1], "--version", "-v")) {
        PrintVersion();
        return 0;
    }
    if (argc == 2 && IsOption(argv[1], "--help", "-h")) {
        PrintUsage();
        return 0;
    }
    return tarnix::ProcessMain(argc, argv, false);
}
