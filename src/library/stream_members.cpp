// The IBaseStream members that position, size and copy a stream, and its
// binary and value reads and writes.

#include <algorithm>
#include <cmath>

#include "automation/error_channel.h"
#include "automation/safearray.h"
#include "library/byte_view.h"
#include "library/stream_core.h"
#include "platform/datetime.h"

namespace tarnix {

namespace {

// A binary read of a device that cannot tell its size takes at most this
// much at once, so a large Count does not allocate what will not come.
constexpr ULONG kMaxUnknownRead = 1u << 20;

// A Count argument of CopyTo and CopyFrom: NaN or negative copies everything.
ULONGLONG CopyCount(double count) {
    if (std::isnan(count) || count < 0 || count >= 18446744073709551615.0) return ~ULONGLONG(0);
    return ULONGLONG(count);
}

}  // namespace

// --- state ---------------------------------------------------------------------------

HRESULT StreamObject::GetType(SHORT* type) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    *type = type_;
    return S_OK;
}

HRESULT StreamObject::GetHandle(LONG* handle) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    *handle = fd_ >= 0 ? LONG(fd_) : 0;
    return S_OK;
}

HRESULT StreamObject::GetEOS(bool* atEnd) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    if (pendingTerminator_ && Unread() == 0) {
        ULONG got = 0;
        HRESULT hr = Refill(&got);
        if (FAILED(hr)) return hr;
    }
    if (Unread() > 0) {
        *atEnd = false;
        return S_OK;
    }
    return DeviceAtEnd(atEnd);
}

HRESULT StreamObject::GetLastModify(DateValue* time) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    STATSTG stat;
    HRESULT hr = DeviceStatNoName(&stat);
    if (FAILED(hr)) return hr;
    return FileTimeToDate(stat.mtime, &time->value) ? S_OK : DISP_E_OVERFLOW;
}

HRESULT StreamObject::GetPosition(double* position) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    ULONGLONG at = 0;
    HRESULT hr = LogicalPosition(&at);
    if (FAILED(hr)) return hr;
    *position = double(at);
    return S_OK;
}

HRESULT StreamObject::PutPosition(double position) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    constexpr double kLimit = 9223372036854775807.0;
    if (!(std::fabs(position) < kLimit)) return DISP_E_OVERFLOW;
    // Negative positions count from the end: -1 is the last byte.
    return SeekInternal(LONGLONG(position), position >= 0 ? STREAM_SEEK_SET : STREAM_SEEK_END,
                        nullptr);
}

HRESULT StreamObject::GetSize(double* size) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    STATSTG stat;
    HRESULT hr = DeviceStatNoName(&stat);
    if (FAILED(hr)) return hr;
    *size = double(stat.cbSize);
    return S_OK;
}

HRESULT StreamObject::PutSize(double size) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    if (std::isnan(size) || size < 0) return E_INVALIDARG;
    if (size >= 9223372036854775807.0) return DISP_E_OVERFLOW;
    return SetSizeInternal(ULONGLONG(size));
}

HRESULT StreamObject::SetEOS() {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    ULONGLONG position = 0;
    HRESULT hr = LogicalPosition(&position);
    if (FAILED(hr)) return hr;
    return SetSizeInternal(position);
}

// --- binary reads and writes -------------------------------------------------------------

HRESULT StreamObject::ReadBytes(LONG count, VARIANT* bytes) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    VariantInit(bytes);
    if (count == 0) return S_OK;
    ULONGLONG remaining = 0;
    const bool known = KnownRemaining(&remaining);
    ULONG want;
    if (count < 0) {
        if (!known) {
            HRESULT hr = ReadRest(&lineScratch_);
            if (SUCCEEDED(hr) && lineScratch_.empty()) hr = kEndOfDataStatus;
            if (SUCCEEDED(hr))
                hr = VariantFromBytes(lineScratch_.data(), lineScratch_.size(), bytes);
            std::string().swap(lineScratch_);
            return hr;
        }
        if (remaining > 0x7FFFFFFF) return DISP_E_OVERFLOW;
        want = ULONG(remaining);
    } else {
        want = ULONG(count);
    }
    // Never more than can come: the array is cut to what was read anyway.
    if (known)
        want = ULONG(std::min<ULONGLONG>(want, std::max<ULONGLONG>(remaining, 1)));
    else
        want = std::min(want, kMaxUnknownRead);
    want = std::max<ULONG>(want, 1);

    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, want);
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(array, &data);
    ULONG got = 0;
    if (SUCCEEDED(hr)) {
        hr = ReadBuffered(data, want, &got);
        SafeArrayUnaccessData(array);
    }
    if (SUCCEEDED(hr) && got == 0) hr = kEndOfDataStatus;
    if (SUCCEEDED(hr) && got < want) {
        SAFEARRAYBOUND bound{got, 0};
        hr = SafeArrayRedim(array, &bound);
    }
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
    }
    bytes->vt = VT_ARRAY | VT_UI1;
    bytes->parray = array;
    return S_OK;
}

HRESULT StreamObject::WriteBinaryView(const VARIANT& data) {
    ByteView view;
    HRESULT hr = view.Read(data);
    if (FAILED(hr) || view.size() == 0) return hr;
    return WriteAll(view.data(), view.size());
}

HRESULT StreamObject::WriteData(const VARIANT& data) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return WriteBinaryView(data);
}

// --- values ---------------------------------------------------------------------------------

HRESULT StreamObject::ReadVariant(SHORT flags, VARIANT* value) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    SerializationScope scope{uint16_t(flags)};
    HRESULT hr = ReadValue(this, value);
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT StreamObject::WriteVariant(const VARIANT& value, SHORT flags) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    SerializationScope scope{uint16_t(flags)};
    const VARIANT* v = VariantDeref(&value);
    if (!(v->vt & VT_BYREF)) return WriteValue(this, *v);
    Variant copy;
    HRESULT hr = VariantCopyInd(&copy, v);
    if (FAILED(hr)) return hr;
    return WriteValue(this, copy);
}

// --- copies -----------------------------------------------------------------------------------

HRESULT StreamObject::CopyToTarget(const VARIANT& target, double count) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    ComPtr<IStream> to;
    HRESULT hr = OpenSaveTarget(target, to.out());
    if (FAILED(hr)) return hr;
    hr = CopyPieces(this, to.get(), CopyCount(count), nullptr, nullptr);
    // A file target replaces the named file only once it is complete.
    if (SUCCEEDED(hr) && LooksLikeFilePath(target)) hr = to->Commit(0);
    return hr;
}

HRESULT StreamObject::CopyFromSource(const VARIANT& source, double count) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    ComPtr<IStream> from;
    HRESULT hr = OpenLoadSource(source, from.out());
    if (FAILED(hr)) return hr;
    return CopyPieces(from.get(), this, CopyCount(count), nullptr, nullptr);
}

}  // namespace tarnix
