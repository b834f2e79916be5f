#include "line_reader_cases.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "automation/safearray.h"
#include "platform/codepage.h"

namespace tarnix::line_reader_cases {

namespace {

std::string Xs(size_t n) {
    return std::string(n, 'x');
}

// The bytes of a ReadLine result read in code page 28591.
std::string Latin1Bytes(BSTR text) {
    std::string bytes;
    for (char16_t c : BstrView(text)) bytes.push_back(char(uint8_t(c)));
    return bytes;
}

std::string RawBytes(const VARIANT& v) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (v.vt != (VT_ARRAY | VT_UI1) || !SafeArrayBytes(v.parray, &data, &size))
        return "<not a byte array>";
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

std::vector<LineCase> BasicLineCases() {
    return {
        {"empty data", "", {}},
        {"LF", "one\ntwo\n", {"one", "two"}},
        {"CR", "one\rtwo\r", {"one", "two"}},
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF CR", "one\n\rtwo\n\r", {"one", "two"}},
        {"no final terminator", "one\ntwo", {"one", "two"}},
        {"single line without terminator", "abc", {"abc"}},
        {"CR as the last byte", "one\ntwo\r", {"one", "two"}},
        {"only a CR", "\r", {""}},
        {"only an LF", "\n", {""}},
        {"empty lines by LF", "\n\n\nz", {"", "", "", "z"}},
        {"empty lines by CR", "\r\r", {"", ""}},
        {"empty lines by CR LF", "\r\n\r\n", {"", ""}},
        {"empty line between CR LF pairs", "a\r\n\r\nb", {"a", "", "b"}},
        {"LF CR then LF", "a\n\r\nb", {"a", "", "b"}},
        {"CR LF then CR", "a\r\n\rb", {"a", "", "b"}},
        {"LF, LF CR, CR", "a\n\n\r\rb", {"a", "", "", "b"}},
        {"mixed ends", "a\rb\nc\r\nd\n\re", {"a", "b", "c", "d", "e"}},
        {"bytes outside ASCII",
         "\xC3\xA9t\xC3\xA9\n\xFF\x80\r\n",
         {"\xC3\xA9t\xC3\xA9", "\xFF\x80"}},
        {"zero bytes", std::string("a\0b\n\0", 5), {std::string("a\0b", 3), std::string(1, '\0')}},
        {"long line", Xs(3000) + "\r\n" + "tail", {Xs(3000), "tail"}},
    };
}

std::vector<LineCase> BufferEdgeCases(uint32_t readAhead) {
    const size_t n = std::max<size_t>(readAhead, 2);
    std::vector<LineCase> cases = {
        {"CR LF split at the buffer end", Xs(n - 1) + "\r\n" + "y", {Xs(n - 1), "y"}},
        {"LF CR split at the buffer end", Xs(n - 1) + "\n\r" + "y", {Xs(n - 1), "y"}},
        {"CR CR split at the buffer end", Xs(n - 1) + "\r\r" + "y", {Xs(n - 1), "", "y"}},
        {"LF LF split at the buffer end", Xs(n - 1) + "\n\n" + "y", {Xs(n - 1), "", "y"}},
        {"CR LF split, then LF", Xs(n - 1) + "\r\n\n" + "y", {Xs(n - 1), "", "y"}},
        {"CR at the buffer end, end of data", Xs(n - 1) + "\r", {Xs(n - 1)}},
        {"CR LF as the last two buffered bytes", Xs(n - 2) + "\r\n" + "y", {Xs(n - 2), "y"}},
        {"CR LF just after the buffer", Xs(n) + "\r\n" + "y", {Xs(n), "y"}},
        {"line longer than the buffer", Xs(2 * n + 1) + "\n" + "y", {Xs(2 * n + 1), "y"}},
    };
    // The first refill ends with a CR; the second starts with its LF (which
    // is skipped) and ends with the next CR.
    cases.push_back({"CR LF split in two refills",
                     "\n" + Xs(n - 2) + "\r\n" + Xs(n - 2) + "\r\n" + "z",
                     {"", Xs(n - 2), Xs(n - 2), "z"}});
    return cases;
}

void ExpectLines(StreamObject* stream, const LineCase& c, const std::string& how) {
    SCOPED_TRACE(c.name + " (" + how + ")");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->PutCodePage(LONG(CP_LATIN1)), S_OK);
    std::vector<std::string> lines;
    HRESULT hr = S_OK;
    for (size_t i = 0; i <= c.lines.size() + 1; ++i) {
        if (i % 2 == 0) {
            Bstr line;
            hr = stream->ReadLine(line.out());
            if (FAILED(hr)) break;
            lines.push_back(Latin1Bytes(line.get()));
        } else {
            Variant raw;
            hr = stream->ReadRawLine(&raw);
            if (FAILED(hr)) break;
            lines.push_back(RawBytes(raw));
        }
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(hr, kEndOfDataStatus);
    Bstr again;
    EXPECT_EQ(stream->ReadLine(again.out()), kEndOfDataStatus);
}

void RunLineReaderCases(const StreamMaker& make, uint32_t readAhead) {
    for (const std::vector<LineCase>& table : {BasicLineCases(), BufferEdgeCases(readAhead)}) {
        for (const LineCase& c : table) {
            ComPtr<StreamObject> stream = make(c.bytes);
            ExpectLines(stream.get(), c, "whole");
        }
    }
}

void RunPieceSizeCases(const PieceStreamMaker& make, uint32_t readAhead, size_t maxPiece) {
    for (const std::vector<LineCase>& table : {BasicLineCases(), BufferEdgeCases(readAhead)}) {
        for (const LineCase& c : table) {
            const size_t last = maxPiece ? maxPiece : c.bytes.size() + 1;
            for (size_t piece = 1; piece <= last; ++piece) {
                ComPtr<StreamObject> stream = make(c.bytes, piece);
                ExpectLines(stream.get(), c, "pieces of " + std::to_string(piece));
                if (::testing::Test::HasFailure()) return;  // one failing piece size tells enough
            }
        }
    }
}

}  // namespace tarnix::line_reader_cases
