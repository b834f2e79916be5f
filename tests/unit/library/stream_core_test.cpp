// The stream core: the IBaseStream members, the IStream face and persistence,
// over the memory device, a file descriptor and scripted test devices.

#include "library/stream_core.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "automation/error_channel.h"
#include "automation/library_ids.h"
#include "automation/safearray.h"
#include "collection_test_util.h"
#include "library/dictionary.h"
#include "library/memory_device.h"
#include "library/memory_stream.h"
#include "line_reader_cases.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/sync.h"
#include "platform/win32_error.h"

namespace tarnix {
namespace {

using namespace collection_test;
using line_reader_cases::RunLineReaderCases;
using line_reader_cases::RunPieceSizeCases;

// A device over a byte string. Reads deliver at most `piece` bytes each; the
// read-ahead buffer takes `readAhead` bytes. Unless `seekable`, the device
// cannot tell its position or size (as pipes and serial ports cannot) and
// writes go to a separate record; a seekable one reads and writes the same
// bytes at one position.
class ScriptedStream final : public StreamObject {
public:
    ScriptedStream(std::string bytes, size_t piece, uint32_t readAhead, bool seekable = false)
        : bytes_(std::move(bytes)), piece_(piece), readAhead_(readAhead), seekable_(seekable) {}

    // Sizes of the device writes, and what a non-seekable device was given.
    std::vector<ULONG> writeSizes;
    std::string written;
    size_t reads = 0;
    // Set: each device read first signals `entered`, then waits for `release`.
    Event* entered = nullptr;
    Event* release = nullptr;
    // Runs inside each device read (on the thread that owns the stream).
    std::function<void()> onRead;
    // Set: a read with no bytes left times out as a serial port's does.
    bool timesOut = false;

    const std::string& bytes() const { return bytes_; }
    size_t devicePosition() const { return position_; }
    uint32_t ReadAheadSize() const override { return readAhead_; }

protected:
    HRESULT DeviceRead(void* buffer, ULONG size, ULONG* read) override {
        ++reads;
        if (entered) entered->Set();
        if (release) release->Wait(kInfinite);
        if (onRead) onRead();
        const size_t n =
            std::min({size_t(size), piece_, bytes_.size() - std::min(position_, bytes_.size())});
        if (n) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        *read = ULONG(n);
        if (n == 0 && timesOut) return kStreamTimeoutStatus;
        return n == size ? S_OK : S_FALSE;
    }
    HRESULT DeviceWrite(const void* buffer, ULONG size, ULONG* written_) override {
        writeSizes.push_back(size);
        const auto* p = static_cast<const char*>(buffer);
        if (!seekable_) {
            written.append(p, size);
        } else {
            if (bytes_.size() < position_ + size) bytes_.resize(position_ + size);
            bytes_.replace(position_, size, p, size);
            position_ += size;
        }
        if (written_) *written_ = size;
        return S_OK;
    }
    HRESULT DeviceAtEnd(bool* atEnd) override {
        if (!seekable_) return E_NOTIMPL;
        *atEnd = position_ >= bytes_.size();
        return S_OK;
    }
    HRESULT DeviceSeek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
        if (!seekable_) return E_NOTIMPL;
        const LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                              : origin == STREAM_SEEK_CUR ? LONGLONG(position_)
                                                          : LONGLONG(bytes_.size());
        if (base + move < 0) return STG_E_INVALIDFUNCTION;
        position_ = size_t(base + move);
        if (newPosition) *newPosition = position_;
        return S_OK;
    }
    HRESULT DeviceSetSize(ULONGLONG size) override {
        if (!seekable_) return E_NOTIMPL;
        bytes_.resize(size_t(size));
        return S_OK;
    }
    HRESULT DeviceStat(STATSTG* stat, DWORD) override {
        if (!seekable_) return E_NOTIMPL;
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize = bytes_.size();
        return S_OK;
    }

private:
    ~ScriptedStream() override = default;

