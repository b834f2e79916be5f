#include "library/stream_core.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "automation/library_ids.h"
#include "library/file_device.h"
#include "library/memory_device.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

// Pieces of IStream CopyTo (and everything built on it).
constexpr ULONG kCopyPiece = 1024;

// Calls nested deeper than this on one stream are refused: only streams
// attached to each other in a ring get there, and they would never return.
constexpr uint32_t kMaxNesting = 64;

// The address identifies the calling thread as a stream's owner.
thread_local const char tOwnerToken = 0;

void FreeStatName(STATSTG& stat) {
    if (stat.pwcsName) TaskMemFree(stat.pwcsName);
    stat.pwcsName = nullptr;
}

}  // namespace

// --- ownership ---------------------------------------------------------------

StreamObject::OwnershipGuard::OwnershipGuard(StreamObject& stream) : stream_(stream) {
    const void* me = &tOwnerToken;
    if (stream.owner_.load(std::memory_order_acquire) == me) {
        if (stream.nesting_ >= kMaxNesting) {
            status_ = HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK);
            return;
        }
        ++stream.nesting_;
        status_ = S_OK;
        return;
    }
    uint32_t idle = 0;
    if (!stream.busy_.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) {
        status_ = kStreamBusyStatus;
        return;
    }
    stream.owner_.store(me, std::memory_order_release);
    stream.nesting_ = 1;
    status_ = S_OK;
}

StreamObject::OwnershipGuard::~OwnershipGuard() {
    if (FAILED(status_)) return;
    if (--stream_.nesting_ != 0) return;
    stream_.owner_.store(nullptr, std::memory_order_release);
    stream_.busy_.store(0, std::memory_order_release);
}

// --- construction and the member table -----------------------------------------

StreamObject::StreamObject(StreamDevice device) : device_(device) {}

StreamObject::~StreamObject() {
    ReleaseCoreDevice();
}

InterfaceTable StreamObject::Table() {
    using S = StreamObject;
    const double everything = std::numeric_limits<double>::quiet_NaN();
    return {u"IBaseStream",
            iid::IBaseStream,
            {
                PropGet(u"CodePage", 1, &S::GetCodePage),
                PropPut(u"CodePage", 1, &S::PutCodePage),
                PropGet(u"EOS", 2, &S::GetEOS),
                PropGet(u"Handle", 3, &S::GetHandle),
                PropGet(u"lastModify", 4, &S::GetLastModify),
                PropGet(u"Position", 5, &S::GetPosition),
                PropPut(u"Position", 5, &S::PutPosition),
                PropGet(u"Size", 6, &S::GetSize),
                PropPut(u"Size", 6, &S::PutSize),
                PropGet(u"Type", 7, &S::GetType),
                Method(u"Open", 8, &S::Open, Default(int(kDefaultSpillThreshold))),
                Method(u"Read", 9, &S::ReadBytes, Default(-1)),
                Method(u"Write", 10, &S::WriteData),
                Method(u"ReadLine", 11, &S::ReadLine),
                Method(u"WriteLine", 12, &S::WriteLine, Default(u"")),
                Method(u"WriteBlankLines", 13, &S::WriteBlankLines, Default(1)),
                Method(u"ReadRawLine", 14, &S::ReadRawLine),
                Method(u"ReadText", 15, &S::ReadText, Default(-1)),
                Method(u"WriteText", 16, &S::WriteText),
                Method(u"ReadVariant", 17, &S::ReadVariant, Default(int(kSerializeDefault))),
                Method(u"WriteVariant", 18, &S::WriteVariant, Default(int(kSerializeDefault))),
                Method(u"Close", 19, &S::Close),
                Method(u"Attach", 20, &S::Attach),
                Method(u"CopyTo", 21, &S::CopyToTarget, Default(everything)),
                Method(u"CopyFrom", 22, &S::CopyFromSource, Default(everything)),
                Method(u"setEOS", 23, &S::SetEOS),
            }};
}

