// The in-process pipe: its chunked buffer and the two-ended stream object.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "automation/library_ids.h"
#include "automation/safearray.h"
#include "collection_test_util.h"
#include "library/pipe_buffer.h"
#include "library/pipe_stream.h"
#include "line_reader_cases.h"

namespace tarnix {
namespace {

using namespace collection_test;

// Bytes that differ from chunk to chunk, so reordering or loss shows.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return bytes;
}

// Writes all of `bytes`, piece by piece; false when a piece writes nothing.
bool WriteAll(PipeBuffer& pipe, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ULONG n = pipe.Write(bytes, ULONG(size));
        if (n == 0) return false;
        bytes += n;
        size -= n;
    }
    return true;
}

std::vector<uint8_t> ReadToEnd(PipeBuffer& pipe, ULONG piece) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(piece);
    for (;;) {
        const ULONG n = pipe.Read(buffer.data(), piece);
        if (n == 0) return all;
        all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
}

TEST(PipeBufferTest, CapacityIsWholeChunks) {
    EXPECT_EQ(PipeBuffer(0).capacityChunks(), 1u);
    EXPECT_EQ(PipeBuffer(1).capacityChunks(), 1u);
    EXPECT_EQ(PipeBuffer(1024).capacityChunks(), 1u);
    EXPECT_EQ(PipeBuffer(1025).capacityChunks(), 2u);
    EXPECT_EQ(PipeBuffer(1048576).capacityChunks(), 1024u);
}

TEST(PipeBufferTest, ReadsGiveAtMostOneChunkInOrder) {
    PipeBuffer pipe(4096);
    const std::vector<uint8_t> data = Pattern(2500);
    ASSERT_TRUE(WriteAll(pipe, data.data(), data.size()));
    EXPECT_EQ(pipe.Available(), 2500u);

    std::vector<uint8_t> got(3000);
    ULONG at = 0;
    // A small read first leaves the head chunk partly read.
    EXPECT_EQ(pipe.Read(got.data(), 100), 100u);
    at += 100;
    EXPECT_EQ(pipe.Available(), 2400u);
    for (ULONG expected : {924u, 1024u, 452u}) {
        const ULONG n = pipe.Read(got.data() + at, 3000);
        EXPECT_EQ(n, expected);
        at += n;
    }
    EXPECT_EQ(pipe.Available(), 0u);
    got.resize(at);
    EXPECT_EQ(got, data);
}

TEST(PipeBufferTest, WritesFillTheTailBeforeStartingAChunk) {
    PipeBuffer pipe(2048);
    const std::vector<uint8_t> data = Pattern(2048);
    // 1000 + 24 close the first chunk, 1000 + 24 the second: exactly full.
    EXPECT_EQ(pipe.Write(data.data(), 1000), 1000u);
    EXPECT_EQ(pipe.Write(data.data() + 1000, 1000), 24u);
    EXPECT_EQ(pipe.Write(data.data() + 1024, 1000), 1000u);
    EXPECT_EQ(pipe.Write(data.data() + 2024, 1000), 24u);
    EXPECT_EQ(pipe.Available(), 2048u);
    pipe.Shut();
    EXPECT_EQ(ReadToEnd(pipe, 4096), data);
}

TEST(PipeBufferTest, DrainedTailIsRefilledWithoutLosingTheReadPosition) {
    PipeBuffer pipe(1024);
    const std::vector<uint8_t> data = Pattern(1024);
    std::vector<uint8_t> got(1024);
    ULONG at = 0;
    // Alternate writes and reads inside one chunk: the reader catches up
    // with the writer again and again and must then wait for new bytes.
    for (ULONG piece : {10u, 300u, 1u, 500u, 213u}) {
        ASSERT_EQ(pipe.Write(data.data() + at, piece), piece);
        ASSERT_EQ(pipe.Read(got.data() + at, 1024), piece);
        at += piece;
        EXPECT_EQ(pipe.Available(), 0u);
    }
    ASSERT_EQ(at, 1024u);
    EXPECT_EQ(got, data);
    // The finished chunk is gone: the whole capacity is free again.
    ASSERT_TRUE(WriteAll(pipe, data.data(), 1024));
    EXPECT_EQ(pipe.Available(), 1024u);
}

