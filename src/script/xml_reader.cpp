// The component XML reader: one pass over the input, no recursion.

#include "script/xml_reader.h"

#include <algorithm>

#include "platform/codepage.h"

namespace tarnix {

// --- nodes ---------------------------------------------------------------------------

ULONG XmlNode::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

XmlNode::~XmlNode() {
    // Depth is bounded by the parser, so releasing children recursively
    // stays shallow.
    for (XmlNode* child : instructions_) child->Release();
    for (XmlNode* child : elements_) child->Release();
}

const XmlNode* XmlNode::FindElement(std::string_view name) const {
    for (const XmlNode* child : elements_)
        if (child->name_ == name) return child;
    return nullptr;
}

const XmlNode* XmlNode::FindInstruction(std::string_view name) const {
    for (const XmlNode* child : instructions_)
        if (child->name_ == name) return child;
    return nullptr;
}

const std::string* XmlNode::Attribute(std::string_view name) const {
    for (const auto& attribute : attributes_)
        if (attribute.first == name) return &attribute.second;
    return nullptr;
}

ComPtr<XmlNode> NewXmlDocument() {
    return ComPtr<XmlNode>::Attach(new XmlNode());
}

// --- the parser ------------------------------------------------------------------------

namespace {

constexpr char kUnterminatedComment[] = "Unterminated comment - matching '-->' not found";
constexpr char kUnterminatedCdata[] = "Unterminated CDATA section - matching ']]>' not found";
constexpr char kUnrecognizedMarkup[] = "Unrecognized markup";
constexpr char kEndTagMismatch[] = "The end tag does not match the start tag : ";
constexpr char kUnterminatedEndTag[] = "Unterminated end tag - matching '>' not found";
constexpr char kUnterminatedInstruction[] =
    "Unterminated processing instruction - matching '?>' not found";
constexpr char kExpectingQuotes[] = "Expecting an attribute value enclosed in quotes";
constexpr char kExpectingName[] = "Expecting a valid name";
constexpr char kTooDeep[] = "Elements nested too deeply";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Ends a tag or attribute name.
bool EndsName(char c) {
    return IsSpace(c) || c == '/' || c == '<' || c == '=' || c == '>' || c == '?';
}

bool AsciiEqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

std::string Utf8ToSystem(std::string_view bytes) {
    std::u16string wide;
    ToUtf16(CP_UTF8, bytes, &wide);
    std::string out;
    FromUtf16(CP_ACP, wide, &out);
    return out;
}

}  // namespace

class XmlParser {
public:
    XmlParser(XmlNode* document, const char* input, size_t length, bool utf8)
        : doc_(document), in_(input, length), utf8_(utf8), current_(document) {}

    int Run() {
        // A UTF-16 byte-order mark: the rest is UTF-16 and never UTF-8.
        if (in_.size() >= 2 && uint8_t(in_[0]) == 0xFF && uint8_t(in_[1]) == 0xFE) {
            std::u16string wide;
            ToUtf16(CP_UTF16LE, std::string_view(in_).substr(2, (in_.size() - 2) / 2 * 2), &wide);
            FromUtf16(CP_ACP, wide, &in_);
            utf8_ = false;
        }
        doc_->line_ = 1;
        doc_->message_.clear();
        while (pos_ < in_.size()) {
            SkipSpace();
            if (pos_ >= in_.size()) break;
            bool ok = in_.size() - pos_ >= 2 && in_[pos_] == '<' ? Markup() : CharacterData();
            if (!ok) return -1;
        }
        return 0;
    }

private:
    bool Fail(std::string message) {
        doc_->message_ = std::move(message);
        return false;
    }

    void SkipSpace() {
        while (pos_ < in_.size() && IsSpace(in_[pos_])) Advance();
    }
    void Advance() {
        if (in_[pos_] == '\n') ++doc_->line_;
        ++pos_;
    }
    // Moves to `to`, counting the line ends passed.
    void AdvanceTo(size_t to) {
        doc_->line_ += uint32_t(std::count(in_.begin() + long(pos_), in_.begin() + long(to), '\n'));
        pos_ = to;
    }
    bool StartsWith(std::string_view text) const {
        return std::string_view(in_).substr(pos_, text.size()) == text;
    }
    // From the position on, the input is UTF-8: converted to the system code page.
    void ConvertRestFromUtf8() {
        std::string rest = Utf8ToSystem(std::string_view(in_).substr(pos_));
        in_.resize(pos_);
        in_ += rest;
        utf8_ = false;
    }

    bool CharacterData() {
        // A '<' with nothing after it is taken as text: the input ends there.
        size_t from = pos_;
        size_t end = in_.find('<', in_[pos_] == '<' ? pos_ + 1 : pos_);
        if (end == std::string::npos) end = in_.size();
        current_->textLine_ = doc_->line_;
        current_->text_.assign(in_, from, end - from);
        AdvanceTo(end);
        return true;
    }

