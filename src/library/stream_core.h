#pragma once
// The stream core: the state and the IBaseStream members shared by every
// stream object ("Tarnix.Stream", "Tarnix.File", "Tarnix.Comm",
// "Tarnix.PipeLine" and the console), and the IStream face each of them
// gives other components.
//
// A stream reads and writes through its device operations. The defaults
// serve the two devices the core knows itself: an attached IStream (the
// memory device, package files, URLs, Attach) to which every operation is
// forwarded, and a file descriptor (file_device.h). With neither, every
// device operation gives E_HANDLE. Serial ports, pipes and the console
// override the operations they implement differently.
//
// Line and text reads go through a read-ahead buffer: ReadLine,
// ReadRawLine and ReadText take bytes from it, refilling it from the
// device; binary reads use it only while it holds unread bytes. Positions
// reported to callers account for bytes read ahead but not yet consumed.
//
// A stream belongs to one thread at a time: every member and IStream method
// takes ownership for its duration (a nested call by the owner only counts
// the nesting); a call from another thread while it is owned fails with
// kStreamBusyStatus. Derived classes take ownership in their own members
// with OwnershipGuard.
//
// Destroying a stream closes it. Derived classes whose devices need more
// than the core's Close releases their device in their own destructor
// (virtual calls do not reach them from the core's destructor).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automation/object_base.h"
#include "automation/unknown.h"
#include "library/value_format.h"

namespace tarnix {

// The stream is in use by another thread (HRESULT_FROM_WIN32(ERROR_BUSY)).
constexpr HRESULT kStreamBusyStatus = HRESULT(0x800700AA);
// A serial read or write moved no byte in time (HRESULT_FROM_WIN32(ERROR_TIMEOUT)).
constexpr HRESULT kStreamTimeoutStatus = HRESULT(0x800705B4);
// End of data is kEndOfDataStatus (value_format.h).

// The `Type` property; also the STATSTG type the devices report.
constexpr SHORT kStreamTypeFile = 1;
constexpr SHORT kStreamTypeClosed = 2;  // also pipes, serial ports, the console
constexpr SHORT kStreamTypeMemory = 3;

// The memory device's default spill threshold (the Size of Open).
constexpr LONG kDefaultSpillThreshold = 1048576;

// The read-ahead buffer. Devices that block until data arrives (serial
// ports, pipes, the console) read ahead at most 1024 bytes at a time so a
// line read waits for no more than that; files and attached streams, which
// report their position and size, use a larger buffer.
constexpr uint32_t kBlockingReadAhead = 1024;
constexpr uint32_t kSeekableReadAhead = 65536;

// What a stream's device can do besides reading and writing.
enum class StreamDevice {
    // Memory, files, attached streams: end test, positions, sizes, locks and
    // stat; Open and Attach make it a memory stream.
    kRandomAccess,
    // Pipes and serial ports: only reading and writing; the end test,
    // positions, sizes, locks, stat, Open and Attach give E_NOTIMPL.
    kSequential,
    // The console: no end test, Open or Attach (E_NOTIMPL) and no device
    // for positions, sizes, locks and stat (E_HANDLE).
    kConsole,
};

// IBaseStream ("Tarnix.Stream" is the memory stream itself).
class StreamObject : public TableObject<StreamObject>,
                     public IStream,
                     public IPersistStreamInit,
                     public IPersistStream {
public:
    explicit StreamObject(StreamDevice device = StreamDevice::kRandomAccess);
    static InterfaceTable Table();  // IBaseStream, member numbers 1..23

    // --- IBaseStream members --------------------------------------------------
    HRESULT GetCodePage(LONG* codePage);
    HRESULT PutCodePage(LONG codePage);  // unknown code page: E_INVALIDARG
    HRESULT GetEOS(bool* atEnd);
    HRESULT GetHandle(LONG* handle);         // the descriptor, 0 when none
    HRESULT GetLastModify(DateValue* time);  // UTC, not converted
    HRESULT GetPosition(double* position);
    HRESULT PutPosition(double position);  // negative: from the end
    HRESULT GetSize(double* size);
    HRESULT PutSize(double size);
    HRESULT GetType(SHORT* type);
    virtual HRESULT Open(LONG spillThreshold);      // memory device; others E_NOTIMPL
    HRESULT ReadBytes(LONG count, VARIANT* bytes);  // "Read"
    HRESULT WriteData(const VARIANT& data);         // "Write"
    HRESULT ReadLine(BSTR* line);
    HRESULT WriteLine(BSTR text);
    HRESULT WriteBlankLines(SHORT count);
    HRESULT ReadRawLine(VARIANT* bytes);
    HRESULT ReadText(LONG count, BSTR* text);
    HRESULT WriteText(BSTR text);
    HRESULT ReadVariant(SHORT flags, VARIANT* value);
    HRESULT WriteVariant(const VARIANT& value, SHORT flags);
    virtual HRESULT Close();                   // pipes replace it
    virtual HRESULT Attach(IUnknown* object);  // memory stream only; others E_NOTIMPL
    HRESULT CopyToTarget(const VARIANT& target, double count);    // "CopyTo"
    HRESULT CopyFromSource(const VARIANT& source, double count);  // "CopyFrom"
    HRESULT SetEOS();

    // --- IUnknown (one identity for every interface) --------------------------
    HRESULT QueryInterface(REFIID riid, void** out) override {
        return ObjectBase::QueryInterface(riid, out);
    }
    ULONG AddRef() override { return ObjectBase::AddRef(); }
    ULONG Release() override { return ObjectBase::Release(); }

    // --- IStream (ISequentialStream requests get it too) ----------------------
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override;
    HRESULT SetSize(ULONGLONG newSize) override;
    HRESULT CopyTo(IStream* target, ULONGLONG size, ULONGLONG* read, ULONGLONG* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULONGLONG offset, ULONGLONG size, DWORD type) override;
    HRESULT UnlockRegion(ULONGLONG offset, ULONGLONG size, DWORD type) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;
    HRESULT Clone(IStream** out) override;

    // --- IPersistStreamInit / IPersistStream / IPersist -----------------------
    // Only a memory stream (Type 3) saves and loads: size and position as
    // doubles, then the content. Others give E_NOTIMPL.
    HRESULT GetClassID(CLSID* clsid) override;  // the Stream class
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULONGLONG* size) override { return size ? E_NOTIMPL : E_POINTER; }
    HRESULT InitNew() override;  // Open(kDefaultSpillThreshold)

