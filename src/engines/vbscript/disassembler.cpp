// A readable listing of compiled functions, for debugging the compiler.
#include <iterator>
#include <string>

#include "automation/bstr.h"
#include "engines/vbscript/bytecode.h"

namespace tarnix::vbs {

namespace {

const char* OpName(Opc op) {
    static const char* const kNames[] = {
        "Stmt",     "Const",      "Missing",      "Load",        "Store",     "Ref",
        "CallVar",  "RefIndexed", "StoreIndexed", "GetMember",   "PutMember", "CallValue",
        "PutValue", "Builtin",    "New",          "Me",          "Unary",     "Binary",
        "Jump",     "JumpFalse",  "JumpTrue",     "Pop",         "Return",    "ForPrep",
        "ForCheck", "ForStep",    "ForEachInit",  "ForEachNext", "OnError",   "Erase",
        "ReDim",    "DimArray",   "Append",       "Raise",
    };
    static_assert(std::size(kNames) == size_t(Opc::kRaise) + 1);
    return kNames[size_t(op)];
}

const char* ScopeName(Scope s) {
    switch (s) {
        case Scope::kLocal:
            return "local";
        case Scope::kGlobal:
            return "global";
        case Scope::kMember:
            return "member";
        default:
            return "";
    }
}

}  // namespace

std::string Disassemble(const Function& fn) {
    std::string out = BstrToUtf8(Bstr(fn.name).get()) + ":\n";
    for (size_t i = 0; i < fn.code.size(); ++i) {
        const Instr& in = fn.code[i];
        out += std::to_string(i) + "\t" + OpName(in.op) + "\t" + ScopeName(in.scope) +
               " a=" + std::to_string(in.a) + " b=" + std::to_string(in.b) + "\t(line " +
               std::to_string(fn.PositionOf(i).line) + ")\n";
    }
    return out;
}

}  // namespace tarnix::vbs