void* StreamObject::FindInterface(REFIID riid) {
    if (riid == IStream::iid || riid == ISequentialStream::iid) return static_cast<IStream*>(this);
    if (riid == IPersistStreamInit::iid || riid == IPersist::iid)
        return static_cast<IPersistStreamInit*>(this);
    if (riid == IPersistStream::iid) return static_cast<IPersistStream*>(this);
    return nullptr;
}

// --- device set-up ---------------------------------------------------------------

void StreamObject::UseFileDescriptor(int fd, SHORT type) {
    DiscardReadAhead();
    fd_ = fd;
    type_ = type;
}

void StreamObject::UseAttached(ComPtr<IStream> stream, SHORT type) {
    DiscardReadAhead();
    attached_ = std::move(stream);
    type_ = type;
}

void StreamObject::ReleaseCoreDevice() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    attached_.Reset();
}

void StreamObject::ResetCore() {
    ReleaseCoreDevice();
    type_ = kStreamTypeClosed;
    codePage_ = 0;
    lineBuffer_.reset();
    lineCapacity_ = 0;
    bufferLength_ = 0;
    bufferPosition_ = 0;
    pendingTerminator_ = 0;
    std::string().swap(lineScratch_);
    std::u16string().swap(textScratch_);
    std::string().swap(writeScratch_);
}

// --- default device operations -------------------------------------------------------

HRESULT StreamObject::DeviceRead(void* buffer, ULONG size, ULONG* read) {
    if (attached_) return attached_->Read(buffer, size, read);
    if (fd_ >= 0) return FileDeviceRead(fd_, buffer, size, read);
    if (read) *read = 0;
    return E_HANDLE;
}

HRESULT StreamObject::DeviceWrite(const void* buffer, ULONG size, ULONG* written) {
    if (attached_) return attached_->Write(buffer, size, written);
    if (fd_ >= 0) return FileDeviceWrite(fd_, buffer, size, written);
    if (written) *written = 0;
    return E_HANDLE;
}

HRESULT StreamObject::DeviceAtEnd(bool* atEnd) {
    if (device_ != StreamDevice::kRandomAccess) return E_NOTIMPL;
    if (fd_ >= 0 && !attached_) return FileDeviceAtEnd(fd_, atEnd);
    if (!attached_) return E_HANDLE;
    ULONGLONG position = 0;
    HRESULT hr = attached_->Seek(0, STREAM_SEEK_CUR, &position);
    if (FAILED(hr)) return hr;
    STATSTG stat{};
    hr = attached_->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    FreeStatName(stat);
    *atEnd = position >= stat.cbSize;
    return S_OK;
}

HRESULT StreamObject::DeviceSeek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
    if (device_ == StreamDevice::kSequential) return E_NOTIMPL;
    if (attached_) return attached_->Seek(move, origin, newPosition);
    if (fd_ >= 0) return FileDeviceSeek(fd_, move, origin, newPosition);
    return E_HANDLE;
}

HRESULT StreamObject::DeviceSetSize(ULONGLONG size) {
    if (device_ == StreamDevice::kSequential) return E_NOTIMPL;
    if (attached_) return attached_->SetSize(size);
    if (fd_ >= 0) return FileDeviceSetSize(fd_, size);
    return E_HANDLE;
}

HRESULT StreamObject::DeviceLock(ULONGLONG offset, ULONGLONG size, DWORD type, bool lock) {
    if (device_ == StreamDevice::kSequential) return E_NOTIMPL;
    if (attached_)
        return lock ? attached_->LockRegion(offset, size, type)
                    : attached_->UnlockRegion(offset, size, type);
    if (fd_ >= 0) return FileDeviceLock(fd_, offset, size, lock);
    return E_HANDLE;
}

HRESULT StreamObject::DeviceStat(STATSTG* stat, DWORD flags) {
    if (device_ == StreamDevice::kSequential) return E_NOTIMPL;
    if (attached_) return attached_->Stat(stat, flags);
    if (fd_ >= 0) return FileDeviceStat(fd_, type_, stat);
    return E_HANDLE;
}

