#pragma once
// "Tarnix.Cipher" (ICipher): a symmetric cipher chosen by name and mode,
// with its key, IV and padding, run over byte arrays, files and streams.
// No lock: one thread at a time.

#include <memory>
#include <vector>

#include "automation/object_base.h"
#include "library/cipher_engine.h"

namespace tarnix {

class CipherObject final : public TableObject<CipherObject> {
public:
    CipherObject() = default;
    static InterfaceTable Table();

    HRESULT NewEnum(IUnknown** result);
    HRESULT GetName(BSTR* result);
    HRESULT GetBlockSize(SHORT* result);
    HRESULT GetCipherMode(SHORT* result);
    HRESULT GetKeySize(SHORT* result);
    HRESULT GetKey(VARIANT* result);
    HRESULT PutKey(const VARIANT& key);
    HRESULT GenerateKey(SHORT size);
    HRESULT GetIVSize(SHORT* result);
    HRESULT GetIV(VARIANT* result);
    HRESULT PutIV(const VARIANT& iv);
    HRESULT GenerateIV();
    HRESULT GetPadding(SHORT* result);
    HRESULT PutPadding(SHORT padding);
    HRESULT Create(BSTR name, SHORT mode);
    HRESULT Encrypt(const VARIANT& source, const VARIANT& target, VARIANT* result);
    HRESULT Decrypt(const VARIANT& source, const VARIANT& target, VARIANT* result);

private:
    HRESULT Run(bool encrypt, const VARIANT& source, const VARIANT& target, VARIANT* result);
    class Output;
    HRESULT Pump(const VARIANT& source, Output& out);
    HRESULT Feed(const uint8_t* data, size_t size, Output& out);
    HRESULT Finish(Output& out);
    bool KeyLengthAllowed(int length) const;
    // E_NOTIMPL for stream and ECB modes, which take no IV.
    HRESULT CheckIvMode() const;

    std::unique_ptr<CipherEngine> engine_;  // null: no cipher selected
    std::vector<uint8_t> key_;              // keyLength bytes
    bool keySet_ = false;                   // by Key or GenerateKey since Create
    std::vector<uint8_t> iv_;               // empty: never set
    bool padding_ = true;
};

}  // namespace tarnix
