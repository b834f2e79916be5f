#include "library/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "automation/library_ids.h"
#include "library/file_device.h"
#include "platform/codepage.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

// A descriptor the process set non-blocking still behaves as a console
// does: the call waits until it can go on.
bool WaitUntilReady(int fd, short events) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, -1);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

bool IsControlCharacter(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string TerminalTitleSequence(std::u16string_view caption) {
    std::u16string title;
    title.reserve(caption.size());
    for (char16_t c : caption)
        if (!IsControlCharacter(c)) title.push_back(c);
    return "\x1b]0;" + Utf16ToUtf8(title) + "\a";
}

ConsoleObject::ConsoleObject(int inputFd, int outputFd)
    : TableObject(StreamDevice::kConsole), inputFd_(inputFd), outputFd_(outputFd) {
    // Terminals and pipes on this platform end lines with LF alone.
    UseBareLineFeeds();
}

InterfaceTable ConsoleObject::Table() {
    using C = ConsoleObject;
    return {u"IConsole",
            iid::IConsole,
            {
                PropGet(u"Caption", 101, &C::GetCaption),
                PropPut(u"Caption", 101, &C::PutCaption),
            }};
}

HRESULT ConsoleObject::GetCaption(BSTR* caption) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    *caption = SysAllocString(std::u16string_view(caption_));
    return *caption ? S_OK : E_OUTOFMEMORY;
}

HRESULT ConsoleObject::PutCaption(BSTR caption) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    std::u16string_view text = BstrView(caption);
    if (text.size() > kMaxConsoleCaption) {
        size_t keep = kMaxConsoleCaption;
        // Never keep half of a surrogate pair.
        if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
        text = text.substr(0, keep);
    }
    caption_.assign(text);
    if (!::isatty(outputFd_)) return S_OK;
    const std::string sequence = TerminalTitleSequence(caption_);
    return FileDeviceWrite(outputFd_, sequence.data(), ULONG(sequence.size()), nullptr);
}

HRESULT ConsoleObject::DeviceRead(void* buffer, ULONG size, ULONG* read) {
    if (read) *read = 0;
    if (size == 0) return S_OK;
    for (;;) {
        const ssize_t n = ::read(inputFd_, buffer, size);
        if (n >= 0) {
            if (read) *read = ULONG(n);
            return ULONG(n) == size ? S_OK : S_FALSE;
        }
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilReady(inputFd_, POLLIN)) continue;
        return ErrnoStatus();
    }
}

HRESULT ConsoleObject::DeviceWrite(const void* buffer, ULONG size, ULONG* written) {
    return FileDeviceWrite(outputFd_, buffer, size, written);
}

}  // namespace tarnix
