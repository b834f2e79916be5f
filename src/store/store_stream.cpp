// The IStream face of a store file, for components that read through COM
// streams. Read-only: everything but Read, Seek and Stat is E_NOTIMPL. One
// caller at a time (the stream shares the file's position).

#include <new>
#include <utility>

#include "automation/com_object.h"
#include "platform/datetime.h"
#include "platform/win32_error.h"
#include "store/file_store.h"

namespace tarnix {
namespace {

class StoreStream final : public ComObject<IStream> {
public:
    explicit StoreStream(StoreFile file) : file_(std::move(file)) {}

    HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
        if (read) *read = 0;
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        auto* out = static_cast<unsigned char*>(buffer);
        ULONG done = 0;
        while (done < size) {
            const int64_t n = file_.Read(out + done, size - done);
            if (n < 0) {
                if (read) *read = done;
                return STG_E_READFAULT;
            }
            if (n == 0) break;
            done += ULONG(n);
        }
        if (read) *read = done;
        return done == 0 ? S_FALSE : S_OK;
    }

    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
        uint64_t at = 0;
        if (!file_.Seek(move, int(origin), &at)) return STG_E_INVALIDFUNCTION;
        if (newPosition) *newPosition = at;
        return S_OK;
    }

    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize = file_.Size();
        stat->grfMode = STGM_READ;
        // The store's time record (whole seconds), so that a stream and an
        // open of the same file report the same time.
        FILETIME mtime{};
        if (SystemTimeToFileTime(file_.Time(), &mtime)) stat->mtime = mtime;
        return S_OK;
    }

    HRESULT Write(const void*, ULONG, ULONG* written) override {
        if (written) *written = 0;
        return E_NOTIMPL;
    }
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG* read, ULONGLONG* written) override {
        if (read) *read = 0;
        if (written) *written = 0;
        return E_NOTIMPL;
    }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

private:
    StoreFile file_;
};

}  // namespace

HRESULT OpenStoreStream(std::string_view virtualPath, IStream** out) {
    return ProcessFileStore().OpenStream(virtualPath, out);
}

HRESULT NewStoreStream(StoreFile file, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!file.isFile()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *out = new (std::nothrow) StoreStream(std::move(file));
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tarnix
