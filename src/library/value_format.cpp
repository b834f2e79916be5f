#include "library/value_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "automation/class_registry.h"
#include "automation/decimal.h"
#include "automation/error_channel.h"
#include "automation/safearray.h"
#include "library/file_stream_target.h"
#include "library/memory_stream.h"
#include "platform/sync.h"

namespace tarnix {

static_assert(std::endian::native == std::endian::little,
              "the value format is little-endian and written from memory as it is");

namespace {

// Payloads up to this size are allocated without asking the stream how much
// is left; larger ones are checked first (or read in chunks of this size).
constexpr size_t kSmallPayload = 64 * 1024;

constexpr char16_t kDuplicateObjectText[] = u"Duplicate object.";

// The thread's serialization state: flags, and while an outermost scope is
// open, the objects written or created so far.
struct ThreadSerialization {
    uint16_t flags = kSerializeDefault;
    bool active = false;
    int depth = 0;
    std::vector<ComPtr<IUnknown>> objects;                 // by index; holds them alive
    std::unordered_map<IUnknown*, uint32_t> writtenIndex;  // identity -> index, on saving
};

ThreadSerialization& Current() {
    thread_local ThreadSerialization state;
    return state;
}

// Counts one level of nesting for its lifetime.
class NestingLevel {
public:
    NestingLevel() : state_(Current()) { ++state_.depth; }
    ~NestingLevel() { --state_.depth; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    bool too_deep() const { return state_.depth > kMaxValueNesting; }

private:
    ThreadSerialization& state_;
};

// --- system classes ---------------------------------------------------------

struct SystemClasses {
    CriticalSection lock;
    std::unordered_set<GUID, GuidHash> classes;
};

SystemClasses& TheSystemClasses() {
    static SystemClasses* const instance = new SystemClasses;  // used until exit
    return *instance;
}

// --- raw stream I/O ---------------------------------------------------------

HRESULT WriteBytes(IStream* stream, const void* data, size_t size) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size) {
        ULONG chunk = ULONG(std::min<size_t>(size, 1u << 30));
        ULONG written = 0;
        HRESULT hr = stream->Write(p, chunk, &written);
        if (FAILED(hr)) return hr;
        if (written == 0) return STG_E_MEDIUMFULL;
        p += written;
        size -= written;
    }
    return S_OK;
}

HRESULT ReadBytes(IStream* stream, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size) {
        ULONG chunk = ULONG(std::min<size_t>(size, 1u << 30));
        ULONG read = 0;
        HRESULT hr = stream->Read(p, chunk, &read);
        if (FAILED(hr)) return hr;
        if (read == 0) return kEndOfDataStatus;
        p += read;
        size -= read;
    }
    return S_OK;
}

template <class T>
HRESULT ReadScalar(IStream* stream, T* value) {
    return ReadBytes(stream, value, sizeof(T));
}

// Bytes left after the position; false when the stream cannot tell.
bool BytesRemaining(IStream* stream, uint64_t* left) {
    ULONGLONG position = 0;
    if (FAILED(stream->Seek(0, STREAM_SEEK_CUR, &position))) return false;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
    if (stat.pwcsName) TaskMemFree(stat.pwcsName);
    *left = stat.cbSize > position ? stat.cbSize - position : 0;
    return true;
}

enum class Room { kFits, kUnknown };

// Whether `needed` bytes can follow: small amounts always "fit" (a short
// read reports the end), larger ones are checked against the stream's size.
HRESULT CheckRoom(IStream* stream, uint64_t needed, Room* room) {
    *room = Room::kFits;
    if (needed <= kSmallPayload) return S_OK;
    uint64_t left = 0;
    if (!BytesRemaining(stream, &left)) {
        *room = Room::kUnknown;
        return S_OK;
    }
    return needed > left ? kEndOfDataStatus : S_OK;
}

