#include "net/stream_adapter.h"

namespace tarnix {

HRESULT CKemStream::Read(void*, ULONG, ULONG* read) {
    if (read) *read = 0;
    return kStreamNotSupported;
}

HRESULT CKemStream::Write(const void*, ULONG, ULONG* written) {
    if (written) *written = 0;
    return kStreamNotSupported;
}

HRESULT CKemStream::Seek(LONGLONG, DWORD, ULONGLONG*) {
    return kStreamNotSupported;
}

HRESULT CKemStream::SetSize(ULONGLONG) {
    return kStreamNotSupported;
}

HRESULT CKemStream::CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) {
    return kStreamNotSupported;
}

HRESULT CKemStream::Commit(DWORD) {
    return kStreamNotSupported;
}

HRESULT CKemStream::Revert() {
    return kStreamNotSupported;
}

HRESULT CKemStream::LockRegion(ULONGLONG, ULONGLONG, DWORD) {
    return kStreamNotSupported;
}

HRESULT CKemStream::UnlockRegion(ULONGLONG, ULONGLONG, DWORD) {
    return kStreamNotSupported;
}

HRESULT CKemStream::Stat(STATSTG*, DWORD) {
    return kStreamNotSupported;
}

HRESULT CKemStream::Clone(IStream** out) {
    if (out) *out = nullptr;
    return kStreamNotSupported;
}

void* CKemStream::FindInterface(REFIID riid) {
    if (riid == IStream::iid || riid == ISequentialStream::iid) return static_cast<IStream*>(this);
    return CKemSafeObject::FindInterface(riid);
}

}  // namespace tarnix