void StreamObject::CloseDevice() {
    ReleaseCoreDevice();
}

uint32_t StreamObject::ReadAheadSize() const {
    const bool seekable = device_ == StreamDevice::kRandomAccess && (attached_ || fd_ >= 0);
    return seekable ? kSeekableReadAhead : kBlockingReadAhead;
}

// --- positions and transfers -----------------------------------------------------------

HRESULT StreamObject::LogicalPosition(ULONGLONG* position) {
    ULONGLONG device = 0;
    HRESULT hr = DeviceSeek(0, STREAM_SEEK_CUR, &device);
    if (FAILED(hr)) return hr;
    // Bytes read ahead are still ahead of the caller.
    *position = device - std::min<ULONGLONG>(device, Unread());
    return S_OK;
}

HRESULT StreamObject::DeviceStatNoName(STATSTG* stat) {
    *stat = STATSTG{};
    HRESULT hr = DeviceStat(stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr)) FreeStatName(*stat);
    return hr;
}

bool StreamObject::KnownRemaining(ULONGLONG* remaining) {
    ULONGLONG position = 0;
    if (FAILED(LogicalPosition(&position))) return false;
    STATSTG stat;
    if (FAILED(DeviceStatNoName(&stat))) return false;
    *remaining = stat.cbSize > position ? stat.cbSize - position : 0;
    return true;
}

HRESULT StreamObject::SeekInternal(LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    if (origin == STREAM_SEEK_CUR && move == 0) {
        // Only asks where the stream is: the read-ahead stays valid.
        ULONGLONG position = 0;
        HRESULT hr = LogicalPosition(&position);
        if (SUCCEEDED(hr) && newPosition) *newPosition = position;
        return hr;
    }
    if (origin == STREAM_SEEK_CUR) {
        const LONGLONG unread = LONGLONG(Unread());
        if (move < std::numeric_limits<LONGLONG>::min() + unread) return STG_E_INVALIDFUNCTION;
        move -= unread;
    }
    HRESULT hr = DeviceSeek(move, origin, newPosition);
    if (SUCCEEDED(hr)) DiscardReadAhead();
    return hr;
}

void StreamObject::SyncDevicePosition() {
    if (Unread() == 0 && !pendingTerminator_) return;
    // A device that cannot be positioned reads and writes separate channels
    // (pipes, the console): its read-ahead stays.
    if (SUCCEEDED(DeviceSeek(-LONGLONG(Unread()), STREAM_SEEK_CUR, nullptr))) DiscardReadAhead();
}

HRESULT StreamObject::SetSizeInternal(ULONGLONG size) {
    SyncDevicePosition();
    HRESULT hr = DeviceSetSize(size);
    if (SUCCEEDED(hr)) DiscardReadAhead();
    return hr;
}

HRESULT StreamObject::ReadBuffered(void* buffer, ULONG size, ULONG* read, bool topUp) {
    auto* out = static_cast<uint8_t*>(buffer);
    ULONG done = 0;
    if (size > 0 && pendingTerminator_ && Unread() == 0) {
        ULONG got = 0;
        HRESULT hr = Refill(&got);
        if (FAILED(hr)) {
            if (read) *read = 0;
            return hr;
        }
    }
    if (Unread() > 0) {
        done = std::min<ULONG>(size, Unread());
        std::memcpy(out, lineBuffer_.get() + bufferPosition_, done);
        bufferPosition_ += done;
        if (done < size && topUp && ReadsWithoutWaiting()) {
            ULONG more = 0;
            // A failure here shows again on the next read; the bytes taken stand.
            if (SUCCEEDED(DeviceRead(out + done, size - done, &more)))
                done += std::min(more, size - done);
        }
    } else if (size > 0) {
        HRESULT hr = DeviceRead(out, size, &done);
        if (FAILED(hr)) {
            if (read) *read = 0;
            return hr;
        }
        done = std::min(done, size);
    }
    if (read) *read = done;
    return done == size ? S_OK : S_FALSE;
}

