#pragma once
// A growable in-memory IStream: the target of serialized forms, the source
// that Load makes from byte arrays and texts, and the buffer of the stream
// objects.
//
// The stream answers IUnknown, ISequentialStream and IStream. Clone gives a
// second stream over the same bytes with its own position. A stream and its
// clones take no lock: one thread at a time (the objects that hand them to
// scripts serialise their calls). Commit and Revert do nothing; LockRegion
// and UnlockRegion give STG_E_INVALIDFUNCTION. Storage grows geometrically,
// and a write past the end fills the gap with zero bytes.

#include <cstddef>
#include <cstdint>

#include "automation/interfaces.h"
#include "automation/unknown.h"

namespace tarnix {

// An empty stream, or one holding a copy of `size` bytes, positioned at 0.
HRESULT CreateMemoryStream(IStream** out);
HRESULT CreateMemoryStream(const void* data, size_t size, IStream** out);

// The whole content of a memory stream made above (any position), as a
// VARIANT of type ARRAY|UI1. Other streams: E_NOINTERFACE.
HRESULT MemoryStreamBytes(IStream* stream, VARIANT* out);

// Direct view of a memory stream's content (valid until the next write or
// SetSize on it or a clone). Other streams: E_NOINTERFACE.
HRESULT MemoryStreamView(IStream* stream, const uint8_t** data, size_t* size);

// The position a Seek of `move` from `origin` asks for, given the current
// position and the end: STG_E_INVALIDFUNCTION for an unknown origin or a
// position before the start, DISP_E_OVERFLOW past the 64-bit range.
HRESULT SeekTarget(LONGLONG move, DWORD origin, ULONGLONG current, ULONGLONG end,
                   ULONGLONG* target);

}  // namespace tarnix
