#pragma once
// BSTR: UTF-16 text (char16_t) preceded by its length in bytes as a 32-bit
// count and followed by a zero code unit. A null BSTR is a valid empty text
// wherever text is read, yet stays distinguishable from an allocated "".

#include <string>
#include <string_view>
#include <utility>

#include "platform/wintypes.h"

namespace tarnix {

using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

BSTR SysAllocString(LPCOLESTR text);               // nullptr in -> nullptr out
BSTR SysAllocStringLen(LPCOLESTR text, UINT len);  // text may be nullptr: zero-filled
BSTR SysAllocStringByteLen(const char* bytes, UINT byteLen);
bool SysReAllocString(BSTR* target, LPCOLESTR text);
bool SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT len);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);      // code units; 0 for a null BSTR
UINT SysStringByteLen(BSTR text);  // bytes; 0 for a null BSTR
// A copy with the same byte length (an odd one included); nullptr in -> nullptr out.
BSTR SysCopyString(BSTR text);
// Appends len code units to *target in place, growing its buffer
// geometrically so that repeated appends take linear time; text may point
// into *target itself. The result is an ordinary BSTR. False when out of memory
// (the target is then unchanged).
bool SysAppendStringLen(BSTR* target, LPCOLESTR text, UINT len);

inline std::u16string_view BstrView(BSTR text) {
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

BSTR SysAllocString(std::u16string_view text);
BSTR BstrFromUtf8(std::string_view utf8);
std::string BstrToUtf8(BSTR text);
// The same in the system code page (paths and file texts scripts hand over).
BSTR BstrFromAcp(std::string_view text);
std::string BstrToAcp(BSTR text);
// A member's text result: S_OK, or E_OUTOFMEMORY when it cannot be made.
inline HRESULT AcpTextResult(std::string_view text, BSTR* out) {
    *out = BstrFromAcp(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Owning handle for a BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text) : p_(SysAllocString(text)) {}
    explicit Bstr(LPCOLESTR text) : p_(SysAllocString(text)) {}
    Bstr(const Bstr& other) : p_(other.p_ ? SysAllocStringLen(other.p_, other.size()) : nullptr) {}
    Bstr(Bstr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Bstr& operator=(Bstr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Bstr() { SysFreeString(p_); }

    static Bstr FromUtf8(std::string_view utf8) { return Attach(BstrFromUtf8(utf8)); }
    static Bstr Attach(BSTR p) {
        Bstr b;
        b.p_ = p;
        return b;
    }

    BSTR get() const { return p_; }
    BSTR release() { return std::exchange(p_, nullptr); }
    BSTR* operator&() = delete;
    BSTR* out() {  // for out-parameters: frees what it held
        SysFreeString(std::exchange(p_, nullptr));
        return &p_;
    }
    UINT size() const { return SysStringLen(p_); }
    bool is_null() const { return p_ == nullptr; }
    std::u16string_view view() const { return BstrView(p_); }
    std::string utf8() const { return BstrToUtf8(p_); }

private:
    BSTR p_ = nullptr;
};

}  // namespace tarnix