// Reads `size` bytes from a stream of unknown size, growing the buffer only
// as data arrives.
HRESULT ReadChunked(IStream* stream, size_t size, std::vector<uint8_t>* out) {
    out->clear();
    try {
        while (out->size() < size) {
            size_t chunk = std::min(size - out->size(), kSmallPayload);
            size_t old = out->size();
            out->resize(old + chunk);
            HRESULT hr = ReadBytes(stream, out->data() + old, chunk);
            if (FAILED(hr)) return hr;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// --- type codes -------------------------------------------------------------

// Payload bytes of a fixed-size value in the format (0: not fixed-size).
size_t FormatScalarSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_BOOL:
        case VT_ERROR:
        case VT_UI2:
            return 2;
        case VT_I4:
        case VT_R4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_HRESULT:
            return 4;
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_I8:
        case VT_UI8:
            return 8;
        case VT_DECIMAL:
            return 14;
        default:
            return 0;
    }
}

bool IsObjectType(VARTYPE vt) {
    return vt == VT_DISPATCH || vt == VT_UNKNOWN;
}

// Element types an array may have in the format. HRESULT is no array type.
bool IsArrayElementType(VARTYPE vt) {
    return vt == VT_VARIANT || vt == VT_BSTR || IsObjectType(vt) ||
           (FormatScalarSize(vt) && vt != VT_HRESULT);
}

// Fewest bytes one element takes in the format.
size_t MinimumElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_VARIANT:
            return 2;
        case VT_BSTR:
            return 4;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return 16;
        default:
            return FormatScalarSize(vt);
    }
}

// --- persistence interfaces -------------------------------------------------

// An object's IPersistStream or, failing that, its IPersistStreamInit.
struct Persistable {
    ComPtr<IPersistStream> stream;
    ComPtr<IPersistStreamInit> streamInit;

    HRESULT From(IUnknown* object) {
        if (SUCCEEDED(object->QueryInterface(IPersistStream::iid, stream.out_void()))) return S_OK;
        return object->QueryInterface(IPersistStreamInit::iid, streamInit.out_void());
    }
    HRESULT GetClassID(CLSID* clsid) {
        return stream ? stream->GetClassID(clsid) : streamInit->GetClassID(clsid);
    }
    HRESULT Save(IStream* target) {
        return stream ? stream->Save(target, 1) : streamInit->Save(target, 1);
    }
    HRESULT Load(IStream* source) {
        return stream ? stream->Load(source) : streamInit->Load(source);
    }
};

HRESULT CreatePersistable(REFCLSID clsid, Persistable* out) {
    ClassRegistry& registry = ClassRegistry::Instance();
    HRESULT hr = registry.CreateInstance(clsid, IPersistStream::iid, out->stream.out_void());
    if (hr != E_NOINTERFACE) return hr;
    return registry.CreateInstance(clsid, IPersistStreamInit::iid, out->streamInit.out_void());
}

// --- writing ----------------------------------------------------------------

HRESULT WriteValueAt(IStream* stream, const VARIANT& value);

HRESULT WriteTypeCode(IStream* stream, VARTYPE vt) {
    return WriteBytes(stream, &vt, sizeof(vt));
}

// The length field and text of a BSTR (without type code).
HRESULT WriteStringPayload(IStream* stream, BSTR text) {
    uint32_t bytes = SysStringByteLen(text);
    uint32_t length = text ? bytes + 2 : 0;
    uint8_t small[256];
    if (length + sizeof(length) <= sizeof(small)) {
        std::memcpy(small, &length, sizeof(length));
        if (length) std::memcpy(small + sizeof(length), text, length);  // text and its zero
        return WriteBytes(stream, small, sizeof(length) + length);
    }
    HRESULT hr = WriteBytes(stream, &length, sizeof(length));
    if (SUCCEEDED(hr)) hr = WriteBytes(stream, text, bytes);
    static const uint8_t kTerminator[2] = {0, 0};
    if (SUCCEEDED(hr)) hr = WriteBytes(stream, kTerminator, sizeof(kTerminator));
    return hr;
}

