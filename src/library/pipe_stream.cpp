#include "library/pipe_stream.h"

#include <climits>
#include <new>

#include "automation/library_ids.h"

namespace tarnix {

namespace {

constexpr int kDefaultPipeSize = 1048576;  // bytes each way

}  // namespace

InterfaceTable PipeStreamObject::Table() {
    using P = PipeStreamObject;
    return {u"IPipeLine",
            iid::IPipeLine,
            {
                Method(u"Open", 101, &P::OpenPipe, Default(kDefaultPipeSize)),
                PropGet(u"dataAvailable", 102, &P::GetDataAvailable),
            }};
}

PipeStreamObject::~PipeStreamObject() {
    ShutPipe();
}

// --- IPipeLine ------------------------------------------------------------------

HRESULT PipeStreamObject::OpenPipe(LONG size, IDispatch** otherEnd) {
    if (!otherEnd) return E_POINTER;
    *otherEnd = nullptr;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    if (size <= 0) return E_INVALIDARG;
    HRESULT hr = Close();
    if (FAILED(hr)) return hr;
    try {
        auto forward = std::make_shared<PipeBuffer>(uint32_t(size));
        auto backward = std::make_shared<PipeBuffer>(uint32_t(size));
        ComPtr<PipeStreamObject> other = NewObject<PipeStreamObject>();
        other->Connect(backward, forward);
        Connect(std::move(forward), std::move(backward));
        *otherEnd = other.Detach()->dispatch();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT PipeStreamObject::GetDataAvailable(LONG* count) {
    if (!count) return E_POINTER;
    *count = 0;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    const Buffer incoming = Incoming();
    if (!incoming) return E_HANDLE;
    const uint32_t available = incoming->Available();
    *count = available > uint32_t(LONG_MAX) ? LONG_MAX : LONG(available);
    return S_OK;
}

// --- IBaseStream members --------------------------------------------------------

HRESULT PipeStreamObject::Close() {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) {
        // Another thread is inside a call on this end, perhaps blocked in
        // the pipe: shut the pipe so that the call returns (it and later
        // calls meet the end of data); the owner lets go of the buffers.
        ShutBuffers();
        return guard.status();
    }
    ShutPipe();
    return StreamObject::Close();
}

// --- device operations ------------------------------------------------------------

HRESULT PipeStreamObject::DeviceRead(void* buffer, ULONG size, ULONG* read) {
    if (read) *read = 0;
    const Buffer incoming = Incoming();
    if (!incoming) return E_HANDLE;
    if (size == 0) return S_OK;
    const ULONG count = incoming->Read(buffer, size);
    if (read) *read = count;
    return count < size ? S_FALSE : S_OK;
}

HRESULT PipeStreamObject::DeviceWrite(const void* buffer, ULONG size, ULONG* written) {
    if (written) *written = 0;
    const Buffer outgoing = Outgoing();
    if (!outgoing) return E_HANDLE;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    ULONG done = 0;
    while (done < size) {
        const ULONG count = outgoing->Write(bytes + done, size - done);
        if (count == 0) break;  // shut: the other end is gone
        done += count;
    }
    if (written) *written = done;
    return done == size ? S_OK : kEndOfDataStatus;
}

void PipeStreamObject::CloseDevice() {
    ShutPipe();
    StreamObject::CloseDevice();
}

// --- the two buffers --------------------------------------------------------------

void PipeStreamObject::Connect(Buffer incoming, Buffer outgoing) {
    std::lock_guard<std::mutex> hold(ends_);
    incoming_ = std::move(incoming);
    outgoing_ = std::move(outgoing);
}

void PipeStreamObject::ShutBuffers() {
    std::lock_guard<std::mutex> hold(ends_);
    if (incoming_) incoming_->Shut();
    if (outgoing_) outgoing_->Shut();
}

void PipeStreamObject::ShutPipe() {
    Buffer incoming;
    Buffer outgoing;
    {
        std::lock_guard<std::mutex> hold(ends_);
        incoming = std::move(incoming_);
        outgoing = std::move(outgoing_);
    }
    if (incoming) incoming->Shut();
    if (outgoing) outgoing->Shut();
}

PipeStreamObject::Buffer PipeStreamObject::Incoming() const {
    std::lock_guard<std::mutex> hold(ends_);
    return incoming_;
}

PipeStreamObject::Buffer PipeStreamObject::Outgoing() const {
    std::lock_guard<std::mutex> hold(ends_);
    return outgoing_;
}

}  // namespace tarnix