    std::string bytes_;
    size_t position_ = 0;
    size_t piece_;
    uint32_t readAhead_;
    bool seekable_;
};

// A stream over a file descriptor or an attached IStream, set up as the
// file and URL streams set themselves up.
class DeviceStream final : public StreamObject {
public:
    void UseFile(int fd) { UseFileDescriptor(fd, kStreamTypeFile); }
    void UseStream(ComPtr<IStream> stream, SHORT type) { UseAttached(std::move(stream), type); }
    uint32_t ReadAheadSize() const override { return StreamObject::ReadAheadSize(); }

private:
    ~DeviceStream() override = default;
};

// An object whose default property (member 0) gives a fixed value.
class ValueObject final : public TableObject<ValueObject> {
public:
    explicit ValueObject(Variant value) : value_(std::move(value)) {}
    static InterfaceTable Table() {
        static constexpr IID kIid = {
            0x5e1f0c7a, 0x1d2b, 0x4c3d, {0x9e, 0x8f, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
        return {u"IValueForTest", kIid, {PropGet(u"Value", 0, &ValueObject::GetValue)}};
    }
    HRESULT GetValue(VARIANT* out) { return VariantCopy(out, &value_); }

private:
    ~ValueObject() override = default;
    Variant value_;
};

std::string BytesOf(const VARIANT& v) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (v.vt != (VT_ARRAY | VT_UI1) || !SafeArrayBytes(v.parray, &data, &size)) return "<none>";
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The result slot for one more call: members write into it without clearing.
VARIANT* Fresh(Variant& slot) {
    slot.Clear();
    return &slot;
}

Variant ByteArray(const std::string& bytes) {
    Variant v;
    EXPECT_EQ(VariantFromBytes(bytes.data(), bytes.size(), &v), S_OK);
    return v;
}

// A memory stream ("Tarnix.Stream" after Open) holding `bytes`, at position 0.
ComPtr<StreamObject> MemoryStreamWith(const std::string& bytes) {
    ComPtr<StreamObject> s = NewObject<StreamObject>();
    EXPECT_EQ(s->Open(kDefaultSpillThreshold), S_OK);
    ULONG written = 0;
    EXPECT_EQ(s->stream()->Write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
    EXPECT_EQ(s->PutPosition(0), S_OK);
    return s;
}

// Everything the stream holds, whatever its position (which is kept).
std::string ContentOf(StreamObject* s) {
    double position = 0;
    EXPECT_EQ(s->GetPosition(&position), S_OK);
    EXPECT_EQ(s->PutPosition(0), S_OK);
    std::string all;
    char piece[4096];
    for (;;) {
        ULONG got = 0;
        if (FAILED(s->stream()->Read(piece, sizeof piece, &got)) || got == 0) break;
        all.append(piece, got);
    }
    EXPECT_EQ(s->PutPosition(position), S_OK);
    return all;
}

double PositionOf(StreamObject* s) {
    double position = -1;
    EXPECT_EQ(s->GetPosition(&position), S_OK);
    return position;
}

std::string ReadLineOf(StreamObject* s) {
    Bstr line;
    EXPECT_EQ(s->ReadLine(line.out()), S_OK);
    return line.utf8();
}

std::u16string ReadTextOf(StreamObject* s, LONG count) {
    Bstr text;
    EXPECT_EQ(s->ReadText(count, text.out()), S_OK);
    return std::u16string(text.view());
}

// A temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/stream_core_test.XXXXXX";
        if (::mkdtemp(pattern)) path_ = pattern;
    }
    ~TempFolder() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file stream over a new file holding `bytes`.
ComPtr<DeviceStream> FileStreamWith(const TempFolder& folder, const std::string& bytes,
                                    const std::string& name = "data.bin") {
    const std::string path = folder.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    ComPtr<DeviceStream> s = NewObject<DeviceStream>();
    s->UseFile(fd);
    return s;
}

// --- lines -------------------------------------------------------------------------

TEST(StreamLinesTest, MemoryStreamReadsEveryLineCase) {
    RunLineReaderCases(MemoryStreamWith, kSeekableReadAhead);
}

TEST(StreamLinesTest, FileReadsEveryLineCase) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    int made = 0;
    RunLineReaderCases(
        [&](const std::string& bytes) -> ComPtr<StreamObject> {
            return FileStreamWith(folder, bytes, "lines" + std::to_string(made++));
        },
        kSeekableReadAhead);
}

TEST(StreamLinesTest, DeviceDeliveringPiecesReadsEveryLineCase) {
    for (uint32_t readAhead : {2u, 5u, 16u}) {
        SCOPED_TRACE("read-ahead " + std::to_string(readAhead));
        RunPieceSizeCases(
            [&](const std::string& bytes, size_t piece) -> ComPtr<StreamObject> {
                return NewObject<ScriptedStream>(bytes, piece, readAhead);
            },
            readAhead);
    }
}

TEST(StreamLinesTest, CrAndLfAcrossTheReadAheadBoundaryOfAFileAreOneBreak) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::string bytes(kSeekableReadAhead - 1, 'a');
    bytes += "\r\nb\r\n";
    ComPtr<DeviceStream> s = FileStreamWith(folder, bytes);
    ASSERT_EQ(s->ReadAheadSize(), kSeekableReadAhead);
    EXPECT_EQ(ReadLineOf(s.get()), std::string(kSeekableReadAhead - 1, 'a'));
    // The CR was the last buffered byte: the position stands before the LF.
    EXPECT_EQ(PositionOf(s.get()), double(kSeekableReadAhead));
    EXPECT_EQ(ReadLineOf(s.get()), "b");
    bool atEnd = false;
    EXPECT_EQ(s->GetEOS(&atEnd), S_OK);
    EXPECT_TRUE(atEnd);
}

TEST(StreamLinesTest, ReadLineOnAnEmptyStreamIsTheEndOfData) {
    ComPtr<StreamObject> s = MemoryStreamWith("");
    Bstr line;
    EXPECT_EQ(s->ReadLine(line.out()), kEndOfDataStatus);
    Variant raw;
    EXPECT_EQ(s->ReadRawLine(&raw), kEndOfDataStatus);
    EXPECT_EQ(raw.vt, VT_EMPTY);
}

TEST(StreamLinesTest, LineTextIsDecodedInTheCodePage) {
    ComPtr<StreamObject> s = MemoryStreamWith("caf\xE9\r\n\xE6\x97\xA5\n");
    ASSERT_EQ(s->PutCodePage(1252), S_OK);
    Bstr line;
    ASSERT_EQ(s->ReadLine(line.out()), S_OK);
    EXPECT_EQ(line.view(), u"caf\u00E9");
    ASSERT_EQ(s->PutCodePage(65001), S_OK);
    ASSERT_EQ(s->ReadLine(line.out()), S_OK);
    EXPECT_EQ(line.view(), u"\u65E5");
}

TEST(StreamLinesTest, PendingTerminatorPairIsSkippedByABinaryRead) {
    // The first refill ends with the CR; the binary read refills and drops the LF.
    ComPtr<ScriptedStream> s = NewObject<ScriptedStream>("a\r\nbc", 100, 2);
    EXPECT_EQ(ReadLineOf(s.get()), "a");
    char buffer[8] = {};
    ULONG got = 0;
    EXPECT_EQ(s->stream()->Read(buffer, sizeof buffer, &got), S_FALSE);
    EXPECT_EQ(std::string(buffer, got), "b");
}

TEST(StreamLinesTest, EndOfStreamLooksPastAPendingTerminator) {
    ComPtr<ScriptedStream> ends = NewObject<ScriptedStream>("a\r\n", 100, 2, true);
    EXPECT_EQ(ReadLineOf(ends.get()), "a");
    bool atEnd = false;
    EXPECT_EQ(ends->GetEOS(&atEnd), S_OK);
    EXPECT_TRUE(atEnd);

    ComPtr<ScriptedStream> more = NewObject<ScriptedStream>("a\r\nb", 100, 2, true);
    EXPECT_EQ(ReadLineOf(more.get()), "a");
    EXPECT_EQ(more->GetEOS(&atEnd), S_OK);
    EXPECT_FALSE(atEnd);
    EXPECT_EQ(ReadLineOf(more.get()), "b");
    EXPECT_EQ(more->GetEOS(&atEnd), S_OK);
    EXPECT_TRUE(atEnd);
}

// --- text --------------------------------------------------------------------------

TEST(StreamTextTest, ReadTextCountsWholeUtf8Sequences) {
    const std::string bytes =
        "a\xC3\xA9\xE2\x82\xAC"
        "z";  // a, e acute, euro sign, z
    ComPtr<StreamObject> memory = MemoryStreamWith(bytes);
    ASSERT_EQ(memory->PutCodePage(65001), S_OK);
    EXPECT_EQ(ReadTextOf(memory.get(), 3), u"a\u00E9\u20AC");
    EXPECT_EQ(PositionOf(memory.get()), 6);
    EXPECT_EQ(ReadTextOf(memory.get(), 5), u"z");

    // The same with the sequences split across refills of a small buffer.
    for (size_t piece = 1; piece <= 4; ++piece) {
        ComPtr<ScriptedStream> s = NewObject<ScriptedStream>(bytes, piece, 2);
        ASSERT_EQ(s->PutCodePage(65001), S_OK);
        EXPECT_EQ(ReadTextOf(s.get(), 3), u"a\u00E9\u20AC") << piece;
        EXPECT_EQ(ReadTextOf(s.get(), 1), u"z") << piece;
    }
}

TEST(StreamTextTest, CodePageRoundTrips) {
    struct Row {
        LONG codePage;
        std::u16string text;
        LONG characters;  // as ReadText counts them
        std::string bytes;
    };
    const Row rows[] = {
        {65001, u"a\u00E9\u20AC\U0001F600!", 5, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!"},
        {1252, u"caf\u00E9 \u20AC", 6, "caf\xE9 \x80"},
        {932, u"\u65E5\u672Ca\u8A9E", 4,
         "\x93\xFA\x96\x7B"
         "a\x8C\xEA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.codePage);
        ComPtr<StreamObject> s = MemoryStreamWith("");
        ASSERT_EQ(s->PutCodePage(row.codePage), S_OK);
        ASSERT_EQ(s->WriteText(Bstr(row.text).get()), S_OK);
        EXPECT_EQ(ContentOf(s.get()), row.bytes);
        ASSERT_EQ(s->PutPosition(0), S_OK);
        // A 4-byte UTF-8 sequence is one character and two UTF-16 units.
        EXPECT_EQ(ReadTextOf(s.get(), row.characters), row.text);
        EXPECT_EQ(PositionOf(s.get()), double(row.bytes.size()));
    }
}

TEST(StreamTextTest, DoubleBytePairCountsAsOneCharacterAcrossRefills) {
    const std::string bytes =
        "\x93\xFA\x96\x7B"
        "a\x8C\xEA";  // 日本a語 in 932
    for (size_t piece = 1; piece <= 3; ++piece) {
        ComPtr<ScriptedStream> s = NewObject<ScriptedStream>(bytes, piece, 3);
        ASSERT_EQ(s->PutCodePage(932), S_OK);
        EXPECT_EQ(ReadTextOf(s.get(), 2), u"\u65E5\u672C") << piece;
        EXPECT_EQ(ReadTextOf(s.get(), 2), u"a\u8A9E") << piece;
    }
}

TEST(StreamTextTest, CodePageZeroFollowsTheThread) {
    ComPtr<StreamObject> s = MemoryStreamWith("");
    ASSERT_TRUE(SetThreadCodePage(1252));
    EXPECT_EQ(s->WriteText(Bstr(u"\u00E9").get()), S_OK);
    ASSERT_TRUE(SetThreadCodePage(65001));
    EXPECT_EQ(s->WriteText(Bstr(u"\u00E9").get()), S_OK);
    SetThreadCodePage(0);
    EXPECT_EQ(ContentOf(s.get()), "\xE9\xC3\xA9");
    LONG cp = -1;
    EXPECT_EQ(s->GetCodePage(&cp), S_OK);
    EXPECT_EQ(cp, 0);
}

TEST(StreamTextTest, ReadTextWithoutCountTakesTheRest) {
    ComPtr<StreamObject> memory = MemoryStreamWith("one\ntwo\nthree");
    EXPECT_EQ(ReadLineOf(memory.get()), "one");
    EXPECT_EQ(ReadTextOf(memory.get(), -1), u"two\nthree");
    Bstr text;
    EXPECT_EQ(memory->ReadText(-1, text.out()), kEndOfDataStatus);

    // A device that cannot tell its size is read to its end.
    ComPtr<ScriptedStream> pipe = NewObject<ScriptedStream>("one\ntwo\nthree", 3, 4);
    EXPECT_EQ(ReadLineOf(pipe.get()), "one");
    EXPECT_EQ(ReadTextOf(pipe.get(), -1), u"two\nthree");
    EXPECT_EQ(pipe->ReadText(-1, text.out()), kEndOfDataStatus);
    EXPECT_EQ(pipe->ReadText(0, text.out()), S_OK);
    EXPECT_EQ(text.view(), u"");
}

TEST(StreamTextTest, WriteLineAndBlankLines) {
    ComPtr<ScriptedStream> s = NewObject<ScriptedStream>("", 1, 16);
    ASSERT_EQ(s->PutCodePage(65001), S_OK);
    EXPECT_EQ(s->WriteLine(Bstr(u"h\u00E9").get()), S_OK);
    EXPECT_EQ(s->written, "h\xC3\xA9\r\n");
    s->written.clear();
    s->writeSizes.clear();
    EXPECT_EQ(s->WriteBlankLines(300), S_OK);
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "\r\n";
    EXPECT_EQ(s->written, expected);
    // Blocks of at most 128 line ends.
    EXPECT_EQ(s->writeSizes, (std::vector<ULONG>{256, 256, 88}));
    s->written.clear();
    EXPECT_EQ(s->WriteBlankLines(-1), E_INVALIDARG);
    EXPECT_EQ(s->WriteBlankLines(0), S_OK);
    EXPECT_EQ(s->written, "");
}

TEST(StreamTextTest, UnknownCodePagesAreRefused) {
    ComPtr<StreamObject> s = MemoryStreamWith("");
    ASSERT_EQ(s->PutCodePage(1252), S_OK);
    EXPECT_EQ(s->PutCodePage(12345), E_INVALIDARG);
    EXPECT_EQ(s->PutCodePage(-1), E_INVALIDARG);
    LONG cp = 0;
    EXPECT_EQ(s->GetCodePage(&cp), S_OK);
    EXPECT_EQ(cp, 1252);
}

TEST(StreamTextTest, TimeOutEndsWhatWasReadSoFar) {
    ComPtr<ScriptedStream> s = NewObject<ScriptedStream>("one\ntwo", 3, 4);
    s->timesOut = true;
    EXPECT_EQ(ReadLineOf(s.get()), "one");
    EXPECT_EQ(ReadLineOf(s.get()), "two");
    Bstr line;
    EXPECT_EQ(s->ReadLine(line.out()), kStreamTimeoutStatus);

    ComPtr<ScriptedStream> rest = NewObject<ScriptedStream>("abcdefg", 3, 4);
    rest->timesOut = true;
    EXPECT_EQ(ReadTextOf(rest.get(), -1), u"abcdefg");
    EXPECT_EQ(rest->ReadText(-1, line.out()), kStreamTimeoutStatus);
}

// --- binary reads and writes -----------------------------------------------------------

TEST(StreamBinaryTest, WriteUsesTheBinaryViewOfTheValue) {
    ComPtr<StreamObject> s = MemoryStreamWith("");
    EXPECT_EQ(s->WriteData(Str(u"AB")), S_OK);
    EXPECT_EQ(ContentOf(s.get()), std::string("A\0B\0", 4));

    SAFEARRAY* longs = SafeArrayCreateVector(VT_I4, 0, 2);
    LONG* items = nullptr;
    ASSERT_EQ(SafeArrayAccessData(longs, reinterpret_cast<void**>(&items)), S_OK);
    items[0] = 0x04030201;
    items[1] = -1;
    SafeArrayUnaccessData(longs);
    Variant array;
    array.vt = VT_ARRAY | VT_I4;
    array.parray = longs;
    ASSERT_EQ(s->SetSize(0), S_OK);
    ASSERT_EQ(s->PutPosition(0), S_OK);
    EXPECT_EQ(s->WriteData(array), S_OK);
    EXPECT_EQ(ContentOf(s.get()), std::string("\x01\x02\x03\x04\xFF\xFF\xFF\xFF", 8));

    // By reference, several dimensions, and through an object's default value.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 1}};
    SAFEARRAY* shorts = SafeArrayCreate(VT_I2, 2, bounds);
    Variant byRef;
    byRef.vt = VT_ARRAY | VT_I2 | VT_BYREF;
    byRef.pparray = &shorts;
    ASSERT_EQ(s->SetSize(0), S_OK);
    ASSERT_EQ(s->PutPosition(0), S_OK);
    EXPECT_EQ(s->WriteData(byRef), S_OK);
    EXPECT_EQ(ContentOf(s.get()).size(), 12u);
    SafeArrayDestroy(shorts);

    ComPtr<ValueObject> object = NewObject<ValueObject>(Str(u"C"));
    ASSERT_EQ(s->SetSize(0), S_OK);
    ASSERT_EQ(s->PutPosition(0), S_OK);
    EXPECT_EQ(s->WriteData(Obj(object->dispatch())), S_OK);
    EXPECT_EQ(s->WriteData(Variant()), S_OK);
    EXPECT_EQ(ContentOf(s.get()), std::string("C\0", 2));
}

TEST(StreamBinaryTest, ValuesWithoutBinaryViewAreTypeErrors) {
    ComPtr<StreamObject> s = MemoryStreamWith("");
    EXPECT_EQ(s->WriteData(I4(5)), TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(s->WriteData(Variant(VariantNull())), TYPE_E_TYPEMISMATCH);
    Variant variants;
    variants.vt = VT_ARRAY | VT_VARIANT;
    variants.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    EXPECT_EQ(s->WriteData(variants), TYPE_E_TYPEMISMATCH);
    Variant noObject;
    noObject.vt = VT_DISPATCH;
    noObject.pdispVal = nullptr;
    EXPECT_EQ(s->WriteData(noObject), DISP_E_UNKNOWNINTERFACE);
    ComPtr<ValueObject> holdsNumber = NewObject<ValueObject>(I4(1));
    EXPECT_EQ(s->WriteData(Obj(holdsNumber->dispatch())), TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(ContentOf(s.get()), "");
}

TEST(StreamBinaryTest, ReadGivesBytesUpToTheEnd) {
    ComPtr<StreamObject> s = MemoryStreamWith("abc");
    Variant bytes;
    EXPECT_EQ(s->ReadBytes(0, Fresh(bytes)), S_OK);
    EXPECT_EQ(bytes.vt, VT_EMPTY);
    EXPECT_EQ(s->ReadBytes(2, Fresh(bytes)), S_OK);
    EXPECT_EQ(BytesOf(bytes), "ab");
    EXPECT_EQ(s->ReadBytes(5, Fresh(bytes)), S_OK);
    EXPECT_EQ(BytesOf(bytes), "c");
    EXPECT_EQ(s->ReadBytes(1, Fresh(bytes)), kEndOfDataStatus);
    EXPECT_EQ(s->ReadBytes(-1, Fresh(bytes)), kEndOfDataStatus);
    ASSERT_EQ(s->PutPosition(1), S_OK);
    EXPECT_EQ(s->ReadBytes(-1, Fresh(bytes)), S_OK);
    EXPECT_EQ(BytesOf(bytes), "bc");
}

TEST(StreamBinaryTest, ReadAfterALineContinuesPastTheReadAhead) {
    std::string bytes = "head\n" + std::string(kSeekableReadAhead + 100, 'x');
    ComPtr<StreamObject> s = MemoryStreamWith(bytes);
    EXPECT_EQ(ReadLineOf(s.get()), "head");
    Variant rest;
    EXPECT_EQ(s->ReadBytes(-1, &rest), S_OK);
    EXPECT_EQ(BytesOf(rest), bytes.substr(5));
}

TEST(StreamBinaryTest, DeviceWithoutSizeIsReadOnceOrToItsEnd) {
    ComPtr<ScriptedStream> s = NewObject<ScriptedStream>("hello world", 3, 8);
    Variant bytes;
    // One device read per Read.
    EXPECT_EQ(s->ReadBytes(10, Fresh(bytes)), S_OK);
    EXPECT_EQ(BytesOf(bytes), "hel");
    EXPECT_EQ(s->ReadBytes(-1, Fresh(bytes)), S_OK);
    EXPECT_EQ(BytesOf(bytes), "lo world");
    EXPECT_EQ(s->ReadBytes(-1, Fresh(bytes)), kEndOfDataStatus);
}

// --- positions ---------------------------------------------------------------------------

TEST(StreamPositionTest, NegativePositionCountsFromTheEnd) {
    ComPtr<StreamObject> s = MemoryStreamWith("0123456789");
    EXPECT_EQ(s->PutPosition(-1), S_OK);
    EXPECT_EQ(PositionOf(s.get()), 9);
    EXPECT_EQ(s->PutPosition(3), S_OK);
    EXPECT_EQ(PositionOf(s.get()), 3);
    EXPECT_EQ(s->PutPosition(1e300), DISP_E_OVERFLOW);
    EXPECT_EQ(s->PutPosition(std::nan("")), DISP_E_OVERFLOW);
    EXPECT_EQ(PositionOf(s.get()), 3);
}

TEST(StreamPositionTest, PositionsAccountForTheReadAhead) {
    ComPtr<StreamObject> s = MemoryStreamWith("abc\ndef\nghi");
    EXPECT_EQ(ReadLineOf(s.get()), "abc");
    EXPECT_EQ(PositionOf(s.get()), 4);
    ULONGLONG at = 0;
    EXPECT_EQ(s->stream()->Seek(1, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at, 5u);
    EXPECT_EQ(ReadLineOf(s.get()), "ef");
    char buffer[3];
    ULONG got = 0;
    EXPECT_EQ(s->stream()->Read(buffer, 3, &got), S_OK);
    EXPECT_EQ(std::string(buffer, got), "ghi");
    bool atEnd = false;
    EXPECT_EQ(s->GetEOS(&atEnd), S_OK);
    EXPECT_TRUE(atEnd);
}

TEST(StreamPositionTest, WritesAndSizeChangesLandWhereReadingStopped) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ComPtr<DeviceStream> file = FileStreamWith(folder, "abc\ndef\n");
    ComPtr<StreamObject> memory = MemoryStreamWith("abc\ndef\n");
    for (StreamObject* s : {static_cast<StreamObject*>(file.get()), memory.get()}) {
        EXPECT_EQ(ReadLineOf(s), "abc");
        EXPECT_EQ(s->WriteText(Bstr(u"XY").get()), S_OK);
        EXPECT_EQ(PositionOf(s), 6);
        EXPECT_EQ(ReadLineOf(s), "f");
        EXPECT_EQ(ContentOf(s), "abc\nXYf\n");

        ASSERT_EQ(s->PutPosition(0), S_OK);
        EXPECT_EQ(ReadLineOf(s), "abc");
        EXPECT_EQ(s->SetEOS(), S_OK);
        EXPECT_EQ(PositionOf(s), 4);
        EXPECT_EQ(ContentOf(s), "abc\n");
        double size = 0;
        EXPECT_EQ(s->GetSize(&size), S_OK);
        EXPECT_EQ(size, 4);
        EXPECT_EQ(s->PutSize(-1), E_INVALIDARG);
        EXPECT_EQ(s->PutSize(2), S_OK);
        EXPECT_EQ(ContentOf(s), "ab");
    }
}

TEST(StreamPositionTest, FileReportsItsHandleAndModificationTime) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ComPtr<DeviceStream> s = FileStreamWith(folder, "x");
    LONG handle = 0;
    EXPECT_EQ(s->GetHandle(&handle), S_OK);
    EXPECT_GT(handle, 2);
    struct timespec times[2] = {{1577934245, 0}, {1577934245, 0}};  // 2020-01-02 03:04:05 UTC
    ASSERT_EQ(::futimens(handle, times), 0);
    DateValue modified;
    EXPECT_EQ(s->GetLastModify(&modified), S_OK);
    DATE expected = 0;
    ASSERT_TRUE(DateFromParts(2020, 1, 2, 3, 4, 5, &expected));
    EXPECT_DOUBLE_EQ(modified.value, expected);
    SHORT type = 0;
    EXPECT_EQ(s->GetType(&type), S_OK);
    EXPECT_EQ(type, kStreamTypeFile);
}

TEST(StreamPositionTest, WritesKeepTheReadAheadOfADeviceWithoutPositions) {
    // Reading and writing are separate channels there (pipes, the console).
    ComPtr<ScriptedStream> s = NewObject<ScriptedStream>("ab\ncd\n", 100, 16);
    EXPECT_EQ(ReadLineOf(s.get()), "ab");
    EXPECT_EQ(s->WriteText(Bstr(u"x").get()), S_OK);
    EXPECT_EQ(s->written, "x");
    EXPECT_EQ(ReadLineOf(s.get()), "cd");
    EXPECT_EQ(s->reads, 1u);
}

// --- device states ------------------------------------------------------------------------

TEST(StreamStateTest, MembersNeedingADeviceFailWithoutOne) {
    ComPtr<StreamObject> s = NewObject<StreamObject>();
    SHORT type = 0;
    EXPECT_EQ(s->GetType(&type), S_OK);
    EXPECT_EQ(type, kStreamTypeClosed);
    LONG handle = -1;
    EXPECT_EQ(s->GetHandle(&handle), S_OK);
    EXPECT_EQ(handle, 0);
    Bstr text;
    Variant bytes;
    double number = 0;
    bool flag = false;
    DateValue date;
    EXPECT_EQ(s->ReadLine(text.out()), E_HANDLE);
    EXPECT_EQ(s->ReadText(-1, text.out()), E_HANDLE);
    EXPECT_EQ(s->ReadBytes(-1, Fresh(bytes)), E_HANDLE);
    EXPECT_EQ(s->ReadBytes(4, Fresh(bytes)), E_HANDLE);
    EXPECT_EQ(s->WriteText(Bstr(u"x").get()), E_HANDLE);
    EXPECT_EQ(s->WriteData(Str(u"x")), E_HANDLE);
    EXPECT_EQ(s->GetPosition(&number), E_HANDLE);
    EXPECT_EQ(s->PutPosition(0), E_HANDLE);
    EXPECT_EQ(s->GetSize(&number), E_HANDLE);
    EXPECT_EQ(s->GetEOS(&flag), E_HANDLE);
    EXPECT_EQ(s->GetLastModify(&date), E_HANDLE);
    EXPECT_EQ(s->SetEOS(), E_HANDLE);
    STATSTG stat{};
    EXPECT_EQ(s->stream()->Stat(&stat, STATFLAG_NONAME), E_HANDLE);
    EXPECT_EQ(s->stream()->Commit(0), E_NOTIMPL);
    ComPtr<IStream> clone;
    EXPECT_EQ(s->stream()->Clone(clone.out()), E_NOTIMPL);
}

TEST(StreamStateTest, CloseReturnsToTheClosedState) {
    ComPtr<StreamObject> s = MemoryStreamWith("abc\ndef");
    ASSERT_EQ(s->PutCodePage(1252), S_OK);
    EXPECT_EQ(ReadLineOf(s.get()), "abc");
    EXPECT_EQ(s->Close(), S_OK);
    SHORT type = 0;
    LONG cp = -1;
    EXPECT_EQ(s->GetType(&type), S_OK);
    EXPECT_EQ(s->GetCodePage(&cp), S_OK);
    EXPECT_EQ(type, kStreamTypeClosed);
    EXPECT_EQ(cp, 0);
    Bstr line;
    EXPECT_EQ(s->ReadLine(line.out()), E_HANDLE);  // the read-ahead went with the device
    EXPECT_EQ(s->Open(-1), E_INVALIDARG);
    EXPECT_EQ(s->Open(0), S_OK);
    EXPECT_EQ(s->GetType(&type), S_OK);
    EXPECT_EQ(type, kStreamTypeMemory);
    EXPECT_EQ(ContentOf(s.get()), "");
}

TEST(StreamStateTest, AttachUsesAnObjectsStream) {
    ComPtr<IStream> plain;
    ASSERT_EQ(CreateMemoryStream("one\ntwo", 7, plain.out()), S_OK);
    ComPtr<StreamObject> s = NewObject<StreamObject>();
    EXPECT_EQ(s->Attach(plain.get()), S_OK);
    SHORT type = 0;
    EXPECT_EQ(s->GetType(&type), S_OK);
    EXPECT_EQ(type, SHORT(STGTY_STREAM));  // the attached stream's Stat type
    EXPECT_EQ(ReadLineOf(s.get()), "one");
    EXPECT_EQ(ReadLineOf(s.get()), "two");

    ComPtr<StreamObject> memory = MemoryStreamWith("xyz");
    EXPECT_EQ(s->Attach(memory->dispatch()), S_OK);
    EXPECT_EQ(s->GetType(&type), S_OK);
    EXPECT_EQ(type, kStreamTypeMemory);
    EXPECT_EQ(ContentOf(s.get()), "xyz");

    ComPtr<DictionaryObject> notAStream = NewObject<DictionaryObject>();
    EXPECT_EQ(s->Attach(notAStream->dispatch()), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(s->GetType(&type), S_OK);
    EXPECT_EQ(type, kStreamTypeClosed);
    EXPECT_EQ(s->Attach(nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(s->Attach(s->dispatch()), E_INVALIDARG);
}

TEST(StreamStateTest, EveryStreamInterfaceIsTheSameObject) {
    ComPtr<StreamObject> s = NewObject<StreamObject>();
    ComPtr<IUnknown> identity;
    ASSERT_EQ(s->QueryInterface(IUnknown::iid, identity.out_void()), S_OK);
    for (const IID& iid : {IStream::iid, ISequentialStream::iid, IPersistStreamInit::iid,
                           IPersistStream::iid, IPersist::iid, iid::IBaseStream}) {
        ComPtr<IUnknown> face;
        ASSERT_EQ(s->QueryInterface(iid, face.out_void()), S_OK);
        ComPtr<IUnknown> back;
        ASSERT_EQ(face->QueryInterface(IUnknown::iid, back.out_void()), S_OK);
        EXPECT_EQ(back.get(), identity.get());
    }
    ComPtr<IStream> stream;
    ASSERT_EQ(s->QueryInterface(IStream::iid, stream.out_void()), S_OK);
    EXPECT_EQ(stream.get(), s->stream());
    CLSID id{};
    EXPECT_EQ(s->GetClassID(&id), S_OK);
    EXPECT_EQ(id, clsid::Stream);
}

// --- the IStream face ------------------------------------------------------------------------

TEST(StreamFaceTest, CopyToMovesPiecesOfAtMost1024Bytes) {
    std::string bytes(2500, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31);
    ComPtr<StreamObject> s = MemoryStreamWith(bytes);
    ComPtr<ScriptedStream> target = NewObject<ScriptedStream>("", 1, 16);
    ULONGLONG read = 0;
    ULONGLONG written = 0;
    EXPECT_EQ(s->stream()->CopyTo(target->stream(), 1u << 20, &read, &written), S_OK);
    EXPECT_EQ(read, 2500u);
    EXPECT_EQ(written, 2500u);
    EXPECT_EQ(target->written, bytes);
    EXPECT_EQ(target->writeSizes, (std::vector<ULONG>{1024, 1024, 452}));

    ASSERT_EQ(s->PutPosition(0), S_OK);
    target->written.clear();
    EXPECT_EQ(s->stream()->CopyTo(target->stream(), 10, &read, &written), S_OK);
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(target->written, bytes.substr(0, 10));
}

TEST(StreamFaceTest, DeviceOperationsAreForwarded) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ComPtr<DeviceStream> file = FileStreamWith(folder, "0123456789");
    STATSTG stat{};
    EXPECT_EQ(file->stream()->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize, 10u);
    EXPECT_EQ(stat.type, DWORD(kStreamTypeFile));
    EXPECT_EQ(file->stream()->LockRegion(0, 4, 0), S_OK);
    EXPECT_EQ(file->stream()->UnlockRegion(0, 4, 0), S_OK);
    ComPtr<IStream> clone;
    EXPECT_EQ(file->stream()->Clone(clone.out()), E_NOTIMPL);

    ComPtr<StreamObject> memory = MemoryStreamWith("0123456789");
    EXPECT_EQ(memory->stream()->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, DWORD(kStreamTypeMemory));
    EXPECT_EQ(memory->stream()->LockRegion(0, 4, 0), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(memory->stream()->Commit(0), S_OK);
    ASSERT_EQ(memory->stream()->Clone(clone.out()), S_OK);
    char first = 0;
    ULONG got = 0;
    EXPECT_EQ(clone->Read(&first, 1, &got), S_OK);
    EXPECT_EQ(first, '0');
}

// --- copies ----------------------------------------------------------------------------------

TEST(StreamCopyTest, CopyToAndCopyFromTakeStreamsFilesAndBytes) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ComPtr<StreamObject> s = MemoryStreamWith("0123456789");
    ASSERT_EQ(s->PutPosition(2), S_OK);
    ComPtr<StreamObject> target = MemoryStreamWith("");
    EXPECT_EQ(s->CopyToTarget(Obj(target->dispatch()), 3), S_OK);
    EXPECT_EQ(ContentOf(target.get()), "234");
    EXPECT_EQ(s->CopyToTarget(Obj(target->dispatch()), std::nan("")), S_OK);
    EXPECT_EQ(ContentOf(target.get()), "23456789");

    const std::string path = folder.File("copy.bin");
    ASSERT_EQ(s->PutPosition(0), S_OK);
    EXPECT_EQ(s->CopyToTarget(Str(Utf8ToUtf16(path)), -1), S_OK);
    EXPECT_EQ(FileText(path), "0123456789");

    ComPtr<StreamObject> into = MemoryStreamWith("");
    EXPECT_EQ(into->CopyFromSource(Str(Utf8ToUtf16(path)), 4), S_OK);
    EXPECT_EQ(into->CopyFromSource(ByteArray("ab"), std::nan("")), S_OK);
    EXPECT_EQ(ContentOf(into.get()), "0123ab");
    EXPECT_EQ(into->CopyToTarget(I4(3), -1), TYPE_E_TYPEMISMATCH);
}

// --- values ----------------------------------------------------------------------------------

TEST(StreamValueTest, ValuesRoundTripAndFlagsApply) {
    ComPtr<StreamObject> s = MemoryStreamWith("");
    EXPECT_EQ(s->WriteVariant(I4(42), kSerializeDefault), S_OK);
    EXPECT_EQ(s->WriteVariant(Str(u"text"), kSerializeDefault), S_OK);
    ASSERT_EQ(s->PutPosition(0), S_OK);
    Variant value;
    EXPECT_EQ(s->ReadVariant(kSerializeDefault, &value), S_OK);
    EXPECT_EQ(Show(value), "3:42");
    value.Clear();
    EXPECT_EQ(s->ReadVariant(kSerializeDefault, &value), S_OK);
    EXPECT_EQ(Show(value), "\"text\"");
    value.Clear();
    EXPECT_EQ(s->ReadVariant(kSerializeDefault, &value), kEndOfDataStatus);

    // Without kSerializeObjects no object record may be written.
    ComPtr<StreamObject> object = MemoryStreamWith("x");
    EXPECT_EQ(s->WriteVariant(Obj(object->dispatch()), 0), E_ACCESSDENIED);
    EXPECT_EQ(s->WriteVariant(Obj(object->dispatch()), kSerializeObjects | kSerializeAnyClass),
              S_OK);
}

// --- persistence -------------------------------------------------------------------------------

TEST(StreamPersistenceTest, SavedMemoryStreamReloadsWithContentAndPosition) {
    ComPtr<StreamObject> s = MemoryStreamWith("0123456789");
    ASSERT_EQ(s->PutPosition(5), S_OK);
    ComPtr<IStream> saved;
    ASSERT_EQ(CreateMemoryStream(saved.out()), S_OK);
    ASSERT_EQ(s->Save(saved.get(), 1), S_OK);
    EXPECT_EQ(PositionOf(s.get()), 5);

    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(MemoryStreamView(saved.get(), &data, &size), S_OK);
    ASSERT_EQ(size, 26u);
    double header[2];
    std::memcpy(header, data, sizeof header);
    EXPECT_EQ(header[0], 10);
    EXPECT_EQ(header[1], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + 16, 10), "0123456789");

    for (bool initNew : {false, true}) {
        ASSERT_EQ(saved->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
        ComPtr<StreamObject> loaded = NewObject<StreamObject>();
        if (initNew) {
            ASSERT_EQ(loaded->InitNew(), S_OK);
        }
        ASSERT_EQ(loaded->Load(saved.get()), S_OK);
        SHORT type = 0;
        EXPECT_EQ(loaded->GetType(&type), S_OK);
        EXPECT_EQ(type, kStreamTypeMemory);
        EXPECT_EQ(PositionOf(loaded.get()), 5);
        EXPECT_EQ(ContentOf(loaded.get()), "0123456789");
    }
}

TEST(StreamPersistenceTest, OnlyMemoryStreamsPersistAndBadDataIsRefused) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ComPtr<DeviceStream> file = FileStreamWith(folder, "abc");
    ComPtr<IStream> target;
    ASSERT_EQ(CreateMemoryStream(target.out()), S_OK);
    EXPECT_EQ(file->Save(target.get(), 1), E_NOTIMPL);
    EXPECT_EQ(file->Load(target.get()), E_NOTIMPL);

    const double truncated[2] = {10, 0};
    ComPtr<IStream> shortData;
    ASSERT_EQ(CreateMemoryStream(truncated, sizeof truncated, shortData.out()), S_OK);
    ComPtr<StreamObject> s = NewObject<StreamObject>();
    EXPECT_EQ(s->Load(shortData.get()), kEndOfDataStatus);

    const double negative[2] = {-1, 0};
    ComPtr<IStream> badData;
    ASSERT_EQ(CreateMemoryStream(negative, sizeof negative, badData.out()), S_OK);
    EXPECT_EQ(s->Load(badData.get()), kInvalidDataStatus);
}

// --- ownership ---------------------------------------------------------------------------------

TEST(StreamOwnershipTest, AnotherThreadIsRefusedWhileACallRuns) {
    Event entered(true);
    Event release(true);
    ComPtr<ScriptedStream> s = NewObject<ScriptedStream>("line\n", 100, 16);
    s->entered = &entered;
    s->release = &release;
    HRESULT readStatus = E_FAIL;
    std::string line;
    std::thread reader([&] {
        Bstr text;
        readStatus = s->ReadLine(text.out());
        line = text.utf8();
    });
    // Lets the reader finish however this test ends.
    struct Finish {
        Event& release;
        std::thread& reader;
        ~Finish() {
            release.Set();
            if (reader.joinable()) reader.join();
        }
    } finish{release, reader};
    ASSERT_TRUE(entered.Wait(kInfinite));

    SHORT type = 0;
    ASSERT_EQ(s->GetType(&type), kStreamBusyStatus);
    ExcepRecord excep;
    Variant result;
    EXPECT_EQ(CallName(s->dispatch(), u"Type", kGet, {}, &result, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, kStreamBusyStatus);
    char byte = 0;
    ULONG got = 0;
    EXPECT_EQ(s->stream()->Read(&byte, 1, &got), kStreamBusyStatus);

    release.Set();
    reader.join();
    EXPECT_EQ(readStatus, S_OK);
    EXPECT_EQ(line, "line");
    EXPECT_EQ(s->GetType(&type), S_OK);
}

TEST(StreamOwnershipTest, TheOwnerMayCallAgainFromInsideACall) {
    ComPtr<ScriptedStream> s = NewObject<ScriptedStream>("ab\ncd", 100, 16, true);
    std::vector<HRESULT> nested;
    s->onRead = [&] {
        if (!nested.empty()) return;
        double position = 0;
        nested.push_back(s->GetPosition(&position));
        SHORT type = 0;
        nested.push_back(s->GetType(&type));
    };
    EXPECT_EQ(ReadLineOf(s.get()), "ab");
    EXPECT_EQ(nested, (std::vector<HRESULT>{S_OK, S_OK}));
    // The outermost call gave the stream up: another thread may use it now.
    HRESULT other = E_FAIL;
    std::thread([&] {
        SHORT type = 0;
        other = s->GetType(&type);
    }).join();
    EXPECT_EQ(other, S_OK);
}

TEST(StreamOwnershipTest, StreamsAttachedInARingFailInsteadOfRecursingForEver) {
    ComPtr<StreamObject> a = MemoryStreamWith("x");
    ComPtr<StreamObject> b = NewObject<StreamObject>();
    ASSERT_EQ(b->Attach(a->dispatch()), S_OK);
    ASSERT_EQ(a->Attach(b->dispatch()), S_OK);
    Variant bytes;
    EXPECT_EQ(a->ReadBytes(1, &bytes), HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK));
    EXPECT_EQ(a->Close(), S_OK);  // breaks the reference ring
}

// --- through IDispatch ------------------------------------------------------------------------

TEST(StreamDispatchTest, MembersHaveTheirNumbers) {
    ComPtr<StreamObject> s = NewObject<StreamObject>();
    const std::pair<const char16_t*, DISPID> members[] = {
        {u"CodePage", 1},
        {u"EOS", 2},
        {u"Handle", 3},
        {u"lastModify", 4},
        {u"Position", 5},
        {u"Size", 6},
        {u"Type", 7},
        {u"Open", 8},
        {u"Read", 9},
        {u"Write", 10},
        {u"ReadLine", 11},
        {u"WriteLine", 12},
        {u"WriteBlankLines", 13},
        {u"ReadRawLine", 14},
        {u"ReadText", 15},
        {u"WriteText", 16},
        {u"ReadVariant", 17},
        {u"WriteVariant", 18},
        {u"Close", 19},
        {u"Attach", 20},
        {u"CopyTo", 21},
        {u"CopyFrom", 22},
        {u"setEOS", 23},
    };
    for (const auto& [name, id] : members)
        EXPECT_EQ(IdOf(s->dispatch(), name), id) << Utf16ToUtf8(name);
}

TEST(StreamDispatchTest, ScriptsUseTheDefaults) {
    ComPtr<StreamObject> s = NewObject<StreamObject>();
    IDispatch* d = s->dispatch();
    Do(d, u"Open");
    EXPECT_EQ(Show(Get(d, u"Type")), "2:3");
    Do(d, u"Write", {Str(u"AB")});
    EXPECT_EQ(Show(Get(d, u"Size")), "5:4");
    Do(d, u"WriteLine");
    Do(d, u"WriteBlankLines");
    EXPECT_EQ(Show(Get(d, u"Size")), "5:8");
    ASSERT_EQ(PutName(d, u"Position", kPut, {}, I4(0)), S_OK);
    EXPECT_EQ(BytesOf(Get(d, u"Read")), std::string("A\0B\0\r\n\r\n", 8));
    EXPECT_TRUE(Get(d, u"EOS").boolVal);
    Variant result;
    EXPECT_EQ(CallName(d, u"Read", kMethod, {}, &result), kEndOfDataStatus);

    ComPtr<StreamObject> target = MemoryStreamWith("");
    ASSERT_EQ(PutName(d, u"Position", kPut, {}, I4(-4)), S_OK);
    Do(d, u"CopyTo", {Obj(target->dispatch())});
    EXPECT_EQ(ContentOf(target.get()), "\r\n\r\n");
    ASSERT_EQ(PutName(d, u"Position", kPut, {}, I4(0)), S_OK);
    Do(d, u"WriteVariant", {I4(7)});
    ASSERT_EQ(PutName(d, u"Position", kPut, {}, I4(0)), S_OK);
    EXPECT_EQ(Show(Get(d, u"ReadVariant")), "3:7");
}

TEST(StreamDispatchTest, EndOfDataReachesScriptsAsAWindowsError) {
    ComPtr<StreamObject> s = MemoryStreamWith("");
    ExcepRecord excep;
    Variant result;
    EXPECT_EQ(CallName(s->dispatch(), u"ReadLine", kMethod, {}, &result, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, kEndOfDataStatus);
    EXPECT_EQ(excep.source(), u"IBaseStream");
}

}  // namespace
}  // namespace tarnix
