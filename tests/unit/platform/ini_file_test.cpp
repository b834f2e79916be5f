#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace tarnix {
namespace {

using Names = std::vector<std::string>;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

std::string Fixture(const std::string& name) {
    return std::string(TARNIX_TEST_DATA_DIR) + "/ini/" + name;
}

// Fixtures are copied, since saving replaces the file.
class IniFileTest : public ::testing::Test {
protected:
    std::string CopyOf(const std::string& fixture) {
        const std::string path = dir_.File(fixture);
        Spit(path, Slurp(Fixture(fixture)));
        return path;
    }
    Names DirEntries() const {
        Names names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    testing::TempDir dir_;
};

TEST_F(IniFileTest, ReadsSectionsKeysAndValues) {
    IniFile ini(Fixture("sample.ini"));
    // A later "[server]" repeats the first section and is not listed again.
    EXPECT_EQ(ini.SectionNames(), (Names{"Server", "Database", "NoKeys"}));
    EXPECT_EQ(ini.KeyNames("SERVER"), (Names{"Port", "Name", "Root", "path"}));
    EXPECT_EQ(ini.KeyNames("nokeys"), Names{});
    EXPECT_EQ(ini.KeyNames("Missing"), Names{});
    // The entries as the section holds them: repeated keys, a line without '='.
    EXPECT_EQ(ini.EntryNames("server"),
              (Names{"Port", "Name", "Root", "path", "PATH", "not a key line"}));
    EXPECT_EQ(ini.EntryNames("Database"), (Names{"File", "Query", "Empty", "Quoted"}));
    EXPECT_EQ(ini.EntryNames("nokeys"), Names{});

    struct Case {
        const char* section;
        const char* key;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"Server", "Port", true, "8080"},       // blanks around '=' trimmed
        {"server", "PORT", true, "8080"},       // names without case; first section wins
        {"Server", "Name", true, "Main Site"},  // quotes removed
        {"Server", "Root", true, "/srv/sites/main"},
        {"Server", "Path", true, "first"},     // first duplicate wins
        {"Database", "Query", true, "a=b=c"},  // value is everything after the first '='
        {"Database", "Empty", true, ""},
        {"Database", "Quoted", true, "single"},
        {" Database ", " File ", true, "data.db"},
        {"Server", "not a key line", false, ""},
        {"Server", "# a hash comment", false, ""},
        {"", "Orphan", false, ""},      // lines before the first section
        {"Server", "File", false, ""},  // keys belong to their own section only
        {"Nowhere", "Port", false, ""},
    };
    for (const Case& c : cases) {
        std::string value = "untouched";
        EXPECT_EQ(ini.Read(c.section, c.key, &value), c.found) << c.section << "/" << c.key;
        EXPECT_EQ(value, c.found ? c.value : "untouched") << c.section << "/" << c.key;
    }
}

TEST_F(IniFileTest, SavingUnchangedFilesKeepsEveryByte) {
    for (const char* name : {"sample.ini", "crlf.ini", "bom_noeol.ini"}) {
        const std::string path = CopyOf(name);
        IniFile ini(path);
        ASSERT_TRUE(ini.Save()) << name;
        EXPECT_EQ(Slurp(path), Slurp(Fixture(name))) << name;
    }
}

TEST_F(IniFileTest, EditsTouchOnlyTheirLines) {
    const std::string path = CopyOf("sample.ini");
    IniFile ini(path);
    ASSERT_TRUE(ini.Write("SERVER", "port", "81"));       // keeps "Port = " as written
    ASSERT_TRUE(ini.Write("Server", "Timeout", "30"));    // after the last key of the section
    ASSERT_TRUE(ini.Write("database", "New", "x"));       // before the blank line
    ASSERT_TRUE(ini.Write("NoKeys", "First", "1"));       // right after the header
    ASSERT_TRUE(ini.Write("Logging", "Level", "debug"));  // new section at the end
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Slurp(path),
              "; Settings for the sample site\n"
              "Orphan=outside any section\n"
              "\n"
              "[Server]\n"
              "Port = 81\n"
              "Name=  \"Main Site\"\n"
              "Root=/srv/sites/main\n"
              "path = first\n"
              "PATH = second\n"
              "Timeout=30\n"
              "# a hash comment\n"
              "not a key line\n"
              "\n"
              "; about the database\n"
              "[Database]\n"
              "File=data.db\n"
              "Query=a=b=c\n"
              "Empty=\n"
              "Quoted='single'\n"
              "New=x\n"
              "\n"
              "[NoKeys]\n"
              "First=1\n"
              "; nothing here yet\n"
              "\n"
              "[server]\n"
              "Port=9090\n"
              "\n"
              "[Logging]\n"
              "Level=debug\n");
    IniFile again(path);
    std::string value;
    ASSERT_TRUE(again.Read("logging", "LEVEL", &value));
    EXPECT_EQ(value, "debug");
}

