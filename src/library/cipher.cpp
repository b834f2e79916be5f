// The Cipher object's members. Encrypt and Decrypt read their source in
// pieces of 1024 bytes and write each result piece at once, so files of any
// size pass through a fixed buffer.
#include "library/cipher.h"

#include <cstring>

#include "automation/enumerator.h"
#include "automation/error_channel.h"
#include "automation/library_ids.h"
#include "automation/safearray.h"
#include "library/byte_input.h"
#include "library/hash.h"
#include "library/memory_stream.h"
#include "library/random.h"
#include "library/value_format.h"
#include "platform/codepage.h"

namespace tarnix {

namespace {

constexpr size_t kPiece = 1024;
// The longest block of any cipher the crypto library offers.
constexpr size_t kMaxBlock = 32;

HRESULT WriteAll(IStream* target, const uint8_t* data, size_t size) {
    if (!size) return S_OK;
    ULONG written = 0;
    HRESULT hr = target->Write(data, ULONG(size), &written);
    if (FAILED(hr)) return hr;
    return written == size ? S_OK : STG_E_MEDIUMFULL;
}

bool IsAbsent(const VARIANT& value) {
    return IsMissingArgument(value) || VariantDeref(&value)->vt == VT_EMPTY;
}

}  // namespace

InterfaceTable CipherObject::Table() {
    using C = CipherObject;
    return {u"ICipher",
            iid::ICipher,
            {
                PropGet(u"_NewEnum", DISPID_NEWENUM, &C::NewEnum),
                PropGet(u"Name", 1, &C::GetName),
                PropGet(u"BlockSize", 2, &C::GetBlockSize),
                PropGet(u"CipherMode", 3, &C::GetCipherMode),
                PropGet(u"KeySize", 4, &C::GetKeySize),
                PropGet(u"Key", 5, &C::GetKey),
                PropPut(u"Key", 5, &C::PutKey),
                Method(u"GenerateKey", 6, &C::GenerateKey, Default(-1)),
                PropGet(u"IVSize", 7, &C::GetIVSize),
                PropGet(u"IV", 8, &C::GetIV),
                PropPut(u"IV", 8, &C::PutIV),
                Method(u"GenerateIV", 9, &C::GenerateIV),
                PropGet(u"Padding", 10, &C::GetPadding),
                PropPut(u"Padding", 10, &C::PutPadding),
                Method(u"Create", 11, &C::Create, Default(u"DES", -1)),
                Method(u"Encrypt", 12, &C::Encrypt, Optional(1)),
                Method(u"Decrypt", 13, &C::Decrypt, Optional(1)),
            }};
}

HRESULT CipherObject::NewEnum(IUnknown** result) {
    return EnumerateTableNames(kCipherTable, result);
}

HRESULT CipherObject::GetName(BSTR* result) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    *result = SysAllocString(Utf8ToUtf16(engine_->name()));
    return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT CipherObject::GetBlockSize(SHORT* result) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    *result = SHORT(engine_->blockSize());
    return S_OK;
}

HRESULT CipherObject::GetCipherMode(SHORT* result) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    *result = SHORT(engine_->mode());
    return S_OK;
}

HRESULT CipherObject::GetKeySize(SHORT* result) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    *result = SHORT(key_.size());
    return S_OK;
}

HRESULT CipherObject::GetKey(VARIANT* result) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    VariantInit(result);
    // The zero bytes reserved by Create are no key to hand out.
    if (!keySet_ || key_.empty()) return S_OK;
    return VariantFromBytes(key_.data(), key_.size(), result);
}

HRESULT CipherObject::PutKey(const VARIANT& key) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    ByteInput bytes;
    HRESULT hr = bytes.Read(key);
    if (FAILED(hr)) return hr;
    if (bytes.size() > size_t(kMaxCipherKeySize) || !KeyLengthAllowed(int(bytes.size())))
        return E_INVALIDARG;
    key_.assign(bytes.data(), bytes.data() + bytes.size());
    keySet_ = true;
    return S_OK;
}

// An empty key is no key: it would leave the cipher unkeyed.
bool CipherObject::KeyLengthAllowed(int length) const {
    return length > 0 && length <= kMaxCipherKeySize && engine_->AcceptsKeyLength(length);
}

HRESULT CipherObject::GenerateKey(SHORT size) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    const int length = size < 0 ? int(key_.size()) : size;
    if (!KeyLengthAllowed(length)) return E_INVALIDARG;
    std::vector<uint8_t> key(static_cast<size_t>(length));
    HRESULT hr = RandomBytes(key.data(), key.size());
    if (FAILED(hr)) return hr;
    key_ = std::move(key);
    keySet_ = true;
    return S_OK;
}

