// A short fuzz run of the package reader: mutated package bytes, mutated
// directories and mutated file streams (enciphered properly, so that the
// parser and the inflater see them). Nothing may crash, hang or allocate
// without bound; every package is either read or refused with a reason.
// Fixed seeds keep the run the same every time.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "package_builder.h"
#include "store/package_format.h"

namespace tarnix {
namespace {

using testing::AssemblePackage;
using testing::ByteSpan;
using testing::RawFile;
using testing::RawHooks;

constexpr int kIterations = 1500;  // per kind of mutation

void Mutate(std::mt19937& random, std::string* bytes) {
    if (bytes->empty()) return;
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && !bytes->empty(); ++e) {
        const size_t at = random() % bytes->size();
        switch (random() % 5) {
            case 0:
                (*bytes)[at] = char((*bytes)[at] ^ (1 << (random() % 8)));
                break;
            case 1:
                (*bytes)[at] = char(random());
                break;
            case 2:
                bytes->resize(at);
                break;
            case 3:
                bytes->insert(at, 1 + random() % 8, char(random()));
                break;
            default:  // a 32-bit field made large or small
                for (size_t i = 0; i < 4 && at + i < bytes->size(); ++i)
                    (*bytes)[at + i] = char(random() % 2 ? 0xFF : 0x00);
                break;
        }
    }
}

// Reads everything the package offers; returns whether it was accepted.
bool ReadAll(const std::string& image) {
    PackageDirectory dir;
    std::string error;
    if (FAILED(ReadPackageDirectory(ByteSpan(image), &dir, &error))) {
        EXPECT_FALSE(error.empty());
        return false;
    }
    bool all = true;
    for (const PackageEntry& entry : dir.entries) {
        EXPECT_FALSE(entry.name.empty());
        EXPECT_EQ(entry.name.front(), '\\');
        EXPECT_LE(entry.name.size(), size_t(259));
        if (entry.folder) continue;
        std::string data;
        if (FAILED(ReadPackageFile(ByteSpan(image), dir, entry, &data, &error))) {
            EXPECT_TRUE(data.empty());
            all = false;
        } else if (dir.declaredSizes) {
            EXPECT_EQ(data.size(), entry.size);
        }
        EXPECT_LE(data.size(), kMaxPackageFile);
    }
    return all;
}

const std::vector<RawFile>& Files() {
    static const std::vector<RawFile> files = {
        {u"\\main.kem", "Shell.Console.WriteLine \"hi\"\n"},
        {u"\\sub", "", true},
        {u"\\sub\\data.bin", std::string(3000, 'd') + "tail"},
        {u"\\empty.txt", ""},
    };
    return files;
}

TEST(PackageFuzzTest, MutatedPackagesAreReadOrRefused) {
    const auto start = std::chrono::steady_clock::now();
    std::mt19937 random(0x9465);
    int accepted = 0, refused = 0;
    for (bool ours : {true, false}) {
        const std::string good = AssemblePackage(Files(), ours);
        ASSERT_TRUE(ReadAll(good));
        for (int i = 0; i < kIterations; ++i) {
            // Raw bytes: mostly refused at the trailer, the key or the directory.
            std::string image = good;
            Mutate(random, &image);
            ReadAll(image) ? ++accepted : ++refused;

            // The directory's plain text, then enciphered with the right key.
            RawHooks directory;
            directory.directory = [&random](std::string* d) { Mutate(random, d); };
            ReadAll(AssemblePackage(Files(), ours, directory)) ? ++accepted : ++refused;

            // One file's deflate stream, after enciphering.
            RawHooks stream;
            stream.stream = [&random](size_t, std::string* s) { Mutate(random, s); };
            ReadAll(AssemblePackage(Files(), ours, stream)) ? ++accepted : ++refused;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(2));
}

}  // namespace
}  // namespace tarnix