TEST(PipeBufferTest, ShutDrainsWaitingBytesThenEndsAndRefusesWrites) {
    PipeBuffer pipe(4096);
    const std::vector<uint8_t> data = Pattern(1500);
    ASSERT_TRUE(WriteAll(pipe, data.data(), data.size()));
    pipe.Shut();
    pipe.Shut();  // twice is harmless
    EXPECT_TRUE(pipe.shut());
    uint8_t byte = 0;
    EXPECT_EQ(pipe.Write(&byte, 1), 0u);
    EXPECT_EQ(ReadToEnd(pipe, 700), data);
    // The end stays the end for every later reader and writer.
    EXPECT_EQ(pipe.Read(&byte, 1), 0u);
    EXPECT_EQ(pipe.Read(&byte, 1), 0u);
    EXPECT_EQ(pipe.Write(&byte, 1), 0u);
}

TEST(PipeBufferTest, WriterBlockedOnAFullPipeIsReleasedByAReader) {
    PipeBuffer pipe(1024);
    const std::vector<uint8_t> data = Pattern(1034);
    ASSERT_TRUE(WriteAll(pipe, data.data(), 1024));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        EXPECT_TRUE(WriteAll(pipe, data.data() + 1024, 10));
        written = true;
    });
    // The pipe is full: nothing can complete the write but this read.
    EXPECT_FALSE(written.load());
    std::vector<uint8_t> got(1034);
    EXPECT_EQ(pipe.Read(got.data(), 1034), 1024u);
    EXPECT_EQ(pipe.Read(got.data() + 1024, 10), 10u);
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(got, data);
}

TEST(PipeBufferTest, WriterBlockedOnAFullPipeIsReleasedByShut) {
    PipeBuffer pipe(2048);
    const std::vector<uint8_t> data = Pattern(2048);
    ASSERT_TRUE(WriteAll(pipe, data.data(), data.size()));
    ULONG extra = 99;
    std::thread writer([&] { extra = pipe.Write(data.data(), 1); });
    pipe.Shut();
    writer.join();
    EXPECT_EQ(extra, 0u);  // never more than the capacity
    EXPECT_EQ(ReadToEnd(pipe, 4096), data);
}

TEST(PipeBufferTest, ReadersBlockedOnAnEmptyPipeAreAllWokenByShut) {
    PipeBuffer pipe(1024);
    std::vector<ULONG> results(3, 99);
    std::vector<std::thread> readers;
    for (ULONG& result : results) {
        readers.emplace_back([&pipe, &result] {
            uint8_t byte;
            result = pipe.Read(&byte, 1);
        });
    }
    pipe.Shut();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(results, (std::vector<ULONG>{0, 0, 0}));
}

TEST(PipeBufferTest, TwoThreadsMoveTenMegabytesIntact) {
    PipeBuffer pipe(3000);  // three chunks
    const size_t total = 10 * 1024 * 1024;
    const std::vector<uint8_t> data = Pattern(total, 7);
    std::thread writer([&] {
        // Odd piece sizes cross chunk boundaries at every offset.
        size_t at = 0;
        size_t piece = 1;
        while (at < total) {
            const size_t n = std::min(piece, total - at);
            if (!WriteAll(pipe, data.data() + at, n)) {
                ADD_FAILURE() << "write refused at " << at;
                break;
            }
            at += n;
            piece = piece % 3001 + 397;
        }
        pipe.Shut();
    });
    const std::vector<uint8_t> got = ReadToEnd(pipe, 777);
    writer.join();
    ASSERT_EQ(got.size(), total);
    EXPECT_EQ(std::accumulate(got.begin(), got.end(), uint64_t(0)),
              std::accumulate(data.begin(), data.end(), uint64_t(0)));
    EXPECT_TRUE(got == data);
}

// --- the stream object -----------------------------------------------------------

// One pipe: `near` made by the test, `far` returned by its Open.
class PipeStreamTest : public ::testing::Test {
protected:
    void SetUp() override { OpenPipe(4096); }

    void OpenPipe(LONG size) {
        Variant other;
        ASSERT_EQ(CallName(nearEnd->dispatch(), u"Open", kMethod, {I4(size)}, &other), S_OK);
        ASSERT_EQ(other.vt, VT_DISPATCH);
        IDispatch* end = nullptr;
        ASSERT_EQ(other.pdispVal->QueryInterface(iid::IPipeLine, reinterpret_cast<void**>(&end)),
                  S_OK);
        farEnd = ComPtr<PipeStreamObject>::Attach(static_cast<PipeStreamObject*>(end));
    }

