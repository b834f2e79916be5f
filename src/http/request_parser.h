#pragma once
// The request parser: reads one request head (request line and headers) from
// a connection's request buffer into a Request record.
//
// The parser owns the buffer. The connection receives into ReceiveSpace()
// and reports the count with Received(); the parser resumes where it
// stopped, scanning each byte once, so a head may arrive in any number of
// pieces. The record's texts are views into the buffer: nothing is allocated
// per request. After a complete head, Pending() holds the bytes received
// beyond it (the body's start or pipelined requests); Next() drops the head
// and the body bytes used and parses what follows.
//
// Lines end with LF or CR LF. Empty lines before a request line are skipped.
// A head that breaks a limit or the syntax ends with an error status for the
// connection to answer before it closes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "http/request.h"

namespace tarnix::http {

struct ParserLimits {
    size_t request_line = 8192;  // longer: 414
    size_t url = 4096;           // path or query longer: 414
    size_t header_line = 8192;   // longer: 413
    size_t head = 32768;         // request line and headers together; longer: 413
    size_t headers = 100;        // more header lines: 413
};

enum class ParseStatus : uint8_t {
    kIncomplete,  // more bytes are needed
    kComplete,    // request() holds the head
    kError,       // answer error_status() and close
};

// True when a path that was not found after decoding in the thread's code
// page is tried again decoded as UTF-8: for GET, POST, HEAD, OPTIONS,
// PROPFIND and DELETE, when the path was not already read as UTF-8 and the
// thread's code page is another one.
bool RetriesPathAsUtf8(const Request& request);

class RequestParser {
public:
    explicit RequestParser(const ParserLimits& limits = ParserLimits());
    RequestParser(const RequestParser&) = delete;
    RequestParser& operator=(const RequestParser&) = delete;

    // Free room at the end of the buffer; empty once the buffer is full.
    std::span<char> ReceiveSpace();
    // `count` bytes were written to the start of ReceiveSpace().
    ParseStatus Received(size_t count);
    // Copies as much of `bytes` as fits and parses it; returns the count
    // copied (the rest does not fit: the parser has then stopped).
    size_t Feed(std::string_view bytes);

    ParseStatus status() const { return status_; }
    // 400, 411, 413, 414, 501 or 505 after kError; 0 otherwise.
    int error_status() const { return error_status_; }
    // False for a request line without a protocol: that request is answered
    // with the body alone (or, on error, by closing the connection).
    bool AnswersWithStatusLine() const { return !(line_read_ && request_.protocol.empty()); }
    const Request& request() const { return request_; }

    // Bytes received after the complete head.
    std::string_view Pending() const;
    // Drops the head and the first `pending_used` pending bytes (the body the
    // connection consumed), clears the record and parses the bytes left.
    ParseStatus Next(size_t pending_used);
    // Forgets everything (a new connection).
    void Reset();

private:
    ParseStatus Parse();
    ParseStatus Fail(int status);
    ParseStatus ReadRequestLine(std::string_view line);
    ParseStatus ReadHeader(std::string_view line);
    ParseStatus EndOfHead();
    ParseStatus ApplyHeader(std::string_view name, std::string_view value);
    ParseStatus SplitAbsoluteTarget();
    void ClearRecord();

    ParserLimits limits_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_;
    size_t size_ = 0;        // bytes in the buffer
    size_t line_start_ = 0;  // start of the line being read
    size_t scan_ = 0;        // where the search for the line's end resumes
    size_t head_end_ = 0;    // end of the complete head
    bool line_read_ = false;
    ParseStatus status_ = ParseStatus::kIncomplete;
    int error_status_ = 0;
    std::unique_ptr<HeaderField[]> headers_;
    size_t header_count_ = 0;
    size_t header_lines_ = 0;
    bool has_host_ = false;
    bool host_from_target_ = false;  // an absolute request target named the host
    bool other_coding_ = false;      // a Transfer-Encoding other than chunked
    bool connection_close_ = false;
    Request request_;
};

}  // namespace tarnix::http
