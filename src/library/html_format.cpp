// The HTML sanitizer (see html_format.h): a tokenizer over the UTF-8 bytes,
// a tag processor with the stack of open elements, and an output writer
// that lays out lines.

#include "library/html_format.h"

#include <vector>

namespace tarnix {

namespace {

// Open containers beyond this depth are not opened (their text stays), so
// hostile nesting costs bounded work per tag.
constexpr size_t kMaxOpenElements = 256;
// A pending space becomes a line break from this column on.
constexpr size_t kWrapColumn = 78;
// Longer names are not in the tag table.
constexpr size_t kMaxTagName = 16;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view lowerPrefix) {
    if (s.size() - at < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i)
        if (LowerChar(s[at + i]) != lowerPrefix[i]) return false;
    return true;
}

// A name character inside a tag: anything but blanks, '=', '>' and quotes.
bool EndsTagName(char c) {
    return IsBlank(c) || c == '/' || c == '>' || c == '=' || IsQuote(c);
}

enum class TagTokenKind { Name, Equals, Quoted, Style };

struct TagToken {
    TagTokenKind kind;
    std::string_view text;  // Name: the run; Quoted: without its quotes
    size_t styleBegin = 0;  // Style: the kept declarations in the style buffer
    size_t styleEnd = 0;
};

class Sanitizer {
public:
    explicit Sanitizer(std::string_view in) : in_(in) { out_.reserve(in.size() + in.size() / 8); }

    std::string Run();

private:
    // --- tokenizer -------------------------------------------------------------
    void SkipComment();
    void SkipScript();
    bool StartsScript() const;
    std::string_view ReadTagName();
    void ReadTagBody();
    void ReadStyle();

    // --- tag processor -----------------------------------------------------------
    void OnBlank(std::string_view run);
    void OnText(std::string_view run);
    void OnStartTag(std::string_view name);
    void OnEndTag(std::string_view name);
    bool Admits(int tag) const;
    void MakeRoomFor(int tag);
    void Close(size_t position);
    void WriteAttributes();
    void WriteAttribute(std::string_view name, const TagToken& value);

    // --- output writer -----------------------------------------------------------
    void WriteLayout();
    void Emit(std::string_view s) {
        out_.append(s);
        column_ += s.size();
    }
    void WriteStartTag(int tag);
    void WriteEndTag(int tag);

    static const HtmlTag& Tag(int index) { return HtmlTagTable()[index]; }
    static char Relation(int row, int other) { return Tag(row).nesting[size_t(other) + 1]; }
    static char OwnMark(int tag) { return Tag(tag).nesting[0]; }

    std::string_view in_;
    size_t pos_ = 0;
    std::string out_;

    std::vector<TagToken> tokens_;  // of the tag being read
    std::string styles_;            // kept style declarations of that tag
    std::vector<int> open_;         // open containers, innermost last
    bool dropText_ = false;         // after a style or title start tag

