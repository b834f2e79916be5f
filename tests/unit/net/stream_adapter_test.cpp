// CKemStream: the IStream face of connection objects.

#include "net/stream_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "automation/variant_ops.h"
#include "library/memory_stream.h"
#include "library/value_format.h"
#include "support/dispatch_call.h"

namespace tarnix {
namespace {

using namespace testing_support;

// A connection stand-in: reads hand out at most `piece` bytes of `input` per
// call (as a socket delivers what has arrived), writes collect into `output`.
class CKemBufferStream final : public DispatchMapObject<CKemBufferStream, CKemStream> {
public:
    CKemBufferStream(std::string input, size_t piece, bool* destroyed = nullptr)
        : input_(std::move(input)), piece_(piece), destroyed_(destroyed) {}

    static std::vector<DispEntry> DispatchEntries() {
        return {DispProperty(u"Remaining", &CKemBufferStream::GetRemaining, nullptr)};
    }
    HRESULT GetRemaining(LONG* out) {
        *out = LONG(input_.size() - position_);
        return S_OK;
    }

    HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
        if (closed_) return kStreamClosed;
        const size_t n = std::min({size_t(size), piece_, input_.size() - position_});
        std::copy_n(input_.data() + position_, n, static_cast<char*>(buffer));
        position_ += n;
        if (read) *read = ULONG(n);
        return S_OK;
    }
    HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
        if (closed_) return kStreamClosed;
        output_.append(static_cast<const char*>(buffer), size);
        if (written) *written = size;
        return S_OK;
    }

    void Close() { closed_ = true; }
    const std::string& output() const { return output_; }

private:
    ~CKemBufferStream() override {
        if (destroyed_) *destroyed_ = true;
    }

    std::string input_;
    size_t piece_;
    size_t position_ = 0;
    std::string output_;
    bool closed_ = false;
    bool* destroyed_;
};

// A class that overrides nothing: every IStream method gives the base answer.
class CKemBareStream final : public CKemStream {};

ComPtr<IStream> StreamOf(IUnknown* object) {
    ComPtr<IStream> stream;
    EXPECT_EQ(object->QueryInterface(IStream::iid, stream.out_void()), S_OK);
    return stream;
}

std::string MemoryBytes(IStream* memory) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(MemoryStreamView(memory, &data, &size), S_OK);
    return std::string(reinterpret_cast<const char*>(data), size);
}

TEST(CKemStreamTest, AnswersIStreamAndISequentialStreamWithOneIdentity) {
    auto object = NewObject<CKemBufferStream>("", 1);
    ComPtr<IStream> stream = StreamOf(object->dispatch());
    ComPtr<ISequentialStream> sequential;
    ASSERT_EQ(object->QueryInterface(ISequentialStream::iid, sequential.out_void()), S_OK);
    EXPECT_EQ(static_cast<void*>(sequential.get()), static_cast<void*>(stream.get()));

    // Back from IStream to the object's other faces.
    ComPtr<IUnknown> fromStream, fromDispatch;
    ASSERT_EQ(stream->QueryInterface(IUnknown::iid, fromStream.out_void()), S_OK);
    ASSERT_EQ(object->QueryInterface(IUnknown::iid, fromDispatch.out_void()), S_OK);
    EXPECT_EQ(fromStream.get(), fromDispatch.get());
    ComPtr<IObjectSafety> safety;
    EXPECT_EQ(stream->QueryInterface(IObjectSafety::iid, safety.out_void()), S_OK);

    void* none = &none;
    EXPECT_EQ(stream->QueryInterface(IPersistStream::iid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST(CKemStreamTest, OneReferenceCountServesEveryInterface) {
    bool destroyed = false;
    auto* object = new CKemBufferStream("", 1, &destroyed);  // count 1
    IStream* stream = nullptr;
    ASSERT_EQ(object->QueryInterface(IStream::iid, reinterpret_cast<void**>(&stream)), S_OK);
    EXPECT_EQ(stream->AddRef(), 3u);
    EXPECT_EQ(object->dispatch()->AddRef(), 4u);
    EXPECT_EQ(object->dispatch()->Release(), 3u);
    EXPECT_EQ(stream->Release(), 2u);
    EXPECT_EQ(object->dispatch()->Release(), 1u);  // the creator's reference
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(stream->Release(), 0u);  // the last one goes through IStream
    EXPECT_TRUE(destroyed);
}

TEST(CKemStreamTest, DispatchMapOfTheDerivedClassStillWorks) {
    auto object = NewObject<CKemBufferStream>("abcdef", 4);
    ComPtr<IStream> stream = StreamOf(object->dispatch());
    char buffer[8];
    ULONG read = 0;
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 4u);

    HRESULT status = E_FAIL;
    const DISPID id = IdOf(object->dispatch(), u"REMAINING", &status);
    ASSERT_EQ(status, S_OK);
    Variant result;
    ASSERT_EQ(Call(object->dispatch(), id, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 2);
}

TEST(CKemStreamTest, UnsupportedOperationsGiveNotSupported) {
    auto object = NewObject<CKemBufferStream>("data", 16);
    ComPtr<IStream> stream = StreamOf(object->dispatch());

    ULONGLONG position = 77;
    EXPECT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), kStreamNotSupported);
    EXPECT_EQ(stream->SetSize(10), kStreamNotSupported);
    EXPECT_EQ(stream->Commit(0), kStreamNotSupported);
    EXPECT_EQ(stream->Revert(), kStreamNotSupported);
    EXPECT_EQ(stream->LockRegion(0, 1, 0), kStreamNotSupported);
    EXPECT_EQ(stream->UnlockRegion(0, 1, 0), kStreamNotSupported);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), kStreamNotSupported);
    IStream* clone = reinterpret_cast<IStream*>(&position);
    EXPECT_EQ(stream->Clone(&clone), kStreamNotSupported);
    EXPECT_EQ(clone, nullptr);

    ComPtr<IStream> memory;
    ASSERT_EQ(CreateMemoryStream(memory.out()), S_OK);
    ULONGLONG read = 9, written = 9;
    EXPECT_EQ(stream->CopyTo(memory.get(), 4, &read, &written), kStreamNotSupported);
    EXPECT_EQ(MemoryBytes(memory.get()), "");  // nothing was consumed or copied

    // The refusals left the data in place for reading.
    char buffer[4];
    ULONG got = 0;
    ASSERT_EQ(stream->Read(buffer, 4, &got), S_OK);
    EXPECT_EQ(std::string(buffer, got), "data");
}

