// The classic TextStream over a stream of the stream core (see text_stream.h).
#include "classic/text_stream.h"

#include <utility>

#include "automation/script_error.h"
#include "classic/classic_ids.h"
#include "classic/member_results.h"

namespace tarnix {

namespace {

constexpr uint32_t kErrInvalidCall = 5;
constexpr uint32_t kErrBadFileMode = 54;
constexpr uint32_t kErrPastEnd = 62;

bool IsLineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}

}  // namespace

TextStreamObject::TextStreamObject(ComPtr<StreamObject> stream, TextStreamMode mode)
    : stream_(std::move(stream)), mode_(mode) {}

InterfaceTable TextStreamObject::Table() {
    using T = TextStreamObject;
    return {u"TextStream",
            classic::iid::ITextStream,
            {
                PropGet(u"Line", 0x2710, &T::GetLine),
                PropGet(u"Column", -529, &T::GetColumn),
                PropGet(u"AtEndOfStream", 0x2712, &T::GetAtEndOfStream),
                PropGet(u"AtEndOfLine", 0x2713, &T::GetAtEndOfLine),
                Method(u"Read", 0x2714, &T::Read),
                Method(u"ReadLine", 0x2715, &T::ReadLine),
                Method(u"ReadAll", 0x2716, &T::ReadAll),
                Method(u"Write", 0x2717, &T::Write),
                Method(u"WriteLine", 0x2718, &T::WriteLine, Default(u"")),
                Method(u"WriteBlankLines", 0x2719, &T::WriteBlankLines),
                Method(u"Skip", 0x271A, &T::Skip),
                Method(u"SkipLine", 0x271B, &T::SkipLine),
                Method(u"Close", 0x271C, &T::Close),
            }};
}

HRESULT TextStreamObject::CheckReadable() const {
    return closed_ || mode_ != TextStreamMode::kForReading ? ScriptErrorHResult(kErrBadFileMode)
                                                           : S_OK;
}

HRESULT TextStreamObject::CheckWritable() const {
    return closed_ || mode_ == TextStreamMode::kForReading ? ScriptErrorHResult(kErrBadFileMode)
                                                           : S_OK;
}

// --- counting ------------------------------------------------------------------------

void TextStreamObject::CountLineEnd() {
    ++line_;
    column_ = 1;
}

// A CR LF pair is one line end; so is a lone CR or LF.
void TextStreamObject::CountRead(std::u16string_view text) {
    for (char16_t c : text) {
        if (c == u'\n') {
            if (!sawCarriageReturn_) CountLineEnd();
        } else if (c == u'\r') {
            CountLineEnd();
        } else {
            ++column_;
        }
        sawCarriageReturn_ = c == u'\r';
    }
}

void TextStreamObject::CountWritten(std::u16string_view text) {
    sawCarriageReturn_ = false;
    CountRead(text);
}

// --- reading -------------------------------------------------------------------------

HRESULT TextStreamObject::FillAhead() {
    Bstr piece;
    HRESULT hr = stream_->ReadText(1, piece.out());
    if (hr == kEndOfDataStatus) return S_OK;
    if (FAILED(hr)) return hr;
    if (aheadPosition_ == ahead_.size()) {
        ahead_.clear();
        aheadPosition_ = 0;
    }
    ahead_.append(piece.view());
    return S_OK;
}

HRESULT TextStreamObject::Peek(char16_t* c, bool* have) {
    if (aheadPosition_ == ahead_.size()) {
        HRESULT hr = FillAhead();
        if (FAILED(hr)) return hr;
    }
    *have = aheadPosition_ < ahead_.size();
    *c = *have ? ahead_[aheadPosition_] : u'\0';
    return S_OK;
}

HRESULT TextStreamObject::NextChars(size_t count, std::u16string* text) {
    text->clear();
    const size_t fromAhead = std::min(count, ahead_.size() - aheadPosition_);
    text->append(ahead_, aheadPosition_, fromAhead);
    aheadPosition_ += fromAhead;
    if (text->size() < count) {
        Bstr rest;
        HRESULT hr = stream_->ReadText(LONG(count - text->size()), rest.out());
        if (FAILED(hr) && hr != kEndOfDataStatus) return hr;
        text->append(rest.view());
    }
    CountRead(*text);
    return S_OK;
}

HRESULT TextStreamObject::NextLine(std::u16string* line) {
    line->clear();
    const std::u16string_view ahead = std::u16string_view(ahead_).substr(aheadPosition_);
    size_t end = 0;
    while (end < ahead.size() && !IsLineEnd(ahead[end])) ++end;
    line->append(ahead.substr(0, end));
    aheadPosition_ += end;
    if (end < ahead.size()) {
        // The line ends in what was looked ahead; a CR may pair with an LF.
        const char16_t terminator = ahead[end];
        ++aheadPosition_;
        if (terminator == u'\r') {
            char16_t next = 0;
            bool have = false;
            HRESULT hr = Peek(&next, &have);
            if (FAILED(hr)) return hr;
            if (have && next == u'\n') ++aheadPosition_;
        }
    } else {
        Bstr rest;
        HRESULT hr = stream_->ReadLine(rest.out());
        if (hr == kEndOfDataStatus) {
            if (line->empty() && end == 0) return S_FALSE;
        } else if (FAILED(hr)) {
            return hr;
        } else {
            line->append(rest.view());
        }
    }
    column_ += LONG(line->size());
    CountLineEnd();
    sawCarriageReturn_ = false;
    return S_OK;
}

