#pragma once
// Compiler: syntax tree -> functions of bytecode in a Runtime. Names are
// resolved at compile time to local slots, class members, global entries or
// built-ins; what stays unknown becomes a global entry resolved at run time.

#include <memory>
#include <string_view>

#include "engines/vbscript/ast.h"
#include "engines/vbscript/runtime.h"

namespace tarnix::vbs {

// Compiles a parsed text: declares its classes, procedures and global
// variables, and returns the function holding its top-level code. Throws
// SyntaxError (for example "Name redefined").
// With `topOwner`, the top-level function is handed to the caller instead
// of being kept by the runtime (code that runs once: ExecuteGlobal).
Function* CompileProgram(Program& program, Runtime& runtime, uint32_t startLine,
                         std::unique_ptr<Function>* topOwner = nullptr);

// Parses and compiles a script text as CompileProgram does, without ever
// holding the syntax tree of all its top-level code (a long generated
// script stays small): the text is parsed twice, first for its
// declarations, then statement by statement as it is compiled.
Function* CompileScriptText(std::u16string_view text, Runtime& runtime, uint32_t startLine);

// Compiles one expression into a function that returns its value (Eval,
// SCRIPTTEXT_ISEXPRESSION). Throws SyntaxError.
Function* CompileExpression(Expr* expr, Program& program, Runtime& runtime);

// Compiles the text of Eval (expr set) or Execute (program body) to run in
// the scope of `outer`: its locals, its class members, then the globals.
// Procedures and classes the text declares become global (kept by the
// runtime); the returned function belongs to the caller. Throws SyntaxError.
std::unique_ptr<Function> CompileDynamic(Program& program, Expr* expr, const Function* outer,
                                         Runtime& runtime);

}  // namespace tarnix::vbs