HRESULT StreamObject::WriteRaw(const void* buffer, ULONG size, ULONG* written) {
    SyncDevicePosition();
    return DeviceWrite(buffer, size, written);
}

HRESULT StreamObject::WriteAll(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ULONG piece = ULONG(std::min<size_t>(size, 1u << 30));
        ULONG written = 0;
        HRESULT hr = WriteRaw(p, piece, &written);
        if (FAILED(hr)) return hr;
        if (written == 0) return STG_E_MEDIUMFULL;
        written = std::min(written, piece);
        p += written;
        size -= written;
    }
    return S_OK;
}

HRESULT StreamObject::ReadAll(IStream* source, void* data, ULONG size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        ULONG got = 0;
        HRESULT hr = source->Read(p, size, &got);
        if (FAILED(hr)) return hr;
        if (got == 0) return kEndOfDataStatus;
        got = std::min(got, size);
        p += got;
        size -= got;
    }
    return S_OK;
}

HRESULT StreamObject::CopyPieces(IStream* from, IStream* to, ULONGLONG count, ULONGLONG* read,
                                 ULONGLONG* written) {
    uint8_t piece[kCopyPiece];
    ULONGLONG readTotal = 0;
    ULONGLONG writtenTotal = 0;
    HRESULT hr = S_OK;
    while (readTotal < count) {
        const ULONG want = ULONG(std::min<ULONGLONG>(kCopyPiece, count - readTotal));
        ULONG got = 0;
        hr = from->Read(piece, want, &got);
        if (FAILED(hr)) break;
        hr = S_OK;
        got = std::min(got, want);
        if (got == 0) break;
        readTotal += got;
        ULONG put = 0;
        hr = to->Write(piece, got, &put);
        writtenTotal += std::min(put, got);
        if (FAILED(hr)) break;
        if (put < got) {
            hr = STG_E_MEDIUMFULL;
            break;
        }
    }
    if (read) *read = readTotal;
    if (written) *written = writtenTotal;
    return hr;
}

// --- Close, Open, Attach ------------------------------------------------------------------

HRESULT StreamObject::Close() {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    CloseDevice();
    ResetCore();
    return S_OK;
}

HRESULT StreamObject::Open(LONG spillThreshold) {
    if (device_ != StreamDevice::kRandomAccess) return E_NOTIMPL;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    if (spillThreshold < 0) return E_INVALIDARG;
    HRESULT hr = Close();
    if (FAILED(hr)) return hr;
    ComPtr<IStream> device;
    hr = CreateMemoryDevice(ULONG(spillThreshold), device.out());
    if (FAILED(hr)) return hr;
    UseAttached(std::move(device), kStreamTypeMemory);
    return S_OK;
}

HRESULT StreamObject::Attach(IUnknown* object) {
    if (device_ != StreamDevice::kRandomAccess) return E_NOTIMPL;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    HRESULT hr = Close();
    if (FAILED(hr)) return hr;
    ComPtr<IStream> stream;
    if (!object || FAILED(object->QueryInterface(IStream::iid, stream.out_void())))
        return DISP_E_TYPEMISMATCH;
    // A stream cannot be its own device.
    if (stream.get() == static_cast<IStream*>(this)) return E_INVALIDARG;
    SHORT type = kStreamTypeClosed;
    STATSTG stat{};
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
        FreeStatName(stat);
        type = SHORT(stat.type);
    }
    UseAttached(std::move(stream), type);
    return S_OK;
}

// --- IStream ---------------------------------------------------------------------------------

HRESULT StreamObject::Read(void* buffer, ULONG size, ULONG* read) {
    if (read) *read = 0;
    if (!buffer && size > 0) return STG_E_INVALIDPOINTER;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return ReadBuffered(buffer, size, read);
}

HRESULT StreamObject::Write(const void* buffer, ULONG size, ULONG* written) {
    if (written) *written = 0;
    if (!buffer && size > 0) return STG_E_INVALIDPOINTER;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return WriteRaw(buffer, size, written);
}

HRESULT StreamObject::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return SeekInternal(move, origin, newPosition);
}

