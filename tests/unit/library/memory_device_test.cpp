#include "library/memory_device.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library/memory_stream.h"
#include "library/stream_core.h"
#include "platform/datetime.h"

namespace tarnix {
namespace {

constexpr ULONG kMiB = 1048576;

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = uint8_t(random());
    return bytes;
}

ComPtr<IStream> NewDevice(ULONG threshold) {
    ComPtr<IStream> device;
    EXPECT_EQ(CreateMemoryDevice(threshold, device.out()), S_OK);
    return device;
}

void WriteAt(IStream* device, ULONGLONG position, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(device->Seek(LONGLONG(position), STREAM_SEEK_SET, nullptr), S_OK);
    ULONG written = 0;
    ASSERT_EQ(device->Write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
    ASSERT_EQ(written, bytes.size());
}

std::vector<uint8_t> ReadAt(IStream* device, ULONGLONG position, ULONG count) {
    std::vector<uint8_t> bytes(count);
    EXPECT_EQ(device->Seek(LONGLONG(position), STREAM_SEEK_SET, nullptr), S_OK);
    ULONG read = 0;
    EXPECT_EQ(device->Read(bytes.data(), count, &read), S_OK);
    bytes.resize(read);
    return bytes;
}

ULONGLONG SizeOf(IStream* device) {
    STATSTG stat{};
    EXPECT_EQ(device->Stat(&stat, STATFLAG_NONAME), S_OK);
    return stat.cbSize;
}

struct Parts {
    ULONGLONG inPages = 0;
    ULONGLONG inFile = 0;
};

Parts PartsOf(IStream* device) {
    Parts parts;
    EXPECT_EQ(MemoryDeviceParts(device, &parts.inPages, &parts.inFile), S_OK);
    return parts;
}

// Points $TMPDIR at a fresh folder so the spill file can be found (and its
// removal seen) among the process's descriptors.
class MemoryDeviceSpillTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/memory_device_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        if (const char* old = std::getenv("TMPDIR")) oldTmpdir_ = old;
        ::setenv("TMPDIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        if (oldTmpdir_) {
            ::setenv("TMPDIR", oldTmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        std::filesystem::remove_all(folder_);
    }

    // Open descriptors whose file lies in the folder (deleted or unnamed).
    int SpillFilesOpen() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            auto target = std::filesystem::read_symlink(entry.path(), ec);
            if (!ec && target.string().rfind(folder_ + "/", 0) == 0) ++count;
        }
        return count;
    }
    bool FolderEmpty() const { return std::filesystem::is_empty(folder_); }

    std::string folder_;
    std::optional<std::string> oldTmpdir_;
};

TEST_F(MemoryDeviceSpillTest, TwoMegabytesSplitIntoPagesAndAnUnnamedFileThatGoesWithTheDevice) {
    auto data = Pattern(2 * kMiB, 1);
    {
        auto device = NewDevice(kDefaultSpillThreshold);
        EXPECT_EQ(SpillFilesOpen(), 0);
        WriteAt(device.get(), 0, data);
        Parts parts = PartsOf(device.get());
        EXPECT_EQ(parts.inPages, kMiB);
        EXPECT_EQ(parts.inFile, kMiB);
        EXPECT_EQ(SpillFilesOpen(), 1);
        EXPECT_TRUE(FolderEmpty());  // no name is ever visible
        EXPECT_EQ(SizeOf(device.get()), 2 * kMiB);
        EXPECT_EQ(ReadAt(device.get(), 0, 2 * kMiB), data);

        ComPtr<IStream> clone;
        ASSERT_EQ(device->Clone(clone.out()), S_OK);
        device = nullptr;  // the clone still holds the bytes
        EXPECT_EQ(SpillFilesOpen(), 1);
        EXPECT_EQ(ReadAt(clone.get(), kMiB - 10, 20),
                  std::vector<uint8_t>(data.begin() + kMiB - 10, data.begin() + kMiB + 10));
    }
    EXPECT_EQ(SpillFilesOpen(), 0);
}

