#include "library/url_reader.h"

#include <algorithm>

#include "automation/unknown.h"
#include "library/curl_library.h"
#include "library/memory_device.h"
#include "library/stream_core.h"

namespace tarnix {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves nothing for this long is abandoned rather than
// blocking its caller for good; slow but moving transfers go on.
constexpr long kStallSeconds = 60;
constexpr const char* kProtocols = "http,https,ftp,ftps,file";
// A server must not be able to send a download to a local file.
constexpr const char* kRedirectProtocols = "http,https,ftp,ftps";
constexpr long kMaxRedirects = 20;

class EasyHandle {
public:
    explicit EasyHandle(const CurlLibrary& curl) : library_(curl), curl_(curl.easyInit()) {}
    ~EasyHandle() {
        if (curl_) library_.easyCleanup(curl_);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    CURL* get() const { return curl_; }

private:
    const CurlLibrary& library_;
    CURL* curl_;
};

struct Download {
    IStream* target;
    HRESULT status = S_OK;  // a failing write, reported instead of curl's write error
};

size_t StoreBytes(char* data, size_t size, size_t count, void* context) {
    auto* download = static_cast<Download*>(context);
    size_t total = size * count;
    size_t done = 0;
    while (done < total) {
        ULONG chunk = ULONG(std::min<size_t>(total - done, 1u << 30));
        ULONG written = 0;
        HRESULT hr = download->target->Write(data + done, chunk, &written);
        done += written;
        if (FAILED(hr) || written < chunk) {
            download->status = FAILED(hr) ? hr : STG_E_MEDIUMFULL;
            return 0;  // stops the transfer
        }
    }
    return total;
}

HRESULT StatusOfTransfer(CURLcode code, long responseCode) {
    switch (code) {
        case CURLE_OK:
            break;
        case CURLE_HTTP_RETURNED_ERROR:
            return responseCode == 404 ? kUrlObjectNotFoundStatus : kUrlDownloadFailedStatus;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return kUrlUnknownProtocolStatus;
        case CURLE_URL_MALFORMAT:
            return kUrlInvalidStatus;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return kUrlHostNotFoundStatus;
        case CURLE_OPERATION_TIMEDOUT:
            // No answer at all is an unreachable host; a stalled transfer a failed download.
            return responseCode == 0 ? kUrlHostNotFoundStatus : kUrlDownloadFailedStatus;
        case CURLE_FILE_COULDNT_READ_FILE:
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return kUrlObjectNotFoundStatus;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            return kUrlSecurityStatus;
        case CURLE_OUT_OF_MEMORY:
            return E_OUTOFMEMORY;
        default:
            return kUrlDownloadFailedStatus;
    }
    return S_OK;
}

bool Configure(const CurlLibrary& lib, CURL* curl, const std::string& url, Download* download) {
    auto set = [&](CURLoption option, auto value) {
        return lib.easySetopt(curl, option, value) == CURLE_OK;
    };
    return set(CURLOPT_URL, url.c_str()) && set(CURLOPT_PROTOCOLS_STR, kProtocols) &&
           set(CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols) &&
           set(CURLOPT_FOLLOWLOCATION, 1L) &&
           // An HTTP status of 400 or more ends the transfer before the error page.
           set(CURLOPT_FAILONERROR, 1L) && set(CURLOPT_MAXREDIRS, kMaxRedirects) &&
           set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds) &&
           set(CURLOPT_LOW_SPEED_LIMIT, 1L) && set(CURLOPT_LOW_SPEED_TIME, kStallSeconds) &&
           set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_WRITEFUNCTION, &StoreBytes) &&
           set(CURLOPT_WRITEDATA, download);
}

}  // namespace

HRESULT ReadUrl(const std::string& url, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (url.find('\0') != std::string::npos) return kUrlInvalidStatus;
    const CurlLibrary* lib = LoadCurlLibrary();
    if (!lib) return kUrlUnavailableStatus;
    EasyHandle curl(*lib);
    if (!curl.get()) return E_OUTOFMEMORY;

    ComPtr<IStream> device;
    HRESULT hr = CreateMemoryDevice(ULONG(kDefaultSpillThreshold), device.out());
    if (FAILED(hr)) return hr;
    Download download{device.get()};
    if (!Configure(*lib, curl.get(), url, &download)) return E_FAIL;

    CURLcode code = lib->easyPerform(curl.get());
    long responseCode = 0;
    lib->easyGetinfo(curl.get(), CURLINFO_RESPONSE_CODE, &responseCode);
    if (code == CURLE_WRITE_ERROR && FAILED(download.status)) return download.status;
    hr = StatusOfTransfer(code, responseCode);
    if (FAILED(hr)) return hr;

    hr = device->Seek(0, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    *out = device.Detach();
    return S_OK;
}

}  // namespace tarnix