// An object record: null, a back-reference, or the CLSID and the body.
HRESULT WriteObjectRecord(IStream* stream, IUnknown* object) {
    if (!object) return WriteBytes(stream, &GUID_NULL, sizeof(GUID));
    ThreadSerialization& state = Current();
    if (!(state.flags & kSerializeObjects)) return E_ACCESSDENIED;
    ComPtr<IUnknown> identity;
    HRESULT hr = object->QueryInterface(IUnknown::iid, identity.out_void());
    if (FAILED(hr)) return hr;
    auto earlier = state.writtenIndex.find(identity.get());
    if (earlier != state.writtenIndex.end()) {
        if (!(state.flags & kSerializeBackReferences))
            return RaiseScriptError(kDuplicateObjectText);
        uint8_t record[sizeof(GUID) + sizeof(uint32_t)];
        uint32_t index = earlier->second;
        std::memcpy(record, &IPersistStream::iid, sizeof(GUID));
        std::memcpy(record + sizeof(GUID), &index, sizeof(index));
        return WriteBytes(stream, record, sizeof(record));
    }
    Persistable persist;
    hr = persist.From(object);
    if (FAILED(hr)) return hr;
    CLSID clsid;
    hr = persist.GetClassID(&clsid);
    if (FAILED(hr)) return hr;
    if (!(state.flags & kSerializeAnyClass) && !IsSystemClass(clsid)) return E_ACCESSDENIED;
    hr = WriteBytes(stream, &clsid, sizeof(clsid));
    if (FAILED(hr)) return hr;
    try {
        // Listed before the body is written: the body may refer to the object itself.
        state.objects.push_back(identity);
        state.writtenIndex.emplace(identity.get(), uint32_t(state.objects.size() - 1));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return persist.Save(stream);
}

HRESULT WriteElements(IStream* stream, const SAFEARRAY* psa, size_t count) {
    const VARTYPE vt = psa->vt;
    const auto* data = static_cast<const uint8_t*>(psa->pvData);
    HRESULT hr = S_OK;
    switch (vt) {
        case VT_VARIANT: {
            const auto* items = static_cast<const VARIANT*>(psa->pvData);
            for (size_t i = 0; i < count && SUCCEEDED(hr); ++i) hr = WriteValueAt(stream, items[i]);
            return hr;
        }
        case VT_BSTR: {
            const auto* items = static_cast<const BSTR*>(psa->pvData);
            for (size_t i = 0; i < count && SUCCEEDED(hr); ++i)
                hr = WriteStringPayload(stream, items[i]);
            return hr;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            auto* const* items = static_cast<IUnknown* const*>(psa->pvData);
            for (size_t i = 0; i < count && SUCCEEDED(hr); ++i)
                hr = WriteObjectRecord(stream, items[i]);
            return hr;
        }
        default:
            break;
    }
    const size_t formatSize = FormatScalarSize(vt);
    if (formatSize == psa->cbElements) return WriteBytes(stream, data, count * formatSize);
    // DECIMAL and ERROR keep part of each element: pack them in batches.
    const size_t skip = vt == VT_DECIMAL ? 2 : 0;
    uint8_t batch[4096];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        if (used + formatSize > sizeof(batch)) {
            hr = WriteBytes(stream, batch, used);
            if (FAILED(hr)) return hr;
            used = 0;
        }
        std::memcpy(batch + used, data + i * psa->cbElements + skip, formatSize);
        used += formatSize;
    }
    return used ? WriteBytes(stream, batch, used) : S_OK;
}

HRESULT WriteArray(IStream* stream, VARTYPE vt, const SAFEARRAY* psa) {
    const VARTYPE element = vt & VT_TYPEMASK;
    if (!psa || psa->cDims == 0 || psa->vt != element || !IsArrayElementType(element))
        return DISP_E_BADVARTYPE;
    uint8_t header[2 + 2 + kMaxSafeArrayDims * 8];
    VARTYPE code = VT_ARRAY | element;
    USHORT dims = psa->cDims;
    std::memcpy(header, &code, 2);
    std::memcpy(header + 2, &dims, 2);
    for (USHORT i = 0; i < dims; ++i) {  // storage order: last dimension first
        std::memcpy(header + 4 + i * 8, &psa->rgsabound[i].cElements, 4);
        std::memcpy(header + 8 + i * 8, &psa->rgsabound[i].lLbound, 4);
    }
    HRESULT hr = WriteBytes(stream, header, 4 + size_t(dims) * 8);
    if (FAILED(hr)) return hr;
    return WriteElements(stream, psa, SafeArrayElementCount(psa));
}