    static LONG Available(PipeStreamObject* end) {
        LONG count = -1;
        EXPECT_EQ(end->GetDataAvailable(&count), S_OK);
        return count;
    }
    static HRESULT WriteBytes(PipeStreamObject* end, const std::vector<uint8_t>& bytes) {
        ULONG written = 0;
        const HRESULT hr = end->stream()->Write(bytes.data(), ULONG(bytes.size()), &written);
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(written, bytes.size());
        }
        return hr;
    }
    // Reads exactly `size` bytes (several reads, each at most a chunk).
    static std::vector<uint8_t> ReadBytes(PipeStreamObject* end, size_t size) {
        std::vector<uint8_t> bytes(size);
        size_t at = 0;
        while (at < size) {
            ULONG got = 0;
            const HRESULT hr = end->stream()->Read(bytes.data() + at, ULONG(size - at), &got);
            EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
            if (got == 0) break;
            at += got;
        }
        bytes.resize(at);
        return bytes;
    }

    ComPtr<PipeStreamObject> nearEnd = NewObject<PipeStreamObject>();
    ComPtr<PipeStreamObject> farEnd;
};

TEST_F(PipeStreamTest, BytesWrittenAtOneEndAreReadAtTheOther) {
    const std::vector<uint8_t> there = Pattern(3000, 3);
    const std::vector<uint8_t> back = Pattern(700, 4);
    ASSERT_EQ(WriteBytes(nearEnd.get(), there), S_OK);
    ASSERT_EQ(WriteBytes(farEnd.get(), back), S_OK);
    EXPECT_EQ(Available(farEnd.get()), 3000);
    EXPECT_EQ(Available(nearEnd.get()), 700);
    // dataAvailable as scripts read it.
    EXPECT_EQ(Get(farEnd->dispatch(), u"dataAvailable").lVal, 3000);

    EXPECT_EQ(ReadBytes(farEnd.get(), 1000),
              std::vector<uint8_t>(there.begin(), there.begin() + 1000));
    EXPECT_EQ(Available(farEnd.get()), 2000);
    EXPECT_EQ(ReadBytes(farEnd.get(), 2000),
              std::vector<uint8_t>(there.begin() + 1000, there.end()));
    EXPECT_EQ(Available(farEnd.get()), 0);
    EXPECT_EQ(ReadBytes(nearEnd.get(), 700), back);
}

TEST_F(PipeStreamTest, LinesAndTextCrossChunkBoundaries) {
    // A CR as the last byte of one chunk and its LF as the first of the next
    // make one line break, not an empty line.
    std::string text(1023, 'a');
    text += "\r\nsecond line\n\rthird\r\rlast";
    IDispatch* n = nearEnd->dispatch();
    IDispatch* f = farEnd->dispatch();
    Do(n, u"WriteText", {Str(Utf8ToUtf16(text))});
    Do(n, u"WriteLine", {Str(u"after")});
    Do(n, u"Close");
    EXPECT_EQ(TextOf(Get(f, u"ReadLine")), Utf8ToUtf16(std::string(1023, 'a')));
    EXPECT_EQ(TextOf(Get(f, u"ReadLine")), u"second line");
    EXPECT_EQ(TextOf(Get(f, u"ReadLine")), u"third");
    EXPECT_EQ(TextOf(Get(f, u"ReadLine")), u"");
    EXPECT_EQ(TextOf(Get(f, u"ReadLine")), u"lastafter");
    Variant none;
    EXPECT_EQ(CallName(f, u"ReadLine", kMethod, {}, &none), kEndOfDataStatus);
}

