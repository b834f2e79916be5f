#pragma once
// Compilation errors: the numbers and English texts VBScript reports, and the
// exception the lexer and parser use internally (it never leaves the engine).

#include <cstdint>
#include <string>

namespace tarnix::vbs {

enum SyntaxErrorNumber : uint16_t {
    kErrOverflow = 6,  // a numeric literal past the Double range
    kErrSyntax = 1002,
    kErrExpectedLParen = 1005,
    kErrExpectedRParen = 1006,
    kErrExpectedIdentifier = 1010,
    kErrExpectedEqual = 1011,
    kErrExpectedIf = 1012,
    kErrExpectedTo = 1013,
    kErrExpectedEnd = 1014,
    kErrExpectedFunction = 1015,
    kErrExpectedSub = 1016,
    kErrExpectedThen = 1017,
    kErrExpectedWend = 1018,
    kErrExpectedLoop = 1019,
    kErrExpectedNext = 1020,
    kErrExpectedCase = 1021,
    kErrExpectedSelect = 1022,
    kErrExpectedExpression = 1023,
    kErrExpectedStatement = 1024,
    kErrExpectedEndOfStatement = 1025,
    kErrExpectedInteger = 1026,
    kErrExpectedWhileUntil = 1027,
    kErrExpectedWhileUntilEos = 1028,
    kErrExpectedWith = 1029,
    kErrIdentifierTooLong = 1030,
    kErrInvalidNumber = 1031,
    kErrInvalidCharacter = 1032,
    kErrUnterminatedString = 1033,
    kErrInvalidUseOfMe = 1037,
    kErrLoopWithoutDo = 1038,
    kErrInvalidExit = 1039,
    kErrInvalidForControl = 1040,
    kErrNameRedefined = 1041,
    kErrMustBeFirst = 1042,
    kErrCannotAssignToNonByVal = 1043,
    kErrNoParensForSub = 1044,
    kErrExpectedLiteralConstant = 1045,
    kErrExpectedIn = 1046,
    kErrExpectedClass = 1047,
    kErrMustBeInsideClass = 1048,
    kErrExpectedLetSetGet = 1049,
    kErrExpectedProperty = 1050,
    kErrInconsistentArgs = 1051,
    kErrMultipleDefaults = 1052,
    kErrClassInitNoArgs = 1053,
    kErrPropertyNeedsArg = 1054,
    kErrUnexpectedNext = 1055,
    kErrDefaultOnPublic = 1057,
    kErrDefaultOnPropertyGet = 1058,
    kErrExpectedUnsignedInteger = 1116,
};

// English text of a compilation error number; empty when unknown.
std::u16string SyntaxErrorText(uint32_t number);

struct SyntaxError {
    uint32_t number;
    uint32_t line;  // counted from 0 within the parsed text
    uint32_t column;
};

}  // namespace tarnix::vbs