TEST_F(MemoryDeviceSpillTest, ShrinkingBelowTheThresholdDropsTheFileAndRegrowingReadsZeros) {
    auto device = NewDevice(8192);
    auto data = Pattern(20000, 2);
    WriteAt(device.get(), 0, data);
    EXPECT_EQ(SpillFilesOpen(), 1);

    ASSERT_EQ(device->SetSize(12000), S_OK);  // still past the threshold: file cut
    EXPECT_EQ(PartsOf(device.get()).inFile, 12000u - 8192u);
    ASSERT_EQ(device->SetSize(5000), S_OK);
    EXPECT_EQ(SpillFilesOpen(), 0);
    EXPECT_EQ(PartsOf(device.get()).inFile, 0u);
    EXPECT_EQ(SizeOf(device.get()), 5000u);

    ASSERT_EQ(device->SetSize(16000), S_OK);  // growth fills nothing
    EXPECT_EQ(SpillFilesOpen(), 0);
    auto back = ReadAt(device.get(), 0, 16000);
    ASSERT_EQ(back.size(), 16000u);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 5000, data.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + 5000, back.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(MemoryDeviceSpillTest, MissingTmpdirFallsBackToTmp) {
    ::setenv("TMPDIR", (folder_ + "/missing").c_str(), 1);
    auto device = NewDevice(4096);
    auto data = Pattern(10000, 8);
    WriteAt(device.get(), 0, data);
    EXPECT_EQ(PartsOf(device.get()).inFile, 10000u - 4096u);
    EXPECT_EQ(SpillFilesOpen(), 0);
    EXPECT_EQ(ReadAt(device.get(), 0, 10000), data);
}

TEST_F(MemoryDeviceSpillTest, ThresholdZeroKeepsEverythingInPages) {
    auto device = NewDevice(0);
    auto data = Pattern(3 * 4096 + 7, 3);
    WriteAt(device.get(), 2 * kMiB, data);
    EXPECT_EQ(SpillFilesOpen(), 0);
    Parts parts = PartsOf(device.get());
    EXPECT_EQ(parts.inFile, 0u);
    // Only the pages written hold bytes; the 2 MiB before them is a hole.
    EXPECT_EQ(parts.inPages, data.size());
    EXPECT_EQ(ReadAt(device.get(), 2 * kMiB, ULONG(data.size())), data);
}

// A reference model: every write lands in the device and in a plain vector,
// and both must read the same whatever side of the threshold or page edge
// the bytes fall on.
struct BoundaryCase {
    ULONG threshold;
    ULONGLONG position;
    ULONG length;
};

class MemoryDeviceBoundaryTest : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(MemoryDeviceBoundaryTest, WriteThenReadMatchesAPlainBuffer) {
    const BoundaryCase& c = GetParam();
    auto device = NewDevice(c.threshold);
    // Something already there, so the write overlays existing bytes too.
    auto base = Pattern(9000, 4);
    WriteAt(device.get(), 0, base);
    auto data = Pattern(c.length, 5);
    WriteAt(device.get(), c.position, data);

    std::vector<uint8_t> expected(base);
    size_t end = size_t(c.position) + c.length;
    if (expected.size() < end) expected.resize(end, 0);
    std::copy(data.begin(), data.end(), expected.begin() + ptrdiff_t(c.position));

    EXPECT_EQ(SizeOf(device.get()), expected.size());
    EXPECT_EQ(ReadAt(device.get(), 0, ULONG(expected.size()) + 100), expected);
    // Reads that start and end at odd places inside the written range.
    for (ULONGLONG from : {c.position, c.position + 1, ULONGLONG(c.threshold) - 1}) {
        if (from >= expected.size()) continue;
        ULONG count = ULONG(std::min<size_t>(c.length + 3, expected.size() - from));
        std::vector<uint8_t> slice(expected.begin() + ptrdiff_t(from),
                                   expected.begin() + ptrdiff_t(from + count));
        EXPECT_EQ(ReadAt(device.get(), from, count), slice) << "from " << from;
    }
    ULONGLONG position = 0;
    EXPECT_EQ(device->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_LE(position, expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryDeviceBoundaryTest,
    ::testing::Values(BoundaryCase{8192, 4090, 12},       // across a page edge
                      BoundaryCase{8192, 8190, 4},        // across the threshold
                      BoundaryCase{8192, 8192, 100},      // starting at the threshold
                      BoundaryCase{8192, 20000, 50},      // past the end, all in the file
                      BoundaryCase{10000, 4000, 9000},    // pages, threshold mid-page, file
                      BoundaryCase{10000, 9999, 1},       // the last page byte
                      BoundaryCase{10000, 10000, 1},      // the first file byte
                      BoundaryCase{5000, 0, 70000},       // one write through everything
                      BoundaryCase{0, 100000, 5000},      // no threshold, far past the end
                      BoundaryCase{kMiB, kMiB - 3, 4099}  // default threshold
                      ));

TEST(MemoryDeviceTest, RandomOperationsAgreeWithAPlainBuffer) {
    for (ULONG threshold : {ULONG(6000), ULONG(4096), ULONG(0)}) {
        SCOPED_TRACE(threshold);
        auto device = NewDevice(threshold);
        std::vector<uint8_t> model;
        std::mt19937 random(threshold + 7);
        for (int step = 0; step < 400; ++step) {
            ULONGLONG position = random() % 20000;
            switch (random() % 3) {
                case 0: {
                    auto data = Pattern(random() % 9000, uint32_t(step));
                    WriteAt(device.get(), position, data);
                    if (model.size() < position + data.size()) {
                        model.resize(position + data.size(), 0);
                    }
                    std::copy(data.begin(), data.end(), model.begin() + ptrdiff_t(position));
                    break;
                }
                case 1: {
                    ASSERT_EQ(device->SetSize(position), S_OK);
                    model.resize(position, 0);
                    break;
                }
                default: {
                    ULONG count = random() % 9000;
                    std::vector<uint8_t> expected;
                    if (position < model.size()) {
                        size_t n = std::min<size_t>(count, model.size() - position);
                        expected.assign(model.begin() + ptrdiff_t(position),
                                        model.begin() + ptrdiff_t(position + n));
                    }
                    ASSERT_EQ(ReadAt(device.get(), position, count), expected) << "step " << step;
                }
            }
            ASSERT_EQ(SizeOf(device.get()), model.size()) << "step " << step;
        }
    }
}

TEST(MemoryDeviceTest, PositionsAndSizesStayWithin32Bits) {
    auto device = NewDevice(0);
    ULONGLONG position = 0;
    EXPECT_EQ(device->Seek(0xFFFFFFFFll, STREAM_SEEK_SET, &position), S_OK);
    EXPECT_EQ(position, 0xFFFFFFFFull);
    EXPECT_EQ(device->Seek(0x100000000ll, STREAM_SEEK_SET, &position), DISP_E_OVERFLOW);
    EXPECT_EQ(device->Seek(1, STREAM_SEEK_CUR, &position), DISP_E_OVERFLOW);
    EXPECT_EQ(device->Seek(INT64_MAX, STREAM_SEEK_CUR, &position), DISP_E_OVERFLOW);
    EXPECT_EQ(position, 0xFFFFFFFFull);  // failed seeks leave it
    EXPECT_EQ(device->Seek(-1, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(device->Seek(0, 7, nullptr), STG_E_INVALIDFUNCTION);

    uint8_t two[2] = {1, 2};
    ULONG written = 99;
    EXPECT_EQ(device->Write(two, 1, &written), DISP_E_OVERFLOW);  // would end at 2^32
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(SizeOf(device.get()), 0u);
    EXPECT_EQ(device->SetSize(0x100000000ull), DISP_E_OVERFLOW);

    // The largest size: only the page written is allocated, the rest reads as zeros.
    ASSERT_EQ(device->Seek(0xFFFFFFFDll, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(device->Write(two, 2, &written), S_OK);
    EXPECT_EQ(SizeOf(device.get()), 0xFFFFFFFFull);
    EXPECT_EQ(PartsOf(device.get()).inPages, 4095u);
    EXPECT_EQ(ReadAt(device.get(), 0xFFFFFFFBull, 10), (std::vector<uint8_t>{0, 0, 1, 2}));
    EXPECT_EQ(ReadAt(device.get(), 123456789, 3), (std::vector<uint8_t>{0, 0, 0}));
    ASSERT_EQ(device->Seek(0, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, 0xFFFFFFFFull);
}

TEST(MemoryDeviceTest, SparseWriteBeyondTheThresholdKeepsPagesAndFileSmall) {
    auto device = NewDevice(kDefaultSpillThreshold);
    std::vector<uint8_t> one = {42};
    WriteAt(device.get(), 100000, one);
    WriteAt(device.get(), 3000000000ull, one);
    Parts parts = PartsOf(device.get());
    EXPECT_EQ(parts.inPages, 4096u);
    EXPECT_EQ(parts.inFile, 3000000001ull - kMiB);  // logical length; the file is sparse
    EXPECT_EQ(ReadAt(device.get(), 2999999999ull, 5), (std::vector<uint8_t>{0, 42}));
    EXPECT_EQ(ReadAt(device.get(), 99999, 3), (std::vector<uint8_t>{0, 42, 0}));
}

TEST(MemoryDeviceTest, SeekOriginsAndStat) {
    auto device = NewDevice(100);
    WriteAt(device.get(), 0, Pattern(250, 6));
    ULONGLONG position = 0;
    EXPECT_EQ(device->Seek(-10, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, 240u);
    EXPECT_EQ(device->Seek(-40, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 200u);
    EXPECT_EQ(device->Seek(-201, STREAM_SEEK_CUR, &position), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(device->Seek(7, STREAM_SEEK_SET, &position), S_OK);
    EXPECT_EQ(position, 7u);

    STATSTG stat{};
    ASSERT_EQ(device->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, DWORD(kStreamTypeMemory));
    EXPECT_EQ(stat.cbSize, 250u);
    EXPECT_EQ(stat.pwcsName, nullptr);
    // Made and last written now-ish (lastModify of a memory stream).
    const uint64_t made = FileTimeToTicks(stat.ctime);
    EXPECT_GT(made, kFileTimeUnixEpoch);
    EXPECT_GE(FileTimeToTicks(stat.mtime), made);
    EXPECT_EQ(device->LockRegion(0, 1, 0), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(device->UnlockRegion(0, 1, 0), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(device->Commit(0), S_OK);

    ULONG read = 9;
    uint8_t byte = 0;
    ASSERT_EQ(device->Seek(0, STREAM_SEEK_END, nullptr), S_OK);
    EXPECT_EQ(device->Read(&byte, 1, &read), S_OK);
    EXPECT_EQ(read, 0u);
    ComPtr<IStream> other;
    ASSERT_EQ(CreateMemoryStream(other.out()), S_OK);
    ULONGLONG inPages = 0, inFile = 0;
    EXPECT_EQ(MemoryDeviceParts(other.get(), &inPages, &inFile), E_NOINTERFACE);
}

TEST(MemoryDeviceTest, ClonesShareBytesWithTheirOwnPositions) {
    auto device = NewDevice(50);
    WriteAt(device.get(), 0, Pattern(80, 7));
    ASSERT_EQ(device->Seek(30, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IStream> clone;
    ASSERT_EQ(device->Clone(clone.out()), S_OK);
    ULONGLONG position = 0;
    ASSERT_EQ(clone->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 30u);

    // CopyTo into a clone of itself: the copy lands after the end.
    ASSERT_EQ(clone->Seek(0, STREAM_SEEK_END, nullptr), S_OK);
    ULONGLONG read = 0, written = 0;
    ASSERT_EQ(device->CopyTo(clone.get(), 1000, &read, &written), S_OK);
    EXPECT_EQ(read, 50u);
    EXPECT_EQ(written, 50u);
    auto all = ReadAt(device.get(), 0, 1000);
    ASSERT_EQ(all.size(), 130u);
    EXPECT_TRUE(std::equal(all.begin() + 30, all.begin() + 80, all.begin() + 80));
}

TEST(MemoryDeviceTest, ClonesWriteFromTwoThreads) {
    auto device = NewDevice(20000);
    ComPtr<IStream> clone;
    ASSERT_EQ(device->Clone(clone.out()), S_OK);
    constexpr int kBlocks = 300;
    auto writer = [](IStream* stream, uint8_t mark) {
        std::vector<uint8_t> block(100, mark);
        for (int i = 0; i < kBlocks; ++i) {
            // Block i of this writer at 200*i (+100 for the second).
            ULONGLONG at = ULONGLONG(i) * 200 + (mark == 2 ? 100 : 0);
            stream->Seek(LONGLONG(at), STREAM_SEEK_SET, nullptr);
            stream->Write(block.data(), ULONG(block.size()), nullptr);
        }
    };
    std::thread first(writer, device.get(), uint8_t(1));
    std::thread second(writer, clone.get(), uint8_t(2));
    first.join();
    second.join();
    auto all = ReadAt(device.get(), 0, kBlocks * 200);
    ASSERT_EQ(all.size(), size_t(kBlocks) * 200);
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(all[i], (i / 100) % 2 == 0 ? 1 : 2) << i;
    }
}

}  // namespace
}  // namespace tarnix
