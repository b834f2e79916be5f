// Digest throughput of the Hash object: SHA-256 of 100 MB fed in 1 MB
// byte arrays through IDispatch, as a script feeds it, beside the digests
// written here (MD2, MDC-2, SHA-0) and the ciphers written here (IDEA, RC5)
// on 16 MB. bench/run_hash.sh sets the SHA-256 figure beside sha256sum.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "automation/safearray.h"
#include "library/cipher.h"
#include "library/hash.h"

namespace tarnix {
namespace {

constexpr size_t kPiece = 1024 * 1024;

Variant Piece() {
    std::vector<uint8_t> bytes(kPiece);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 2654435761u >> 13);
    Variant v;
    VariantFromBytes(bytes.data(), bytes.size(), &v);
    return v;
}

// Arguments are passed as they are (not copied), as a script engine passes
// its variables.
HRESULT Invoke(IDispatch* object, const char16_t* name, std::vector<VARIANT> args,
               VARIANT* result) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    HRESULT hr = object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    return object->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

void Digest(benchmark::State& state, const char16_t* name, size_t megabytes) {
    ComPtr<HashObject> hash = NewObject<HashObject>();
    IDispatch* h = hash->dispatch();
    Variant piece = Piece();
    Variant none;
    if (FAILED(Invoke(h, u"Create", {Variant(VariantFromString(name))}, &none))) {
        state.SkipWithError("Create failed");
        return;
    }
    for (auto _ : state) {
        for (size_t i = 0; i < megabytes; ++i) Invoke(h, u"Update", {piece}, &none);
        Variant digest;
        Invoke(h, u"Final", {}, &digest);
        benchmark::DoNotOptimize(digest.parray);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(megabytes * kPiece));
}

void Sha256Of100MB(benchmark::State& state) {
    Digest(state, u"SHA256", 100);
}
BENCHMARK(Sha256Of100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void OwnDigestsOf16MB(benchmark::State& state) {
    static const char16_t* const kNames[] = {u"MD2", u"MDC2", u"SHA"};
    Digest(state, kNames[state.range(0)], 16);
    static const char* const kLabels[] = {"MD2", "MDC2", "SHA-0"};
    state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(OwnDigestsOf16MB)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// CBC encryption of 16 MB through the object.
void CipherOf16MB(benchmark::State& state) {
    static const char16_t* const kNames[] = {u"IDEA", u"RC5", u"AES-128", u"BLOWFISH"};
    ComPtr<CipherObject> cipher = NewObject<CipherObject>();
    IDispatch* c = cipher->dispatch();
    Variant none;
    Variant mode;
    mode.vt = VT_I2;
    mode.iVal = 2;
    if (FAILED(Invoke(c, u"Create", {Variant(VariantFromString(kNames[state.range(0)])), mode},
                      &none)) ||
        FAILED(Invoke(c, u"GenerateKey", {}, &none))) {
        state.SkipWithError("no such cipher");
        return;
    }
    std::vector<uint8_t> bytes(16 * kPiece, 0x5A);
    Variant data;
    VariantFromBytes(bytes.data(), bytes.size(), &data);
    for (auto _ : state) {
        Variant sealed;
        Invoke(c, u"Encrypt", {data}, &sealed);
        benchmark::DoNotOptimize(sealed.parray);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    static const char* const kLabels[] = {"IDEA-CBC", "RC5-CBC", "AES-128-CBC", "BF-CBC"};
    state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(CipherOf16MB)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarnix
