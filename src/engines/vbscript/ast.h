#pragma once
// The syntax tree the parser builds and the compiler walks. Nodes live in
// an arena owned by the Program and are referenced by plain pointers.

#include <memory>
#include <string>
#include <vector>

#include "automation/variant.h"

namespace tarnix::vbs {

struct Pos {
    uint32_t line = 0;
    uint32_t column = 0;
};

enum class ExprKind : uint8_t {
    kLiteral,  // value
    kName,     // name
    kMember,   // object.name; object null inside With means the With object
    kCall,     // a(args): call, array index or default member; b == this node
               // when a statement wrote the arguments without parentheses
    kParen,    // (a): a value that is never passed by reference
    kUnary,    // op a
    kBinary,   // a op b
    kMe,
    kNew,      // New name
    kMissing,  // an empty argument: f(1, , 3)
};

enum class Op : uint8_t {
    kNeg,
    kNot,
    kPow,
    kMul,
    kDiv,
    kIDiv,
    kMod,
    kAdd,
    kSub,
    kCat,
    kEq,
    kNe,
    kLt,
    kGt,
    kLe,
    kGe,
    kIs,
    kAnd,
    kOr,
    kXor,
    kEqv,
    kImp,
};

struct Expr {
    ExprKind kind;
    Pos pos;
    Op op = Op::kAdd;
    std::u16string name;
    Variant value;
    Expr* a = nullptr;
    Expr* b = nullptr;
    std::vector<Expr*> args;
};

struct Stmt;
using Block = std::vector<Stmt*>;

enum class StmtKind : uint8_t {
    kAssign,     // target = value (isSet: Set target = value)
    kCall,       // expr (a call, a name or a member)
    kDim,        // decls (also Public/Private variables at script level)
    kReDim,      // decls with dims, preserve
    kConst,      // decls with value
    kErase,      // target
    kIf,         // conds[i] -> bodies[i]; elseBody
    kSelect,     // value; cases (values, body); elseBody
    kFor,        // name, from, to, step, body
    kForEach,    // name, value (the collection), body
    kDo,         // cond (may be null), until, testAtEnd, body
    kWhile,      // cond, body
    kExit,       // exitKind
    kWith,       // value, body
    kOnError,    // resumeNext
    kRandomize,  // value (may be null)
    kNone,       // Stop: nothing to do without a debugger
};

enum class ExitKind : uint8_t { kDo, kFor, kSub, kFunction, kProperty };

struct VarDecl {
    std::u16string name;
    Pos pos;
    std::vector<Expr*> dims;  // Dim a(3, 4) / ReDim a(n)
    bool isArray = false;     // Dim a() / a(...)
    Expr* value = nullptr;    // Const
};

struct CaseClause {
    std::vector<Expr*> values;
    Block body;
    Pos pos;
};

struct Stmt {
    StmtKind kind;
    Pos pos;
    Expr* target = nullptr;
    Expr* value = nullptr;
    Expr* from = nullptr;
    Expr* to = nullptr;
    Expr* step = nullptr;
    std::u16string name;
    bool isSet = false;
    bool flag = false;  // ReDim Preserve; Do Until; On Error Resume Next; public
    bool testAtEnd = false;
    ExitKind exitKind = ExitKind::kDo;
    std::vector<VarDecl> decls;
    std::vector<Expr*> conds;
    std::vector<Block> bodies;
    std::vector<CaseClause> cases;
    Block body;
    Block elseBody;
    bool hasElse = false;
};

enum class ProcKind : uint8_t { kSub, kFunction, kPropertyGet, kPropertyLet, kPropertySet };

struct Param {
    std::u16string name;
    bool byVal = false;
    bool isArray = false;
};

struct ProcDecl {
    ProcKind kind = ProcKind::kSub;
    std::u16string name;
    Pos pos;
    std::vector<Param> params;
    Block body;
    bool isPublic = true;
    bool isDefault = false;
};

struct FieldDecl {
    VarDecl decl;
    bool isPublic = true;
};

struct ClassDecl {
    std::u16string name;
    Pos pos;
    std::vector<FieldDecl> fields;
    std::vector<ProcDecl*> procs;
};

// Receives each top-level statement as soon as it is parsed, instead of
// the Program's body: a long script is then handled statement by statement.
class StatementSink {
public:
    virtual void TopLevel(const Stmt* s) = 0;

protected:
    ~StatementSink() = default;
};

// One parsed text: top-level statements, procedures and classes.
struct Program {
    Block body;
    // With a sink, top-level statements go to it and their nodes are freed
    // right after (unless they declared a procedure or class).
    StatementSink* sink = nullptr;
    std::vector<ProcDecl*> procs;
    std::vector<ClassDecl*> classes;
    bool optionExplicit = false;

    Expr* NewExpr(ExprKind kind, Pos pos) {
        exprs_.push_back(std::make_unique<Expr>());
        exprs_.back()->kind = kind;
        exprs_.back()->pos = pos;
        return exprs_.back().get();
    }
    Stmt* NewStmt(StmtKind kind, Pos pos) {
        stmts_.push_back(std::make_unique<Stmt>());
        stmts_.back()->kind = kind;
        stmts_.back()->pos = pos;
        return stmts_.back().get();
    }
    ProcDecl* NewProc() {
        procs_.push_back(std::make_unique<ProcDecl>());
        return procs_.back().get();
    }
    ClassDecl* NewClass() {
        classes_.push_back(std::make_unique<ClassDecl>());
        return classes_.back().get();
    }

    // How many nodes exist; FreeNodes(mark) frees all made since.
    struct Mark {
        size_t exprs = 0;
        size_t stmts = 0;
    };
    Mark NodeMark() const { return {exprs_.size(), stmts_.size()}; }
    void FreeNodes(Mark mark) {
        exprs_.resize(mark.exprs);
        stmts_.resize(mark.stmts);
    }

private:
    std::vector<std::unique_ptr<Expr>> exprs_;
    std::vector<std::unique_ptr<Stmt>> stmts_;
    std::vector<std::unique_ptr<ProcDecl>> procs_;
    std::vector<std::unique_ptr<ClassDecl>> classes_;
};

}  // namespace tarnix::vbs
