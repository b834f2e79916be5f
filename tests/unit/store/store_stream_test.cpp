#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app_folder.h"
#include "automation/unknown.h"
#include "platform/datetime.h"
#include "platform/win32_error.h"
#include "store/file_store.h"

namespace tarnix {
namespace {

class StoreStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = app_.Write("data/Stream.bin", "abcdefghij");
        // Saturday 1 January 2000 12:00:00.400 UTC.
        const timespec times[2] = {{0, UTIME_OMIT}, {946728000, 400000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_EQ(OpenStoreStream("\\DATA\\stream.bin", stream_.out()), S_OK);
        ASSERT_TRUE(stream_);
    }

    testing::AppFolder app_;
    ComPtr<IStream> stream_;
};

TEST_F(StoreStreamTest, ReadGivesSFalseOnlyWhenNothingWasRead) {
    char buf[8] = {};
    ULONG read = 99;
    EXPECT_EQ(stream_->Read(buf, 4, &read), S_OK);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(stream_->Read(buf, 8, &read), S_OK);  // short, but not empty
    EXPECT_EQ(read, 6u);
    EXPECT_EQ(std::string(buf, 6), "efghij");
    read = 99;
    EXPECT_EQ(stream_->Read(buf, 8, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(stream_->Read(buf, 8, nullptr), S_FALSE);
    EXPECT_EQ(stream_->Read(nullptr, 1, &read), STG_E_INVALIDPOINTER);
}

TEST_F(StoreStreamTest, SeekMovesTheReadPosition) {
    ULONGLONG at = 99;
    ASSERT_EQ(stream_->Seek(-3, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at, 7u);
    char buf[4] = {};
    ULONG read = 0;
    ASSERT_EQ(stream_->Read(buf, 2, &read), S_OK);
    EXPECT_EQ(std::string(buf, read), "hi");
    ASSERT_EQ(stream_->Seek(-5, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at, 4u);
    ASSERT_EQ(stream_->Seek(1, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream_->Read(buf, 1, &read), S_OK);
    EXPECT_EQ(buf[0], 'b');
    EXPECT_EQ(stream_->Seek(-1, STREAM_SEEK_SET, &at), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream_->Seek(0, 7, &at), STG_E_INVALIDFUNCTION);
    ASSERT_EQ(stream_->Seek(0, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at, 2u);  // failed seeks did not move it
}

TEST_F(StoreStreamTest, StatReportsSizeAndTheStoreTime) {
    STATSTG stat;
    ASSERT_EQ(stream_->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize, 10u);
    EXPECT_EQ(stat.grfMode, STGM_READ);
    EXPECT_EQ(stat.pwcsName, nullptr);
    // Whole seconds, as the store's time record has them.
    EXPECT_EQ(FileTimeToTicks(stat.mtime),
              kFileTimeUnixEpoch + 946728000ull * kFileTimeTicksPerSecond);
    EXPECT_EQ(stream_->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);
}

TEST_F(StoreStreamTest, EverythingElseIsNotImplemented) {
    ULONG written = 99;
    EXPECT_EQ(stream_->Write("x", 1, &written), E_NOTIMPL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(stream_->SetSize(0), E_NOTIMPL);
    ULONGLONG read = 99, copied = 99;
    EXPECT_EQ(stream_->CopyTo(nullptr, 1, &read, &copied), E_NOTIMPL);
    EXPECT_EQ(stream_->Commit(0), E_NOTIMPL);
    EXPECT_EQ(stream_->Revert(), E_NOTIMPL);
    EXPECT_EQ(stream_->LockRegion(0, 1, 0), E_NOTIMPL);
    EXPECT_EQ(stream_->UnlockRegion(0, 1, 0), E_NOTIMPL);
    IStream* clone = stream_.get();
    EXPECT_EQ(stream_->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
    STATSTG stat;
    ASSERT_EQ(stream_->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize, 10u);  // the file is untouched
}

TEST_F(StoreStreamTest, AnswersTheStreamInterfacesOnly) {
    ComPtr<ISequentialStream> sequential;
    ASSERT_EQ(stream_.As(&sequential), S_OK);
    char c = 0;
    ULONG read = 0;
    EXPECT_EQ(sequential->Read(&c, 1, &read), S_OK);
    EXPECT_EQ(c, 'a');
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(stream_.As(&unknown), S_OK);
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(stream_.As(&dispatch), E_NOINTERFACE);
}

TEST_F(StoreStreamTest, MissingFilesAndFoldersAreNotFound) {
    const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(uint32_t(kNotFound), 0x80070002u);
    for (const char* path : {"\\data\\missing.bin", "\\data", "\\", "\\data\\stream.bin\\"}) {
        SCOPED_TRACE(path);
        IStream* out = stream_.get();
        EXPECT_EQ(OpenStoreStream(path, &out), kNotFound);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(OpenStoreStream("\\data\\stream.bin", nullptr), E_POINTER);
}

TEST_F(StoreStreamTest, AnEmptyFileReadsAsEmpty) {
    app_.Write("empty.txt", "");
    ComPtr<IStream> empty;
    ASSERT_EQ(OpenStoreStream("/EMPTY.txt", empty.out()), S_OK);
    char c = 0;
    ULONG read = 99;
    EXPECT_EQ(empty->Read(&c, 1, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    STATSTG stat;
    ASSERT_EQ(empty->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.cbSize, 0u);
}

}  // namespace
}  // namespace tarnix
