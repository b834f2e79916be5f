#pragma once
// The memory device behind "Tarnix.Stream": an IStream that keeps its first
// `threshold` bytes in 4096-byte pages and spills everything beyond into an
// unnamed temporary file, so large streams do not hold their whole content
// in memory.
//
// The temporary file is made on the first write past the threshold, in
// $TMPDIR (else /tmp) without a name (O_TMPFILE, or mkstemp and unlink where
// the file system lacks it), so it vanishes when the device is released or
// the process ends. A threshold of 0 keeps everything in pages. Positions
// and sizes are limited to 32 bits: anything beyond gives DISP_E_OVERFLOW.
// Stat reports type 3 (kStreamTypeMemory) and the size of both parts. Every
// operation takes the device's own lock, so clones (which share the bytes
// and keep their own position) may be used from different threads.
// Commit and Revert do nothing; LockRegion and UnlockRegion give
// STG_E_INVALIDFUNCTION.

#include "automation/interfaces.h"

namespace tarnix {

HRESULT CreateMemoryDevice(ULONG threshold, IStream** out);

// The bytes held in pages and in the temporary file (for tests and
// diagnostics); E_NOINTERFACE for other streams.
HRESULT MemoryDeviceParts(IStream* device, ULONGLONG* inPages, ULONGLONG* inFile);

}  // namespace tarnix
