#pragma once
// Device operations on an open file descriptor, with the stream semantics
// of the file streams: status codes from errno (facility 7), a short read
// reported as S_FALSE, writes that either move every byte or fail, region
// locks that belong to the open file (not the process), and Stat answers
// with the file's times and size.

#include "automation/interfaces.h"

namespace tarnix {

// Reads up to `size` bytes (fewer only at the end of the file or for
// devices that deliver less): S_OK when all came, S_FALSE otherwise.
HRESULT FileDeviceRead(int fd, void* buffer, ULONG size, ULONG* read);
// Writes all `size` bytes, retrying short writes (and waiting on a
// non-blocking descriptor until it takes more); a failure midway reports the
// error together with the count written so far.
HRESULT FileDeviceWrite(int fd, const void* buffer, ULONG size, ULONG* written);
// STREAM_SEEK_SET/CUR/END; a negative resulting position fails with the
// status of EINVAL and leaves the position as it was.
HRESULT FileDeviceSeek(int fd, LONGLONG move, DWORD origin, ULONGLONG* newPosition);
// Truncates or extends the file; the file position stays where it was.
HRESULT FileDeviceSetSize(int fd, ULONGLONG size);
// True when the position is at or beyond the end of the file.
HRESULT FileDeviceAtEnd(int fd, bool* atEnd);
// Locks or unlocks a byte range with open-file-description locks, failing
// at once (HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION)) when another open file
// holds a conflicting lock. `type` is accepted and not used: every lock is
// exclusive, as region locks on files are.
HRESULT FileDeviceLock(int fd, ULONGLONG offset, ULONGLONG size, bool lock);
// The file's size, the three times (creation reported as the status change
// time) and `type`; no name (STATFLAG_NONAME is implied).
HRESULT FileDeviceStat(int fd, SHORT type, STATSTG* stat);

}  // namespace tarnix
