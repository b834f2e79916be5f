#pragma once
// CKemStream: the IStream face of the objects that move bytes over a
// connection (sockets, the web request and response). Such an object
// implements only reading and/or writing; everything else a stream user may
// ask for is refused with kStreamNotSupported, so the object can be handed to
// any component that accepts an IStream (the stream objects, persistence).
//
//     class CKemThing final : public DispatchMapObject<CKemThing, CKemStream> {
//     public:
//         HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
//         ...
//     };
//
// IStream and ISequentialStream requests are answered with the same
// interface; the object's one reference count serves it, its IDispatch and
// every other interface.

#include "automation/dispatch_map.h"
#include "automation/interfaces.h"

namespace tarnix {

// The operation is not supported by this kind of stream.
constexpr HRESULT kStreamNotSupported = HRESULT(0x80040100);
// The connection behind the stream is closed.
constexpr HRESULT kStreamClosed = HRESULT(0x80040101);

class CKemStream : public CKemSafeObject, public IStream {
public:
    // --- IUnknown (one identity for IDispatch and IStream) ---------------------
    HRESULT QueryInterface(REFIID riid, void** out) override {
        return CKemSafeObject::QueryInterface(riid, out);
    }
    ULONG AddRef() override { return CKemSafeObject::AddRef(); }
    ULONG Release() override { return CKemSafeObject::Release(); }

    // --- what derived classes implement ----------------------------------------
    // A successful Read or Write returns S_OK and stores the bytes moved in
    // the out-count when one is given. The base refuses all three (the
    // out-count, when given, is set to 0).
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override;

    // --- refused for every connection stream -----------------------------------
    HRESULT SetSize(ULONGLONG newSize) final;
    HRESULT CopyTo(IStream* target, ULONGLONG size, ULONGLONG* read, ULONGLONG* written) final;
    HRESULT Commit(DWORD flags) final;
    HRESULT Revert() final;
    HRESULT LockRegion(ULONGLONG offset, ULONGLONG size, DWORD type) final;
    HRESULT UnlockRegion(ULONGLONG offset, ULONGLONG size, DWORD type) final;
    HRESULT Stat(STATSTG* stat, DWORD flags) final;
    HRESULT Clone(IStream** out) final;  // *out becomes nullptr

    IStream* stream() { return this; }

protected:
    CKemStream() = default;
    ~CKemStream() override = default;

    // IStream and ISequentialStream, then the base's interfaces. Classes that
    // add interfaces of their own end their FindInterface with this one.
    void* FindInterface(REFIID riid) override;
};

}  // namespace tarnix
