#include "library/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "automation/bstr.h"
#include "automation/safearray.h"
#include "library/file_stream_target.h"
#include "library/memory_device.h"
#include "library/url_reader.h"
#include "line_reader_cases.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/win32_error.h"
#include "support/dispatch_call.h"

namespace tarnix {
namespace {

using testing_support::Call;
using testing_support::I4;
using testing_support::Str;

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr HRESULT kDenied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
constexpr HRESULT kExists = HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/file_stream_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        oldAppFolder_ = ScriptPathAppFolder();
        std::filesystem::create_directories(folder_ + "/app");
        SetScriptPathAppFolder(folder_ + "/app/");
    }
    void TearDown() override {
        SetScriptPathAppFolder(oldAppFolder_);
        std::filesystem::remove_all(folder_);
    }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    std::string FileText(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFile(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary) << text;
    }

    static ComPtr<FileStreamObject> NewFile() { return NewObject<FileStreamObject>(); }

    static HRESULT Open(FileStreamObject* file, const std::string& path, SHORT mode = 1) {
        return file->OpenPath(Bstr::FromUtf8(path).get(), mode, 3);
    }
    static HRESULT Create(FileStreamObject* file, const std::string& path, bool overwrite = true) {
        return file->Create(Bstr::FromUtf8(path).get(), overwrite);
    }
    static HRESULT WriteText(FileStreamObject* file, const std::string& text) {
        return file->WriteText(Bstr::FromUtf8(text).get());
    }
    static std::string ReadLine(FileStreamObject* file, HRESULT* status = nullptr) {
        Bstr line;
        HRESULT hr = file->ReadLine(line.out());
        if (status) *status = hr;
        return line.utf8();
    }
    static std::string ReadRawLine(FileStreamObject* file, HRESULT* status = nullptr) {
        Variant bytes;
        HRESULT hr = file->ReadRawLine(&bytes);
        if (status) *status = hr;
        if (FAILED(hr)) return {};
        const VARIANT& v = bytes;
        EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
        if (v.vt != (VT_ARRAY | VT_UI1)) return {};
        SAFEARRAY* array = v.parray;
        return std::string(static_cast<const char*>(array->pvData), array->rgsabound[0].cElements);
    }
    static HRESULT ReadByte(FileStreamObject* file) {
        uint8_t byte = 0;
        ULONG read = 0;
        return file->stream()->Read(&byte, 1, &read);
    }
    static HRESULT WriteByte(FileStreamObject* file) {
        uint8_t byte = 'w';
        ULONG written = 0;
        return file->stream()->Write(&byte, 1, &written);
    }
    static double Position(FileStreamObject* file) {
        double position = -1;
        EXPECT_EQ(file->GetPosition(&position), S_OK);
        return position;
    }
    static double Size(FileStreamObject* file) {
        double size = -1;
        EXPECT_EQ(file->GetSize(&size), S_OK);
        return size;
    }

    std::string folder_;
    std::string oldAppFolder_;
};

