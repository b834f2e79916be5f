#pragma once
// Line-reading cases that every stream device reading lines must read alike:
// byte sequences with the lines ReadLine and ReadRawLine must give for them.
//
// A device test supplies a factory that makes a stream whose next bytes are
// the given ones (a file holding them, a pipe end they were written to, a
// console fed them, ...) and calls RunLineReaderCases with the size of the
// read-ahead buffer its device uses. Devices whose reads can be made to
// deliver the bytes in pieces also call RunPieceSizeCases, which reads every
// case with every piece size from 1 byte up.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/stream_core.h"

namespace tarnix::line_reader_cases {

struct LineCase {
    std::string name;
    std::string bytes;
    std::vector<std::string> lines;  // what the reads give, then the end of data
};

// CR, LF, CR LF and LF CR line ends, empty lines, a CR as the last byte, a
// last line without terminator, bytes outside ASCII, empty data.
std::vector<LineCase> BasicLineCases();

// Terminators at the last byte of a `readAhead`-byte buffer, so that a pair
// is split across two refills (CR at readAhead - 1 and LF at readAhead, ...).
std::vector<LineCase> BufferEdgeCases(uint32_t readAhead);

// Reads one case to the end: lines alternately through ReadLine (code page
// 28591, which maps every byte to one character) and ReadRawLine, then
// expects the end of data (0x80070026) twice. `how` names the run in failures.
void ExpectLines(StreamObject* stream, const LineCase& c, const std::string& how);

// A stream whose next bytes are `bytes`.
using StreamMaker = std::function<ComPtr<StreamObject>(const std::string& bytes)>;
// The same, with device reads that deliver at most `piece` bytes each.
using PieceStreamMaker =
    std::function<ComPtr<StreamObject>(const std::string& bytes, size_t piece)>;

// Every basic case and the edge cases of a `readAhead`-byte buffer.
void RunLineReaderCases(const StreamMaker& make, uint32_t readAhead);

// Every basic case and the edge cases of a `readAhead`-byte buffer, with
// every piece size from 1 to one more than the longest case (or maxPiece).
void RunPieceSizeCases(const PieceStreamMaker& make, uint32_t readAhead, size_t maxPiece = 0);

}  // namespace tarnix::line_reader_cases