HRESULT WriteValueAt(IStream* stream, const VARIANT& value) {
    NestingLevel level;
    if (level.too_deep()) return kInvalidDataStatus;
    VARTYPE vt = value.vt;
    if (vt & VT_ARRAY) {
        const SAFEARRAY* psa = value.parray;
        if (vt & VT_BYREF) psa = value.pparray ? *value.pparray : nullptr;
        return WriteArray(stream, vt & ~VT_BYREF, psa);
    }
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_VOID:
            return WriteTypeCode(stream, vt);
        case VT_BSTR: {
            HRESULT hr = WriteTypeCode(stream, vt);
            return SUCCEEDED(hr) ? WriteStringPayload(stream, value.bstrVal) : hr;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            HRESULT hr = WriteTypeCode(stream, vt);
            return SUCCEEDED(hr) ? WriteObjectRecord(stream, value.punkVal) : hr;
        }
        default:
            break;
    }
    size_t size = FormatScalarSize(vt);
    if (!size) return DISP_E_BADVARTYPE;  // references, VARIANT, unknown codes
    uint8_t record[2 + 16];
    std::memcpy(record, &vt, 2);
    if (vt == VT_DECIMAL) {
        std::memcpy(record + 2, reinterpret_cast<const uint8_t*>(&value.decVal) + 2, size);
    } else {
        std::memcpy(record + 2, &value.llVal, size);
    }
    return WriteBytes(stream, record, 2 + size);
}

// --- reading ----------------------------------------------------------------

HRESULT ReadValueAt(IStream* stream, VARIANT* out);

HRESULT ReadStringPayload(IStream* stream, BSTR* out) {
    *out = nullptr;
    uint32_t length = 0;
    HRESULT hr = ReadScalar(stream, &length);
    if (FAILED(hr)) return hr;
    if (length == 0) return S_OK;  // a null string
    if (length == 1) return kInvalidDataStatus;
    uint32_t bytes = length - 2;
    Room room;
    hr = CheckRoom(stream, length, &room);
    if (FAILED(hr)) return hr;
    BSTR text = nullptr;
    if (room == Room::kFits) {
        text = SysAllocStringByteLen(nullptr, bytes);
        if (!text) return E_OUTOFMEMORY;
        hr = ReadBytes(stream, text, bytes);
    } else {
        std::vector<uint8_t> data;
        hr = ReadChunked(stream, bytes, &data);
        if (SUCCEEDED(hr)) {
            text = SysAllocStringByteLen(reinterpret_cast<const char*>(data.data()), bytes);
            if (!text) hr = E_OUTOFMEMORY;
        }
    }
    uint8_t terminator[2];
    if (SUCCEEDED(hr)) hr = ReadBytes(stream, terminator, sizeof(terminator));
    if (FAILED(hr)) {
        SysFreeString(text);
        return hr;
    }
    *out = text;
    return S_OK;
}

