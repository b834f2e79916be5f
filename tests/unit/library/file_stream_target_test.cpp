#include "library/file_stream_target.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "library/memory_stream.h"
#include "platform/win32_error.h"

namespace tarnix {
namespace {

class FileStreamTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/file_stream_target_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    std::string FileText(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFile(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    size_t EntryCount() const {
        return size_t(std::distance(std::filesystem::directory_iterator(folder_),
                                    std::filesystem::directory_iterator()));
    }

    std::string folder_;
};

std::string Pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + i / 251) % 26);
    return text;
}

TEST_F(FileStreamTargetTest, SaveStreamAppearsOnlyOnCommit) {
    WriteFile("out.dat", "old");
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateFileSaveStream(Path("out.dat"), stream.out()), S_OK);
    std::string text = Pattern(200000);  // larger than the buffer
    ASSERT_EQ(stream->Write(text.data(), ULONG(text.size()), nullptr), S_OK);
    ASSERT_EQ(stream->Write("!", 1, nullptr), S_OK);
    EXPECT_EQ(FileText("out.dat"), "old");
    EXPECT_EQ(EntryCount(), 2u);  // the target and the temporary
    ASSERT_EQ(stream->Commit(0), S_OK);
    EXPECT_EQ(FileText("out.dat"), text + "!");
    EXPECT_EQ(EntryCount(), 1u);
    // Writes after the commit go to the file itself.
    ASSERT_EQ(stream->Write("?", 1, nullptr), S_OK);
    stream.Reset();
    EXPECT_EQ(FileText("out.dat"), text + "!?");
}

TEST_F(FileStreamTargetTest, UncommittedSaveStreamLeavesNothing) {
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateFileSaveStream(Path("never.dat"), stream.out()), S_OK);
    std::string text = Pattern(100000);
    stream->Write(text.data(), ULONG(text.size()), nullptr);
    stream.Reset();
    EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(FileStreamTargetTest, ReplacedFileKeepsItsPermissions) {
    WriteFile("mode.dat", "x");
    ASSERT_EQ(::chmod(Path("mode.dat").c_str(), 0640), 0);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateFileSaveStream(Path("mode.dat"), stream.out()), S_OK);
    stream->Write("y", 1, nullptr);
    ASSERT_EQ(stream->Commit(0), S_OK);
    struct stat st;
    ASSERT_EQ(::stat(Path("mode.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FileStreamTargetTest, SavingThroughALinkReplacesTheLinkedFile) {
    WriteFile("real.dat", "old");
    std::filesystem::create_symlink(Path("real.dat"), Path("link.dat"));
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateFileSaveStream(Path("link.dat"), stream.out()), S_OK);
    stream->Write("new", 3, nullptr);
    ASSERT_EQ(stream->Commit(0), S_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.dat")));
    EXPECT_EQ(FileText("real.dat"), "new");
}

TEST_F(FileStreamTargetTest, LoadStreamReadsSeeksAndRefusesWrites) {
    std::string text = Pattern(150000);
    WriteFile("in.dat", text);
    ComPtr<IStream> stream;
    ASSERT_EQ(OpenFileLoadStream(Path("IN.DAT"), stream.out()), S_OK);  // case ignored
    // Small reads across the read-ahead window's edges.
    std::string got;
    char piece[7];
    ULONG read = 0;
    while (stream->Read(piece, sizeof(piece), &read) == S_OK && read > 0) got.append(piece, read);
    EXPECT_EQ(got, text);
    ULONGLONG position = 0;
    ASSERT_EQ(stream->Seek(-10, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, text.size() - 10);
    ASSERT_EQ(stream->Read(piece, 3, &read), S_OK);
    EXPECT_EQ(std::string(piece, read), text.substr(text.size() - 10, 3));
    EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(stream->SetSize(0), STG_E_ACCESSDENIED);
    EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);

    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.cbSize, text.size());
    EXPECT_EQ(stat.grfMode, STGM_READ);
    ASSERT_NE(stat.pwcsName, nullptr);
    std::string path = Path("in.dat");
    EXPECT_EQ(std::u16string(stat.pwcsName), std::u16string(path.begin(), path.end()));
    TaskMemFree(stat.pwcsName);
}

TEST_F(FileStreamTargetTest, ReadWriteMixOnASaveStream) {
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateFileSaveStream(Path("mix.dat"), stream.out()), S_OK);
    stream->Write("abcdef", 6, nullptr);
    stream->Seek(2, STREAM_SEEK_SET, nullptr);
    char two[2];
    ULONG read = 0;
    ASSERT_EQ(stream->Read(two, 2, &read), S_OK);  // sees the pending writes
    EXPECT_EQ(std::string(two, read), "cd");
    stream->Write("XY", 2, nullptr);  // over "ef"
    ComPtr<IStream> clone;
    ASSERT_EQ(stream->Clone(clone.out()), S_OK);
    ULONGLONG position = 0;
    clone->Seek(0, STREAM_SEEK_CUR, &position);
    EXPECT_EQ(position, 6u);
    ASSERT_EQ(stream->SetSize(8), S_OK);
    ASSERT_EQ(stream->Commit(0), S_OK);
    EXPECT_EQ(FileText("mix.dat"), std::string("abcdXY\0\0", 8));
}

TEST_F(FileStreamTargetTest, CopyToAnotherStream) {
    WriteFile("src.dat", "0123456789");
    ComPtr<IStream> source;
    ASSERT_EQ(OpenFileLoadStream(Path("src.dat"), source.out()), S_OK);
    source->Seek(3, STREAM_SEEK_SET, nullptr);
    ComPtr<IStream> target;
    CreateMemoryStream(target.out());
    ULONGLONG read = 0, written = 0;
    ASSERT_EQ(source->CopyTo(target.get(), 100, &read, &written), S_OK);
    EXPECT_EQ(read, 7u);
    EXPECT_EQ(written, 7u);
    const uint8_t* data = nullptr;
    size_t size = 0;
    MemoryStreamView(target.get(), &data, &size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "3456789");
}

TEST_F(FileStreamTargetTest, OpeningFailures) {
    ComPtr<IStream> stream;
    EXPECT_EQ(OpenFileLoadStream(Path("missing.dat"), stream.out()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenFileLoadStream(folder_, stream.out()), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateFileSaveStream(folder_, stream.out()), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(FAILED(CreateFileSaveStream(Path("no/such/folder.dat"), stream.out())));
    EXPECT_EQ(EntryCount(), 0u);
}

TEST(ScriptDiskPathTest, SeparatorsAndTheApplicationFolder) {
    std::string saved = ScriptPathAppFolder();
    SetScriptPathAppFolder("/srv/app");
    EXPECT_EQ(ScriptDiskPath(u"\\data\\x.bin"), "/srv/app/data/x.bin");
    EXPECT_EQ(ScriptDiskPath(u"/var/x.bin"), "/var/x.bin");
    EXPECT_EQ(ScriptDiskPath(u"rel\\x.bin"), "rel/x.bin");
    EXPECT_EQ(ScriptDiskPath(u"caf\u00E9.bin"), "caf\xC3\xA9.bin");
    // Paths in the application folder never climb out of it.
    EXPECT_EQ(ScriptDiskPath(u"\\..\\..\\etc\\passwd"), "/srv/app/etc/passwd");
    EXPECT_EQ(ScriptDiskPath(u"\\data\\.\\sub\\..\\x.bin"), "/srv/app/data/x.bin");
    EXPECT_EQ(ScriptDiskPath(u"\\" + std::u16string(300, u'a')), "");
    SetScriptPathAppFolder(saved);
}

}  // namespace
}  // namespace tarnix
