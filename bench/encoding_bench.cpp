// The encoding object's hot paths: Base64 and hexadecimal coding of 10 MB
// (as functions and through the object, which adds the BSTR and byte-array
// copies), raw deflate and inflate of 10 MB of text, and the HTML filter on
// a 1 MB page of mixed markup (tables, links, styles, scripts, comments).
// Throughput is reported as bytes of input per second. Fixed iteration
// counts keep the first touch of the large results from dominating.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "automation/safearray.h"
#include "library/encoding.h"
#include "library/encoding_codecs.h"
#include "library/html_format.h"

namespace tarnix {
namespace {

constexpr size_t kTenMegabytes = 10u << 20;

const std::string& RandomBytes() {
    static const std::string bytes = [] {
        std::string b(kTenMegabytes, '\0');
        std::mt19937_64 rng(42);
        for (size_t i = 0; i < b.size(); i += 8) {
            const uint64_t v = rng();
            for (size_t k = 0; k < 8 && i + k < b.size(); ++k) b[i + k] = char(v >> (8 * k));
        }
        return b;
    }();
    return bytes;
}

const std::u16string& Base64Text() {
    static const std::u16string text = Base64Encode(RandomBytes(), 76);
    return text;
}

const std::u16string& HexText() {
    static const std::u16string text = HexEncode(RandomBytes(), 0);
    return text;
}

// Text that compresses like a log file.
const std::string& LogText() {
    static const std::string text = [] {
        std::string t;
        std::mt19937 rng(7);
        const char* words[] = {"GET", "POST",        "/index.asp", "/img/logo.png", "200", "304",
                               "404", "Mozilla/5.0", "session=",   "user",          "42",  "ms"};
        while (t.size() < kTenMegabytes) {
            for (int k = 0; k < 9; ++k) {
                t += words[rng() % std::size(words)];
                t += ' ';
            }
            t += std::to_string(rng() % 100000) + "\r\n";
        }
        t.resize(kTenMegabytes);
        return t;
    }();
    return text;
}

// About 1 MB of the markup a forum or mail page holds.
const std::string& Page() {
    static const std::string page = [] {
        const std::string block =
            "<div class=\"post\" style=\"color:#333;margin:4px;position:absolute\">\n"
            "  <h2>Title of the post</h2><!-- posted by someone -->\n"
            "  <p>Some <b>bold</b> and <i>italic</i> text with a "
            "<a href=\"http://example.com/page?id=1&amp;x=2\" onclick=\"track()\">link</a>, "
            "an <img src=\"/img/a.png\" alt=\"pic\" width=\"20\" onerror=\"x()\"> image and "
            "<span title='a \"quoted\" title'>a span</span>.\n"
            "  <table border=1><tr><td>cell one<td>cell two</tr><tr><th>head</table>\n"
            "  <ul><li>first<li>second<li><a href=\"javascript:alert(1)\">bad</a></ul>\n"
            "  <script type=\"text/javascript\">var x = 1; if (x < 2) { x++; }</script>\n"
            "  <pre>  keep   this\n  layout </pre><font face=\"Arial\" size=2>done</font>\n"
            "</div>\n";
        std::string p;
        while (p.size() < (1u << 20)) p += block;
        return p;
    }();
    return page;
}

void BM_Base64Encode(benchmark::State& state) {
    RandomBytes();  // made before the timing starts
    for (auto _ : state) benchmark::DoNotOptimize(Base64Encode(RandomBytes(), int(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTenMegabytes));
}
BENCHMARK(BM_Base64Encode)->Arg(0)->Arg(76)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_Base64Decode(benchmark::State& state) {
    Base64Text();
    for (auto _ : state) benchmark::DoNotOptimize(Base64Decode(Base64Text()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTenMegabytes));
}
BENCHMARK(BM_Base64Decode)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_HexEncode(benchmark::State& state) {
    RandomBytes();
    for (auto _ : state) benchmark::DoNotOptimize(HexEncode(RandomBytes(), 0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTenMegabytes));
}
BENCHMARK(BM_HexEncode)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_HexDecode(benchmark::State& state) {
    HexText();
    for (auto _ : state) benchmark::DoNotOptimize(HexDecode(HexText()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTenMegabytes));
}
BENCHMARK(BM_HexDecode)->Iterations(8)->Unit(benchmark::kMillisecond);

// Through IEncoding as a script calls it: byte array in, BSTR out.
void BM_ObjectBase64Encode(benchmark::State& state) {
    Variant bytes;
    VariantFromBytes(RandomBytes().data(), RandomBytes().size(), &bytes);
    for (auto _ : state) {
        BSTR text = nullptr;
        SharedEncoding().Base64Encode(bytes, 0, &text);
        SysFreeString(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTenMegabytes));
}
BENCHMARK(BM_ObjectBase64Encode)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_Deflate(benchmark::State& state) {
    std::string packed;
    for (auto _ : state) DeflateBytes(LogText(), &packed);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTenMegabytes));
    state.counters["ratio"] = double(kTenMegabytes) / double(packed.size());
}
BENCHMARK(BM_Deflate)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Inflate(benchmark::State& state) {
    std::string packed, plain;
    DeflateBytes(LogText(), &packed);
    for (auto _ : state) InflateBytes(packed, InflateLimit(), &plain);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTenMegabytes));
}
BENCHMARK(BM_Inflate)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_HtmlFormat(benchmark::State& state) {
    Page();
    size_t out = 0;
    for (auto _ : state) out = SanitizeHtml(Page()).size();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Page().size()));
    state.counters["out/in"] = double(out) / double(Page().size());
}
BENCHMARK(BM_HtmlFormat)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnix
