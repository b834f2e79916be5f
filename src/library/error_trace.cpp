#include "library/error_trace.h"

#include <iterator>
#include <mutex>

#include "automation/library_ids.h"
#include "library/memory_stream.h"
#include "platform/datetime.h"

namespace tarnix {

namespace {

constexpr char16_t kClearedText[] = u"The log was cleared.";
constexpr char16_t kLineEnd[] = {u'\r', u'\n'};

// "MM-DD hh:mm:ss " of a UTC time.
constexpr size_t kPrefixLength = 15;

void PutTwoDigits(char16_t* at, unsigned value) {
    at[0] = char16_t(u'0' + value / 10 % 10);
    at[1] = char16_t(u'0' + value % 10);
}

void FormatPrefix(const SYSTEMTIME& t, char16_t (&out)[kPrefixLength]) {
    PutTwoDigits(out, t.wMonth);
    out[2] = u'-';
    PutTwoDigits(out + 3, t.wDay);
    out[5] = u' ';
    PutTwoDigits(out + 6, t.wHour);
    out[8] = u':';
    PutTwoDigits(out + 9, t.wMinute);
    out[11] = u':';
    PutTwoDigits(out + 12, t.wSecond);
    out[14] = u' ';
}

HRESULT WriteAll(IStream* stream, const void* data, size_t bytes) {
    if (bytes > ULONG(-1)) return E_OUTOFMEMORY;
    ULONG written = 0;
    HRESULT hr = stream->Write(data, ULONG(bytes), &written);
    if (FAILED(hr)) return hr;
    return written == bytes ? S_OK : STG_E_MEDIUMFULL;
}

}  // namespace

ErrorTraceObject::ErrorTraceObject(UtcClock clock) : clock_(clock ? clock : &NowUtc) {
    if (!SystemTimeToDate(clock_(), &startTime_)) startTime_ = 0;
    CreateMemoryStream(log_.out());
}

InterfaceTable ErrorTraceObject::Table() {
    using T = ErrorTraceObject;
    return {u"IErrorTrace",
            iid::IErrorTrace,
            {
                PropGet(u"Name", 1, &T::GetName),
                PropGet(u"StartTime", 2, &T::GetStartTime),
                Method(u"Write", 3, &T::Write),
                Method(u"ReadAll", 4, &T::ReadAll),
                Method(u"Clear", 5, &T::Clear),
            }};
}

HRESULT ErrorTraceObject::GetName(BSTR* name) {
    std::lock_guard hold(lock_);
    *name = SysAllocString(std::u16string_view(name_));
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT ErrorTraceObject::GetStartTime(DateValue* time) {
    time->value = startTime_;
    return S_OK;
}

HRESULT ErrorTraceObject::Write(BSTR text) {
    // Whole code units: an odd byte length would misalign every later line.
    return AppendLine(text, SysStringLen(text));
}

HRESULT ErrorTraceObject::ReadAll(BSTR* text) {
    std::lock_guard hold(lock_);
    if (!log_) return E_OUTOFMEMORY;
    STATSTG stat{};
    HRESULT hr = log_->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    if (stat.cbSize > 0x7FFFFFF0) return E_OUTOFMEMORY;
    const auto size = ULONG(stat.cbSize);
    BSTR result = SysAllocStringByteLen(nullptr, size);
    if (!result) return E_OUTOFMEMORY;
    ULONG read = 0;
    hr = log_->Seek(0, STREAM_SEEK_SET, nullptr);
    // Reading to the end leaves the position there, so later lines append.
    if (SUCCEEDED(hr)) hr = log_->Read(result, size, &read);
    if (FAILED(hr)) {
        SysFreeString(result);
        return hr;
    }
    *text = result;
    return S_OK;
}

HRESULT ErrorTraceObject::Clear() {
    // Held across both steps (the lock is recursive) so that no other line
    // lands before the notice.
    std::lock_guard hold(lock_);
    ComPtr<IStream> fresh;
    HRESULT hr = CreateMemoryStream(fresh.out());
    if (FAILED(hr)) return hr;
    log_ = std::move(fresh);
    return AppendLine(kClearedText, std::size(kClearedText) - 1);
}

void ErrorTraceObject::SetName(std::u16string name) {
    std::lock_guard hold(lock_);
    name_ = std::move(name);
}

HRESULT ErrorTraceObject::WriteText(std::u16string_view text) {
    return AppendLine(text.data(), text.size());
}

HRESULT ErrorTraceObject::AppendLine(const char16_t* text, size_t length) {
    char16_t prefix[kPrefixLength];
    FormatPrefix(clock_(), prefix);
    std::lock_guard hold(lock_);
    if (!log_) return E_OUTOFMEMORY;
    ULONGLONG start = 0;
    HRESULT hr = log_->Seek(0, STREAM_SEEK_CUR, &start);
    if (SUCCEEDED(hr)) hr = WriteAll(log_.get(), prefix, sizeof prefix);
    if (SUCCEEDED(hr) && length) hr = WriteAll(log_.get(), text, length * sizeof(char16_t));
    if (SUCCEEDED(hr)) hr = WriteAll(log_.get(), kLineEnd, sizeof kLineEnd);
    if (FAILED(hr)) {
        // No half line stays behind to run into the next one.
        log_->SetSize(start);
        log_->Seek(LONGLONG(start), STREAM_SEEK_SET, nullptr);
    }
    return hr;
}

}  // namespace tarnix