TEST(CKemStreamTest, BaseReadWriteAndSeekGiveNotSupported) {
    auto object = NewObject<CKemBareStream>();
    ComPtr<IStream> stream = StreamOf(object->dispatch());
    char buffer[4] = {};
    ULONG count = 99;
    EXPECT_EQ(stream->Read(buffer, 4, &count), kStreamNotSupported);
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_EQ(stream->Write(buffer, 4, &count), kStreamNotSupported);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stream->Read(buffer, 4, nullptr), kStreamNotSupported);
    EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), kStreamNotSupported);
}

TEST(CKemStreamTest, ClosedConnectionReportsClosedStatusThroughIStream) {
    auto object = NewObject<CKemBufferStream>("data", 16);
    ComPtr<IStream> stream = StreamOf(object->dispatch());
    object->Close();
    char buffer[4];
    ULONG read = 0;
    EXPECT_EQ(stream->Read(buffer, 4, &read), kStreamClosed);
    EXPECT_EQ(stream->Write("x", 1, nullptr), kStreamClosed);
}

TEST(CKemStreamTest, MemoryStreamCopiesIntoTheAdapter) {
    auto object = NewObject<CKemBufferStream>("", 1);
    ComPtr<IStream> stream = StreamOf(object->dispatch());
    const std::string text = "line one\r\nline two\r\n";
    ComPtr<IStream> memory;
    ASSERT_EQ(CreateMemoryStream(text.data(), text.size(), memory.out()), S_OK);

    ULONGLONG read = 0, written = 0;
    ASSERT_EQ(memory->CopyTo(stream.get(), 1000, &read, &written), S_OK);
    EXPECT_EQ(read, text.size());
    EXPECT_EQ(written, text.size());
    EXPECT_EQ(object->output(), text);
}

// Values travel through the adapter in the value format both ways: a reader
// that gets a few bytes per call and cannot ask for the size still decodes
// every value whole.
TEST(CKemStreamTest, ValuesRoundTripThroughTheAdapter) {
    std::vector<Variant> values;
    values.emplace_back(VariantFromString(u"h\u00e9llo, w\u00f6rld"));
    values.emplace_back(VariantFromI4(-123456));
    values.emplace_back(VariantFromR8(2.5));
    values.emplace_back(VariantFromBool(true));

    ComPtr<IStream> memory;
    ASSERT_EQ(CreateMemoryStream(memory.out()), S_OK);
    for (const Variant& v : values) ASSERT_EQ(WriteValue(memory.get(), v), S_OK);
    const std::string encoded = MemoryBytes(memory.get());

    for (size_t piece : {size_t(1), size_t(3), size_t(4096)}) {
        SCOPED_TRACE(piece);
        auto object = NewObject<CKemBufferStream>(encoded, piece);
        ComPtr<IStream> stream = StreamOf(object->dispatch());
        for (const Variant& expected : values) {
            Variant got;
            ASSERT_EQ(ReadValue(stream.get(), &got), S_OK);
            ASSERT_EQ(got.vt, expected.vt);
            ASSERT_EQ(VarCmp(&got, &expected, 0, 0), VARCMP_EQ);
        }
        Variant after;
        EXPECT_EQ(ReadValue(stream.get(), &after), kEndOfDataStatus);

        // Written through the adapter, the same values give the same bytes.
        for (const Variant& v : values) ASSERT_EQ(WriteValue(stream.get(), v), S_OK);
        EXPECT_EQ(object->output(), encoded);
    }
}

}  // namespace
}  // namespace tarnix