HRESULT TextStreamObject::AtEnd(bool lineEndCounts, bool* atEnd) {
    *atEnd = false;
    HRESULT hr = CheckReadable();
    if (FAILED(hr)) return hr;
    char16_t c = 0;
    bool have = false;
    hr = Peek(&c, &have);
    *atEnd = !have || (lineEndCounts && IsLineEnd(c));
    return hr;
}

HRESULT TextStreamObject::GetAtEndOfStream(bool* atEnd) {
    return AtEnd(false, atEnd);
}

HRESULT TextStreamObject::GetAtEndOfLine(bool* atEnd) {
    return AtEnd(true, atEnd);
}

HRESULT TextStreamObject::Read(LONG count, BSTR* text) {
    HRESULT hr = CheckReadable();
    if (FAILED(hr)) return hr;
    if (count < 0) return ScriptErrorHResult(kErrInvalidCall);
    std::u16string got;
    hr = NextChars(size_t(count), &got);
    if (FAILED(hr)) return hr;
    if (got.empty() && count > 0) return ScriptErrorHResult(kErrPastEnd);
    return TextResult(got, text);
}

HRESULT TextStreamObject::ReadLine(BSTR* text) {
    HRESULT hr = CheckReadable();
    if (FAILED(hr)) return hr;
    std::u16string line;
    hr = NextLine(&line);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return ScriptErrorHResult(kErrPastEnd);
    return TextResult(line, text);
}

HRESULT TextStreamObject::ReadAll(BSTR* text) {
    HRESULT hr = CheckReadable();
    if (FAILED(hr)) return hr;
    std::u16string all(std::u16string_view(ahead_).substr(aheadPosition_));
    ahead_.clear();
    aheadPosition_ = 0;
    Bstr rest;
    hr = stream_->ReadText(-1, rest.out());
    if (FAILED(hr) && hr != kEndOfDataStatus) return hr;
    all.append(rest.view());
    if (all.empty()) return ScriptErrorHResult(kErrPastEnd);
    CountRead(all);
    return TextResult(all, text);
}

HRESULT TextStreamObject::Skip(LONG count) {
    HRESULT hr = CheckReadable();
    if (FAILED(hr)) return hr;
    if (count < 0) return ScriptErrorHResult(kErrInvalidCall);
    std::u16string skipped;
    hr = NextChars(size_t(count), &skipped);
    if (FAILED(hr)) return hr;
    return skipped.size() < size_t(count) ? ScriptErrorHResult(kErrPastEnd) : S_OK;
}

HRESULT TextStreamObject::SkipLine() {
    HRESULT hr = CheckReadable();
    if (FAILED(hr)) return hr;
    std::u16string line;
    hr = NextLine(&line);
    if (FAILED(hr)) return hr;
    return hr == S_FALSE ? ScriptErrorHResult(kErrPastEnd) : S_OK;
}

// --- writing -------------------------------------------------------------------------

HRESULT TextStreamObject::Put(std::u16string_view text, bool lineEnd) {
    HRESULT hr = CheckWritable();
    if (FAILED(hr)) return hr;
    Bstr piece(text);
    hr = lineEnd ? stream_->WriteLine(piece.get()) : stream_->WriteText(piece.get());
    if (FAILED(hr)) return hr;
    CountWritten(text);
    if (lineEnd) CountLineEnd();
    return S_OK;
}

HRESULT TextStreamObject::Write(BSTR text) {
    return Put(BstrView(text), false);
}

HRESULT TextStreamObject::WriteLine(BSTR text) {
    return Put(BstrView(text), true);
}

HRESULT TextStreamObject::WriteBlankLines(LONG count) {
    HRESULT hr = CheckWritable();
    if (FAILED(hr)) return hr;
    if (count < 0) return ScriptErrorHResult(kErrInvalidCall);
    for (LONG left = count; left > 0;) {
        const SHORT piece = SHORT(std::min<LONG>(left, 0x7FFF));
        hr = stream_->WriteBlankLines(piece);
        if (FAILED(hr)) return hr;
        left -= piece;
    }
    line_ += count;
    if (count) column_ = 1;
    return S_OK;
}

// --- the rest --------------------------------------------------------------------------

HRESULT TextStreamObject::GetLine(LONG* line) {
    *line = line_;
    return closed_ ? ScriptErrorHResult(kErrBadFileMode) : S_OK;
}

HRESULT TextStreamObject::GetColumn(LONG* column) {
    *column = column_;
    return closed_ ? ScriptErrorHResult(kErrBadFileMode) : S_OK;
}

HRESULT TextStreamObject::Close() {
    if (closed_) return S_OK;
    closed_ = true;
    ahead_.clear();
    aheadPosition_ = 0;
    HRESULT hr = stream_->Close();
    if (closeAction_) {
        const HRESULT committed = std::exchange(closeAction_, nullptr)();
        if (SUCCEEDED(hr)) hr = committed;
    }
    return hr;
}

TextStreamObject::~TextStreamObject() {
    Close();
}

}  // namespace tarnix
