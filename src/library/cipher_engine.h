#pragma once
// The symmetric ciphers of the Cipher object: the sixteen-entry table with
// its mode variants, any other cipher name the crypto library knows, and
// IDEA and RC5 written here. One engine is one selected cipher and mode.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automation/dispatch.h"

namespace tarnix {

// Mode numbers: 0 stream, 1 ECB, 2 CBC, 3 CFB, 4 OFB.
constexpr int kStreamMode = 0;
constexpr int kEcbMode = 1;

// Keys longer than this are refused whatever the cipher.
constexpr int kMaxCipherKeySize = 32;

struct CipherTableEntry {
    const char16_t* name;
    // The variants for ECB (or the only one), CBC, CFB and OFB; null: not offered.
    const char* variants[4];
};
constexpr size_t kCipherTableSize = 16;
extern const CipherTableEntry kCipherTable[kCipherTableSize];

class CipherEngine {
public:
    virtual ~CipherEngine() = default;

    const std::string& name() const { return name_; }  // short name with mode
    int mode() const { return mode_; }
    int blockSize() const { return blockSize_; }
    int ivLength() const { return ivLength_; }
    int defaultKeyLength() const { return defaultKeyLength_; }

    // Whether a key of `length` bytes (at most kMaxCipherKeySize) is accepted.
    virtual bool AcceptsKeyLength(int length) = 0;
    // Starts enciphering or deciphering; `iv` has ivLength() bytes (or is
    // null for none). False when the cipher refuses the key.
    virtual bool Start(bool encrypt, const uint8_t* key, int keyLength, const uint8_t* iv,
                       bool padding) = 0;
    // Writes at most size + blockSize() bytes.
    virtual bool Update(const uint8_t* in, size_t size, uint8_t* out, size_t* written) = 0;
    // Writes at most blockSize() bytes; false for a bad last block.
    virtual bool Final(uint8_t* out, size_t* written) = 0;

protected:
    std::string name_;
    int mode_ = 0;
    int blockSize_ = 1;
    int ivLength_ = 0;
    int defaultKeyLength_ = 0;
};

// Selects a cipher as Create does: a table name with mode -1..4, or another
// name the crypto library (or the ciphers written here) know, whose mode
// must match unless -1. E_INVALIDARG for unknown names and refused modes.
HRESULT SelectCipher(std::u16string_view name, int mode, std::unique_ptr<CipherEngine>* out);

}  // namespace tarnix
