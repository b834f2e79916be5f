#pragma once
// Reads a whole URL into a memory device (CreateMemoryDevice with the
// default spill threshold, so a large download moves to disk rather than
// staying in memory) and hands it back positioned at 0.
//
// Only http, https, ftp, ftps and file URLs are read; redirects are
// followed (to the network protocols only, never to a local file), a
// connection must be made within 30 seconds, a transfer that stalls for 60
// seconds is abandoned and TLS peers are verified.
// Failures map to the URL-moniker statuses below.

#include <string>

#include "automation/interfaces.h"

namespace tarnix {

constexpr HRESULT kUrlInvalidStatus = HRESULT(0x800C0002);          // INET_E_INVALID_URL
constexpr HRESULT kUrlHostNotFoundStatus = HRESULT(0x800C0005);     // INET_E_RESOURCE_NOT_FOUND
constexpr HRESULT kUrlObjectNotFoundStatus = HRESULT(0x800C0006);   // INET_E_OBJECT_NOT_FOUND
constexpr HRESULT kUrlDownloadFailedStatus = HRESULT(0x800C0008);   // INET_E_DOWNLOAD_FAILURE
constexpr HRESULT kUrlUnknownProtocolStatus = HRESULT(0x800C000D);  // INET_E_UNKNOWN_PROTOCOL
constexpr HRESULT kUrlSecurityStatus = HRESULT(0x800C000E);         // INET_E_SECURITY_PROBLEM
// The URL library (libcurl4) is not installed: HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND).
constexpr HRESULT kUrlUnavailableStatus = HRESULT(0x8007007E);

// Blocks until the transfer ends. HTTP statuses of 400 and above fail:
// 404 (and a missing file or FTP path) with kUrlObjectNotFoundStatus,
// others with kUrlDownloadFailedStatus; a host that cannot be resolved or
// reached gives kUrlHostNotFoundStatus; a stalled transfer
// kUrlDownloadFailedStatus; a scheme outside the list above
// kUrlUnknownProtocolStatus; a failing memory device its own status.
HRESULT ReadUrl(const std::string& url, IStream** out);

}  // namespace tarnix