TEST_F(FileStreamTest, CreateGivesAReadWriteFileOfTypeOne) {
    auto file = NewFile();
    mode_t old = ::umask(027);
    HRESULT hr = Create(file.get(), Path("new.txt"));
    ::umask(old);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(file->type(), kStreamTypeFile);
    LONG handle = 0;
    ASSERT_EQ(file->GetHandle(&handle), S_OK);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(::fcntl(int(handle), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    struct stat st {};
    ASSERT_EQ(::stat(Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_EQ(WriteText(file.get(), "hello\r\nworld"), S_OK);
    EXPECT_EQ(Size(file.get()), 12);
    ASSERT_EQ(file->PutPosition(0), S_OK);
    EXPECT_EQ(ReadLine(file.get()), "hello");
    EXPECT_EQ(ReadLine(file.get()), "world");
    HRESULT status = S_OK;
    ReadLine(file.get(), &status);
    EXPECT_EQ(status, kEndOfDataStatus);
    ASSERT_EQ(file->Close(), S_OK);
    EXPECT_EQ(file->type(), kStreamTypeClosed);
    EXPECT_EQ(FileText("new.txt"), "hello\r\nworld");
}

TEST_F(FileStreamTest, CreateReplacesOrRefusesAnExistingFile) {
    WriteFile("old.txt", "old content");
    auto file = NewFile();
    EXPECT_EQ(Create(file.get(), Path("old.txt"), false), kExists);
    EXPECT_EQ(file->type(), kStreamTypeClosed);
    EXPECT_EQ(FileText("old.txt"), "old content");

    ASSERT_EQ(Create(file.get(), Path("old.txt"), true), S_OK);
    EXPECT_EQ(Size(file.get()), 0);
    ASSERT_EQ(Create(file.get(), Path("fresh.txt"), false), S_OK);
    EXPECT_TRUE(std::filesystem::exists(Path("fresh.txt")));
    EXPECT_EQ(FileText("old.txt"), "");

    EXPECT_EQ(Create(file.get(), Path("no/such/folder/x.txt")), kNotFound);
    EXPECT_EQ(Create(file.get(), folder_), kDenied);  // a folder
}

struct ModeCase {
    const char* name;
    bool exists;
    SHORT mode;
    HRESULT openStatus;
    HRESULT readStatus;   // of a one-byte IStream Read
    HRESULT writeStatus;  // of a one-byte IStream Write
    const char* contentAfter;
};

class FileStreamModeTest : public FileStreamTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FileStreamModeTest, OpenHonoursTheAccessAndCreationBits) {
    const ModeCase& c = GetParam();
    if (c.exists) WriteFile("data.txt", "abc");
    auto file = NewFile();
    ASSERT_EQ(Open(file.get(), Path("data.txt"), c.mode), c.openStatus);
    if (FAILED(c.openStatus)) {
        EXPECT_EQ(file->type(), kStreamTypeClosed);
        EXPECT_EQ(std::filesystem::exists(Path("data.txt")), c.exists);
        return;
    }
    EXPECT_EQ(file->type(), kStreamTypeFile);
    EXPECT_EQ(Size(file.get()), c.exists ? 3 : 0);
    DateValue modified;
    EXPECT_EQ(file->GetLastModify(&modified), S_OK);
    EXPECT_GT(modified.value, 0);
    EXPECT_EQ(ReadByte(file.get()), c.readStatus);
    EXPECT_EQ(WriteByte(file.get()), c.writeStatus);
    file->Close();
    EXPECT_EQ(FileText("data.txt"), c.contentAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FileStreamModeTest,
    ::testing::Values(ModeCase{"ReadMissing", false, 1, kNotFound, S_OK, S_OK, ""},
                      ModeCase{"ReadWriteMissing", false, 3, kNotFound, S_OK, S_OK, ""},
                      ModeCase{"Read", true, 1, S_OK, S_OK, kDenied, "abc"},
                      ModeCase{"Write", true, 2, S_OK, kDenied, S_OK, "wbc"},
                      ModeCase{"Both", true, 3, S_OK, S_OK, S_OK, "awc"},
                      ModeCase{"NoAccess", true, 0, S_OK, kDenied, kDenied, "abc"},
                      ModeCase{"AppendWrite", true, 2 | 8, S_OK, kDenied, S_OK, "abcw"},
                      ModeCase{"AppendBoth", true, 3 | 8, S_OK, S_FALSE, S_OK, "abcw"},
                      ModeCase{"OpenOrCreateMissing", false, 3 | 16, S_OK, S_FALSE, S_OK, "w"},
                      ModeCase{"OpenOrCreateKeeps", true, 3 | 16, S_OK, S_OK, S_OK, "awc"},
                      ModeCase{"OpenOrCreateReadOnly", false, 1 | 16, S_OK, S_FALSE, kDenied, ""}),
    [](const ::testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

TEST_F(FileStreamTest, OpenOfAFolderIsDenied) {
    auto file = NewFile();
    EXPECT_EQ(Open(file.get(), folder_, 1), kDenied);
    EXPECT_EQ(Open(file.get(), folder_, 3), kDenied);
    EXPECT_EQ(file->type(), kStreamTypeClosed);
}

TEST_F(FileStreamTest, PathsTakeBackslashesAndIgnoreCaseWhenNeeded) {
    WriteFile("Sub/Data.TXT", "found\n");
    auto file = NewFile();
    // Backslashes read as '/', and the spelling of folder and file is found.
    ASSERT_EQ(Open(file.get(), folder_ + "\\sub\\data.txt"), S_OK);
    EXPECT_EQ(ReadLine(file.get()), "found");
    // A new file goes into the folder the case-blind lookup finds.
    ASSERT_EQ(Create(file.get(), folder_ + "/SUB/new.txt"), S_OK);
    EXPECT_TRUE(std::filesystem::exists(Path("Sub/new.txt")));
    // A one-letter prefix is a drive-like name, not a URL; so is a name
    // with a ':' that cannot be a scheme.
    WriteFile("a:b.txt", "colon\n");
    ASSERT_EQ(Open(file.get(), folder_ + "/a:b.txt"), S_OK);
    EXPECT_EQ(ReadLine(file.get()), "colon");
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
    HRESULT relative = Open(file.get(), "a:b.txt");
    HRESULT relativeInFolder = Open(file.get(), "Sub/x:y.txt", 3 | 16);
    HRESULT drive = Open(file.get(), "C:missing.txt");
    ASSERT_EQ(::chdir(cwd), 0);
    std::free(cwd);
    EXPECT_EQ(relative, S_OK);
    EXPECT_EQ(relativeInFolder, S_OK);
    EXPECT_TRUE(std::filesystem::exists(Path("Sub/x:y.txt")));
    EXPECT_EQ(drive, kNotFound);
}

TEST_F(FileStreamTest, AppFolderAndStoreSchemeOpenReadOnly) {
    WriteFile("app/docs/readme.txt", "from the app folder\r\nsecond\r\n");
    struct Case {
        const char* path;
        SHORT mode;
        HRESULT status;
    };
    const Case cases[] = {
        {"\\docs\\readme.txt", 1, S_OK},
        {"\\DOCS\\README.TXT", 1, S_OK},
        {"\\docs/readme.txt", 1, S_OK},
        {"tarnix:/docs/readme.txt", 1, S_OK},
        {"TarNix:/Docs/ReadMe.txt", 1, S_OK},
        {"tarnix:docs\\readme.txt", 1, S_OK},
        {"\\docs\\readme.txt", 2, E_INVALIDARG},
        {"\\docs\\readme.txt", 3, E_INVALIDARG},
        {"\\docs\\readme.txt", 0, E_INVALIDARG},
        {"\\docs\\readme.txt", 1 | 16, E_INVALIDARG},
        {"tarnix:/docs/readme.txt", 3, E_INVALIDARG},
        {"\\x", 2, E_INVALIDARG},
        {"\\docs\\missing.txt", 1, kNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = NewFile();
        ASSERT_EQ(Open(file.get(), c.path, c.mode), c.status);
        if (FAILED(c.status)) {
            EXPECT_EQ(file->type(), kStreamTypeClosed);
            continue;
        }
        EXPECT_EQ(file->type(), kStreamTypeClosed);  // a stream, not a disk file
        EXPECT_EQ(ReadLine(file.get()), "from the app folder");
        EXPECT_EQ(WriteByte(file.get()), STG_E_ACCESSDENIED);
        EXPECT_EQ(file->PutSize(1), STG_E_ACCESSDENIED);
        EXPECT_EQ(ReadLine(file.get()), "second");
        EXPECT_EQ(Size(file.get()), 29);
    }
}

TEST_F(FileStreamTest, ShareBitsAreAcceptedButKeepNoOneOut) {
    WriteFile("shared.txt", "shared");
    auto first = NewFile();
    auto second = NewFile();
    for (SHORT share : {SHORT(0), SHORT(1), SHORT(7), SHORT(-1)}) {
        SCOPED_TRACE(share);
        ASSERT_EQ(first->OpenPath(Bstr::FromUtf8(Path("shared.txt")).get(), 3, share), S_OK);
        EXPECT_EQ(second->OpenPath(Bstr::FromUtf8(Path("shared.txt")).get(), 3, share), S_OK);
        EXPECT_EQ(ReadLine(second.get()), "shared");
    }
}

TEST_F(FileStreamTest, CreateWithALeadingBackslashWritesIntoTheAppFolder) {
    auto file = NewFile();
    ASSERT_EQ(Create(file.get(), "\\made here.txt"), S_OK);
    ASSERT_EQ(WriteText(file.get(), "made"), S_OK);
    file->Close();
    EXPECT_EQ(FileText("app/made here.txt"), "made");
}

TEST_F(FileStreamTest, LeadingSlashIsAnAbsolutePathInEveryMode) {
    WriteFile("abs.txt", "xyz");
    auto file = NewFile();
    ASSERT_EQ(Open(file.get(), Path("abs.txt"), 3), S_OK);
    EXPECT_EQ(file->type(), kStreamTypeFile);
    EXPECT_EQ(WriteByte(file.get()), S_OK);
    // Two leading backslashes are not the application folder: "\\\\tmp\\..." is
    // "//tmp/...", the same absolute path.
    std::string doubled = Path("abs.txt");
    for (char& c : doubled) c = c == '/' ? '\\' : c;
    ASSERT_EQ(Open(file.get(), "\\" + doubled, 3), S_OK);
    EXPECT_EQ(file->type(), kStreamTypeFile);
    EXPECT_EQ(ReadByte(file.get()), S_OK);
    EXPECT_EQ(WriteByte(file.get()), S_OK);
    file->Close();
    EXPECT_EQ(FileText("abs.txt"), "wwz");
    EXPECT_TRUE(FAILED(Open(file.get(), "", 1)));
    EXPECT_EQ(Open(file.get(), std::string("abs.txt\0x", 9), 1), E_INVALIDARG);
    EXPECT_EQ(file->type(), kStreamTypeClosed);
}

TEST_F(FileStreamTest, FileUrlsAreReadIntoAMemoryDevice) {
    WriteFile("page.txt", "line one\nline two");
    auto file = NewFile();
    std::string url = "file://" + Path("page.txt");
    EXPECT_EQ(Open(file.get(), url, 2), E_INVALIDARG);
    EXPECT_EQ(Open(file.get(), url, 3), E_INVALIDARG);
    ASSERT_EQ(Open(file.get(), url, 1), S_OK);
    EXPECT_EQ(file->type(), kStreamTypeClosed);
    EXPECT_EQ(Position(file.get()), 0);
    EXPECT_EQ(Size(file.get()), 17);
    EXPECT_EQ(ReadLine(file.get()), "line one");
    EXPECT_EQ(WriteByte(file.get()), STG_E_ACCESSDENIED);
    EXPECT_EQ(ReadLine(file.get()), "line two");
    bool atEnd = false;
    EXPECT_EQ(file->GetEOS(&atEnd), S_OK);
    EXPECT_TRUE(atEnd);

    EXPECT_EQ(Open(file.get(), "FILE://" + Path("page.txt"), 1), S_OK);
    EXPECT_EQ(Open(file.get(), "file://" + Path("missing.txt"), 1), kUrlObjectNotFoundStatus);
    EXPECT_EQ(Open(file.get(), "nosuchscheme://host/x", 1), kUrlUnknownProtocolStatus);
    EXPECT_EQ(Open(file.get(), "ldap://host/x", 1), kUrlUnknownProtocolStatus);
    EXPECT_EQ(file->type(), kStreamTypeClosed);
}

TEST_F(FileStreamTest, WriteAfterReadAheadLandsAtTheLogicalPosition) {
    WriteFile("mixed.txt", "line1\r\nline2\r\nrest");
    auto file = NewFile();
    ASSERT_EQ(Open(file.get(), Path("mixed.txt"), 3), S_OK);
    EXPECT_EQ(ReadLine(file.get()), "line1");
    EXPECT_EQ(Position(file.get()), 7);
    ASSERT_EQ(WriteText(file.get(), "XY"), S_OK);
    EXPECT_EQ(Position(file.get()), 9);
    EXPECT_EQ(ReadLine(file.get()), "ne2");
    file->Close();
    EXPECT_EQ(FileText("mixed.txt"), "line1\r\nXYne2\r\nrest");
}

TEST_F(FileStreamTest, SetEosCutsTheFileAtTheLogicalPosition) {
    WriteFile("cut.txt", "keep\nthe rest goes\n");
    auto file = NewFile();
    ASSERT_EQ(Open(file.get(), Path("cut.txt"), 3), S_OK);
    EXPECT_EQ(ReadLine(file.get()), "keep");
    ASSERT_EQ(file->SetEOS(), S_OK);
    EXPECT_EQ(Size(file.get()), 5);
    bool atEnd = false;
    EXPECT_EQ(file->GetEOS(&atEnd), S_OK);
    EXPECT_TRUE(atEnd);
    file->Close();
    EXPECT_EQ(FileText("cut.txt"), "keep\n");

    ASSERT_EQ(Open(file.get(), Path("cut.txt"), 1), S_OK);
    EXPECT_EQ(file->SetEOS(), kDenied);
    EXPECT_EQ(FileText("cut.txt"), "keep\n");
}

TEST_F(FileStreamTest, LastModifyAndStatGiveTheFileTimesInUtc) {
    WriteFile("dated.txt", "12345");
    const time_t when = 981173106;  // 2001-02-03 04:05:06 UTC
    struct timespec times[2] = {{when - 60, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("dated.txt").c_str(), times, 0), 0);

    auto file = NewFile();
    ASSERT_EQ(Open(file.get(), Path("dated.txt"), 0), S_OK);
    DateValue modified;
    ASSERT_EQ(file->GetLastModify(&modified), S_OK);
    EXPECT_NEAR(modified.value, 36925.0 + 14706.0 / 86400.0, 1e-8);

    STATSTG stat{};
    ASSERT_EQ(file->stream()->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize, 5u);
    EXPECT_EQ(stat.type, DWORD(kStreamTypeFile));
    const uint64_t ticks = (uint64_t(when) * kFileTimeTicksPerSecond) + kFileTimeUnixEpoch;
    EXPECT_EQ(FileTimeToTicks(stat.mtime), ticks);
    EXPECT_EQ(FileTimeToTicks(stat.atime), ticks - 60 * kFileTimeTicksPerSecond);
    EXPECT_GT(FileTimeToTicks(stat.ctime), ticks);  // status change: now
}

TEST_F(FileStreamTest, LockedRangeCannotBeLockedThroughASecondOpen) {
    WriteFile("locked.txt", std::string(100, 'x'));
    auto first = NewFile();
    auto second = NewFile();
    ASSERT_EQ(Open(first.get(), Path("locked.txt"), 3), S_OK);
    ASSERT_EQ(Open(second.get(), Path("locked.txt"), 3), S_OK);
    ASSERT_EQ(first->stream()->LockRegion(10, 20, 0), S_OK);
    EXPECT_EQ(second->stream()->LockRegion(25, 10, 0), HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(second->stream()->LockRegion(30, 10, 0), S_OK);  // outside the range
    ASSERT_EQ(first->stream()->UnlockRegion(10, 20, 0), S_OK);
    EXPECT_EQ(second->stream()->LockRegion(25, 5, 0), S_OK);
    first->Close();  // closing releases the lock too
    EXPECT_EQ(second->stream()->LockRegion(10, 10, 0), S_OK);
}

TEST_F(FileStreamTest, SharedLineCasesReadAlikeFromFilesAndUrls) {
    int count = 0;
    auto fromFile = [&](const std::string& bytes) {
        std::string name = "case" + std::to_string(count++) + ".txt";
        WriteFile(name, bytes);
        auto file = NewFile();
        EXPECT_EQ(Open(file.get(), Path(name)), S_OK);
        return ComPtr<StreamObject>(std::move(file));
    };
    line_reader_cases::RunLineReaderCases(fromFile, kSeekableReadAhead);
    auto fromUrl = [&](const std::string& bytes) {
        std::string name = "url" + std::to_string(count++) + ".txt";
        WriteFile(name, bytes);
        auto file = NewFile();
        EXPECT_EQ(Open(file.get(), "file://" + Path(name)), S_OK);
        return ComPtr<StreamObject>(std::move(file));
    };
    line_reader_cases::RunLineReaderCases(fromUrl, kSeekableReadAhead);
}

// A CR as the last byte of one refill and the LF as the first of the next
// still make one line break.
TEST_F(FileStreamTest, CrLfSplitAcrossReadAheadRefillsIsOneBreak) {
    for (size_t crAt :
         {size_t(1023), size_t(kSeekableReadAhead - 1), size_t(2 * kSeekableReadAhead - 1)}) {
        SCOPED_TRACE(crAt);
        std::string first(crAt, 'a');
        std::string text = first + "\r\nsecond\n\rthird";
        WriteFile("split.txt", text);
        auto file = NewFile();
        ASSERT_EQ(Open(file.get(), Path("split.txt")), S_OK);
        EXPECT_EQ(ReadRawLine(file.get()), first);
        EXPECT_EQ(ReadLine(file.get()), "second");
        EXPECT_EQ(Position(file.get()), double(crAt + 2 + 8));  // past the LF CR pair
        EXPECT_EQ(ReadLine(file.get()), "third");
        HRESULT status = S_OK;
        ReadLine(file.get(), &status);
        EXPECT_EQ(status, kEndOfDataStatus);
    }
}

TEST_F(FileStreamTest, AttachIsNotForFilesButIBaseStreamOpenStillMakesAMemoryStream) {
    auto file = NewFile();
    ComPtr<IStream> other;
    ASSERT_EQ(CreateMemoryDevice(0, other.out()), S_OK);
    EXPECT_EQ(file->Attach(other.get()), E_NOTIMPL);

    IDispatch* dispatch = file->dispatch();
    VARIANT unknown{};
    unknown.vt = VT_UNKNOWN;
    unknown.punkVal = other.get();
    other->AddRef();
    EXPECT_EQ(Call(dispatch, 20, DISPATCH_METHOD, {Variant(std::move(unknown))}), E_NOTIMPL);
    // Member 8, reachable only by number.
    ASSERT_EQ(Call(dispatch, 8, DISPATCH_METHOD, {I4(100)}), S_OK);
    EXPECT_EQ(file->type(), kStreamTypeMemory);
    ASSERT_EQ(WriteText(file.get(), "in memory"), S_OK);
    EXPECT_EQ(Size(file.get()), 9);
}

TEST_F(FileStreamTest, MembersThroughIDispatch) {
    IDispatch* dispatch = nullptr;
    auto file = NewFile();
    dispatch = file->dispatch();
    EXPECT_EQ(testing_support::IdOf(dispatch, u"Create"), 101);
    EXPECT_EQ(testing_support::IdOf(dispatch, u"open"), 102);
    EXPECT_EQ(testing_support::IdOf(dispatch, u"ReadLine"), 11);

    std::u16string path = Utf8ToUtf16(Path("disp.txt"));
    ASSERT_EQ(Call(dispatch, 101, DISPATCH_METHOD, {Str(path)}), S_OK);  // Overwrite defaults
    ASSERT_EQ(Call(dispatch, 12, DISPATCH_METHOD, {Str(u"via dispatch")}), S_OK);
    ASSERT_EQ(Call(dispatch, 19, DISPATCH_METHOD, {}), S_OK);
    EXPECT_EQ(Call(dispatch, 101, DISPATCH_METHOD, {Str(path), Variant(VariantFromBool(false))}),
              kExists);

    ASSERT_EQ(Call(dispatch, 102, DISPATCH_METHOD, {Str(path)}), S_OK);  // Mode 1, Share 3
    Variant line;
    ASSERT_EQ(Call(dispatch, 11, DISPATCH_METHOD, {}, &line), S_OK);
    EXPECT_EQ(testing_support::TextOf(line), u"via dispatch");
    EXPECT_EQ(WriteByte(file.get()), kDenied);
    EXPECT_EQ(Call(dispatch, 102, DISPATCH_METHOD, {Str(u"\\x"), I4(2)}), E_INVALIDARG);
}

}  // namespace
}  // namespace tarnix