TEST(PipeLineReaderTest, ReadsEveryLineCase) {
    line_reader_cases::RunLineReaderCases(
        [](const std::string& bytes) {
            ComPtr<PipeStreamObject> writer = NewObject<PipeStreamObject>();
            IDispatch* reader = nullptr;
            // Room for everything, so one thread can write it all first.
            EXPECT_EQ(writer->OpenPipe(LONG(bytes.size() + 1), &reader), S_OK);
            ULONG written = 0;
            EXPECT_EQ(writer->stream()->Write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
            EXPECT_EQ(writer->Close(), S_OK);  // the reader then meets the end
            return ComPtr<StreamObject>::Attach(static_cast<PipeStreamObject*>(reader));
        },
        kBlockingReadAhead);
}

TEST_F(PipeStreamTest, ValuesTravelThroughThePipe) {
    IDispatch* n = nearEnd->dispatch();
    IDispatch* f = farEnd->dispatch();
    Do(n, u"WriteVariant", {Str(u"text value")});
    Do(n, u"WriteVariant", {I4(-42)});
    EXPECT_EQ(Show(Get(f, u"ReadVariant")), "\"text value\"");
    EXPECT_EQ(Show(Get(f, u"ReadVariant")), "3:-42");
}

TEST_F(PipeStreamTest, ClosingOneEndEndsTheOther) {
    IDispatch* f = farEnd->dispatch();
    ASSERT_EQ(WriteBytes(nearEnd.get(), {1, 2, 3}), S_OK);
    Do(nearEnd->dispatch(), u"Close");
    // The far end still reads what was waiting, then the end of data.
    EXPECT_EQ(Available(farEnd.get()), 3);
    EXPECT_EQ(ReadBytes(farEnd.get(), 3), (std::vector<uint8_t>{1, 2, 3}));
    Variant none;
    EXPECT_EQ(CallName(f, u"Read", kMethod, {I4(10)}, &none), kEndOfDataStatus);
    EXPECT_EQ(CallName(f, u"ReadLine", kMethod, {}, &none), kEndOfDataStatus);
    // Writes to a pipe whose reader is gone fail instead of filling it.
    EXPECT_EQ(CallName(f, u"WriteText", kMethod, {Str(u"x")}), kEndOfDataStatus);
    EXPECT_EQ(WriteBytes(farEnd.get(), {9}), kEndOfDataStatus);
    // The closed end has no device any more.
    LONG count = 0;
    EXPECT_EQ(nearEnd->GetDataAvailable(&count), E_HANDLE);
    EXPECT_EQ(CallName(nearEnd->dispatch(), u"Read", kMethod, {I4(1)}, &none), E_HANDLE);
    EXPECT_EQ(WriteBytes(nearEnd.get(), {9}), E_HANDLE);
}

TEST_F(PipeStreamTest, DestroyingOneEndEndsTheOther) {
    ASSERT_EQ(WriteBytes(farEnd.get(), {7, 8}), S_OK);
    farEnd.Reset();  // the only reference
    EXPECT_EQ(ReadBytes(nearEnd.get(), 2), (std::vector<uint8_t>{7, 8}));
    Variant none;
    EXPECT_EQ(CallName(nearEnd->dispatch(), u"Read", kMethod, {I4(1)}, &none), kEndOfDataStatus);
    EXPECT_EQ(WriteBytes(nearEnd.get(), {1}), kEndOfDataStatus);
}

TEST_F(PipeStreamTest, ReopeningMakesANewPipeAndShutsTheOldOne) {
    ComPtr<PipeStreamObject> oldFar = farEnd;
    OpenPipe(100);
    ASSERT_EQ(WriteBytes(oldFar.get(), {1}), kEndOfDataStatus);
    ASSERT_EQ(WriteBytes(nearEnd.get(), {5, 6}), S_OK);
    EXPECT_EQ(Available(farEnd.get()), 2);
    EXPECT_EQ(Available(oldFar.get()), 0);
}

TEST_F(PipeStreamTest, OpenWithoutSizeHoldsAMegabyteEachWay) {
    Variant other;
    ASSERT_EQ(CallName(nearEnd->dispatch(), u"Open", kMethod, {}, &other), S_OK);
    ASSERT_EQ(other.vt, VT_DISPATCH);
    IDispatch* f = other.pdispVal;
    const std::vector<uint8_t> data = Pattern(1048576, 5);
    Variant bytes;
    ASSERT_EQ(VariantFromBytes(data.data(), data.size(), &bytes), S_OK);
    // A full megabyte fits without a reader.
    Do(nearEnd->dispatch(), u"Write", {bytes});
    EXPECT_EQ(Get(f, u"dataAvailable").lVal, 1048576);
    Do(f, u"Write", {bytes});
    EXPECT_EQ(Available(nearEnd.get()), 1048576);
}

TEST_F(PipeStreamTest, MembersAPipeDoesNotHave) {
    IDispatch* n = nearEnd->dispatch();
    Variant result;
    for (LONG size : {0, -1}) {
        EXPECT_EQ(CallName(n, u"Open", kMethod, {I4(size)}, &result), E_INVALIDARG) << size;
    }
    // IBaseStream's own Open and Attach, reached by member number.
    EXPECT_EQ(Call(n, 8, kMethod, {I4(100)}), E_NOTIMPL);
    EXPECT_EQ(Call(n, 20, kMethod, {Obj(n)}), E_NOTIMPL);
    EXPECT_EQ(CallName(n, u"EOS", kGet, {}, &result), E_NOTIMPL);
    EXPECT_EQ(CallName(n, u"Position", kGet, {}, &result), E_NOTIMPL);
    EXPECT_EQ(CallName(n, u"Size", kGet, {}, &result), E_NOTIMPL);
    EXPECT_EQ(Get(n, u"Type").iVal, kStreamTypeClosed);
    EXPECT_EQ(Get(n, u"Handle").lVal, 0);
    STATSTG stat{};
    EXPECT_EQ(nearEnd->stream()->Stat(&stat, STATFLAG_NONAME), E_NOTIMPL);

    // Made the way the class registry makes it: a closed end.
    IDispatch* made = nullptr;
    ASSERT_EQ(
        CreateObjectInstance<PipeStreamObject>(iid::IPipeLine, reinterpret_cast<void**>(&made)),
        S_OK);
    ComPtr<PipeStreamObject> unopened =
        ComPtr<PipeStreamObject>::Attach(static_cast<PipeStreamObject*>(made));
    LONG count = 0;
    EXPECT_EQ(unopened->GetDataAvailable(&count), E_HANDLE);
    EXPECT_EQ(CallName(unopened->dispatch(), u"ReadLine", kMethod, {}, &result), E_HANDLE);
}

TEST_F(PipeStreamTest, WriterBlockedOnAFullPipeIsReleasedByTheReader) {
    OpenPipe(1024);
    const std::vector<uint8_t> data = Pattern(3000, 9);
    HRESULT written = E_FAIL;
    std::thread writer([&] { written = WriteBytes(nearEnd.get(), data); });
    EXPECT_EQ(ReadBytes(farEnd.get(), data.size()), data);
    writer.join();
    EXPECT_EQ(written, S_OK);
}

TEST_F(PipeStreamTest, BlockedReaderIsWokenByClosingTheOtherEnd) {
    HRESULT status = S_OK;
    std::thread reader([&] {
        Variant bytes;
        status = CallName(farEnd->dispatch(), u"ReadLine", kMethod, {}, &bytes);
    });
    Do(nearEnd->dispatch(), u"Close");
    reader.join();
    EXPECT_EQ(status, kEndOfDataStatus);
}

TEST_F(PipeStreamTest, BlockedReaderIsWokenByClosingItsOwnEndFromAnotherThread) {
    HRESULT status = S_OK;
    std::thread reader([&] {
        // The waiting loop below owns the end for moments: try again then.
        do {
            Variant bytes;
            status = CallName(farEnd->dispatch(), u"Read", kMethod, {I4(10)}, &bytes);
        } while (status == kStreamBusyStatus);
    });
    // Wait until the reader owns its end (it cannot leave without data).
    LONG count = 0;
    while (farEnd->GetDataAvailable(&count) != kStreamBusyStatus) std::this_thread::yield();
    // The pipe is shut at once, waking the reader; the end itself is left
    // for its owner to close.
    EXPECT_EQ(farEnd->Close(), kStreamBusyStatus);
    reader.join();
    EXPECT_EQ(status, kEndOfDataStatus);
    EXPECT_EQ(WriteBytes(nearEnd.get(), {1}), kEndOfDataStatus);
    EXPECT_EQ(farEnd->Close(), S_OK);
    EXPECT_EQ(farEnd->GetDataAvailable(&count), E_HANDLE);
}

TEST_F(PipeStreamTest, TwoThreadsMoveTenMegabytesThroughASmallPipe) {
    OpenPipe(2048);
    const size_t total = 10 * 1024 * 1024;
    const std::vector<uint8_t> data = Pattern(total, 11);
    HRESULT writeStatus = E_FAIL;
    std::thread writer([&] {
        IStream* out = nearEnd->stream();
        size_t at = 0;
        writeStatus = S_OK;
        while (at < total && SUCCEEDED(writeStatus)) {
            const ULONG n = ULONG(std::min<size_t>(5000, total - at));
            ULONG written = 0;
            writeStatus = out->Write(data.data() + at, n, &written);
            at += written;
        }
        nearEnd->Close();
    });
    std::vector<uint8_t> got;
    got.reserve(total);
    uint8_t piece[3333];
    for (;;) {
        ULONG n = 0;
        if (FAILED(farEnd->stream()->Read(piece, sizeof piece, &n)) || n == 0) break;
        got.insert(got.end(), piece, piece + n);
    }
    writer.join();
    EXPECT_EQ(writeStatus, S_OK);
    ASSERT_EQ(got.size(), total);
    EXPECT_EQ(std::accumulate(got.begin(), got.end(), uint64_t(0)),
              std::accumulate(data.begin(), data.end(), uint64_t(0)));
    EXPECT_TRUE(got == data);
}

}  // namespace
}  // namespace tarnix