HRESULT CipherObject::CheckIvMode() const {
    const int mode = engine_->mode();
    return mode == kStreamMode || mode == kEcbMode ? E_NOTIMPL : S_OK;
}

HRESULT CipherObject::GetIVSize(SHORT* result) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    *result = SUCCEEDED(CheckIvMode()) ? SHORT(engine_->ivLength()) : 0;
    return S_OK;
}

HRESULT CipherObject::GetIV(VARIANT* result) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    HRESULT hr = CheckIvMode();
    if (FAILED(hr)) return hr;
    VariantInit(result);
    if (iv_.empty()) return S_OK;
    return VariantFromBytes(iv_.data(), iv_.size(), result);
}

HRESULT CipherObject::PutIV(const VARIANT& iv) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    HRESULT hr = CheckIvMode();
    if (FAILED(hr)) return hr;
    ByteInput bytes;
    hr = bytes.Read(iv);
    if (FAILED(hr)) return hr;
    if (bytes.size() != size_t(engine_->ivLength())) return E_INVALIDARG;
    iv_.assign(bytes.data(), bytes.data() + bytes.size());
    return S_OK;
}

HRESULT CipherObject::GenerateIV() {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    HRESULT hr = CheckIvMode();
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> iv(size_t(engine_->ivLength()));
    hr = RandomBytes(iv.data(), iv.size());
    if (FAILED(hr)) return hr;
    iv_ = std::move(iv);
    return S_OK;
}

HRESULT CipherObject::GetPadding(SHORT* result) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    *result = padding_ ? 1 : 0;
    return S_OK;
}

HRESULT CipherObject::PutPadding(SHORT padding) {
    if (!engine_) return RaiseAlgorithmNotInitialized();
    padding_ = padding > 0;
    return S_OK;
}

HRESULT CipherObject::Create(BSTR name, SHORT mode) {
    engine_.reset();
    key_.clear();
    keySet_ = false;
    iv_.clear();
    padding_ = true;
    HRESULT hr = SelectCipher(BstrView(name), mode, &engine_);
    if (FAILED(hr)) return hr;
    // The key buffer has the default length and stays zero until a key is set.
    key_.assign(size_t(engine_->defaultKeyLength()), 0);
    return S_OK;
}

HRESULT CipherObject::Encrypt(const VARIANT& source, const VARIANT& target, VARIANT* result) {
    return Run(true, source, target, result);
}

HRESULT CipherObject::Decrypt(const VARIANT& source, const VARIANT& target, VARIANT* result) {
    return Run(false, source, target, result);
}

HRESULT CipherObject::Pump(IStream* source, IStream* target) {
    uint8_t in[kPiece];
    uint8_t out[kPiece + kMaxBlock];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = source->Read(in, kPiece, &got);
        if (FAILED(hr)) return hr;
        if (got == 0) break;
        size_t written = 0;
        if (!engine_->Update(in, got, out, &written)) return E_FAIL;
        hr = WriteAll(target, out, written);
        if (FAILED(hr)) return hr;
    }
    size_t written = 0;
    if (!engine_->Final(out, &written)) return E_FAIL;
    return WriteAll(target, out, written);
}

HRESULT CipherObject::Run(bool encrypt, const VARIANT& source, const VARIANT& target,
                          VARIANT* result) {
    VariantInit(result);
    if (!engine_) return RaiseAlgorithmNotInitialized();
    // Enciphering under a key nobody chose would look like protection.
    if (!keySet_) return RaiseScriptError(u"Key not initialized.");
    std::vector<uint8_t> iv = iv_;
    if (iv.empty()) iv.assign(size_t(engine_->ivLength()), 0);
    if (!engine_->Start(encrypt, key_.data(), int(key_.size()), iv.empty() ? nullptr : iv.data(),
                        padding_))
        return E_FAIL;
    ComPtr<IStream> input;
    HRESULT hr = OpenLoadSource(source, input.out());
    if (FAILED(hr)) return hr;
    const bool toTarget = !IsAbsent(target);
    ComPtr<IStream> output;
    hr = toTarget ? OpenSaveTarget(target, output.out()) : CreateMemoryStream(output.out());
    if (FAILED(hr)) return hr;
    hr = Pump(input.get(), output.get());
    if (FAILED(hr)) return hr;  // a file target is dropped, an existing file kept
    if (toTarget) return LooksLikeFilePath(target) ? output->Commit(0) : S_OK;
    const uint8_t* data = nullptr;
    size_t size = 0;
    hr = MemoryStreamView(output.get(), &data, &size);
    if (FAILED(hr) || size == 0) return hr;
    return VariantFromBytes(data, size, result);
}

}  // namespace tarnix
