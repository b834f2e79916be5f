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

int ExitStatusForCode(int32_t code) {
    const int low = static_cast<int>(static_cast<uint32_t>(code) & 0xFFu);
    return low == 0 && code != 0 ? kExitRunError : low;
}

int ExitStatusForTerminateWord(uint32_t terminateWord) {
    return ExitStatusForCode(static_cast<int32_t>(terminateWord & ~kHaltRequestedBit));
}

int ExitStatusForSignal(int signalNumber) {
    return 128 + signalNumber;
}

void EndProcessNow(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace tarnix