TEST_F(IniFileTest, KeepsLineEndingsAndByteOrderMark) {
    const std::string crlf = CopyOf("crlf.ini");
    ASSERT_NE(Slurp(crlf).find("\r\n"), std::string::npos) << "fixture lost its CRLF endings";
    IniFile a(crlf);
    std::string value;
    ASSERT_TRUE(a.Read("A", "x", &value));
    EXPECT_EQ(value, "1");  // no CR in the value
    ASSERT_TRUE(a.Write("A", "z", "3"));
    ASSERT_TRUE(a.Write("B", "y", "5"));
    ASSERT_TRUE(a.Write("C", "w", "4"));
    ASSERT_TRUE(a.Save());
    EXPECT_EQ(Slurp(crlf), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=5\r\n\r\n[C]\r\nw=4\r\n");

    const std::string bom = CopyOf("bom_noeol.ini");
    IniFile b(bom);
    ASSERT_TRUE(b.Read("A", "x", &value));
    EXPECT_EQ(value, "1");
    ASSERT_TRUE(b.Write("A", "y", "2"));
    ASSERT_TRUE(b.Save());
    EXPECT_EQ(Slurp(bom), "\xEF\xBB\xBF[A]\nx=1\ny=2");  // still no final line ending
}

TEST_F(IniFileTest, RefusesWhatCannotBeStored) {
    const std::string path = CopyOf("sample.ini");
    IniFile ini(path);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"Server", "Port", "1\r\n[Evil]"},
        {"Server", "Port", "a\nb"},
        {"Server", "Port", "a\r"},
        {"Server", "A\nB", "1"},
        {"S\r", "Port", "1"},
        {"S]x", "Port", "1"},
        {"Server", "a=b", "1"},
        {"Server", "", "1"},
        {"Server", "  ", "1"},
        {"Server", "[x", "1"},
        {"Server", ";x", "1"},
        {"Server", "#x", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ini.Write(c.section, c.key, c.value)) << c.section << "/" << c.key;
    }
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Slurp(path), Slurp(Fixture("sample.ini")));
}

TEST_F(IniFileTest, ValuesReadBackAsWritten) {
    const std::string path = dir_.File("values.ini");
    const std::string values[] = {"",       " padded ", "\"quoted\"", "'single'", "a=b",
                                  "\"half", "tab\t",    "x ; y",      "\xC3\xA9"};
    {
        IniFile ini(path);
        for (size_t i = 0; i < std::size(values); ++i) {
            ASSERT_TRUE(ini.Write("V", "k" + std::to_string(i), values[i])) << i;
        }
        ASSERT_TRUE(ini.Save());
    }
    IniFile ini(path);
    for (size_t i = 0; i < std::size(values); ++i) {
        std::string value;
        ASSERT_TRUE(ini.Read("V", "k" + std::to_string(i), &value)) << i;
        EXPECT_EQ(value, values[i]) << i;
    }
}