    size_t column_ = 0;
    bool pendingBreak_ = false;
    bool pendingSpace_ = false;
    bool suppressSpace_ = true;
    bool atStart_ = true;
    int preDepth_ = 0;
};

// --- tokenizer -------------------------------------------------------------------

void Sanitizer::SkipComment() {
    const size_t end = in_.find("-->", pos_ + 4);
    pos_ = end == in_.npos ? in_.size() : end + 3;
}

bool Sanitizer::StartsScript() const {
    if (!StartsWithNoCase(in_, pos_, "<script")) return false;
    const size_t next = pos_ + 7;
    return next < in_.size() && (in_[next] == '>' || IsBlank(in_[next]));
}

// Drops everything up to and including "</script", blanks, ">".
void Sanitizer::SkipScript() {
    for (size_t at = pos_ + 7; at < in_.size(); ++at) {
        if (in_[at] != '<' || !StartsWithNoCase(in_, at, "</script")) continue;
        size_t i = at + 8;
        while (i < in_.size() && IsBlank(in_[i])) ++i;
        if (i < in_.size() && in_[i] == '>') {
            pos_ = i + 1;
            return;
        }
    }
    pos_ = in_.size();
}

std::string_view Sanitizer::ReadTagName() {
    const size_t begin = pos_;
    while (pos_ < in_.size() && !EndsTagName(in_[pos_])) ++pos_;
    return in_.substr(begin, pos_ - begin);
}

// The tokens of a tag up to and including its '>' (or the end of input).
void Sanitizer::ReadTagBody() {
    tokens_.clear();
    styles_.clear();
    while (pos_ < in_.size()) {
        const char c = in_[pos_];
        if (IsBlank(c)) {
            ++pos_;
        } else if (c == '>') {
            ++pos_;
            return;
        } else if (c == '=') {
            tokens_.push_back({TagTokenKind::Equals, in_.substr(pos_++, 1)});
        } else if (IsQuote(c)) {
            // A string closed on the same line; a lone quote is skipped.
            size_t end = pos_ + 1;
            while (end < in_.size() && in_[end] != c && in_[end] != '\n') ++end;
            if (end < in_.size() && in_[end] == c) {
                tokens_.push_back({TagTokenKind::Quoted, in_.substr(pos_ + 1, end - pos_ - 1)});
                pos_ = end + 1;
            } else {
                ++pos_;
            }
        } else if (StartsWithNoCase(in_, pos_, "style=") && pos_ + 6 < in_.size() &&
                   IsQuote(in_[pos_ + 6])) {
            pos_ += 7;
            ReadStyle();
        } else {
            const size_t begin = pos_;
            while (pos_ < in_.size() && !IsBlank(in_[pos_]) && in_[pos_] != '=' &&
                   in_[pos_] != '>' && !IsQuote(in_[pos_]))
                ++pos_;
            tokens_.push_back({TagTokenKind::Name, in_.substr(begin, pos_ - begin)});
        }
    }
}

// A quoted style attribute: "property:value" pairs; a quote or a line feed
// ends it. Kept declarations go to styles_ as "property:value;".
void Sanitizer::ReadStyle() {
    TagToken token{TagTokenKind::Style, {}};
    token.styleBegin = styles_.size();
    std::string property;
    bool afterProperty = false;
    while (pos_ < in_.size()) {
        const char c = in_[pos_];
        if (c == '\n' || IsQuote(c)) {
            ++pos_;
            break;
        }
        if (IsBlank(c) || c == ';') {
            ++pos_;
            afterProperty = false;
        } else if (c == ':') {
            size_t end = pos_ + 1;
            while (end < in_.size() && in_[end] != ';' && in_[end] != '\n' && !IsQuote(in_[end]))
                ++end;
            const std::string_view value = in_.substr(pos_, end - pos_);
            pos_ = end;
            if (afterProperty && IsKeptStyleProperty(property) && IsSafeStyleValue(value)) {
                styles_.append(property).append(value).push_back(';');
            }
            afterProperty = false;
        } else {
            property.clear();
            while (pos_ < in_.size() && !IsBlank(in_[pos_]) && in_[pos_] != ':' &&
                   in_[pos_] != ';' && !IsQuote(in_[pos_]))
                property.push_back(LowerChar(in_[pos_++]));
            afterProperty = true;
        }
    }
    token.styleEnd = styles_.size();
    tokens_.push_back(token);
}

std::string Sanitizer::Run() {
    while (pos_ < in_.size()) {
        const char c = in_[pos_];
        const size_t begin = pos_;
        if (IsBlank(c)) {
            while (pos_ < in_.size() && IsBlank(in_[pos_])) ++pos_;
            OnBlank(in_.substr(begin, pos_ - begin));
            continue;
        }
        if (c != '<') {
            while (pos_ < in_.size() && !IsBlank(in_[pos_]) && in_[pos_] != '<') ++pos_;
            OnText(in_.substr(begin, pos_ - begin));
            continue;
        }
        const char next = pos_ + 1 < in_.size() ? in_[pos_ + 1] : '\0';
        if (StartsWithNoCase(in_, pos_, "<!--")) {
            SkipComment();
        } else if (StartsScript()) {
            SkipScript();
        } else if (IsLetter(next) || next == '!') {
            ++pos_;
            const std::string_view name = ReadTagName();
            ReadTagBody();
            OnStartTag(name);
        } else if (next == '/' && pos_ + 2 < in_.size() &&
                   (IsLetter(in_[pos_ + 2]) || in_[pos_ + 2] == '!')) {
            pos_ += 2;
            const std::string_view name = ReadTagName();
            ReadTagBody();
            OnEndTag(name);
        } else {
            // A '<' that opens no tag. Written as a reference: once markup
            // around it is removed, a bare '<' could meet letters and open
            // a tag the filter never saw.
            ++pos_;
            OnText("&lt;");
        }
    }
    while (!open_.empty()) Close(open_.size() - 1);
    return std::move(out_);
}

// --- tag processor -----------------------------------------------------------------

int FindTagNoCase(std::string_view name) {
    if (name.size() > kMaxTagName) return -1;
    char lower[kMaxTagName];
    for (size_t i = 0; i < name.size(); ++i) lower[i] = LowerChar(name[i]);
    return FindHtmlTag(std::string_view(lower, name.size()));
}

void Sanitizer::OnBlank(std::string_view run) {
    if (dropText_) return;
    if (preDepth_ > 0) {
        Emit(run);
    } else {
        pendingSpace_ = true;
    }
}

void Sanitizer::OnText(std::string_view run) {
    if (dropText_) return;
    WriteLayout();
    Emit(run);
}

// Open elements each having "1" in the new element's row refuse it; an
// element whose own mark is "1" needs some open element.
bool Sanitizer::Admits(int tag) const {
    if (open_.empty()) return OwnMark(tag) != '1';
    for (int open : open_)
        if (Relation(tag, open) != '1') return true;
    return false;
}

// For an element whose own mark is "1": closes, from the innermost outwards,
// open elements of its name or with "1" in its row, until one has "2".
void Sanitizer::MakeRoomFor(int tag) {
    for (size_t i = open_.size(); i-- > 0;) {
        if (i >= open_.size()) continue;
        const char relation = Relation(tag, open_[i]);
        if (relation == '2') break;
        if (open_[i] == tag || relation == '1') Close(i);
    }
}

void Sanitizer::OnStartTag(std::string_view name) {
    dropText_ = false;
    const int tag = FindTagNoCase(name);
    if (tag < 0) return;
    if (Tag(tag).classBits & kHtmlDropContent) {
        dropText_ = true;
        return;
    }
    if (!Admits(tag)) return;
    const bool container = Tag(tag).classBits & kHtmlContainer;
    if (container && open_.size() >= kMaxOpenElements) return;
    if (OwnMark(tag) == '1') MakeRoomFor(tag);
    WriteStartTag(tag);
    if (container) open_.push_back(tag);
}

void Sanitizer::OnEndTag(std::string_view name) {
    dropText_ = false;
    const int tag = FindTagNoCase(name);
    if (tag < 0 || !(Tag(tag).classBits & kHtmlContainer)) return;
    for (size_t i = open_.size(); i-- > 0;) {
        const int open = open_[i];
        if (open == tag) {
            Close(i);
            return;
        }
        // Elements with "1" in this row are passed over by an element whose
        // own mark is "1"; otherwise an open element with "3" for this one
        // keeps the end tag from reaching further out.
        const bool passOver =
            OwnMark(tag) == '1' ? Relation(tag, open) == '1' : Relation(open, tag) != '3';
        if (!passOver) return;
    }
}

// Closes the element at `position`: elements above it that cannot stay open
// across its end are closed first, the others stay open.
void Sanitizer::Close(size_t position) {
    const int element = open_[position];
    for (size_t j = open_.size(); j-- > position + 1;) {
        if (j >= open_.size()) continue;
        const int inner = open_[j];
        if (inner == element) break;
        const char relation = Relation(inner, element);
        if (relation == '2' || (OwnMark(inner) == '1' && relation != '1')) Close(j);
    }
    WriteEndTag(element);
    open_.erase(open_.begin() + std::ptrdiff_t(position));
}

bool IsUrlAttribute(std::string_view lowerName) {
    return lowerName == "href" || lowerName == "src" || lowerName == "lowsrc" ||
           lowerName == "background";
}

void Sanitizer::WriteAttribute(std::string_view name, const TagToken& value) {
    char lower[kMaxTagName + 4];
    if (name.size() > sizeof lower) return;
    for (size_t i = 0; i < name.size(); ++i) lower[i] = LowerChar(name[i]);
    const std::string_view lowerName(lower, name.size());
    if (!IsKeptHtmlAttribute(lowerName)) return;
    if (IsUrlAttribute(lowerName) && !IsSafeHtmlUrl(value.text)) return;
    const char quote = value.text.find('"') != value.text.npos ? '\'' : '"';
    Emit(" ");
    Emit(lowerName);
    Emit("=");
    Emit(std::string_view(&quote, 1));
    // Angle brackets as references (the same value to a browser): markup in
    // a value cannot turn into tags wherever the fragment is placed.
    size_t from = 0;
    for (size_t at = value.text.find_first_of("<>"); at != value.text.npos;
         at = value.text.find_first_of("<>", from)) {
        Emit(value.text.substr(from, at - from));
        Emit(value.text[at] == '<' ? "&lt;" : "&gt;");
        from = at + 1;
    }
    Emit(value.text.substr(from));
    Emit(std::string_view(&quote, 1));
}

// name = value pairs in input order; a name without '=' or followed by
// "==" is dropped, and so is any stray token.
void Sanitizer::WriteAttributes() {
    const size_t n = tokens_.size();
    for (size_t i = 0; i < n;) {
        const TagToken& t = tokens_[i];
        if (t.kind == TagTokenKind::Style) {
            if (t.styleEnd > t.styleBegin) {
                Emit(" style=\"");
                Emit(std::string_view(styles_).substr(t.styleBegin, t.styleEnd - t.styleBegin));
                Emit("\"");
            }
            ++i;
            continue;
        }
        if (t.kind != TagTokenKind::Name || i + 1 >= n ||
            tokens_[i + 1].kind != TagTokenKind::Equals) {
            ++i;
            continue;
        }
        if (i + 2 >= n) break;
        const TagToken& value = tokens_[i + 2];
        if (value.kind == TagTokenKind::Name || value.kind == TagTokenKind::Quoted) {
            WriteAttribute(t.text, value);
            i += 3;
        } else {
            i += value.kind == TagTokenKind::Equals ? 3 : 2;
        }
    }
}

// --- output writer -------------------------------------------------------------------

void Sanitizer::WriteLayout() {
    if (pendingBreak_) {
        if (!atStart_) {
            out_.append("\r\n");
            column_ = 0;
        }
        pendingBreak_ = false;
        pendingSpace_ = false;
    } else if (pendingSpace_) {
        if (!suppressSpace_) {
            if (column_ < kWrapColumn) {
                Emit(" ");
            } else {
                out_.append("\r\n");
                column_ = 0;
            }
        }
        pendingSpace_ = false;
    }
    suppressSpace_ = false;
    atStart_ = false;
}

void Sanitizer::WriteStartTag(int tag) {
    const uint8_t bits = Tag(tag).classBits;
    if (preDepth_ == 0 && (bits & kHtmlBreakBefore)) pendingBreak_ = true;
    WriteLayout();
    Emit("<");
    Emit(Tag(tag).name);
    WriteAttributes();
    Emit(">");
    if (bits & kHtmlPreformatted) ++preDepth_;
    if (preDepth_ == 0) {
        if (bits & kHtmlBreakInside) {
            pendingBreak_ = true;
        } else if (bits & kHtmlBreakBefore) {
            suppressSpace_ = true;
        }
    }
}

void Sanitizer::WriteEndTag(int tag) {
    const uint8_t bits = Tag(tag).classBits;
    if (preDepth_ == 0) {
        if (bits & kHtmlBreakInside) {
            pendingBreak_ = true;
        } else if (bits & kHtmlBreakBefore) {
            suppressSpace_ = true;
        }
    }
    WriteLayout();
    Emit("</");
    Emit(Tag(tag).name);
    Emit(">");
    if ((bits & kHtmlPreformatted) && preDepth_ > 0) --preDepth_;
    if (preDepth_ == 0 && (bits & kHtmlBreakAfter)) pendingBreak_ = true;
}

}  // namespace

std::string SanitizeHtml(std::string_view html) {
    return Sanitizer(html).Run();
}

}  // namespace tarnix
