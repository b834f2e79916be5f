// tarnix: the program entry point.
//
//     tarnix [-run | -debug] script.kem [arguments...]
//     tarnix                      the console (on a terminal)
//     tarnix --version | --help

#include <cstdio>
#include <cstring>

#include "core/process_main.h"
#include "platform/process_heap.h"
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
        "       tarnix --version\n");
}

bool IsOption(const char* arg, const char* longForm, const char* shortForm) {
    return std::strcmp(arg, longForm) == 0 || std::strcmp(arg, shortForm) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    tarnix::TuneProcessHeap();
    if (argc == 2 && IsOption(argv[1], "--version", "-v")) {
        PrintVersion();
        return 0;
    }
    if (argc == 2 && IsOption(argv[1], "--help", "-h")) {
        PrintUsage();
        return 0;
    }
    return tarnix::ProcessMain(argc, argv);
}
