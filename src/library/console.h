#pragma once
// The console object (IConsole): a stream over the process's standard input
// and output, with the IBaseStream members of the stream core and a Caption.
//
// Reads take what one read() of the input descriptor returns (a line on a
// terminal, what has arrived on a pipe, nothing at the end of input); writes
// put out every byte. The console cannot tell its end, position or size:
// EOS fails with E_NOTIMPL once the read-ahead buffer is used up, Position,
// Size and the other positioning members with E_HANDLE. Type is 2 and
// Handle 0. The descriptors belong to the process: the object never closes
// them, and Close leaves the console usable.
//
// Caption is remembered by the object and starts empty (a terminal's title
// cannot be read back). When the output is a terminal, setting it also sends
// the terminal's title sequence, with the caption in UTF-8 and its control
// characters left out so that a caption cannot carry other escapes.

#include <string>

#include "library/stream_core.h"

namespace tarnix {

// The longest caption kept, in UTF-16 code units.
constexpr size_t kMaxConsoleCaption = 1024;

class ConsoleObject final : public TableObject<ConsoleObject, StreamObject> {
public:
    explicit ConsoleObject(int inputFd = 0, int outputFd = 1);
    static InterfaceTable Table();  // IConsole: 101 Caption

    // --- members ---------------------------------------------------------------
    HRESULT GetCaption(BSTR* caption);
    HRESULT PutCaption(BSTR caption);  // longer captions are cut to kMaxConsoleCaption

protected:
    HRESULT DeviceRead(void* buffer, ULONG size, ULONG* read) override;
    HRESULT DeviceWrite(const void* buffer, ULONG size, ULONG* written) override;

private:
    ~ConsoleObject() override = default;

    const int inputFd_;
    const int outputFd_;
    std::u16string caption_;
};

// The terminal title sequence for a caption: ESC ] 0 ; title BEL, the title
// in UTF-8 without C0, DEL and C1 control characters.
std::string TerminalTitleSequence(std::u16string_view caption);

}  // namespace tarnix
