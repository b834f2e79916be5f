// The Cipher object's members. Encrypt and Decrypt read their source in
// pieces of 1024 bytes and write each result piece at once, so files of any
// size pass through a fixed buffer.
#include "library/cipher.h"

#include <cstring>

#include "automation/enumerator.h"
#include "automation/error_channel.h"
#include "automation/library_ids.h"
#include "automation/safearray.h"
#include "library/byte_view.h"
#include "library/hash.h"
#include "library/random.h"
#include "library/value_format.h"
#include "platform/codepage.h"

namespace tarnix {

namespace {

constexpr size_t kPiece = 1024;
constexpr size_t kMaxStep = 1024 * 1024;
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
    ByteView bytes;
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
    ByteView bytes;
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

// Where the output goes: a target stream, or bytes for the result, written
// in place.
class CipherObject::Output {
public:
    explicit Output(IStream* stream) : stream_(stream) {}

    // Room for `size` bytes at the end.
    uint8_t* Room(size_t size) {
        if (stream_) {
            scratch_.resize(size);
            return scratch_.data();
        }
        used_ = bytes_.size();
        bytes_.resize(used_ + size);
        return bytes_.data() + used_;
    }
    // `written` bytes of the room are output.
    HRESULT Done(size_t written) {
        if (stream_) return WriteAll(stream_, scratch_.data(), written);
        bytes_.resize(used_ + written);
        return S_OK;
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    IStream* stream_;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

HRESULT CipherObject::Feed(const uint8_t* data, size_t size, Output& out) {
    while (size) {
        // Steps well inside the crypto library's int lengths.
        const size_t step = size < kMaxStep ? size : kMaxStep;
        size_t written = 0;
        if (!engine_->Update(data, step, out.Room(step + kMaxBlock), &written)) return E_FAIL;
        HRESULT hr = out.Done(written);
        if (FAILED(hr)) return hr;
        data += step;
        size -= step;
    }
    return S_OK;
}

HRESULT CipherObject::Finish(Output& out) {
    size_t written = 0;
    if (!engine_->Final(out.Room(kMaxBlock), &written)) return E_FAIL;
    return out.Done(written);
}

// Files and objects are read as streams in pieces; other values are used in
// place.
HRESULT CipherObject::Pump(const VARIANT& source, Output& out) {
    const VARTYPE type = VARTYPE(VariantDeref(&source)->vt & ~VT_BYREF);
    if (!LooksLikeFilePath(source) && type != VT_DISPATCH && type != VT_UNKNOWN) {
        ByteView bytes;
        HRESULT hr = bytes.Read(source);
        if (FAILED(hr)) return hr;
        out.bytes().reserve(bytes.size() + kMaxBlock);
        hr = Feed(bytes.data(), bytes.size(), out);
        return FAILED(hr) ? hr : Finish(out);
    }
    ComPtr<IStream> input;
    HRESULT hr = OpenLoadSource(source, input.out());
    if (FAILED(hr)) return hr;
    uint8_t piece[kPiece];
    for (;;) {
        ULONG got = 0;
        hr = input->Read(piece, kPiece, &got);
        if (FAILED(hr)) return hr;
        if (got == 0) break;
        hr = Feed(piece, got, out);
        if (FAILED(hr)) return hr;
    }
    return Finish(out);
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
    if (IsAbsent(target)) {
        Output out(nullptr);
        HRESULT hr = Pump(source, out);
        if (FAILED(hr) || out.bytes().empty()) return hr;
        return VariantFromBytes(out.bytes().data(), out.bytes().size(), result);
    }
    ComPtr<IStream> output;
    HRESULT hr = OpenSaveTarget(target, output.out());
    if (FAILED(hr)) return hr;
    Output out(output.get());
    hr = Pump(source, out);
    if (FAILED(hr)) return hr;  // a file target is dropped, an existing file kept
    return LooksLikeFilePath(target) ? output->Commit(0) : S_OK;
}

}  // namespace tarnix
