#include "platform/process_exit.h"

#include <unistd.h>

#include <cstdio>

namespace tarnix {

int ExitStatusForResult(int32_t result) {
    return result == 0 ? kExitSuccess : kExitRunError;
}

uint32_t TerminateWordForHalt(int32_t code) {
    return static_cast<uint32_t>(code) | kHaltRequestedBit;
}

bool HaltRequested(uint32_t terminateWord) {
    return (terminateWord & kHaltRequestedBit) != 0;
}

int ExitStatusForTerminateWord(uint32_t terminateWord) {
    return static_cast<int>(terminateWord & ~kHaltRequestedBit & 0xFFu);
}

int ExitStatusForSignal(int signalNumber) {
    return 128 + signalNumber;
}

void EndProcessNow(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace tarnix
