// libFuzzer target for the request parser. The input is fed whole and again
// in two pieces cut where its first byte says; both must give the same head,
// and every pipelined request is parsed until the bytes run out.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/request_parser.h"

namespace {

using tarnix::http::ParserLimits;
using tarnix::http::ParseStatus;
using tarnix::http::RequestParser;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameHead(const RequestParser& a, const RequestParser& b) {
    if (a.status() != b.status() || a.error_status() != b.error_status()) return false;
    const auto& x = a.request();
    const auto& y = b.request();
    return x.method == y.method && x.url == y.url && x.query == y.query &&
           x.protocol == y.protocol && x.host_name == y.host_name && x.port == y.port &&
           x.keep_alive == y.keep_alive && x.content_length == y.content_length &&
           x.headers.size() == y.headers.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ParserLimits limits;
    limits.head = 512;  // small limits so the fuzzer reaches them
    limits.request_line = 200;
    limits.url = 64;
    limits.header_line = 128;
    limits.headers = 8;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t cut = input.empty() ? 0 : data[0] % (input.size() + 1);

    RequestParser whole(limits);
    size_t fed = whole.Feed(input);
    RequestParser split(limits);
    size_t fed_split = split.Feed(input.substr(0, cut));
    fed_split += split.Feed(input.substr(fed_split));
    Check(fed == fed_split);
    Check(SameHead(whole, split));

    for (int guard = 0; guard < 1000 && whole.status() == ParseStatus::kComplete; ++guard) {
        const auto& r = whole.request();
        Check(!r.url.empty() && r.url.size() <= limits.url);
        Check(r.headers.size() <= limits.headers);
        size_t pending = whole.Pending().size();
        whole.Next(r.content_length < pending ? r.content_length : pending);
    }
    if (whole.status() == ParseStatus::kError) Check(!whole.request().keep_alive);
    return 0;
}
