#pragma once
// Test helpers for the cryptography objects: byte arrays in and out, hex.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/safearray.h"
#include "collection_test_util.h"

namespace tarnix::crypto_test {

using namespace collection_test;
using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(std::string_view hex) {
    Bytes out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == ' ') {
            --i;
            continue;
        }
        out.push_back(uint8_t(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return out;
}

inline std::string ToHex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline Bytes FromText(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A byte-array argument.
inline Variant Arr(const Bytes& bytes) {
    Variant v;
    EXPECT_EQ(VariantFromBytes(bytes.data(), bytes.size(), &v), S_OK);
    return v;
}

// The bytes of an ARRAY|UI1 result (EMPTY reads as no bytes).
inline Bytes BytesOf(const VARIANT& v) {
    if (v.vt == VT_EMPTY) return {};
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    if (v.vt != (VT_ARRAY | VT_UI1)) return {};
    const uint8_t* data = nullptr;
    size_t size = 0;
    SafeArrayBytes(v.parray, &data, &size);
    return Bytes(data, data + size);
}

// The status and raised text of a call expected to fail.
struct Failure {
    HRESULT status;
    std::string text;
};

inline Failure FailureOf(IDispatch* object, const char16_t* name, WORD flags,
                         std::vector<Variant> args) {
    EXCEPINFO excep{};
    Variant result;
    Failure f{CallName(object, name, flags, std::move(args), &result, &excep), ""};
    // Statuses with a system message text arrive as exceptions carrying the status.
    if (f.status == DISP_E_EXCEPTION && FAILED(excep.scode)) f.status = excep.scode;
    if (excep.bstrDescription) f.text = Utf16ToUtf8(BstrView(excep.bstrDescription));
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    return f;
}

}  // namespace tarnix::crypto_test
