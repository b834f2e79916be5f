// Opening and reading 1,000 small files through the file store: from a
// mounted package (entries in memory) against the same files on disk (the
// application folder), and the cost of mounting the package itself.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process_paths.h"
#include "store/file_store.h"
#include "store/package_files.h"
#include "store/package_format.h"

namespace tarnix {
namespace {

constexpr int kFiles = 1000;

// A temporary application folder with disk/fNNN.txt and app.pkg holding the
// same files, made once for every benchmark of this program.
struct Fixture {
    std::string root;
    std::vector<std::string> diskPaths, packagePaths;

    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnix-bench-XXXXXX");
        root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root + "/disk");
        std::ofstream(root + "/main.kem") << "";
        SetMainScriptPath(root + "/main.kem");
        std::vector<PackageInput> inputs;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            // 200 to 2,200 bytes of text, like small pages and includes.
            std::string text;
            while (text.size() < size_t(200 + (i * 37) % 2000))
                text += "line " + std::to_string(i) + " of a small file\n";
            std::ofstream(root + "/disk/" + name, std::ios::binary) << text;
            inputs.push_back(PackageInput{"\\" + name, false, text, 0});
            diskPaths.push_back("\\disk\\" + name);
            packagePaths.push_back("\\pkg\\" + name);
        }
        std::string image, error;
        AppendPackage(inputs, &image, &error);
        WriteFileAtomically(root + "/app.pkg", image, false, &error);
        bool hasMain = false;
        ProcessFileStore().LoadPackage("\\app.pkg", "\\pkg", &hasMain, &error);
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

void OpenAndReadAll(benchmark::State& state, const std::vector<std::string>& paths) {
    std::string bytes;
    size_t total = 0;
    for (auto _ : state) {
        for (const std::string& path : paths) {
            StoreFile file = OpenStoreFile(path);
            file.ReadAll(&bytes);
            total += bytes.size();
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * int64_t(paths.size()));
}

void BM_OpenRead1000FromPackage(benchmark::State& state) {
    OpenAndReadAll(state, Files().packagePaths);
}
BENCHMARK(BM_OpenRead1000FromPackage)->Unit(benchmark::kMillisecond);

void BM_OpenRead1000FromDisk(benchmark::State& state) {
    OpenAndReadAll(state, Files().diskPaths);
}
BENCHMARK(BM_OpenRead1000FromDisk)->Unit(benchmark::kMillisecond);

void BM_Mount1000FilePackage(benchmark::State& state) {
    Files();
    std::string error;
    bool hasMain = false;
    for (auto _ : state) ProcessFileStore().LoadPackage("\\app.pkg", "\\again", &hasMain, &error);
}
BENCHMARK(BM_Mount1000FilePackage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnix
