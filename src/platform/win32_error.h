#pragma once
// Win32 error codes for failures of the operating system, and the English
// message texts that scripts see for them.
//
// Operations report failures with the Win32 code scripts know (Err.Number
// shows 0x8007xxxx = HRESULT_FROM_WIN32(code)). The codes come from errno:
// Win32ErrorFromErrno for files, pipes and processes, SocketErrorFromErrno
// for socket calls (the socket family of codes, 10000 and up), and
// SocketErrorFromResolver for name look-ups.
//
// Message texts: one line or sentence per code, worded as the platform's
// message table words it, WITHOUT the trailing CR LF the platform appends.
// Unknown codes give the empty text.

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace tarnix {

// Win32 codes produced here (plus a few other layers name directly).
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_BAD_ENVIRONMENT = 10;
constexpr uint32_t ERROR_BAD_FORMAT = 11;
constexpr uint32_t ERROR_INVALID_DATA = 13;
constexpr uint32_t ERROR_OUTOFMEMORY = 14;
constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_WRITE_PROTECT = 19;
constexpr uint32_t ERROR_BAD_UNIT = 20;
constexpr uint32_t ERROR_NOT_READY = 21;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_READ_FAULT = 30;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_HANDLE_DISK_FULL = 39;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_CANNOT_MAKE = 82;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_BROKEN_PIPE = 109;
constexpr uint32_t ERROR_OPEN_FAILED = 110;
constexpr uint32_t ERROR_BUFFER_OVERFLOW = 111;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr uint32_t ERROR_SEM_TIMEOUT = 121;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_WAIT_NO_CHILDREN = 128;
constexpr uint32_t ERROR_SEEK_ON_DEVICE = 132;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_BAD_PATHNAME = 161;
constexpr uint32_t ERROR_LOCK_FAILED = 167;
constexpr uint32_t ERROR_BUSY = 170;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr uint32_t ERROR_NO_DATA = 232;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t ERROR_DIRECTORY = 267;
constexpr uint32_t ERROR_ARITHMETIC_OVERFLOW = 534;
constexpr uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t ERROR_NOACCESS = 998;
constexpr uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr uint32_t ERROR_IO_DEVICE = 1117;
constexpr uint32_t ERROR_POSSIBLE_DEADLOCK = 1131;
constexpr uint32_t ERROR_TOO_MANY_LINKS = 1142;
constexpr uint32_t ERROR_CANCELLED = 1223;
constexpr uint32_t ERROR_CONNECTION_REFUSED = 1225;
constexpr uint32_t ERROR_CONNECTION_ABORTED = 1236;
constexpr uint32_t ERROR_RETRY = 1237;
constexpr uint32_t ERROR_TIMEOUT = 1460;
constexpr uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;

// Socket codes.
constexpr uint32_t WSAEINTR = 10004;
constexpr uint32_t WSAEBADF = 10009;
constexpr uint32_t WSAEACCES = 10013;
constexpr uint32_t WSAEFAULT = 10014;
constexpr uint32_t WSAEINVAL = 10022;
constexpr uint32_t WSAEMFILE = 10024;
constexpr uint32_t WSAEWOULDBLOCK = 10035;
constexpr uint32_t WSAEINPROGRESS = 10036;
constexpr uint32_t WSAEALREADY = 10037;
constexpr uint32_t WSAENOTSOCK = 10038;
constexpr uint32_t WSAEDESTADDRREQ = 10039;
constexpr uint32_t WSAEMSGSIZE = 10040;
constexpr uint32_t WSAEPROTOTYPE = 10041;
constexpr uint32_t WSAENOPROTOOPT = 10042;
constexpr uint32_t WSAEPROTONOSUPPORT = 10043;
constexpr uint32_t WSAESOCKTNOSUPPORT = 10044;
constexpr uint32_t WSAEOPNOTSUPP = 10045;
constexpr uint32_t WSAEPFNOSUPPORT = 10046;
constexpr uint32_t WSAEAFNOSUPPORT = 10047;
constexpr uint32_t WSAEADDRINUSE = 10048;
constexpr uint32_t WSAEADDRNOTAVAIL = 10049;
constexpr uint32_t WSAENETDOWN = 10050;
constexpr uint32_t WSAENETUNREACH = 10051;
constexpr uint32_t WSAENETRESET = 10052;
constexpr uint32_t WSAECONNABORTED = 10053;
constexpr uint32_t WSAECONNRESET = 10054;
constexpr uint32_t WSAENOBUFS = 10055;
constexpr uint32_t WSAEISCONN = 10056;
constexpr uint32_t WSAENOTCONN = 10057;
constexpr uint32_t WSAESHUTDOWN = 10058;
constexpr uint32_t WSAETIMEDOUT = 10060;
constexpr uint32_t WSAECONNREFUSED = 10061;
constexpr uint32_t WSAEHOSTDOWN = 10064;
constexpr uint32_t WSAEHOSTUNREACH = 10065;
constexpr uint32_t WSATYPE_NOT_FOUND = 10109;
constexpr uint32_t WSAHOST_NOT_FOUND = 11001;
constexpr uint32_t WSATRY_AGAIN = 11002;
constexpr uint32_t WSANO_RECOVERY = 11003;
constexpr uint32_t WSANO_DATA = 11004;

// errno -> Win32 code for file, pipe, process and memory operations. 0 gives
// ERROR_SUCCESS; an errno without a closer equivalent gives ERROR_GEN_FAILURE.
// Errors only sockets raise map to the socket codes.
uint32_t Win32ErrorFromErrno(int err);

// errno of a socket call -> socket code (for example EAGAIN -> WSAEWOULDBLOCK,
// ECONNREFUSED -> WSAECONNREFUSED, EPIPE -> WSAECONNRESET); errno values
// without a socket meaning fall back to Win32ErrorFromErrno.
uint32_t SocketErrorFromErrno(int err);

// getaddrinfo/getnameinfo status -> socket code; `sysErrno` is consulted for
// EAI_SYSTEM. 0 gives ERROR_SUCCESS.
uint32_t SocketErrorFromResolver(int status, int sysErrno);

// HRESULT_FROM_WIN32(Win32ErrorFromErrno(err)); 0 gives S_OK.
HRESULT HResultFromErrno(int err);

// The calling thread's last error, for code shaped around "fail, then ask".
uint32_t GetLastError();
void SetLastError(uint32_t code);
// Maps an errno value, stores the code as the last error and returns it.
uint32_t SetLastErrorFromErrno(int err);
// How a failed system call is reported: stores the code of `err` (or of the
// current errno) as the last error and returns its HRESULT.
HRESULT ErrnoStatus(int err);
HRESULT ErrnoStatus();

// The message text of a Win32 code, without trailing CR LF; empty when the
// code is not one this program produces.
std::string SystemMessageText(uint32_t win32Code);

// The message text of a status: 0x8007xxxx gives the text of its Win32 code,
// S_OK the success text, the common automation statuses their own texts;
// empty when unknown.
std::string HResultMessageText(HRESULT hr);

}  // namespace tarnix
