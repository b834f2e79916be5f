// The package format: writer -> reader round trips, and damaged packages
// refused with REGDB_E_CLASSNOTREG and a reason.

#include "store/package_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "package_builder.h"

namespace tarnix {
namespace {

using testing::AssemblePackage;
using testing::ByteSpan;
using testing::File;
using testing::Folder;
using testing::RawFile;
using testing::RawHooks;
using testing::WritePackage;

std::string Pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = char((i * 131) ^ (i >> 7));
    return out;
}

TEST(PackageFormatTest, RoundTripKeepsOrderNamesFoldersAndBytes) {
    const std::string prefix(50000, 'E');  // an executable image before the package
    const std::string data = Pattern(100000);
    const std::string image = WritePackage({File("\\Main.KEM", "main text"), Folder("Sub"),
                                            File("/Sub/Data.BIN", data), File("\\empty.txt", "")},
                                           prefix);
    ASSERT_EQ(image.compare(0, prefix.size(), prefix), 0);
    PackageDirectory dir;
    std::string error;
    ASSERT_EQ(ReadPackageDirectory(ByteSpan(image), &dir, &error), S_OK) << error;
    EXPECT_TRUE(dir.declaredSizes);
    EXPECT_GE(dir.keyOffset, prefix.size());
    ASSERT_EQ(dir.entries.size(), 4u);
    EXPECT_EQ(dir.entries[0].name, "\\main.kem");
    EXPECT_EQ(dir.entries[1].name, "\\sub");
    EXPECT_TRUE(dir.entries[1].folder);
    EXPECT_EQ(dir.entries[2].name, "\\sub\\data.bin");
    EXPECT_EQ(dir.entries[3].name, "\\empty.txt");
    EXPECT_EQ(dir.entries[0].time, 46000.5);
    const char* expected[] = {"main text", nullptr, data.c_str(), ""};
    for (size_t i : {0u, 2u, 3u}) {
        std::string content = "stale";
        ASSERT_EQ(ReadPackageFile(ByteSpan(image), dir, dir.entries[i], &content, &error), S_OK)
            << error;
        EXPECT_EQ(content, i == 2 ? data : std::string(expected[i]));
    }
    std::string content;
    EXPECT_EQ(ReadPackageFile(ByteSpan(image), dir, dir.entries[1], &content, &error),
              REGDB_E_CLASSNOTREG);
}

TEST(PackageFormatTest, ContentIsNotReadableWithoutTheKey) {
    const std::string secret = "A line that must not show in the package bytes. " + Pattern(200);
    const std::string image = WritePackage({File("\\main.kem", secret)});
    EXPECT_EQ(image.find("must not show"), std::string::npos);
    PackageDirectory dir;
    std::string error, content;
    ASSERT_EQ(ReadPackageDirectory(ByteSpan(image), &dir, &error), S_OK);
    // The same stream inflated without deciphering gives no text.
    const auto stream = ByteSpan(image).subspan(dir.entries[0].offset, dir.entries[0].streamLength);
    EXPECT_NE(InflateStream(stream, nullptr, 0, 1 << 20, &content), InflateResult::kOk);
    // Two writes of the same files use different keys.
    EXPECT_NE(WritePackage({File("\\main.kem", secret)}), image);
}

TEST(PackageFormatTest, OtherWritersPackagesAreReadToTheEndOfEachStream) {
    const std::string image = AssemblePackage(
        {{u"\\Main.kem", "main"}, {u"\\Folder", "", true}, {u"\\folder\\b.txt", Pattern(30000)}},
        false);
    PackageDirectory dir;
    std::string error, content;
    ASSERT_EQ(ReadPackageDirectory(ByteSpan(image), &dir, &error), S_OK) << error;
    EXPECT_FALSE(dir.declaredSizes);
    ASSERT_EQ(dir.entries.size(), 3u);
    ASSERT_EQ(ReadPackageFile(ByteSpan(image), dir, dir.entries[2], &content, &error), S_OK);
    EXPECT_EQ(content, Pattern(30000));
}

TEST(PackageFormatTest, WriterRefusesBadNames) {
    std::string image = "keep", error;
    EXPECT_NE(AppendPackage({File("\\a.txt", "1"), File("\\A.TXT", "2")}, &image, &error), S_OK);
    EXPECT_NE(error.find("twice"), std::string::npos) << error;
    EXPECT_EQ(image, "keep");
    EXPECT_NE(AppendPackage({File("\\..", "1")}, &image, &error), S_OK);
    EXPECT_NE(AppendPackage({File(std::string(300, 'n'), "1")}, &image, &error), S_OK);
    EXPECT_EQ(image, "keep");
}

void SetLe32(std::string* image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*image)[at + i] = char(uint8_t(v >> (8 * i)));
}

