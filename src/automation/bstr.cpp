#include "automation/bstr.h"
#include "automation/bstr_buffer.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"

namespace tarnix {

namespace {

// Layout: [uint32 byte length][text][zero code unit]. The pointer handed
// out points at the text, which malloc's alignment keeps 4-byte aligned.
BSTR AllocBytes(const void* bytes, UINT byteLen) {
    // One extra zero byte for odd byte lengths, then the zero code unit.
    size_t total = sizeof(uint32_t) + size_t(byteLen) + sizeof(OLECHAR) + 1;
    auto* block = static_cast<char*>(std::malloc(total));
    if (!block) return nullptr;
    std::memcpy(block, &byteLen, sizeof(uint32_t));
    char* text = block + sizeof(uint32_t);
    if (bytes)
        std::memcpy(text, bytes, byteLen);
    else
        std::memset(text, 0, byteLen);
    std::memset(text + byteLen, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(text);
}

char* BlockOf(BSTR text) {
    return reinterpret_cast<char*>(text) - sizeof(uint32_t);
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, UINT(std::char_traits<char16_t>::length(text)));
}

BSTR SysAllocString(std::u16string_view text) {
    return SysAllocStringLen(text.data() ? text.data() : u"", UINT(text.size()));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT len) {
    if (len > (UINT32_MAX - 16) / sizeof(OLECHAR)) return nullptr;
    return AllocBytes(text, UINT(len * sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLen) {
    if (byteLen > UINT32_MAX - 16) return nullptr;
    return AllocBytes(bytes, byteLen);
}

bool SysReAllocString(BSTR* target, LPCOLESTR text) {
    return SysReAllocStringLen(target, text,
                               text ? UINT(std::char_traits<char16_t>::length(text)) : 0);
}

bool SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT len) {
    if (!target) return false;
    BSTR fresh = SysAllocStringLen(text, len);  // text may alias *target
    if (!fresh) return false;
    SysFreeString(*target);
    *target = fresh;
    return true;
}

namespace {

// Makes room in s's block for total code units (its text kept), growing it
// geometrically; *s then points at the moved text. False when out of memory.
bool Reserve(BSTR* s, size_t total) {
    size_t need = sizeof(uint32_t) + total * sizeof(OLECHAR) + sizeof(OLECHAR) + 1;
    char* block = BlockOf(*s);
    if (malloc_usable_size(block) >= need) return true;
    size_t grown = std::max(need, malloc_usable_size(block) * 2);
    auto* moved = static_cast<char*>(std::realloc(block, grown));
    if (!moved) return false;
    *s = reinterpret_cast<BSTR>(moved + sizeof(uint32_t));
    return true;
}

}  // namespace

bool SysReserveStringLen(BSTR* target, UINT len) {
    if (!*target) {
        BSTR s = SysAllocStringLen(nullptr, 0);
        if (!s) return false;
        *target = s;
    }
    if (len > (UINT32_MAX - 16) / sizeof(OLECHAR)) return false;
    return Reserve(target, len);
}

bool SysAppendStringLen(BSTR* target, LPCOLESTR text, UINT len) {
    BSTR s = *target;
    if (!s) {
        *target = SysAllocStringLen(text, len);
        return *target != nullptr || len == 0;
    }
    UINT old = SysStringLen(s);
    if (len > (UINT32_MAX - 16) / sizeof(OLECHAR) - old) return false;
    // The appended text may be part of the string itself.
    bool inside = text >= s && text < s + old;
    size_t offset = inside ? size_t(text - s) : 0;
    if (!Reserve(&s, size_t(old) + len)) return false;
    if (inside) text = s + offset;
    size_t bytes = size_t(old + len) * sizeof(OLECHAR);
    std::memmove(s + old, text, size_t(len) * sizeof(OLECHAR));
    std::memset(reinterpret_cast<char*>(s) + bytes, 0, sizeof(OLECHAR) + 1);
    auto byteLen = uint32_t(bytes);
    std::memcpy(BlockOf(s), &byteLen, sizeof(byteLen));
    *target = s;
    return true;
}

void SysFreeString(BSTR text) {
    if (text) std::free(BlockOf(text));
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    uint32_t len;
    std::memcpy(&len, BlockOf(text), sizeof(len));
    return len;
}

BSTR SysCopyString(BSTR text) {
    if (!text) return nullptr;
    return SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

BSTR BstrFromUtf8(std::string_view utf8) {
    return SysAllocString(Utf8ToUtf16(utf8));
}

std::string BstrToUtf8(BSTR text) {
    return Utf16ToUtf8(BstrView(text));
}

BSTR BstrFromAcp(std::string_view text) {
    std::u16string wide;
    ToUtf16(CP_ACP, text, &wide);
    return SysAllocString(std::u16string_view(wide));
}

std::string BstrToAcp(BSTR text) {
    std::string bytes;
    FromUtf16(CP_ACP, BstrView(text), &bytes);
    return bytes;
}

}  // namespace tarnix