TEST_F(IniFileTest, DeletesKeysAndSections) {
    const std::string path = CopyOf("sample.ini");
    IniFile ini(path);
    EXPECT_TRUE(ini.DeleteKey("server", "PATH"));  // both duplicates
    EXPECT_FALSE(ini.DeleteKey("Server", "Path"));
    EXPECT_FALSE(ini.DeleteKey("Missing", "Port"));
    EXPECT_TRUE(ini.DeleteSection("SERVER"));  // both sections of that name
    EXPECT_FALSE(ini.DeleteSection("Server"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Slurp(path),
              "; Settings for the sample site\n"
              "Orphan=outside any section\n"
              "\n"
              "; about the database\n"
              "[Database]\n"
              "File=data.db\n"
              "Query=a=b=c\n"
              "Empty=\n"
              "Quoted='single'\n"
              "\n"
              "[NoKeys]\n"
              "; nothing here yet\n"
              "\n");
    EXPECT_EQ(ini.SectionNames(), (Names{"Database", "NoKeys"}));
}

TEST_F(IniFileTest, SaveReplacesTheFileAtomically) {
    const std::string path = CopyOf("sample.ini");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    IniFile ini(path);
    ASSERT_TRUE(ini.Write("Server", "Port", "1"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(DirEntries(), Names{"sample.ini"});  // no temporary file left behind
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    IniFile nowhere(dir_.File("missing-folder/x.ini"));
    ASSERT_TRUE(nowhere.Write("S", "k", "v"));
    EXPECT_FALSE(nowhere.Save());
    EXPECT_EQ(DirEntries(), Names{"sample.ini"});
}

TEST_F(IniFileTest, SavesThroughSymbolicLinks) {
    const std::string target = CopyOf("crlf.ini");
    const std::string link = dir_.File("link.ini");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    IniFile ini(link);
    ASSERT_TRUE(ini.Write("A", "x", "9"));
    ASSERT_TRUE(ini.Save());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Slurp(target), "[A]\r\nx=9\r\n\r\n[B]\r\ny=2\r\n");
}

TEST_F(IniFileTest, MissingAndUnreadableFiles) {
    IniFile missing(dir_.File("none.ini"));
    EXPECT_TRUE(missing.SectionNames().empty());
    EXPECT_EQ(IniFile::ReadProfileString(dir_.File("none.ini"), "S", "k", "dflt"), "dflt");
    IniFile folder;
    EXPECT_FALSE(folder.Load(dir_.path()));  // a folder is not a readable file
    EXPECT_TRUE(folder.SectionNames().empty());
}

TEST_F(IniFileTest, ProfileFunctionsLoadModifySave) {
    const std::string path = dir_.File("new.ini");
    ASSERT_TRUE(IniFile::WriteProfileString(path, "Main", "Title", "Hello"));
    ASSERT_TRUE(IniFile::WriteProfileString(path, "main", "Count", "2"));
    EXPECT_EQ(Slurp(path), "[Main]\nTitle=Hello\nCount=2\n");
    EXPECT_EQ(IniFile::ReadProfileString(path, "MAIN", "title", "x"), "Hello");
    EXPECT_EQ(IniFile::ReadProfileString(path, "Main", "Other", "x"), "x");
    EXPECT_FALSE(IniFile::WriteProfileString(path, "Main", "Bad", "a\nb"));
}

TEST_F(IniFileTest, ProfileWriteFailuresSayWhy) {
    const std::string path = dir_.File("why.ini");
    ASSERT_TRUE(IniFile::WriteProfileString(path, "Main", "Title", "Hello"));
    // Entries that cannot be written or read back: refused, no system error.
    const std::string_view refused[][3] = {
        {"", "k", "v"}, {"  ", "k", "v"}, {"a]b", "k", "v"}, {"S", "", "v"}, {"S", "k", "a\nb"}};
    for (const auto& row : refused) {
        int ioError = -1;
        EXPECT_FALSE(IniFile::WriteProfileString(path, row[0], row[1], row[2], &ioError)) << row[0];
        EXPECT_EQ(ioError, 0) << row[0];
    }
    EXPECT_EQ(Slurp(path), "[Main]\nTitle=Hello\n");
    // A file that cannot be written: the system's reason.
    int ioError = 0;
    EXPECT_FALSE(IniFile::WriteProfileString(dir_.File("no/such/folder/x.ini"), "S", "k", "v",
                                             &ioError));
    EXPECT_EQ(ioError, ENOENT);
}

TEST_F(IniFileTest, ConcurrentProfileWritesAreNotLost) {
    const std::string path = dir_.File("shared.ini");
    constexpr int kThreads = 4, kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&path, t] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
                EXPECT_TRUE(IniFile::WriteProfileString(path, "S", key, key));
            }
        });
    }
    for (auto& t : threads) t.join();
    IniFile ini(path);
    EXPECT_EQ(ini.KeyNames("S").size(), static_cast<size_t>(kThreads * kKeys));
    EXPECT_EQ(DirEntries(), Names{"shared.ini"});
}

}  // namespace
}  // namespace tarnix