HRESULT StreamObject::SetSize(ULONGLONG newSize) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return SetSizeInternal(newSize);
}

HRESULT StreamObject::CopyTo(IStream* target, ULONGLONG size, ULONGLONG* read, ULONGLONG* written) {
    if (read) *read = 0;
    if (written) *written = 0;
    if (!target) return STG_E_INVALIDPOINTER;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return CopyPieces(this, target, size, read, written);
}

HRESULT StreamObject::Commit(DWORD flags) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return attached_ ? attached_->Commit(flags) : E_NOTIMPL;
}

HRESULT StreamObject::Revert() {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return attached_ ? attached_->Revert() : E_NOTIMPL;
}

HRESULT StreamObject::LockRegion(ULONGLONG offset, ULONGLONG size, DWORD type) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return DeviceLock(offset, size, type, true);
}

HRESULT StreamObject::UnlockRegion(ULONGLONG offset, ULONGLONG size, DWORD type) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return DeviceLock(offset, size, type, false);
}

HRESULT StreamObject::Stat(STATSTG* stat, DWORD flags) {
    if (!stat) return STG_E_INVALIDPOINTER;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return DeviceStat(stat, flags);
}

HRESULT StreamObject::Clone(IStream** out) {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return attached_ ? attached_->Clone(out) : E_NOTIMPL;
}

// --- persistence -------------------------------------------------------------------------------

HRESULT StreamObject::GetClassID(CLSID* id) {
    if (!id) return E_POINTER;
    *id = clsid::Stream;
    return S_OK;
}

HRESULT StreamObject::InitNew() {
    return Open(kDefaultSpillThreshold);
}

HRESULT StreamObject::Save(IStream* target, BOOL /*clearDirty*/) {
    if (!target) return E_POINTER;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    if (type_ != kStreamTypeMemory) return E_NOTIMPL;
    ULONGLONG position = 0;
    HRESULT hr = LogicalPosition(&position);
    if (FAILED(hr)) return hr;
    STATSTG stat;
    hr = DeviceStatNoName(&stat);
    if (FAILED(hr)) return hr;
    const double header[2] = {double(stat.cbSize), double(position)};
    ULONG written = 0;
    hr = target->Write(header, sizeof header, &written);
    if (FAILED(hr)) return hr;
    if (written != sizeof header) return STG_E_MEDIUMFULL;
    hr = SeekInternal(0, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    ULONGLONG copied = 0;
    hr = CopyPieces(this, target, stat.cbSize, &copied, nullptr);
    const HRESULT restored = SeekInternal(LONGLONG(position), STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    if (copied != stat.cbSize) return kEndOfDataStatus;
    return restored;
}

HRESULT StreamObject::Load(IStream* source) {
    if (!source) return E_POINTER;
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    // A stream made to be loaded (from saved values) starts closed.
    if (type_ == kStreamTypeClosed && !attached_ && fd_ < 0) {
        HRESULT hr = Open(kDefaultSpillThreshold);
        if (FAILED(hr)) return hr;
    }
    if (type_ != kStreamTypeMemory) return E_NOTIMPL;
    double header[2];
    HRESULT hr = ReadAll(source, header, sizeof header);
    if (FAILED(hr)) return hr;
    const double size = header[0];
    const double position = header[1];
    constexpr double kLimit = 4294967295.0;  // memory devices hold 32-bit sizes
    const auto valid = [&](double v) { return v >= 0 && v <= kLimit && v == double(ULONGLONG(v)); };
    if (!valid(size) || !valid(position)) return kInvalidDataStatus;
    hr = SetSizeInternal(0);
    if (SUCCEEDED(hr)) hr = SeekInternal(0, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    ULONGLONG copied = 0;
    hr = CopyPieces(source, this, ULONGLONG(size), &copied, nullptr);
    if (FAILED(hr)) return hr;
    if (copied != ULONGLONG(size)) return kEndOfDataStatus;
    return SeekInternal(LONGLONG(position), STREAM_SEEK_SET, nullptr);
}

}  // namespace tarnix
