// The Hash object's members.
#include "library/hash.h"

#include <vector>

#include "automation/enumerator.h"
#include "automation/error_channel.h"
#include "automation/library_ids.h"
#include "automation/safearray.h"
#include "library/byte_view.h"

namespace tarnix {

HRESULT RaiseAlgorithmNotInitialized() {
    return RaiseScriptError(u"Algorithm not initialized.");
}

InterfaceTable HashObject::Table() {
    using H = HashObject;
    return {u"IHash",
            iid::IHash,
            {
                PropGet(u"_NewEnum", DISPID_NEWENUM, &H::NewEnum),
                PropGet(u"Name", 1, &H::GetName),
                PropGet(u"HashSize", 2, &H::GetHashSize),
                Method(u"Create", 3, &H::Create, Default(u"MD5")),
                Method(u"Update", 4, &H::Update),
                Method(u"Final", 0, &H::Final, Optional(1)),
            }};
}

HRESULT HashObject::NewEnum(IUnknown** result) {
    return EnumerateTableNames(kDigests, result);
}

HRESULT HashObject::GetName(BSTR* result) {
    if (index_ < 0) return RaiseAlgorithmNotInitialized();
    *result = SysAllocString(kDigests[index_].name);
    return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT HashObject::GetHashSize(SHORT* result) {
    if (index_ < 0) return RaiseAlgorithmNotInitialized();
    *result = SHORT(kDigests[index_].size);
    return S_OK;
}

HRESULT HashObject::Create(BSTR name) {
    index_ = -1;
    digest_.reset();
    const int index = FindDigest(BstrView(name));
    if (index < 0) return E_INVALIDARG;
    HRESULT hr = CreateDigest(index, &digest_);
    if (FAILED(hr)) return hr;
    index_ = index;
    return S_OK;
}

HRESULT HashObject::Update(const VARIANT& data) {
    if (index_ < 0) return RaiseAlgorithmNotInitialized();
    ByteView bytes;
    HRESULT hr = bytes.Read(data);
    if (FAILED(hr)) return hr;
    digest_->Update(bytes.data(), bytes.size());
    return S_OK;
}

HRESULT HashObject::Final(const VARIANT& data, VARIANT* result) {
    if (index_ < 0) return RaiseAlgorithmNotInitialized();
    if (!IsMissingArgument(data)) {
        HRESULT hr = Update(data);
        if (FAILED(hr)) return hr;
    }
    uint8_t out[kMaxDigestSize];
    HRESULT hr = digest_->Final(out);
    if (FAILED(hr)) return hr;
    return VariantFromBytes(out, kDigests[index_].size, result);
}

}  // namespace tarnix