// An object record; *out gets the object as `vt` (DISPATCH or UNKNOWN) or null.
HRESULT ReadObjectRecord(IStream* stream, VARTYPE vt, IUnknown** out) {
    *out = nullptr;
    GUID clsid;
    HRESULT hr = ReadScalar(stream, &clsid);
    if (FAILED(hr)) return hr;
    if (clsid == GUID_NULL) return S_OK;
    ThreadSerialization& state = Current();
    if (!(state.flags & kSerializeObjects)) return E_ACCESSDENIED;
    const IID& wanted = vt == VT_DISPATCH ? IDispatch::iid : IUnknown::iid;
    if (clsid == IPersistStream::iid) {
        uint32_t index = 0;
        hr = ReadScalar(stream, &index);
        if (FAILED(hr)) return hr;
        if (index >= state.objects.size()) return DISP_E_UNKNOWNINTERFACE;
        if (!(state.flags & kSerializeBackReferences))
            return RaiseScriptError(kDuplicateObjectText);
        return state.objects[index]->QueryInterface(wanted, reinterpret_cast<void**>(out));
    }
    if (!(state.flags & kSerializeAnyClass) && !IsSystemClass(clsid)) return E_ACCESSDENIED;
    Persistable persist;
    hr = CreatePersistable(clsid, &persist);
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> identity;
    IUnknown* created = persist.stream ? static_cast<IUnknown*>(persist.stream.get())
                                       : static_cast<IUnknown*>(persist.streamInit.get());
    hr = created->QueryInterface(IUnknown::iid, identity.out_void());
    if (FAILED(hr)) return hr;
    try {
        state.objects.push_back(identity);  // before the body, as on writing
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    hr = persist.Load(stream);
    if (FAILED(hr)) return hr;
    return identity->QueryInterface(wanted, reinterpret_cast<void**>(out));
}

// A VARIANT element: the end marker has no place inside an array.
HRESULT ReadArrayItem(IStream* stream, VARIANT* out) {
    HRESULT hr = ReadValueAt(stream, out);
    return hr == S_FALSE ? DISP_E_BADVARTYPE : hr;
}

// One element of an array of VARIANT, BSTR or objects into its slot.
HRESULT ReadElement(IStream* stream, VARTYPE vt, void* slot) {
    switch (vt) {
        case VT_VARIANT:
            return ReadArrayItem(stream, static_cast<VARIANT*>(slot));
        case VT_BSTR:
            return ReadStringPayload(stream, static_cast<BSTR*>(slot));
        default:
            return ReadObjectRecord(stream, vt, static_cast<IUnknown**>(slot));
    }
}

bool IsValidDecimalBytes(const uint8_t* bytes) {
    return bytes[0] <= kDecimalMaxScale && (bytes[1] == 0 || bytes[1] == DECIMAL_NEG);
}

// Spreads `count` packed elements of the format into the array's storage.
HRESULT UnpackElements(const uint8_t* packed, size_t count, SAFEARRAY* psa) {
    const size_t formatSize = FormatScalarSize(psa->vt);
    auto* data = static_cast<uint8_t*>(psa->pvData);
    if (formatSize == psa->cbElements) {
        if (count) std::memcpy(data, packed, count * formatSize);
        return S_OK;
    }
    const size_t skip = psa->vt == VT_DECIMAL ? 2 : 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* from = packed + i * formatSize;
        if (psa->vt == VT_DECIMAL && !IsValidDecimalBytes(from)) return kInvalidDataStatus;
        std::memcpy(data + i * psa->cbElements + skip, from, formatSize);
    }
    return S_OK;
}

