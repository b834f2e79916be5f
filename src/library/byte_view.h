#pragma once
// The binary view of a script value: the bytes that stream writes and the
// encoding object's binary members read from a VARIANT.
//
//   BSTR                         its UTF-16LE bytes (no terminator, no conversion)
//   array of fixed-size items    the raw element bytes in storage order
//   EMPTY                        no bytes
//   object                       the view of its default property value
//                                (a null object: DISP_E_UNKNOWNINTERFACE)
//   anything else                TYPE_E_TYPEMISMATCH
//
// By-reference values are followed. The view borrows the value's storage
// (an array stays locked) until the ByteView goes.

#include <cstdint>
#include <string_view>

#include "automation/variant.h"

namespace tarnix {

class ByteView {
public:
    ByteView() = default;
    ~ByteView();
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;

    // Views `value`; a view taken before is released first.
    HRESULT Read(const VARIANT& value);

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    std::string_view bytes() const {
        return std::string_view(reinterpret_cast<const char*>(data_), size_);
    }

private:
    void Release();

    Variant scratch_;  // an object's default value, while viewed
    SAFEARRAY* locked_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// True for DISPATCH and UNKNOWN values (by reference or not).
bool IsObjectVariant(const VARIANT& v);
// The object of such a value (may be null).
IUnknown* VariantObject(const VARIANT& v);
// The value of an object's default property (member 0); a null object gives
// DISP_E_UNKNOWNINTERFACE, an object without IDispatch TYPE_E_TYPEMISMATCH.
HRESULT DefaultPropertyValue(IUnknown* object, Variant* value);

}  // namespace tarnix