uint32_t Le32At(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

struct CorruptCase {
    const char* what;
    std::function<std::string()> make;
};

TEST(PackageFormatTest, DamagedPackagesAreRefusedWithAReason) {
    const std::vector<RawFile> files = {{u"\\main.kem", Pattern(20000)}, {u"\\b.txt", "bee"}};
    const std::string good = WritePackage({File("\\main.kem", Pattern(20000)), File("b", "bee")});
    const size_t trailerAt = good.size() - 12;
    const CorruptCase cases[] = {
        {"no signature", [&] { return good.substr(0, good.size() - 1) + "6"; }},
        {"only a signature", [] { return std::string("9465"); }},
        {"cut in the middle",
         [&] { return good.substr(0, good.size() / 2) + good.substr(trailerAt); }},
        {"key offset past the end",
         [&] {
             std::string s = good;
             SetLe32(&s, trailerAt, 0xFFFFFF00u);
             return s;
         }},
        {"directory offset past the end",
         [&] {
             std::string s = good;
             SetLe32(&s, trailerAt + 4, uint32_t(good.size()));
             return s;
         }},
        {"directory inside the key block",
         [&] {
             std::string s = good;
             SetLe32(&s, trailerAt + 4, Le32At(s, trailerAt) + 3);
             return s;
         }},
        {"key block changed",
         [&] {
             std::string s = good;
             const uint32_t k = Le32At(s, trailerAt);
             s[k] = char(s[k] ^ 0x40);
             return s;
         }},
        {"directory stream cut",
         [&] {
             RawHooks hooks;
             hooks.directoryStream = [](std::string* d) { d->resize(d->size() / 2); };
             return AssemblePackage(files, true, hooks);
         }},
        {"directory without end mark",
         [&] {
             RawHooks hooks;
             hooks.directory = [](std::string* d) { d->resize(d->size() - 2); };
             return AssemblePackage(files, true, hooks);
         }},
        {"directory shorter than its header",
         [&] {
             RawHooks hooks;
             hooks.directory = [](std::string* d) { d->resize(100); };
             return AssemblePackage(files, true, hooks);
         }},
        {"name without terminator",
         [&] {
             RawHooks hooks;
             hooks.directory = [](std::string* d) {
                 d->resize(512);
                 d->append(std::string("\\\0a\0", 4));
             };
             return AssemblePackage(files, true, hooks);
         }},
        {"name too long",
         [&] {
             return AssemblePackage({{std::u16string(400, u'n'), "x"}}, false);
         }},
        {"name naming the root",
         [&] {
             return AssemblePackage({{u"\\..\\", "x"}}, false);
         }},
        {"file offset past the key block",
         [&] {
             RawHooks hooks;
             // "\main.kem" and its terminator are 20 bytes; the offset follows.
             hooks.directory = [](std::string* d) { SetLe32(d, 512 + 20, 0x7FFFFFFF); };
             return AssemblePackage(files, true, hooks);
         }},
        {"entry count differs",
         [&] {
             RawHooks hooks;
             hooks.directory = [](std::string* d) { SetLe32(d, 20, 7); };
             return AssemblePackage(files, true, hooks);
         }},
    };
    for (const CorruptCase& c : cases) {
        const std::string image = c.make();
        PackageDirectory dir;
        std::string error;
        EXPECT_EQ(ReadPackageDirectory(ByteSpan(image), &dir, &error), REGDB_E_CLASSNOTREG)
            << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Damage that only shows when a file is read.
TEST(PackageFormatTest, DamagedFileStreamsAreRefusedWhenRead) {
    const std::string content = Pattern(40000);
    struct Case {
        const char* what;
        bool ours;
        RawHooks hooks;
        const char* reason;
    };
    RawHooks cut, longer, shorter;
    cut.stream = [](size_t, std::string* s) { s->resize(s->size() / 3); };
    // "\a.kem1" and its terminator are 16 bytes; the size follows the offset.
    longer.directory = [](std::string* d) { SetLe32(d, 512 + 16 + 4, 40001); };
    shorter.directory = [](std::string* d) { SetLe32(d, 512 + 16 + 4, 39999); };
    const Case cases[] = {
        {"stream cut, declared sizes", true, cut, "cut short"},
        {"stream cut, other writer", false, cut, "cut short"},
        {"declared size larger", true, longer, "cut short"},
        {"declared size smaller", true, shorter, "larger than allowed"},
    };
    for (const Case& c : cases) {
        const std::string image = AssemblePackage({{u"\\a.kem1", content}}, c.ours, c.hooks);
        PackageDirectory dir;
        std::string error, data;
        ASSERT_EQ(ReadPackageDirectory(ByteSpan(image), &dir, &error), S_OK) << c.what << error;
        ASSERT_EQ(dir.entries.size(), 1u);
        EXPECT_EQ(ReadPackageFile(ByteSpan(image), dir, dir.entries[0], &data, &error),
                  REGDB_E_CLASSNOTREG)
            << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(data.empty());
    }
}

}  // namespace
}  // namespace tarnix
