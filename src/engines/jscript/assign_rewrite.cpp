#include "engines/jscript/assign_rewrite.h"

#include <array>
#include <vector>

namespace tarnix::jscript {

namespace {

bool IsIdentStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80 ||
           c == '\\';
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool IsIdentPart(unsigned char c) {
    return IsIdentStart(c) || IsDigit(c);
}

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// What the previous significant token allows next: a regular expression
// literal (after an operator) or a division, and whether a '(' that follows
// makes a call.
enum class Prev { kOperator, kValue, kCallee };

constexpr std::array<std::string_view, 13> kOperatorKeywords = {
    "return", "typeof", "instanceof", "in", "of",   "new",  "delete",
    "void",   "throw",  "case",       "do", "else", "yield"};
constexpr std::array<std::string_view, 7> kStatementKeywords = {
    "if", "while", "for", "switch", "with", "catch", "function"};
constexpr std::array<std::string_view, 13> kAssignOperators = {
    ">>>=", "<<=", ">>=", "**=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "="};

template <size_t N>
bool Contains(const std::array<std::string_view, N>& words, std::string_view word) {
    for (std::string_view w : words)
        if (w == word) return true;
    return false;
}

class Rewriter {
public:
    explicit Rewriter(std::string_view src) : src_(src) { out_.reserve(src.size() + 64); }

    std::string Run() {
        size_t i = 0;
        while (i < src_.size()) {
            i = Step(i);
            CloseTypeofOperands(i);
        }
        return std::move(out_);
    }

private:
    struct Paren {
        char open;
        size_t outPos;  // where the argument list starts in out_
        bool call;
        bool empty;
    };

    // One token (or blank run) starting at i; returns the position after it.
    size_t Step(size_t i) {
        unsigned char c = src_[i];
        if (IsSpace(c)) {
            out_ += char(c);
            return i + 1;
        }
        if (c == '/' && i + 1 < src_.size() && (src_[i + 1] == '/' || src_[i + 1] == '*')) {
            size_t end = SkipComment(i);
            out_.append(src_.substr(i, end - i));
            return end;
        }
        if (!parens_.empty() && c != ')') parens_.back().empty = false;
        if (c == '\'' || c == '"' || c == '`') return CopyString(i);
        if (c == '/' && prev_ == Prev::kOperator) return CopyRegex(i);
        if (IsDigit(c) || (c == '.' && i + 1 < src_.size() && IsDigit(src_[i + 1])))
            return CopyNumber(i);
        if (IsIdentStart(c)) return CopyWord(i);
        if (c == '.') return MemberAccess(i);
        out_ += char(c);
        switch (c) {
            case '(':
                parens_.push_back({'(', out_.size(), prev_ == Prev::kCallee, true});
                prev_ = Prev::kOperator;
                break;
            case '[':  // after a value: a computed member access, maybe called
                parens_.push_back({'[', out_.size(), prev_ == Prev::kCallee, true});
                prev_ = Prev::kOperator;
                break;
            case '{':
                parens_.push_back({'{', out_.size(), false, true});
                prev_ = Prev::kOperator;
                break;
            case ')':
                CloseParen(i + 1);
                prev_ = Prev::kCallee;
                break;
            case ']':
                CloseBracket(i + 1);
                prev_ = Prev::kCallee;
                break;
            case '}':
                if (!parens_.empty()) parens_.pop_back();
                prev_ = Prev::kOperator;
                break;
            default:
                prev_ = Prev::kOperator;
        }
        return i + 1;
    }

    size_t SkipComment(size_t i) const {
        if (src_[i + 1] == '/') {
            size_t end = src_.find('\n', i);
            return end == std::string_view::npos ? src_.size() : end;
        }
        size_t end = src_.find("*/", i + 2);
        return end == std::string_view::npos ? src_.size() : end + 2;
    }

    size_t SkipBlanks(size_t i) const {
        while (i < src_.size()) {
            if (IsSpace(src_[i])) {
                ++i;
            } else if (src_[i] == '/' && i + 1 < src_.size() &&
                       (src_[i + 1] == '/' || src_[i + 1] == '*')) {
                i = SkipComment(i);
            } else {
                break;
            }
        }
        return i;
    }

    size_t CopyString(size_t i) {
        char quote = src_[i];
        size_t j = i + 1;
        while (j < src_.size() && src_[j] != quote) {
            if (src_[j] == '\\')
                ++j;
            else if (src_[j] == '\n' && quote != '`')
                break;  // unterminated: the compiler says so
            ++j;
        }
        if (j < src_.size() && src_[j] == quote) ++j;
        out_.append(src_.substr(i, j - i));
        prev_ = Prev::kValue;
        return j;
    }

    size_t CopyRegex(size_t i) {
        size_t j = i + 1;
        bool inClass = false;
        while (j < src_.size() && src_[j] != '\n') {
            char c = src_[j];
            if (c == '\\') {
                j += 2;
                continue;
            }
            if (c == '[')
                inClass = true;
            else if (c == ']')
                inClass = false;
            else if (c == '/' && !inClass)
                break;
            ++j;
        }
        if (j < src_.size() && src_[j] == '/') ++j;
        while (j < src_.size() && IsIdentPart(src_[j])) ++j;  // flags
        j = std::min(j, src_.size());
        out_.append(src_.substr(i, j - i));
        prev_ = Prev::kValue;
        return j;
    }

    size_t CopyNumber(size_t i) {
        size_t j = i;
        bool dot = false;
        bool hex = src_.substr(i, 2) == "0x" || src_.substr(i, 2) == "0X";
        while (j < src_.size()) {
            char c = src_[j];
            if (c == '.') {
                if (dot || hex) break;
                dot = true;
            } else if ((c == '+' || c == '-') && !hex &&
                       (src_[j - 1] == 'e' || src_[j - 1] == 'E')) {
                // exponent sign
            } else if (!IsIdentPart(c)) {
                break;
            }
            ++j;
        }
        out_.append(src_.substr(i, j - i));
        prev_ = Prev::kValue;
        return j;
    }

    size_t WordEnd(size_t i) const {
        while (i < src_.size() && IsIdentPart(src_[i])) ++i;
        return i;
    }

    size_t CopyWord(size_t i) {
        size_t j = WordEnd(i);
        std::string_view word = src_.substr(i, j - i);
        if (!afterDot_ && word == "typeof") return Typeof(j);
        out_.append(word);
        if (afterDot_) {
            prev_ = Prev::kCallee;
        } else if (Contains(kOperatorKeywords, word) || Contains(kStatementKeywords, word)) {
            prev_ = Prev::kOperator;
        } else if (word == "this" || word == "null" || word == "true" || word == "false") {
            prev_ = Prev::kValue;
        } else {
            prev_ = Prev::kCallee;
        }
        afterDot_ = false;
        return j;
    }

    static bool IsKeyword(std::string_view word) {
        return Contains(kOperatorKeywords, word) || Contains(kStatementKeywords, word) ||
               word == "this" || word == "null" || word == "true" || word == "false" ||
               word == "var" || word == "let" || word == "const";
    }

    // After the keyword `typeof` (at `after`): an operand that starts with a
    // name is wrapped; others are left as they are.
    size_t Typeof(size_t after) {
        out_ += "typeof";
        prev_ = Prev::kOperator;
        afterDot_ = false;
        const size_t nameAt = SkipBlanks(after);
        if (nameAt >= src_.size() || !IsIdentStart(src_[nameAt]) || src_[nameAt] == '\\')
            return after;
        const size_t nameEnd = WordEnd(nameAt);
        const std::string_view name = src_.substr(nameAt, nameEnd - nameAt);
        if (IsKeyword(name)) return after;
        const size_t next = SkipBlanks(nameEnd);
        const bool chain =
            next < src_.size() && (src_[next] == '.' || src_[next] == '[' || src_[next] == '(');
        out_.resize(out_.size() - 6);  // the keyword goes into the replacement
        if (!chain) {
            out_ += "(typeof ";
            out_.append(name);
            out_ += " === \"function\" ? ";
            out_ += kTypeofHelper;
            out_ += '(';
            out_.append(name);
            out_ += ") : typeof ";
            out_.append(src_.substr(after, nameEnd - after));  // keeps line breaks
            out_ += ')';
            prev_ = Prev::kValue;
            return nameEnd;
        }
        out_ += kTypeofHelper;
        out_ += '(';
        out_.append(src_.substr(after, nameAt - after));
        typeofDepths_.push_back(parens_.size());
        return nameAt;
    }

    // Closes the wrapped `typeof` operands that end at i: a value at their
    // nesting depth that no member access or call continues.
    void CloseTypeofOperands(size_t i) {
        while (!typeofDepths_.empty() && typeofDepths_.back() == parens_.size() &&
               prev_ != Prev::kOperator) {
            const size_t next = SkipBlanks(i);
            if (next < src_.size() && (src_[next] == '.' || src_[next] == '[' || src_[next] == '('))
                return;
            out_ += ')';
            typeofDepths_.pop_back();
            prev_ = Prev::kValue;
        }
        // An operand whose brackets were never closed ends with the text.
        if (i >= src_.size())
            for (; !typeofDepths_.empty(); typeofDepths_.pop_back()) out_ += ')';
    }

    // `.name (` becomes `[__tarnixCall="name"] (`; any other '.' is copied.
    size_t MemberAccess(size_t i) {
        size_t nameAt = SkipBlanks(i + 1);
        if (nameAt < src_.size() && IsIdentStart(src_[nameAt])) {
            size_t nameEnd = WordEnd(nameAt);
            std::string_view name = src_.substr(nameAt, nameEnd - nameAt);
            size_t paren = SkipBlanks(nameEnd);
            if (paren < src_.size() && src_[paren] == '(' &&
                name.find('\\') == std::string_view::npos) {
                out_ += '[';
                out_ += kCallMarker;
                out_ += "=\"";
                out_.append(name);
                out_ += "\"]";
                out_.append(src_.substr(i + 1, nameAt - i - 1));  // keeps line breaks
                out_.append(src_.substr(nameEnd, paren - nameEnd));
                prev_ = Prev::kCallee;
                return paren;
            }
        }
        out_ += '.';
        afterDot_ = true;
        prev_ = Prev::kOperator;
        return i + 1;
    }

    void CloseParen(size_t after) {
        if (parens_.empty()) return;
        Paren paren = parens_.back();
        parens_.pop_back();
        if (!paren.call || !AssignmentFollows(after)) return;
        std::string marker = kRefMarker;
        if (!paren.empty) marker += ", ";
        out_.insert(paren.outPos, marker);
        out_ += ".v";
    }

    // `o[key](` becomes `o[__tarnixCall=(key)](` (out_ already ends with ']').
    void CloseBracket(size_t after) {
        if (parens_.empty()) return;
        Paren bracket = parens_.back();
        parens_.pop_back();
        if (!bracket.call || bracket.empty) return;
        size_t next = SkipBlanks(after);
        if (next >= src_.size() || src_[next] != '(') return;
        out_.insert(out_.size() - 1, ")");
        out_.insert(bracket.outPos, std::string(kCallMarker) + "=(");
    }

    bool AssignmentFollows(size_t i) const {
        i = SkipBlanks(i);
        std::string_view rest = src_.substr(i);
        for (std::string_view op : kAssignOperators) {
            if (rest.substr(0, op.size()) != op) continue;
            if (op == "=" && rest.size() > 1 && (rest[1] == '=' || rest[1] == '>')) return false;
            return true;
        }
        return false;
    }

    std::string_view src_;
    std::string out_;
    std::vector<Paren> parens_;
    std::vector<size_t> typeofDepths_;  // bracket depth of each open wrapped operand
    Prev prev_ = Prev::kOperator;
    bool afterDot_ = false;
};

}  // namespace

std::string RewriteBridgeSyntax(std::string_view source) {
    return Rewriter(source).Run();
}

}  // namespace tarnix::jscript