    // --- C++ access -----------------------------------------------------------
    IStream* stream() { return this; }
    SHORT type() const { return type_; }

protected:
    ~StreamObject() override;
    void* FindInterface(REFIID riid) override;

    // Marks the calling thread as the stream's owner for its lifetime.
    // Check status() first: kStreamBusyStatus when another thread owns it.
    class OwnershipGuard {
    public:
        explicit OwnershipGuard(StreamObject& stream);
        ~OwnershipGuard();
        OwnershipGuard(const OwnershipGuard&) = delete;
        OwnershipGuard& operator=(const OwnershipGuard&) = delete;
        HRESULT status() const { return status_; }

    private:
        StreamObject& stream_;
        HRESULT status_;
    };

    // --- device operations (called with the stream owned) ---------------------
    // A read that delivers fewer bytes than asked reports S_FALSE.
    virtual HRESULT DeviceRead(void* buffer, ULONG size, ULONG* read);
    virtual HRESULT DeviceWrite(const void* buffer, ULONG size, ULONG* written);
    virtual HRESULT DeviceAtEnd(bool* atEnd);  // position >= size
    virtual HRESULT DeviceSeek(LONGLONG move, DWORD origin, ULONGLONG* newPosition);
    virtual HRESULT DeviceSetSize(ULONGLONG size);  // a file keeps its position
    virtual HRESULT DeviceLock(ULONGLONG offset, ULONGLONG size, DWORD type, bool lock);
    virtual HRESULT DeviceStat(STATSTG* stat, DWORD flags);
    // Releases the device; Close calls it before resetting the core's state.
    // The default closes the descriptor and releases the attached stream.
    virtual void CloseDevice();
    // Bytes the read-ahead buffer takes per refill (see kBlockingReadAhead).
    virtual uint32_t ReadAheadSize() const;
    // The longest line ReadLine, ReadRawLine and ReadPassword return, in
    // bytes; 0 means no limit. A longer line raises an error, and the stream
    // is closed: what follows can't be told apart from the rest of that line.
    virtual size_t LineLengthLimit() const { return 0; }

