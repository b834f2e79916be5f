#include "engines/vbscript/lexer.h"

#include <cmath>

#include "automation/date_text.h"
#include "automation/name_hash.h"

namespace tarnix::vbs {

namespace {

struct KeywordName {
    const char16_t* name;
    Kw kw;
};

constexpr KeywordName kKeywords[] = {
    {u"and", Kw::kAnd},
    {u"byref", Kw::kByRef},
    {u"byval", Kw::kByVal},
    {u"call", Kw::kCall},
    {u"case", Kw::kCase},
    {u"class", Kw::kClass},
    {u"const", Kw::kConst},
    {u"default", Kw::kDefault},
    {u"dim", Kw::kDim},
    {u"do", Kw::kDo},
    {u"each", Kw::kEach},
    {u"else", Kw::kElse},
    {u"elseif", Kw::kElseIf},
    {u"empty", Kw::kEmpty},
    {u"end", Kw::kEnd},
    {u"eqv", Kw::kEqv},
    {u"erase", Kw::kErase},
    {u"error", Kw::kError},
    {u"exit", Kw::kExit},
    {u"explicit", Kw::kExplicit},
    {u"false", Kw::kFalse},
    {u"for", Kw::kFor},
    {u"function", Kw::kFunction},
    {u"get", Kw::kGet},
    {u"goto", Kw::kGoTo},
    {u"if", Kw::kIf},
    {u"imp", Kw::kImp},
    {u"in", Kw::kIn},
    {u"is", Kw::kIs},
    {u"let", Kw::kLet},
    {u"loop", Kw::kLoop},
    {u"me", Kw::kMe},
    {u"mod", Kw::kMod},
    {u"new", Kw::kNew},
    {u"next", Kw::kNext},
    {u"not", Kw::kNot},
    {u"nothing", Kw::kNothing},
    {u"null", Kw::kNull},
    {u"on", Kw::kOn},
    {u"option", Kw::kOption},
    {u"or", Kw::kOr},
    {u"preserve", Kw::kPreserve},
    {u"private", Kw::kPrivate},
    {u"property", Kw::kProperty},
    {u"public", Kw::kPublic},
    {u"randomize", Kw::kRandomize},
    {u"redim", Kw::kReDim},
    {u"resume", Kw::kResume},
    {u"select", Kw::kSelect},
    {u"set", Kw::kSet},
    {u"step", Kw::kStep},
    {u"sub", Kw::kSub},
    {u"then", Kw::kThen},
    {u"to", Kw::kTo},
    {u"true", Kw::kTrue},
    {u"until", Kw::kUntil},
    {u"wend", Kw::kWend},
    {u"while", Kw::kWhile},
    {u"with", Kw::kWith},
    {u"xor", Kw::kXor},
};

Kw KeywordOf(std::u16string_view word) {
    for (const KeywordName& k : kKeywords)
        if (NamesEqual(word, k.name)) return k.kw;
    return Kw::kNone;
}

bool IsIdentStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0xC0;
}
bool IsIdentChar(char16_t c) {
    return IsIdentStart(c) || (c >= u'0' && c <= u'9') || c == u'_';
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool IsHexDigit(char16_t c) {
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0xA0;
}

class Lexer {
public:
    explicit Lexer(std::u16string_view src) : s_(src) {}

    // The next token; the end token (kEnd) once the text is used up.
    Token Read() {
        while (true) {
            size_t before = pos_;
            SkipBlanks();
            Token t;
            if (pos_ >= s_.size()) {
                t.line = line_;
                t.column = uint32_t(pos_ - lineStart_);
                return t;
            }
            t.spaceBefore = pos_ != before;
            t.line = line_;
            t.column = uint32_t(pos_ - lineStart_);
            ReadToken(t);
            if (t.type == Tok::kEnd) continue;  // comment or continuation
            prev_ = t.type;
            return t;
        }
    }

    std::vector<Token> Run() {
        std::vector<Token> tokens;
        do {
            tokens.push_back(Read());
        } while (tokens.back().type != Tok::kEnd);
        return tokens;
    }

private:
    [[noreturn]] void Fail(uint32_t number) {
        throw SyntaxError{number, line_, uint32_t(pos_ - lineStart_)};
    }

    char16_t Peek(size_t ahead = 0) const {
        return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : 0;
    }

    void SkipBlanks() {
        while (pos_ < s_.size()) {
            char16_t c = s_[pos_];
            if (IsBlank(c)) {
                ++pos_;
            } else if (c == u'_' && ContinuationFollows()) {
                SkipToNextLine();
            } else {
                break;
            }
        }
    }

    // " _" then only blanks up to the end of the line.
    bool ContinuationFollows() const {
        size_t p = pos_ + 1;
        while (p < s_.size() && IsBlank(s_[p])) ++p;
        return p >= s_.size() || s_[p] == u'\r' || s_[p] == u'\n';
    }

    void SkipToNextLine() {
        while (pos_ < s_.size() && s_[pos_] != u'\n' && s_[pos_] != u'\r') ++pos_;
        if (Peek() == u'\r') ++pos_;
        if (Peek() == u'\n') ++pos_;
        ++line_;
        lineStart_ = pos_;
    }

    void SkipComment() {
        while (pos_ < s_.size() && s_[pos_] != u'\n' && s_[pos_] != u'\r') ++pos_;
    }

    void ReadToken(Token& t) {
        char16_t c = s_[pos_];
        if (c == u'\r' || c == u'\n') {
            SkipToNextLine();
            t.type = Tok::kNewline;
            return;
        }
        if (c == u'\'') {
            SkipComment();
            return;
        }
        if (IsIdentStart(c)) return ReadWord(t);
        if (IsDigit(c) || (c == u'.' && IsDigit(Peek(1)) && !AfterOperand())) return ReadNumber(t);
        switch (c) {
            case u'"':
                return ReadString(t);
            case u'[':
                return ReadBracketed(t);
            case u'#':
                return ReadDate(t);
            case u'&':
                // Only a digit after "&h" / "&o" makes a number: "x" &hi
                // concatenates the variable hi.
                if ((Peek(1) == u'H' || Peek(1) == u'h') && IsHexDigit(Peek(2)))
                    return ReadRadix(t, 16);
                if ((Peek(1) == u'O' || Peek(1) == u'o') && IsDigit(Peek(2)))
                    return ReadRadix(t, 8);
                return Single(t, Tok::kAmp);
            case u':':
                t.text = u":";  // the parser tells a statement separator from a line end
                return Single(t, Tok::kNewline);
            case u'(':
                return Single(t, Tok::kLParen);
            case u')':
                return Single(t, Tok::kRParen);
            case u',':
                return Single(t, Tok::kComma);
            case u'.':
                return Single(t, Tok::kDot);
            case u'=':
                // "=>" and "=<" are accepted for ">=" and "<=".
                if (Peek(1) == u'>') return Double(t, Tok::kGe);
                if (Peek(1) == u'<') return Double(t, Tok::kLe);
                return Single(t, Tok::kEq);
            case u'+':
                return Single(t, Tok::kPlus);
            case u'-':
                return Single(t, Tok::kMinus);
            case u'*':
                return Single(t, Tok::kStar);
            case u'/':
                return Single(t, Tok::kSlash);
            case u'\\':
                return Single(t, Tok::kBackslash);
            case u'^':
                return Single(t, Tok::kCaret);
            case u'<':
                if (Peek(1) == u'>') return Double(t, Tok::kNe);
                if (Peek(1) == u'=') return Double(t, Tok::kLe);
                return Single(t, Tok::kLt);
            case u'>':
                if (Peek(1) == u'=') return Double(t, Tok::kGe);
                if (Peek(1) == u'<') return Double(t, Tok::kNe);  // "><" is "<>"
                return Single(t, Tok::kGt);
            default:
                Fail(kErrInvalidCharacter);
        }
    }

    // A '.' right after a name or ')' is member access, not a number.
    bool AfterOperand() const {
        if (pos_ == 0 || IsBlank(s_[pos_ - 1])) return false;
        return prev_ == Tok::kIdent || prev_ == Tok::kRParen;
    }

    void Single(Token& t, Tok type) {
        t.type = type;
        ++pos_;
    }
    void Double(Token& t, Tok type) {
        t.type = type;
        pos_ += 2;
    }

    void ReadWord(Token& t) {
        size_t start = pos_;
        while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
        std::u16string_view word = s_.substr(start, pos_ - start);
        if (word.size() > 255) Fail(kErrIdentifierTooLong);
        t.kw = KeywordOf(word);
        // "Rem" right after a '.' is a member name (o.Rem), not a comment.
        bool afterDot = start > 0 && s_[start - 1] == u'.';
        if (t.kw == Kw::kNone && !afterDot && NamesEqual(word, u"rem") &&
            (pos_ >= s_.size() || !IsIdentChar(s_[pos_]))) {
            SkipComment();
            return;
        }
        t.type = Tok::kIdent;
        t.text.assign(word);
    }

    void ReadBracketed(Token& t) {
        size_t start = ++pos_;
        while (pos_ < s_.size() && s_[pos_] != u']' && s_[pos_] != u'\n' && s_[pos_] != u'\r')
            ++pos_;
        if (Peek() != u']') Fail(1007);
        t.type = Tok::kIdent;
        t.bracketed = true;
        t.text.assign(s_.substr(start, pos_ - start));
        ++pos_;
    }

    void ReadString(Token& t) {
        ++pos_;
        t.type = Tok::kString;
        while (true) {
            if (pos_ >= s_.size() || s_[pos_] == u'\n' || s_[pos_] == u'\r')
                Fail(kErrUnterminatedString);
            char16_t c = s_[pos_++];
            if (c == u'"') {
                if (Peek() != u'"') break;
                ++pos_;
            }
            t.text.push_back(c);
        }
    }

    void ReadDate(Token& t) {
        size_t start = ++pos_;
        while (pos_ < s_.size() && s_[pos_] != u'#' && s_[pos_] != u'\n' && s_[pos_] != u'\r')
            ++pos_;
        if (Peek() != u'#') Fail(kErrSyntax);
        DATE d = 0;
        if (FAILED(ParseDateText(s_.substr(start, pos_ - start), &d))) Fail(kErrSyntax);
        ++pos_;
        t.type = Tok::kDate;
        t.number = d;
    }

    void ReadNumber(Token& t) {
        size_t start = pos_;
        bool isFloat = false;
        while (IsDigit(Peek())) ++pos_;
        if (Peek() == u'.') {
            isFloat = true;
            ++pos_;
            while (IsDigit(Peek())) ++pos_;
        }
        if ((Peek() == u'e' || Peek() == u'E') &&
            (IsDigit(Peek(1)) || ((Peek(1) == u'+' || Peek(1) == u'-') && IsDigit(Peek(2))))) {
            isFloat = true;
            pos_ += 2;
            while (IsDigit(Peek())) ++pos_;
        }
        if (IsIdentStart(Peek())) Fail(kErrExpectedEndOfStatement);
        std::string ascii;
        for (size_t i = start; i < pos_; ++i) ascii.push_back(char(s_[i]));
        t.type = Tok::kNumber;
        t.number = std::strtod(ascii.c_str(), nullptr);
        // A literal past the Double range is an overflow, never infinity.
        if (!std::isfinite(t.number)) Fail(kErrOverflow);
        if (isFloat || t.number > 2147483647.0) {
            t.numberType = VT_R8;
        } else {
            t.numberType = t.number <= 32767 ? VT_I2 : VT_I4;
        }
    }

    // &Hxxxx / &Oxxxx: up to 16 bits is an Integer (so &H8000 is -32768),
    // up to 32 bits a Long; a trailing '&' forces Long.
    void ReadRadix(Token& t, int radix) {
        pos_ += 2;
        uint64_t value = 0;
        size_t digits = 0;
        while (true) {
            char16_t c = Peek();
            int d;
            if (IsDigit(c))
                d = c - u'0';
            else if (radix == 16 && c >= u'a' && c <= u'f')
                d = c - u'a' + 10;
            else if (radix == 16 && c >= u'A' && c <= u'F')
                d = c - u'A' + 10;
            else
                break;
            if (d >= radix) Fail(kErrSyntax);
            value = value * radix + d;
            if (value > 0xFFFFFFFFull) Fail(kErrInvalidNumber);
            ++digits;
            ++pos_;
        }
        if (digits == 0) Fail(kErrSyntax);
        bool forceLong = false;
        if (Peek() == u'&') {
            forceLong = true;
            ++pos_;
        }
        t.type = Tok::kNumber;
        if (value <= 0xFFFF && !forceLong) {
            t.numberType = VT_I2;
            t.number = int16_t(uint16_t(value));
        } else {
            t.numberType = VT_I4;
            t.number = int32_t(uint32_t(value));
        }
    }

    std::u16string_view s_;
    size_t pos_ = 0;
    size_t lineStart_ = 0;
    uint32_t line_ = 0;
    Tok prev_ = Tok::kEnd;  // the last token read (kEnd before the first)
};

}  // namespace

bool IsSoftKeyword(Kw kw) {
    switch (kw) {
        case Kw::kDefault:
        case Kw::kError:
        case Kw::kExplicit:
        case Kw::kGet:
        case Kw::kLet:
        case Kw::kPreserve:
        case Kw::kProperty:
        case Kw::kStep:
        case Kw::kRandomize:
            return true;
        default:
            return false;
    }
}

std::vector<Token> Tokenize(std::u16string_view source) {
    return Lexer(source).Run();
}

struct TokenReader::State : Lexer {
    using Lexer::Lexer;
};

TokenReader::TokenReader(std::u16string_view source) : state_(std::make_unique<State>(source)) {}
TokenReader::~TokenReader() = default;

Token TokenReader::Read() {
    return state_->Read();
}

}  // namespace tarnix::vbs
