// The IBaseStream members that position, size and copy a stream, and its
// binary and value reads and writes.

#include <algorithm>
#include <cmath>

#include "automation/error_channel.h"
#include "automation/safearray.h"
#include "library/stream_core.h"
#include "platform/datetime.h"

namespace tarnix {

namespace {

// A binary read of a device that cannot tell its size takes at most this
// much at once, so a large Count does not allocate what will not come.
constexpr ULONG kMaxUnknownRead = 1u << 20;

// Objects whose default value is again an object are followed this far.
constexpr int kMaxDefaultValueDepth = 16;

// Bytes per element in the binary view of an array; 0: not writable.
size_t ViewElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_BOOL:
        case VT_UI2:
            return 2;
        case VT_I4:
        case VT_R4:
        case VT_ERROR:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return 4;
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_I8:
        case VT_UI8:
            return 8;
        default:
            return 0;
    }
}

bool IsObjectType(VARTYPE vt) {
    const VARTYPE base = vt & ~VARTYPE(VT_BYREF);
    return base == VT_DISPATCH || base == VT_UNKNOWN;
}

IUnknown* ObjectOf(const VARIANT& v) {
    if (v.vt & VT_BYREF) return v.ppunkVal ? *v.ppunkVal : nullptr;
    return v.punkVal;
}

// The value of an object's default property (member 0).
HRESULT DefaultValueOf(IUnknown* object, Variant* value) {
    if (!object) return DISP_E_UNKNOWNINTERFACE;
    ComPtr<IDispatch> dispatch;
    if (FAILED(object->QueryInterface(IDispatch::iid, dispatch.out_void())))
        return TYPE_E_TYPEMISMATCH;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    value->Clear();
    return dispatch->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                            &none, value, CurrentExceptionRecord(), nullptr);
}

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
    Variant scratch;
    const VARIANT* v = VariantDeref(&data);
    for (int depth = 0; IsObjectType(v->vt); ++depth) {
        if (depth == kMaxDefaultValueDepth) return TYPE_E_TYPEMISMATCH;
        Variant value;
        HRESULT hr = DefaultValueOf(ObjectOf(*v), &value);
        if (FAILED(hr)) return hr;
        scratch = std::move(value);
        v = VariantDeref(&scratch);
    }
    if (v->vt & VT_ARRAY) {
        SAFEARRAY* array = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
        const size_t element = ViewElementSize(v->vt & VT_TYPEMASK);
        if (element == 0 || (array && array->cbElements != element)) return TYPE_E_TYPEMISMATCH;
        if (!array) return S_OK;
        const size_t total = SafeArrayElementCount(array) * element;
        void* bytes = nullptr;
        HRESULT hr = SafeArrayAccessData(array, &bytes);
        if (FAILED(hr)) return hr;
        hr = WriteAll(bytes, total);
        SafeArrayUnaccessData(array);
        return hr;
    }
    if (v->vt == (VT_BYREF | VT_BSTR)) {
        BSTR text = v->pbstrVal ? *v->pbstrVal : nullptr;
        return WriteAll(text, SysStringByteLen(text));
    }
    switch (v->vt) {
        case VT_EMPTY:
            return S_OK;
        case VT_BSTR:
            return WriteAll(v->bstrVal, SysStringByteLen(v->bstrVal));
        default:
            return TYPE_E_TYPEMISMATCH;
    }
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
