#pragma once
// "Tarnix.PipeLine" (IPipeLine): one end of an in-process pipe.
//
// Open(Size) makes two pipe buffers of Size bytes, one per direction, and
// returns a new object for the other end; what one end writes the other
// reads. Each end is a full stream (lines, text, values), so the two can be
// used from two threads: a read waits while nothing is waiting to be read
// and a write while the pipe is full.
//
// Closing or destroying either end shuts both buffers: blocked calls on
// both ends return, the other end reads what is still waiting and then gets
// the end of data, and its writes fail with kEndOfDataStatus. A Close from
// another thread while this end is inside a call shuts the pipe (so that
// call returns with the end of data) and reports kStreamBusyStatus; the end
// itself stays open, at the end of data, until its owner closes it.

#include <memory>
#include <mutex>

#include "library/pipe_buffer.h"
#include "library/stream_core.h"

namespace tarnix {

class PipeStreamObject final : public TableObject<PipeStreamObject, StreamObject> {
public:
    PipeStreamObject() : TableObject(StreamDevice::kSequential) {}
    static InterfaceTable Table();  // IPipeLine, member numbers 101, 102

    // --- IPipeLine members ---------------------------------------------------
    // "Open": closes this end, makes a new pipe and returns its other end.
    // Size <= 0 gives E_INVALIDARG.
    HRESULT OpenPipe(LONG size, IDispatch** otherEnd);
    // "dataAvailable": bytes waiting to be read at this end (E_HANDLE when
    // not open).
    HRESULT GetDataAvailable(LONG* count);

    // --- IBaseStream members a pipe replaces ------------------------------------
    HRESULT Close() override;

protected:
    ~PipeStreamObject() override;

    HRESULT DeviceRead(void* buffer, ULONG size, ULONG* read) override;
    HRESULT DeviceWrite(const void* buffer, ULONG size, ULONG* written) override;
    void CloseDevice() override;

private:
    using Buffer = std::shared_ptr<PipeBuffer>;

    void Connect(Buffer incoming, Buffer outgoing);
    // Shuts both buffers (waking blocked calls); safe from any thread.
    void ShutBuffers();
    // Shuts both buffers and lets go of them.
    void ShutPipe();
    Buffer Incoming() const;
    Buffer Outgoing() const;

    // Guards the two pointers only, so that a Close from another thread can
    // reach the buffers while the owner is blocked in one of them.
    mutable std::mutex ends_;
    Buffer incoming_;
    Buffer outgoing_;
};

}  // namespace tarnix