    // Device set-up for derived classes' Create/Open members, after Close.
    void UseFileDescriptor(int fd, SHORT type);
    void UseAttached(ComPtr<IStream> stream, SHORT type);
    int descriptor() const { return fd_; }
    // Bytes read ahead and not yet consumed.
    uint32_t BufferedBytes() const { return Unread(); }
    IStream* attached() const { return attached_.get(); }
    // Line ends written by WriteLine and WriteBlankLines: CR LF (the stored
    // format of files and what network peers expect) unless a device that a
    // person or a local pipe reads asks for the platform's bare LF.
    void UseBareLineFeeds() { bareLineFeeds_ = true; }

private:
    // The core's internals (line buffer, code page, ownership state) are its
    // own; see stream_core.cpp (device, IStream face, persistence),
    // stream_text.cpp (read-ahead buffer, lines and text) and
    // stream_members.cpp (the other IBaseStream members).

    // DeviceStat without the name (size and times are all the core reads).
    HRESULT DeviceStatNoName(STATSTG* stat);

    // --- read-ahead buffer (stream_text.cpp) --------------------------------------
    uint32_t Unread() const { return bufferLength_ - bufferPosition_; }
    HRESULT EnsureLineBuffer();
    // Reads more bytes behind the unread ones; *got is what the device gave.
    HRESULT Refill(ULONG* got);
    // Refills until unread bytes are there; *have is false at the end of data.
    HRESULT FillIfEmpty(bool* have);
    void DiscardReadAhead();
    // The next line without its terminator (a view into the buffer or the
    // line scratch, valid until the next read). A line over LineLengthLimit
    // closes the stream and raises the error that says so.
    HRESULT ReadLineBytes(std::string_view* line);
    HRESULT LineTooLong();
    // The bytes of up to `count` characters in the text code page.
    HRESULT ReadTextBytes(ULONGLONG count, std::string_view* bytes);
    // Everything up to the end of the data, for streams without a known size.
    HRESULT ReadRest(std::string* bytes);
    HRESULT BytesToBstr(std::string_view bytes, BSTR* text);
    HRESULT WriteTextBytes(BSTR text, bool lineEnd);
    uint32_t TextCodePage() const;

    // --- positions and transfers (stream_core.cpp) ------------------------------
    // True when a device read returns without waiting for more data to arrive.
    bool ReadsWithoutWaiting() const { return ReadAheadSize() > kBlockingReadAhead; }
    HRESULT LogicalPosition(ULONGLONG* position);
    bool KnownRemaining(ULONGLONG* remaining);
    HRESULT SeekInternal(LONGLONG move, DWORD origin, ULONGLONG* newPosition);
    HRESULT SetSizeInternal(ULONGLONG size);
    // Moves the device back to where reading stopped before it is written or
    // resized, when it can be positioned.
    void SyncDevicePosition();
    HRESULT ReadBuffered(void* buffer, ULONG size, ULONG* read);
    HRESULT WriteRaw(const void* buffer, ULONG size, ULONG* written);
    HRESULT WriteAll(const void* data, size_t size);
    HRESULT WriteBinaryView(const VARIANT& data);
    HRESULT ReadAll(IStream* source, void* data, ULONG size);
    // Reads from `from` and writes to `to` in pieces of kCopyPiece bytes until
    // `count` bytes are copied or a read yields nothing.
    static HRESULT CopyPieces(IStream* from, IStream* to, ULONGLONG count, ULONGLONG* read,
                              ULONGLONG* written);
    // Releases whatever device the core still holds and empties its state.
    void ReleaseCoreDevice();
    void ResetCore();

    const StreamDevice device_;
    int fd_ = -1;
    ComPtr<IStream> attached_;
    SHORT type_ = kStreamTypeClosed;
    LONG codePage_ = 0;

    std::atomic<const void*> owner_{nullptr};
    std::atomic<uint32_t> busy_{0};
    uint32_t nesting_ = 0;

    std::unique_ptr<uint8_t[]> lineBuffer_;
    uint32_t lineCapacity_ = 0;
    uint32_t bufferLength_ = 0;
    uint32_t bufferPosition_ = 0;
    uint8_t pendingTerminator_ = 0;
    bool bareLineFeeds_ = false;

    // Scratch space reused across calls (no allocation per line).
    std::string lineScratch_;
    std::u16string textScratch_;
    std::string writeScratch_;
};

}  // namespace tarnix
