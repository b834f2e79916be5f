#pragma once
// Tokens of VBScript source text. Keywords and names are case-insensitive;
// a keyword is an identifier token carrying its keyword code, because after
// a '.' any keyword is a valid member name.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "engines/vbscript/syntax_error.h"

namespace tarnix::vbs {

enum class Tok : uint8_t {
    kEnd,
    kNewline,  // end of line or ':'
    kIdent,
    kNumber,  // value in Token::number (I2, I4 or R8)
    kString,
    kDate,
    kLParen,
    kRParen,
    kComma,
    kDot,
    kEq,
    kNe,
    kLt,
    kGt,
    kLe,
    kGe,
    kPlus,
    kMinus,
    kStar,
    kSlash,
    kBackslash,
    kCaret,
    kAmp,
};

enum class Kw : uint8_t {
    kNone,
    kAnd,
    kByRef,
    kByVal,
    kCall,
    kCase,
    kClass,
    kConst,
    kDefault,
    kDim,
    kDo,
    kEach,
    kElse,
    kElseIf,
    kEmpty,
    kEnd,
    kEqv,
    kErase,
    kError,
    kExit,
    kExplicit,
    kFalse,
    kFor,
    kFunction,
    kGet,
    kGoTo,
    kIf,
    kImp,
    kIn,
    kIs,
    kLet,
    kLoop,
    kMe,
    kMod,
    kNew,
    kNext,
    kNot,
    kNothing,
    kNull,
    kOn,
    kOption,
    kOr,
    kPreserve,
    kPrivate,
    kProperty,
    kPublic,
    kRandomize,
    kReDim,
    kResume,
    kSelect,
    kSet,
    kStep,
    kSub,
    kThen,
    kTo,
    kTrue,
    kUntil,
    kWend,
    kWhile,
    kWith,
    kXor,
};

// Keywords that may still name a variable or procedure.
bool IsSoftKeyword(Kw kw);

struct Token {
    Tok type = Tok::kEnd;
    Kw kw = Kw::kNone;
    bool bracketed = false;    // [name]: never a keyword
    bool spaceBefore = false;  // "a .b" inside With: ".b" is not a member of a
    uint32_t line = 0;         // from 0
    uint32_t column = 0;       // from 0
    std::u16string text;       // identifier or string contents
    double number = 0;         // R8 value, or the integer value
    VARTYPE numberType = VT_I2;
};

// Splits the whole text into tokens; throws SyntaxError.
std::vector<Token> Tokenize(std::u16string_view source);

// The same tokens one at a time, so that a long text never has all of them
// in memory at once. Read throws SyntaxError as Tokenize does, and returns
// the end token (kEnd) at the end.
class TokenReader {
public:
    explicit TokenReader(std::u16string_view source);
    ~TokenReader();
    TokenReader(const TokenReader&) = delete;
    TokenReader& operator=(const TokenReader&) = delete;
    Token Read();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnix::vbs