// Reads the elements straight into a new array (the data is known to be there,
// or small enough to try).
HRESULT ReadElementsInPlace(IStream* stream, SAFEARRAY* psa, size_t count) {
    const VARTYPE vt = psa->vt;
    if (vt == VT_VARIANT || vt == VT_BSTR || IsObjectType(vt)) {
        auto* data = static_cast<uint8_t*>(psa->pvData);
        for (size_t i = 0; i < count; ++i) {
            HRESULT hr = ReadElement(stream, vt, data + i * psa->cbElements);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    const size_t formatSize = FormatScalarSize(vt);
    if (formatSize == psa->cbElements) return ReadBytes(stream, psa->pvData, count * formatSize);
    std::vector<uint8_t> packed;
    try {
        packed.resize(count * formatSize);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = ReadBytes(stream, packed.data(), packed.size());
    return SUCCEEDED(hr) ? UnpackElements(packed.data(), count, psa) : hr;
}

// Bounds in declaration order, as SafeArrayCreate takes them.
SAFEARRAY* CreateArray(VARTYPE vt, USHORT dims, const SAFEARRAYBOUND* stored) {
    SAFEARRAYBOUND declared[kMaxSafeArrayDims];
    for (USHORT i = 0; i < dims; ++i) declared[i] = stored[dims - 1 - i];
    return SafeArrayCreate(vt, dims, declared);
}

// For streams that cannot tell their size: elements are collected as they
// arrive and the array is made at the end.
HRESULT ReadElementsCollected(IStream* stream, VARTYPE vt, USHORT dims,
                              const SAFEARRAYBOUND* bounds, size_t count, SAFEARRAY** out) {
    if (vt == VT_VARIANT || vt == VT_BSTR || IsObjectType(vt)) {
        std::vector<Variant> items;
        try {
            for (size_t i = 0; i < count; ++i) {
                items.emplace_back();
                Variant& item = items.back();
                HRESULT hr = vt == VT_VARIANT ? ReadArrayItem(stream, &item)
                             : vt == VT_BSTR  ? ReadStringPayload(stream, &item.bstrVal)
                                              : ReadObjectRecord(stream, vt, &item.punkVal);
                if (vt != VT_VARIANT) item.vt = vt;
                if (FAILED(hr)) return hr;
            }
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        SAFEARRAY* psa = CreateArray(vt, dims, bounds);
        if (!psa) return E_OUTOFMEMORY;
        auto* data = static_cast<uint8_t*>(psa->pvData);
        for (size_t i = 0; i < count; ++i) {
            VARIANT taken = items[i].Detach();
            void* slot = data + i * psa->cbElements;
            if (vt == VT_VARIANT) {
                std::memcpy(slot, &taken, sizeof(VARIANT));
            } else if (vt == VT_BSTR) {
                std::memcpy(slot, &taken.bstrVal, sizeof(BSTR));
            } else {
                std::memcpy(slot, &taken.punkVal, sizeof(IUnknown*));
            }
        }
        *out = psa;
        return S_OK;
    }
    std::vector<uint8_t> packed;
    HRESULT hr = ReadChunked(stream, count * FormatScalarSize(vt), &packed);
    if (FAILED(hr)) return hr;
    SAFEARRAY* psa = CreateArray(vt, dims, bounds);
    if (!psa) return E_OUTOFMEMORY;
    hr = UnpackElements(packed.data(), count, psa);
    if (FAILED(hr)) {
        SafeArrayDestroy(psa);
        return hr;
    }
    *out = psa;
    return S_OK;
}

HRESULT ReadArray(IStream* stream, VARTYPE vt, VARIANT* out) {
    const VARTYPE element = vt & VT_TYPEMASK;
    USHORT dims = 0;
    HRESULT hr = ReadScalar(stream, &dims);
    if (FAILED(hr)) return hr;
    if (dims == 0) return DISP_E_BADVARTYPE;
    if (dims > kMaxSafeArrayDims) return kInvalidDataStatus;
    SAFEARRAYBOUND bounds[kMaxSafeArrayDims];  // stored order: last dimension first
    hr = ReadBytes(stream, bounds, size_t(dims) * sizeof(SAFEARRAYBOUND));
    if (FAILED(hr)) return hr;
    uint64_t count = 1;
    for (USHORT i = 0; i < dims; ++i) {
        const SAFEARRAYBOUND& b = bounds[i];
        if (b.cElements && int64_t(b.lLbound) + int64_t(b.cElements) - 1 > INT32_MAX)
            return kInvalidDataStatus;  // the upper bound would not be a LONG
        if (__builtin_mul_overflow(count, uint64_t(b.cElements), &count)) return kInvalidDataStatus;
    }
    uint64_t needed;
    if (count > SIZE_MAX / sizeof(VARIANT) ||
        __builtin_mul_overflow(count, uint64_t(MinimumElementSize(element)), &needed))
        return kInvalidDataStatus;
    Room room;
    hr = CheckRoom(stream, needed, &room);
    if (FAILED(hr)) return hr;
    SAFEARRAY* psa = nullptr;
    if (room == Room::kFits) {
        psa = CreateArray(element, dims, bounds);
        if (!psa) return E_OUTOFMEMORY;
        hr = ReadElementsInPlace(stream, psa, size_t(count));
        if (FAILED(hr)) {
            SafeArrayDestroy(psa);
            return hr;
        }
    } else {
        hr = ReadElementsCollected(stream, element, dims, bounds, size_t(count), &psa);
        if (FAILED(hr)) return hr;
    }
    out->vt = vt;
    out->parray = psa;
    return S_OK;
}

HRESULT ReadValueAt(IStream* stream, VARIANT* out) {
    VariantInit(out);
    NestingLevel level;
    if (level.too_deep()) return kInvalidDataStatus;
    VARTYPE vt = 0;
    HRESULT hr = ReadScalar(stream, &vt);
    if (FAILED(hr)) return hr;
    if (vt == kValueEndMarker) return S_FALSE;
    if (vt & VT_ARRAY) {
        if ((vt & ~(VT_ARRAY | VT_TYPEMASK)) || !IsArrayElementType(vt & VT_TYPEMASK))
            return DISP_E_BADVARTYPE;
        return ReadArray(stream, vt, out);
    }
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_VOID:
            out->vt = vt;
            return S_OK;
        case VT_BSTR:
            hr = ReadStringPayload(stream, &out->bstrVal);
            if (SUCCEEDED(hr)) out->vt = VT_BSTR;
            return hr;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            hr = ReadObjectRecord(stream, vt, &out->punkVal);
            if (SUCCEEDED(hr)) out->vt = vt;
            return hr;
        default:
            break;
    }
    size_t size = FormatScalarSize(vt);
    if (!size) return DISP_E_BADVARTYPE;
    uint8_t payload[16] = {};
    hr = ReadBytes(stream, payload, size);
    if (FAILED(hr)) return hr;
    if (vt == VT_DECIMAL) {
        if (!IsValidDecimalBytes(payload)) return kInvalidDataStatus;
        std::memcpy(reinterpret_cast<uint8_t*>(&out->decVal) + 2, payload, size);
    } else {
        std::memcpy(&out->llVal, payload, 8);
    }
    out->vt = vt;
    return S_OK;
}

// --- Save targets and Load sources ------------------------------------------

// The value itself, BYREF followed.
HRESULT Dereference(const VARIANT& value, Variant* holder, const VARIANT** out) {
    *out = VariantDeref(&value);
    if (!((*out)->vt & VT_BYREF)) return S_OK;
    HRESULT hr = VariantCopyInd(holder, *out);
    if (FAILED(hr)) return hr;
    *out = holder;
    return S_OK;
}

HRESULT ObjectStream(IUnknown* object, IStream** out) {
    if (!object) return E_NOINTERFACE;
    return object->QueryInterface(IStream::iid, reinterpret_cast<void**>(out));
}

bool IsFixedSizeArrayElement(VARTYPE vt) {
    return VariantScalarSize(vt) != 0 || vt == VT_DECIMAL;
}

// The bytes a Load source stands for, as a memory stream.
HRESULT BytesStream(const VARIANT& value, int depth, IStream** out) {
    Variant holder;
    const VARIANT* v = nullptr;
    HRESULT hr = Dereference(value, &holder, &v);
    if (FAILED(hr)) return hr;
    if (v->vt == VT_EMPTY) return CreateMemoryStream(out);
    if (v->vt == VT_BSTR) {
        return CreateMemoryStream(v->bstrVal, SysStringByteLen(v->bstrVal), out);
    }
    if ((v->vt & VT_ARRAY) && IsFixedSizeArrayElement(v->vt & VT_TYPEMASK)) {
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (!SafeArrayBytes(v->parray, &data, &size)) return TYPE_E_TYPEMISMATCH;
        return CreateMemoryStream(data, size, out);
    }
    if (IsObjectType(v->vt) && v->punkVal && depth < 8) {
        if (SUCCEEDED(ObjectStream(v->punkVal, out))) return S_OK;
        ComPtr<IDispatch> dispatch;
        if (FAILED(v->punkVal->QueryInterface(IDispatch::iid, dispatch.out_void())))
            return TYPE_E_TYPEMISMATCH;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        Variant result;
        hr = dispatch->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                              &none, &result, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        return BytesStream(result, depth + 1, out);
    }
    return TYPE_E_TYPEMISMATCH;
}

}  // namespace

// --- public -------------------------------------------------------------------

SerializationScope::SerializationScope(uint16_t flags) {
    ThreadSerialization& state = Current();
    savedFlags_ = state.flags;
    state.flags = flags;
    outermost_ = !state.active;
    if (outermost_) {
        state.active = true;
        state.objects.clear();
        state.writtenIndex.clear();
    }
}

SerializationScope::~SerializationScope() {
    ThreadSerialization& state = Current();
    state.flags = savedFlags_;
    if (outermost_) {
        state.active = false;
        // Releasing may run destructors that serialize again: empty the list first.
        state.writtenIndex.clear();
        std::vector<ComPtr<IUnknown>> objects;
        objects.swap(state.objects);
    }
}

HRESULT WriteValue(IStream* stream, const VARIANT& value) {
    if (!stream) return E_POINTER;
    std::optional<SerializationScope> scope;
    if (!Current().active) scope.emplace(kSerializeDefault);
    return WriteValueAt(stream, value);
}

HRESULT WriteEndMarker(IStream* stream) {
    if (!stream) return E_POINTER;
    return WriteTypeCode(stream, kValueEndMarker);
}

HRESULT ReadValue(IStream* stream, VARIANT* out) {
    if (!out) return E_POINTER;
    VariantClear(out);
    if (!stream) return E_POINTER;
    std::optional<SerializationScope> scope;
    if (!Current().active) scope.emplace(kSerializeDefault);
    HRESULT hr = ReadValueAt(stream, out);
    if (FAILED(hr)) VariantClear(out);
    return hr;
}

bool LooksLikeFilePath(const VARIANT& value) {
    const VARIANT* v = VariantDeref(&value);
    BSTR text = nullptr;
    if (v->vt == VT_BSTR) {
        text = v->bstrVal;
    } else if (v->vt == (VT_BSTR | VT_BYREF) && v->pbstrVal) {
        text = *v->pbstrVal;
    } else {
        return false;
    }
    UINT bytes = SysStringByteLen(text);
    if (bytes == 0 || bytes % 2 != 0 || bytes >= 522) return false;
    std::u16string_view chars = BstrView(text);
    if (chars.back() == 0xFFFF || chars.front() == u' ') return false;
    for (char16_t c : chars) {
        if (c < 0x20) return false;
        switch (c) {
            case u'"':
            case u'#':
            case u'%':
            case u'&':
            case u'*':
            case u'<':
            case u'>':
            case u'|':
                return false;
            default:
                break;
        }
    }
    return true;
}

namespace {
std::u16string_view PathText(const VARIANT& value) {
    const VARIANT* v = VariantDeref(&value);
    return BstrView(v->vt == VT_BSTR ? v->bstrVal : *v->pbstrVal);
}
}  // namespace

HRESULT OpenSaveTarget(const VARIANT& target, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (LooksLikeFilePath(target))
        return CreateFileSaveStream(ScriptDiskPath(PathText(target)), out);
    Variant holder;
    const VARIANT* v = nullptr;
    HRESULT hr = Dereference(target, &holder, &v);
    if (FAILED(hr)) return hr;
    if (IsObjectType(v->vt) && SUCCEEDED(ObjectStream(v->punkVal, out))) return S_OK;
    return TYPE_E_TYPEMISMATCH;
}

HRESULT OpenLoadSource(const VARIANT& source, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (LooksLikeFilePath(source)) return OpenFileLoadStream(ScriptDiskPath(PathText(source)), out);
    return BytesStream(source, 0, out);
}

HRESULT SaveObjectBody(IPersistStream* object, const VARIANT& target, uint16_t flags) {
    if (!object) return E_POINTER;
    SerializationScope scope(flags);
    ComPtr<IStream> stream;
    HRESULT hr = OpenSaveTarget(target, stream.out());
    if (FAILED(hr)) return hr;
    hr = object->Save(stream.get(), 1);
    if (SUCCEEDED(hr) && LooksLikeFilePath(target)) hr = stream->Commit(0);
    return hr;
}

HRESULT LoadObjectBody(IPersistStream* object, const VARIANT& source, uint16_t flags) {
    if (!object) return E_POINTER;
    SerializationScope scope(flags);
    ComPtr<IStream> stream;
    HRESULT hr = OpenLoadSource(source, stream.out());
    if (FAILED(hr)) return hr;
    return object->Load(stream.get());
}

HRESULT SaveObjectBodyToBytes(IPersistStream* object, VARIANT* out) {
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!object) return E_POINTER;
    SerializationScope scope(kSerializeDefault);
    ComPtr<IStream> stream;
    HRESULT hr = CreateMemoryStream(stream.out());
    if (FAILED(hr)) return hr;
    hr = object->Save(stream.get(), 1);
    if (FAILED(hr)) return hr;
    return MemoryStreamBytes(stream.get(), out);
}

void MarkSystemClass(REFCLSID clsid) {
    SystemClasses& s = TheSystemClasses();
    std::lock_guard<CriticalSection> hold(s.lock);
    s.classes.insert(clsid);
}

bool IsSystemClass(REFCLSID clsid) {
    SystemClasses& s = TheSystemClasses();
    std::lock_guard<CriticalSection> hold(s.lock);
    return s.classes.count(clsid) != 0;
}

bool ValueMayHoldObjects(const VARIANT& value) {
    const VARTYPE type = VARTYPE(value.vt & VT_TYPEMASK);
    return type == VT_DISPATCH || type == VT_UNKNOWN || type == VT_VARIANT;
}

}  // namespace tarnix
