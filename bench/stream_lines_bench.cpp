// Reading a 100 MB text file line by line through a file stream, as bytes
// (ReadRawLine) and as text (ReadLine, UTF-8 and a single-byte code page).
//
// The file is generated once per run in a fresh temporary folder: printable
// ASCII lines of 0 to ~200 bytes with an occasional 4 KB line, mostly CR LF
// with some LF ends. Set STREAM_LINES_BENCH_KEEP=1 to keep it (its path goes
// to stderr) and compare with other line counters on the same bytes.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "automation/bstr.h"
#include "library/file_stream.h"

namespace tarnix {
namespace {

constexpr uint64_t kTargetSize = 100ull * 1024 * 1024;

class LinesFile {
public:
    static const LinesFile& Get() {
        static const LinesFile file;
        return file;
    }
    const std::string& path() const { return path_; }
    uint64_t size() const { return size_; }
    uint64_t lines() const { return lines_; }
    bool ok() const { return size_ > 0; }

private:
    LinesFile() {
        char pattern[] = "/tmp/stream_lines_bench.XXXXXX";
        if (!::mkdtemp(pattern)) return;
        folder_ = pattern;
        path_ = folder_ + "/lines.txt";
        Generate();
        const char* keep = std::getenv("STREAM_LINES_BENCH_KEEP");
        keep_ = keep && *keep == '1';
        if (keep_) std::fprintf(stderr, "lines file: %s\n", path_.c_str());
    }
    ~LinesFile() {
        std::error_code ec;
        if (!folder_.empty() && !keep_) std::filesystem::remove_all(folder_, ec);
    }

    void Generate() {
        FILE* out = std::fopen(path_.c_str(), "wb");
        if (!out) return;
        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        std::string line;
        uint64_t written = 0;
        while (written < kTargetSize) {
            uint64_t r = next();
            size_t length = (r % 1000 == 0) ? 4096 : size_t(r % 201);
            line.clear();
            for (size_t i = 0; i < length; ++i) line.push_back(char(' ' + (next() % 95)));
            line += (r >> 32) % 8 == 0 ? "\n" : "\r\n";
            if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) break;
            written += line.size();
            ++lines_;
        }
        if (std::fclose(out) == 0) size_ = written;
    }

    std::string folder_;
    std::string path_;
    uint64_t size_ = 0;
    uint64_t lines_ = 0;
    bool keep_ = false;
};

ComPtr<FileStreamObject> OpenLines(benchmark::State& state, LONG codePage) {
    const LinesFile& file = LinesFile::Get();
    if (!file.ok()) {
        state.SkipWithError("could not write the lines file");
        return nullptr;
    }
    auto stream = NewObject<FileStreamObject>();
    Bstr path = Bstr::FromUtf8(file.path());
    if (FAILED(stream->OpenPath(path.get(), FileStreamObject::kModeRead, 3)) ||
        FAILED(stream->PutCodePage(codePage))) {
        state.SkipWithError("could not open the lines file");
        return nullptr;
    }
    return stream;
}

void Finish(benchmark::State& state, uint64_t linesRead) {
    const LinesFile& file = LinesFile::Get();
    if (linesRead != file.lines() * uint64_t(state.iterations())) {
        state.SkipWithError("line count differs from the generated file");
    }
    state.SetBytesProcessed(int64_t(file.size()) * state.iterations());
    state.counters["lines/s"] = benchmark::Counter(double(linesRead), benchmark::Counter::kIsRate);
}

void BM_ReadRawLine(benchmark::State& state) {
    LinesFile::Get();  // generated outside the timed loop
    uint64_t total = 0;
    for (auto _ : state) {
        auto stream = OpenLines(state, 65001);
        if (!stream) return;
        VARIANT line;
        VariantInit(&line);
        while (SUCCEEDED(stream->ReadRawLine(&line))) {
            ++total;
            VariantClear(&line);
        }
    }
    Finish(state, total);
}
BENCHMARK(BM_ReadRawLine)->Unit(benchmark::kMillisecond);

void BM_ReadLine(benchmark::State& state) {
    LinesFile::Get();  // generated outside the timed loop
    uint64_t total = 0;
    const LONG codePage = LONG(state.range(0));
    for (auto _ : state) {
        auto stream = OpenLines(state, codePage);
        if (!stream) return;
        Bstr line;
        while (SUCCEEDED(stream->ReadLine(line.out()))) ++total;
    }
    Finish(state, total);
}
BENCHMARK(BM_ReadLine)->Arg(65001)->Arg(28591)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnix
