#pragma once
// The classic TextStream: line-and-column text reading and writing over any
// stream of the stream core (library/stream_core.h): the console's standard
// input, output and error here, files later.
//
// Characters are decoded by the stream's code page. Reading keeps at most
// one look-ahead line of decoded text (AtEndOfStream and AtEndOfLine need to
// see the next character; on a terminal they wait for input as the classic
// host does). Line and Column count what was read or written: a line feed
// (a CR LF pair or a lone CR when reading) starts the next line.
//
// Errors keep the classic numbers: reading a stream opened for writing or
// writing one opened for reading 54 ("Bad file mode"), reading past the end
// 62 ("Input past end of file"), a negative count 5; after Close every
// member but Close gives 54.

#include <functional>
#include <string>

#include "automation/object_base.h"
#include "library/stream_core.h"

namespace tarnix {

enum class TextStreamMode : LONG { kForReading = 1, kForWriting = 2, kForAppending = 8 };

class TextStreamObject final : public TableObject<TextStreamObject> {
public:
    TextStreamObject(ComPtr<StreamObject> stream, TextStreamMode mode);
    static InterfaceTable Table();

    HRESULT GetLine(LONG* line);
    HRESULT GetColumn(LONG* column);
    HRESULT GetAtEndOfStream(bool* atEnd);
    HRESULT GetAtEndOfLine(bool* atEnd);
    HRESULT Read(LONG count, BSTR* text);
    HRESULT ReadLine(BSTR* text);
    HRESULT ReadAll(BSTR* text);
    HRESULT Write(BSTR text);
    HRESULT WriteLine(BSTR text);
    HRESULT WriteBlankLines(LONG count);
    HRESULT Skip(LONG count);
    HRESULT SkipLine();
    HRESULT Close();

    // --- C++ access ------------------------------------------------------------
    // Reads the next line into *line (without its terminator); S_FALSE at the end.
    HRESULT NextLine(std::u16string* line);
    // Up to `count` characters (fewer only at the end).
    HRESULT NextChars(size_t count, std::u16string* text);
    // Runs once after the stream is closed (by Close or by the last release):
    // a file written under a temporary name is renamed into place there.
    void SetCloseAction(std::function<HRESULT()> action) { closeAction_ = std::move(action); }

private:
    ~TextStreamObject() override;

    HRESULT CheckReadable() const;
    HRESULT CheckWritable() const;
    // The next character without taking it; *have false at the end of data.
    HRESULT Peek(char16_t* c, bool* have);
    // At the end of the data (or, with lineEndCounts, before a line end).
    HRESULT AtEnd(bool lineEndCounts, bool* atEnd);
    // Decoded text from the stream behind what is looked ahead already.
    HRESULT FillAhead();
    void CountRead(std::u16string_view text);
    void CountWritten(std::u16string_view text);
    void CountLineEnd();
    HRESULT Put(std::u16string_view text, bool lineEnd);

    ComPtr<StreamObject> stream_;
    TextStreamMode mode_;
    bool closed_ = false;
    bool sawCarriageReturn_ = false;  // the last character read was a CR
    std::u16string ahead_;            // decoded, not yet taken
    size_t aheadPosition_ = 0;
    LONG line_ = 1;
    LONG column_ = 1;
    std::function<HRESULT()> closeAction_;
};

}  // namespace tarnix