    bool Markup() {
        ++pos_;  // the '<'
        if (utf8_ && !(StartsWith("?xml") && pos_ + 4 < in_.size() && IsSpace(in_[pos_ + 4])))
            ConvertRestFromUtf8();
        if (StartsWith("!--")) return Comment();
        if (StartsWith("![CDATA[")) return Cdata();
        if (StartsWith("!")) return Fail(kUnrecognizedMarkup);
        if (StartsWith("/")) return EndTag();
        return StartTag();
    }

    bool Comment() {
        size_t end = in_.find("-->", pos_ + 3);
        if (end == std::string::npos) return Fail(kUnterminatedComment);
        AdvanceTo(end + 3);
        return true;
    }

    bool Cdata() {
        pos_ += 8;
        size_t end = in_.find("]]>", pos_);
        if (end == std::string::npos) return Fail(kUnterminatedCdata);
        current_->cdataLine_ = doc_->line_;
        current_->cdata_.assign(in_, pos_, end - pos_);
        AdvanceTo(end + 3);
        return true;
    }

    bool EndTag() {
        ++pos_;  // the '/'
        if (pos_ >= in_.size()) return Fail(kExpectingName);
        size_t end = in_.find('>', pos_);
        if (end == pos_) return Fail(kExpectingName);
        if (end == std::string::npos) return Fail(kUnterminatedEndTag);
        if (std::string_view(in_).substr(pos_, end - pos_) != current_->name_)
            return Fail(kEndTagMismatch + current_->name_);
        AdvanceTo(end + 1);
        current_ = current_->parent_;
        --depth_;
        return true;
    }

    bool StartTag() {
        bool instruction = in_[pos_] == '?';
        if (instruction) ++pos_;
        size_t end = pos_;
        while (end < in_.size() && !EndsName(in_[end])) ++end;
        if (end == pos_ || end >= in_.size()) return Fail(kExpectingName);
        if (depth_ >= kMaxXmlDepth) return Fail(kTooDeep);
        auto* node = new XmlNode();
        node->instruction_ = instruction;
        node->parent_ = current_;
        node->name_.assign(in_, pos_, end - pos_);
        (instruction ? current_->instructions_ : current_->elements_).push_back(node);
        current_ = node;
        ++depth_;
        pos_ = end;
        if (!Attributes()) return false;
        if (instruction) {
            if (pos_ >= in_.size() || in_[pos_] != '?') return Fail(kUnterminatedInstruction);
            ++pos_;
            const std::string* encoding = node->Attribute("encoding");
            if (utf8_ && (!encoding || AsciiEqualsNoCase(*encoding, "utf-8")))
                ConvertRestFromUtf8();
            utf8_ = false;
            Close();
        } else if (pos_ < in_.size() && in_[pos_] == '/') {
            ++pos_;
            Close();
        }
        if (pos_ >= in_.size() || in_[pos_] != '>') return Fail(kExpectingName);
        ++pos_;
        return true;
    }

    void Close() {
        current_ = current_->parent_;
        --depth_;
    }

    bool Attributes() {
        for (;;) {
            SkipSpace();
            if (pos_ >= in_.size()) return true;
            char c = in_[pos_];
            if (c == '/' || c == '<' || c == '=' || c == '>' || c == '?') return true;
            size_t end = pos_;
            while (end < in_.size() && !EndsName(in_[end])) ++end;
            std::string name(in_, pos_, end - pos_);
            pos_ = end;
            SkipSpace();
            if (pos_ >= in_.size() || in_[pos_] != '=') return Fail(kExpectingName);
            ++pos_;
            SkipSpace();
            if (pos_ >= in_.size() || (in_[pos_] != '"' && in_[pos_] != '\'')) {
                return Fail(kExpectingQuotes);
            }
            char quote = in_[pos_++];
            size_t close = pos_;
            while (close < in_.size() && in_[close] != quote && in_[close] != '\r' &&
                   in_[close] != '\n')
                ++close;
            if (close >= in_.size() || in_[close] != quote) {
                pos_ = close;
                return Fail(kExpectingName);
            }
            Store(std::move(name), std::string(in_, pos_, close - pos_));
            pos_ = close + 1;
        }
    }

    void Store(std::string name, std::string value) {
        for (auto& attribute : current_->attributes_) {
            if (attribute.first == name) {
                attribute.second = std::move(value);
                return;
            }
        }
        current_->attributes_.emplace_back(std::move(name), std::move(value));
    }

    XmlNode* doc_;
    std::string in_;
    size_t pos_ = 0;
    bool utf8_;
    XmlNode* current_;
    int depth_ = 0;
};

int ParseXml(XmlNode* document, const char* input, size_t length, bool utf8Default) {
    if (!document) return -1;
    XmlParser parser(document, input ? input : "", input ? length : 0, utf8Default);
    return parser.Run();
}

}  // namespace tarnix
