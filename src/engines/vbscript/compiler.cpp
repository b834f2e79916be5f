#include "engines/vbscript/compiler.h"

#include <cstring>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "automation/name_hash.h"
#include "automation/variant_ops.h"
#include "engines/vbscript/builtins.h"
#include "engines/vbscript/parser.h"
#include "engines/vbscript/syntax_error.h"

namespace tarnix::vbs {

namespace {

[[noreturn]] void Fail(uint32_t number, Pos pos) {
    throw SyntaxError{number, pos.line, pos.column};
}

// Where a name lives.
struct Resolved {
    Scope scope = Scope::kNone;
    int32_t index = -1;
    int builtin = -1;
};

// The bits that tell a literal's value apart within its type.
bool ScalarBits(const VARIANT& v, int64_t* out) {
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            *out = 0;
            return true;
        case VT_I2:
            *out = v.iVal;
            return true;
        case VT_I4:
            *out = v.lVal;
            return true;
        case VT_UI1:
            *out = v.bVal;
            return true;
        case VT_BOOL:
            *out = v.boolVal;
            return true;
        case VT_R8:
        case VT_DATE:
            std::memcpy(out, &v.dblVal, sizeof(*out));
            return true;
        case VT_CY:
            std::memcpy(out, &v.cyVal, sizeof(*out));
            return true;
        default:
            return false;
    }
}

// A Const value: a literal, possibly negated.
bool ConstantOf(const Expr* e, Variant* out) {
    if (e->kind == ExprKind::kLiteral) {
        *out = e->value;
        return true;
    }
    if (e->kind == ExprKind::kParen) return ConstantOf(e->a, out);
    if (e->kind == ExprKind::kUnary && e->op == Op::kNeg) {
        Variant v;
        if (!ConstantOf(e->a, &v)) return false;
        switch (v.vt) {
            case VT_I2:
                if (v.iVal == -32768) {
                    *out = Variant(VariantFromI4(32768));
                } else {
                    v.iVal = SHORT(-v.iVal);
                    *out = v;
                }
                return true;
            case VT_I4:
                if (v.lVal == INT32_MIN) {
                    *out = Variant(VariantFromR8(2147483648.0));
                } else {
                    v.lVal = -v.lVal;
                    *out = v;
                }
                return true;
            case VT_R8:
                v.dblVal = -v.dblVal;
                *out = v;
                return true;
            default:
                return false;
        }
    }
    return false;
}

// One folding step: l op r with the operator the VM uses; false when the
// operator is not folded or the operation fails (the failure then happens at
// run time, on its line).
bool FoldOp(Op o, const Variant& l, const Variant& r, Variant* out) {
    HRESULT (*op)(const VARIANT*, const VARIANT*, VARIANT*) = nullptr;
    switch (o) {
        case Op::kAdd:
            op = VarAdd;
            break;
        case Op::kSub:
            op = VarSub;
            break;
        case Op::kMul:
            op = VarMul;
            break;
        case Op::kDiv:
            op = VarDiv;
            break;
        case Op::kIDiv:
            op = VarIdiv;
            break;
        case Op::kMod:
            op = VarMod;
            break;
        case Op::kPow:
            op = VarPow;
            break;
        case Op::kCat:
            op = VarCat;
            break;
        default:
            return false;
    }
    Variant result;
    if (FAILED(op(&l, &r, &result))) return false;
    *out = std::move(result);
    return true;
}

// The binary operators of a left-leaning chain (1 + 2 + x + ...) from the
// top down; the parser builds such chains, which may be tens of thousands of
// operators long, so they are walked with a loop rather than recursion.
// Right operands are only as deep as the text's parentheses, which the
// parser bounds.
void LeftSpine(const Expr* e, std::vector<const Expr*>* spine) {
    spine->clear();
    while (e->kind == ExprKind::kBinary) {
        spine->push_back(e);
        e = e->a;
    }
}

bool Fold(const Expr* e, Variant* out);

// Folds the bottom of a chain: the leftmost operand, then each operator
// upwards while its right operand is constant. Returns how many operators
// (counted from the bottom of `spine`) were folded into *out, or -1 when
// even the leftmost operand is not constant.
int FoldBottom(const std::vector<const Expr*>& spine, const Expr* leftmost, Variant* out) {
    if (!ConstantOf(leftmost, out)) return -1;
    int folded = 0;
    for (size_t i = spine.size(); i-- > 0;) {
        Variant r, result;
        if (!Fold(spine[i]->b, &r) || !FoldOp(spine[i]->op, *out, r, &result)) break;
        *out = std::move(result);
        ++folded;
    }
    return folded;
}

// Folds an expression of literals ("a" & "b", 60 * 60); false when it is
// not constant.
bool Fold(const Expr* e, Variant* out) {
    if (e->kind != ExprKind::kBinary) return ConstantOf(e, out);
    std::vector<const Expr*> spine;
    LeftSpine(e, &spine);
    return FoldBottom(spine, spine.back()->a, out) == int(spine.size());
}

class FunctionCompiler {
public:
    FunctionCompiler(Runtime& rt, Function* fn, bool optionExplicit)
        : rt_(rt), fn_(fn), optionExplicit_(optionExplicit) {}

    // Dynamic code sees the locals of the procedure it runs in.
    void SetOuter(const Function* outer) {
        frameLocals_ = true;  // names it declares belong to that procedure's frame
        for (size_t i = 0; i < outer->slotNames.size(); ++i)
            if (!outer->slotNames[i].empty()) outer_[FoldName(outer->slotNames[i])] = int(i);
        if (outer->returnSlot >= 0) outer_[FoldName(outer->name)] = outer->returnSlot;
    }

    void DeclareParams(const std::vector<Param>& params, Pos pos) {
        for (const Param& p : params) {
            DeclareLocal(p.name, pos);
            fn_->byRef.push_back(!p.byVal);
        }
        fn_->paramCount = int(params.size());
    }

    void DeclareReturnSlot() { fn_->returnSlot = NewSlot(u""); }

    // The locals of a procedure exist from its first line: names declared
    // with Dim anywhere in the body, then (without Option Explicit) names the
    // body assigns that are nothing else. So a read that comes before the
    // first assignment in the text already sees the same local.
    void DeclareProcLocals(const Block& body) {
        // Execute may declare names in this procedure at run time: names that
        // are nothing else when it is compiled are looked up there first.
        frameLocals_ = CallsExecute(body);
        ForEachStmt(body, [&](const Stmt* s) {
            if (s->kind == StmtKind::kDim)
                for (const VarDecl& d : s->decls) DeclareLocal(d.name, d.pos);
        });
        hoistedDims_ = true;
        if (optionExplicit_) return;
        ForEachStmt(body, [&](const Stmt* s) {
            if (s->kind == StmtKind::kAssign && s->target->kind == ExprKind::kName)
                ResolveTarget(s->target->name, s->target->pos);
            else if (s->kind == StmtKind::kFor || s->kind == StmtKind::kForEach)
                ResolveTarget(s->name, s->pos);
        });
    }

    void CompileBody(const Block& body) {
        Statements(body);
        Emit(Opc::kReturn);
    }

    int Emit(Opc op, Scope scope = Scope::kNone, int32_t a = 0, uint16_t b = 0) {
        fn_->code.push_back(Instr{op, scope, b, a});
        // One mark per run of instructions of the same statement.
        auto& marks = fn_->positions;
        if (marks.empty() || marks.back().pos.line != pos_.line ||
            marks.back().pos.column != pos_.column)
            marks.push_back(PosMark{uint32_t(fn_->code.size() - 1), pos_});
        return int(fn_->code.size() - 1);
    }
    // The top-level code statement by statement, then its end.
    void CompileStatement(const Stmt* s) { Statement(s); }
    void Finish() { Emit(Opc::kReturn); }
    void SetPos(Pos p) { pos_ = p; }
    void Expression(const Expr* e) { Value(e); }

private:
    // --- slots and names ---------------------------------------------------

    template <typename Visit>
    static void ForEachStmt(const Block& block, const Visit& visit) {
        for (const Stmt* s : block) {
            visit(s);
            for (const Block& b : s->bodies) ForEachStmt(b, visit);
            for (const CaseClause& c : s->cases) ForEachStmt(c.body, visit);
            ForEachStmt(s->body, visit);
            ForEachStmt(s->elseBody, visit);
        }
    }

    // With an explicit stack: operator chains can be very long. A call
    // without parentheses marks itself in b, which is not a child.
    static bool CallsExecute(const Expr* root) {
        std::vector<const Expr*> work{root};
        while (!work.empty()) {
            const Expr* e = work.back();
            work.pop_back();
            if (!e) continue;
            if (e->kind == ExprKind::kName && NamesEqual(e->name, u"Execute")) return true;
            work.push_back(e->a);
            if (e->b != e) work.push_back(e->b);
            work.insert(work.end(), e->args.begin(), e->args.end());
        }
        return false;
    }
    static bool CallsExecute(const Block& body) {
        bool found = false;
        ForEachStmt(body, [&](const Stmt* s) {
            for (const Expr* e : {s->target, s->value, s->from, s->to, s->step})
                found = found || CallsExecute(e);
            for (const Expr* e : s->conds) found = found || CallsExecute(e);
            for (const CaseClause& c : s->cases)
                for (const Expr* e : c.values) found = found || CallsExecute(e);
        });
        return found;
    }

    // A name declared in the frame at run time (by Execute), found by its
    // name; the global of that name when the frame has none.
    static Resolved FrameLocal(int global) { return {Scope::kOuter, -(global + 1), -1}; }

    int NewSlot(std::u16string_view name) {
        fn_->slotNames.emplace_back(name);
        return fn_->slotCount++;
    }

    int DeclareLocal(const std::u16string& name, Pos pos) {
        std::u16string key = FoldName(name);
        if (locals_.count(key)) Fail(kErrNameRedefined, pos);
        int slot = NewSlot(name);
        locals_[key] = slot;
        return slot;
    }

    bool IsGlobalCode() const { return fn_->isGlobalCode; }

    bool IsOwnName(const std::u16string& name) const {
        return fn_->returnSlot >= 0 && NamesEqual(name, fn_->name);
    }

    // Resolution for reading or calling.
    Resolved Resolve(const std::u16string& name) {
        std::u16string key = FoldName(name);
        if (auto it = locals_.find(key); it != locals_.end())
            return {Scope::kLocal, it->second, -1};
        if (auto it = outer_.find(key); it != outer_.end()) return {Scope::kOuter, it->second, -1};
        if (fn_->cls) {
            int m = fn_->cls->Find(name);
            if (m >= 0) return {Scope::kMember, m, -1};
        }
        int g = rt_.globals.Find(name);
        if (g < 0 || rt_.globals.at(g).kind == GlobalKind::kUnresolved) {
            int b = FindBuiltin(name);
            if (b >= 0) return {Scope::kNone, -1, b};
            if (frameLocals_ && !IsGlobalCode()) return FrameLocal(rt_.globals.Intern(name));
        }
        return {Scope::kGlobal, rt_.globals.Intern(name), -1};
    }

    // Resolution for assignment: inside a procedure an undeclared name
    // becomes a local variable (unless Option Explicit).
    Resolved ResolveTarget(const std::u16string& name, Pos pos) {
        if (IsOwnName(name)) return {Scope::kLocal, fn_->returnSlot, -1};
        Resolved r = Resolve(name);
        if (r.builtin >= 0) {
            if (IsConstantBuiltin(r.builtin)) return r;  // assigning is error 501
            if (IsGlobalCode() || optionExplicit_)
                return {Scope::kGlobal, rt_.globals.Intern(name), -1};
            return {Scope::kLocal, DeclareLocal(name, pos), -1};
        }
        if (r.scope == Scope::kGlobal && !IsGlobalCode() && !optionExplicit_ &&
            rt_.globals.at(r.index).kind == GlobalKind::kUnresolved)
            return {Scope::kLocal, DeclareLocal(name, pos), -1};
        // A procedure's own undeclared assignments stay its locals; only
        // Execute text assigns into the frame by name.
        if (r.scope == Scope::kOuter && r.index < 0 && !fn_->isDynamic && !optionExplicit_)
            return {Scope::kLocal, DeclareLocal(name, pos), -1};
        return r;
    }

    // Equal literals share one entry: a long script repeats the same few.
    int Constant(const Variant& v) {
        std::u16string key(1, char16_t(v.vt));
        if (v.vt == VT_BSTR) {
            if (SysStringByteLen(v.bstrVal) & 1) key.clear();  // (not from a literal)
            else key += BstrView(v.bstrVal);
        } else if (int64_t n = 0; ScalarBits(v, &n)) {
            char16_t bits[sizeof(n) / sizeof(char16_t)];
            std::memcpy(bits, &n, sizeof(bits));
            key.append(bits, std::size(bits));
        } else {
            key.clear();
        }
        if (!key.empty()) {
            auto [it, fresh] = constantIndex_.emplace(std::move(key), int(fn_->constants.size()));
            if (!fresh) return it->second;
        }
        fn_->constants.push_back(v);
        return int(fn_->constants.size() - 1);
    }
    // One entry per call site, so that each site has its own member cache.
    int NameIndex(const std::u16string& name) {
        fn_->names.emplace_back(name);
        fn_->memberCaches.emplace_back();
        return int(fn_->names.size() - 1);
    }

    // --- expressions -------------------------------------------------------

    void Value(const Expr* e) {
        switch (e->kind) {
            case ExprKind::kLiteral:
                Emit(Opc::kConst, Scope::kNone, Constant(e->value));
                return;
            case ExprKind::kMissing:
                Emit(Opc::kMissing);
                return;
            case ExprKind::kParen:
                Value(e->a);
                return;
            case ExprKind::kMe:
                if (!fn_->cls) Fail(kErrInvalidUseOfMe, e->pos);
                Emit(Opc::kMe);
                return;
            case ExprKind::kNew:
                Emit(Opc::kNew, Scope::kGlobal, rt_.globals.Intern(e->name));
                return;
            case ExprKind::kName:
                return NameValue(e);
            case ExprKind::kMember:
                Object(e);
                Emit(Opc::kGetMember, Scope::kNone, NameIndex(e->name), 0);
                return;
            case ExprKind::kCall:
                return CallValue(e);
            case ExprKind::kUnary: {
                Variant folded;
                if (e->op == Op::kNeg && ConstantOf(e, &folded)) {
                    Emit(Opc::kConst, Scope::kNone, Constant(folded));
                    return;
                }
                Value(e->a);
                Emit(Opc::kUnary, Scope::kNone, 0, uint16_t(e->op));
                return;
            }
            case ExprKind::kBinary:
                return BinaryChain(e);
        }
    }

    // A chain of binary operators in one pass: its constant bottom folded,
    // the rest evaluated left to right, with no native recursion along it.
    void BinaryChain(const Expr* e) {
        std::vector<const Expr*> spine;
        LeftSpine(e, &spine);
        const Expr* leftmost = spine.back()->a;
        Variant folded;
        int done = FoldBottom(spine, leftmost, &folded);
        size_t next;  // index in spine of the lowest operator still to emit
        if (done < 0) {
            Value(leftmost);
            next = spine.size();
        } else {
            Emit(Opc::kConst, Scope::kNone, Constant(folded));
            next = spine.size() - size_t(done);
        }
        // Whether what stands left of the lowest emitted operator is a number
        // known now (the folded bottom, or a Const name); higher up, the left
        // operand is always a computed value.
        bool leftNumber = done >= 0 ? IsNumber(folded) : IsNumericConstant(leftmost);
        while (next-- > 0) {
            const Expr* node = spine[next];
            Value(node->b);
            bool numeric = IsComparison(node->op) && (leftNumber || IsNumericConstant(node->b));
            leftNumber = false;
            Emit(Opc::kBinary, Scope::kNone, numeric ? kNumericOperand : 0, uint16_t(node->op));
        }
    }

    static bool IsComparison(Op op) {
        return op == Op::kEq || op == Op::kNe || op == Op::kLt || op == Op::kGt || op == Op::kLe ||
               op == Op::kGe;
    }

    // A numeric literal (or an expression of them) or a script Const holding
    // a number: a text compared with it is compared as a number.
    bool IsNumericConstant(const Expr* e) {
        Variant v;
        if (e->kind == ExprKind::kName && !IsOwnName(e->name)) {
            Resolved r = Resolve(e->name);
            if (r.scope != Scope::kGlobal) return false;
            const GlobalEntry& g = rt_.globals.at(r.index);
            if (g.kind != GlobalKind::kConst) return false;
            v = g.value;
        } else if (!Fold(e, &v)) {
            return false;
        }
        return IsNumber(v);
    }
    static bool IsNumber(const Variant& v) {
        return v.vt == VT_I2 || v.vt == VT_I4 || v.vt == VT_R8;
    }

    // The object of a member access: an expression, or the With object.
    void Object(const Expr* member) {
        if (member->a) return Value(member->a);
        if (withSlots_.empty()) {
            Emit(Opc::kRaise, Scope::kNone, 505);  // Invalid or unqualified reference
            return;
        }
        Emit(Opc::kLoad, Scope::kLocal, withSlots_.back());
    }

    void NameValue(const Expr* e) {
        if (IsOwnName(e->name)) {
            Emit(Opc::kLoad, Scope::kLocal, fn_->returnSlot);
            return;
        }
        Resolved r = Resolve(e->name);
        if (r.builtin >= 0) {
            Emit(Opc::kBuiltin, Scope::kNone, r.builtin, 0);
            return;
        }
        Emit(Opc::kLoad, r.scope, r.index);
    }

    void Arguments(const std::vector<Expr*>& args) {
        for (const Expr* a : args) Argument(a);
    }
    void ArgumentValues(const std::vector<Expr*>& args) {
        for (const Expr* a : args) Value(a);
    }

    // A variable, or an element of an array variable, goes by reference.
    void Argument(const Expr* e) {
        if (e->kind == ExprKind::kName && !IsOwnName(e->name)) {
            Resolved r = Resolve(e->name);
            if (r.builtin < 0) {
                Emit(Opc::kRef, r.scope, r.index);
                return;
            }
        }
        if (e->kind == ExprKind::kCall && e->a->kind == ExprKind::kName && !IsOwnName(e->a->name)) {
            Resolved r = Resolve(e->a->name);
            if (r.builtin < 0) {
                Arguments(e->args);
                Emit(Opc::kRefIndexed, r.scope, r.index, uint16_t(e->args.size()));
                return;
            }
        }
        Value(e);
    }

    void CallValue(const Expr* e, bool statement = false) {
        const Expr* callee = e->a;
        // In a call statement a parenthesised callee is the callee itself:
        // Call (f)(x) calls f with x. In an expression (f)(1) indexes what
        // f returns, unless f is a procedure taking exactly those arguments.
        while (statement && callee->kind == ExprKind::kParen) callee = callee->a;
        if (callee->kind == ExprKind::kParen && IsProcTaking(callee, e->args.size()))
            while (callee->kind == ExprKind::kParen) callee = callee->a;
        uint16_t argc = uint16_t(e->args.size());
        if (argc > kArgMask) Fail(kErrSyntax, e->pos);
        if (callee->kind == ExprKind::kName) {
            Resolved r = Resolve(callee->name);
            if (IsOwnName(callee->name) && argc == 0) {
                Emit(Opc::kLoad, Scope::kLocal, fn_->returnSlot);
                return;
            }
            if (IsOwnName(callee->name)) r = ResolveOutside(callee->name);
            if (r.builtin >= 0) {
                Arguments(e->args);  // lent by reference: no copy of arrays or strings
                Emit(Opc::kBuiltin, Scope::kNone, r.builtin, argc);
                return;
            }
            Arguments(e->args);
            Emit(Opc::kCallVar, r.scope, r.index, argc);
            return;
        }
        if (callee->kind == ExprKind::kMember) {
            Object(callee);
            Arguments(e->args);
            Emit(Opc::kGetMember, Scope::kNone, NameIndex(callee->name), argc);
            return;
        }
        Value(callee);
        Arguments(e->args);
        Emit(Opc::kCallValue, Scope::kNone, 0, argc);
    }

    // (f), ((f)), ...: whether f is a script-level procedure with `argc`
    // parameters, argc > 0, so that (f)(x) can only mean a call of f.
    bool IsProcTaking(const Expr* e, size_t argc) {
        while (e->kind == ExprKind::kParen) e = e->a;
        if (e->kind != ExprKind::kName || argc == 0 || IsOwnName(e->name)) return false;
        Resolved r = Resolve(e->name);
        if (r.scope != Scope::kGlobal) return false;
        const GlobalEntry& g = rt_.globals.at(r.index);
        return g.kind == GlobalKind::kProc && g.proc && size_t(g.proc->paramCount) == argc;
    }

    // A procedure's own name used with arguments: the procedure itself.
    Resolved ResolveOutside(const std::u16string& name) {
        if (fn_->cls) {
            int m = fn_->cls->Find(name);
            if (m >= 0) return {Scope::kMember, m, -1};
        }
        return {Scope::kGlobal, rt_.globals.Intern(name), -1};
    }

    // --- statements --------------------------------------------------------

    void Statements(const Block& block) {
        for (const Stmt* s : block) Statement(s);
    }

    void Statement(const Stmt* s) {
        pos_ = s->pos;
        Emit(Opc::kStmt);
        switch (s->kind) {
            case StmtKind::kAssign:
                return Assign(s);
            case StmtKind::kCall:
                return CallStatement(s);
            case StmtKind::kDim:
                return Dim(s);
            case StmtKind::kReDim:
                return ReDim(s);
            case StmtKind::kConst:
                return Const(s);
            case StmtKind::kErase: {
                Resolved r = ResolveTarget(s->target->name, s->pos);
                if (r.builtin >= 0) {
                    Emit(Opc::kRaise, Scope::kNone, 501);  // a constant
                    return;
                }
                Emit(Opc::kErase, r.scope, r.index);
                return;
            }
            case StmtKind::kIf:
                return If(s);
            case StmtKind::kSelect:
                return Select(s);
            case StmtKind::kFor:
                return For(s);
            case StmtKind::kForEach:
                return ForEach(s);
            case StmtKind::kDo:
                return Do(s);
            case StmtKind::kWhile:
                return While(s);
            case StmtKind::kExit:
                return Exit(s);
            case StmtKind::kWith:
                return With(s);
            case StmtKind::kOnError:
                Emit(Opc::kOnError, Scope::kNone, 0, s->flag ? 1 : 0);
                return;
            case StmtKind::kRandomize:
                return Randomize(s);
            case StmtKind::kNone:
                return;
        }
    }

    void Assign(const Stmt* s) {
        uint16_t mode = s->isSet ? kSet : kLet;
        const Expr* t = s->target;
        if (t->kind == ExprKind::kName) {
            Resolved r = ResolveTarget(t->name, t->pos);
            if (r.builtin >= 0) {
                Value(s->value);
                Emit(Opc::kRaise, Scope::kNone, 501);  // Illegal assignment
                return;
            }
            const Expr* v = s->value;
            if (!s->isSet && r.scope != Scope::kMember && AppendTo(t->name, v, r)) return;
            Value(s->value);
            Emit(Opc::kStore, r.scope, r.index, mode);
            return;
        }
        if (t->kind == ExprKind::kMember) {
            Object(t);
            Value(s->value);
            Emit(Opc::kPutMember, Scope::kNone, NameIndex(t->name), uint16_t(mode << kModeShift));
            return;
        }
        // t is a call: a(i) = v, obj.p(i) = v, f(x)(i) = v
        uint16_t argc = uint16_t(t->args.size());
        uint16_t packed = uint16_t(mode << kModeShift | argc);
        const Expr* callee = t->a;
        if (callee->kind == ExprKind::kName) {
            // An undeclared name is not made a local here: a(i) = v needs an
            // existing array or object, such as a named item the host adds
            // after the script was parsed.
            Resolved r =
                IsOwnName(callee->name) ? ResolveOutside(callee->name) : Resolve(callee->name);
            if (r.builtin >= 0) Fail(kErrSyntax, t->pos);
            ArgumentValues(t->args);
            Value(s->value);
            Emit(Opc::kStoreIndexed, r.scope, r.index, packed);
            return;
        }
        if (callee->kind == ExprKind::kMember) {
            Object(callee);
            ArgumentValues(t->args);
            Value(s->value);
            Emit(Opc::kPutMember, Scope::kNone, NameIndex(callee->name), packed);
            return;
        }
        // a(1)(0) = v: the inner element by reference, so that the store
        // lands in the array held in the array.
        bool objectBelow = Reference(callee);
        ArgumentValues(t->args);
        Value(s->value);
        Emit(Opc::kPutValue, Scope::kNone, 0, packed);
        if (objectBelow) Emit(Opc::kPop);
    }

    // x = x & a & b & ...: the pieces are joined onto x's own buffer. With
    // one piece, that piece is evaluated first and appended (x = x & f()).
    // With several, only pieces whose evaluation runs no script code qualify
    // (literals, constants, variables): they are evaluated, then kAppend
    // joins them in place when x holds a string and every piece is plain
    // text or a number; otherwise it drops them and falls through to the
    // ordinary evaluation of the whole expression, which evaluates them
    // again in the usual order, so the result never depends on the shortcut.
    bool AppendTo(const std::u16string& name, const Expr* value, const Resolved& r) {
        std::vector<const Expr*> pieces;
        const Expr* v = value;
        for (; v->kind == ExprKind::kBinary && v->op == Op::kCat; v = v->a) pieces.push_back(v->b);
        if (pieces.empty() || v->kind != ExprKind::kName || !NamesEqual(v->name, name)) return false;
        if (pieces.size() == 1) {
            Value(pieces[0]);
            Emit(Opc::kAppend, r.scope, r.index);
            return true;
        }
        if (pieces.size() > 0xFFFF) return false;
        for (const Expr* p : pieces)
            if (!Inert(p)) return false;
        // (pieces runs from the last piece to the first)
        for (size_t i = pieces.size(); i-- > 0;) Value(pieces[i]);
        Emit(Opc::kAppend, r.scope, r.index, uint16_t(pieces.size()));
        int done = Emit(Opc::kJump);
        Value(value);
        Emit(Opc::kStore, r.scope, r.index, kLet);
        fn_->code[size_t(done)].a = int32_t(fn_->code.size());
        return true;
    }

    // Whether evaluating e runs no script or host code: a literal, a
    // constant, or a read of a variable.
    bool Inert(const Expr* e) {
        Variant folded;
        if (ConstantOf(e, &folded)) return true;
        if (e->kind == ExprKind::kParen) return Inert(e->a);
        if (e->kind != ExprKind::kName) return false;
        if (IsOwnName(e->name)) return true;  // the result variable
        Resolved r = Resolve(e->name);
        if (r.builtin >= 0) return IsConstantBuiltin(r.builtin);
        switch (r.scope) {
            case Scope::kLocal:
            case Scope::kOuter:
                return true;
            case Scope::kMember:
                return fn_->cls->members[size_t(r.index)].kind == ClassMember::kField;
            case Scope::kGlobal: {
                GlobalKind kind = rt_.globals.at(r.index).kind;
                return kind == GlobalKind::kVariable || kind == GlobalKind::kConst;
            }
            default:
                return false;
        }
    }

    // A variable or an element of one (at any depth) as a reference; any
    // other expression as its value. An element of an object's field,
    // obj.f(i), comes with the object kept under it (the result is true):
    // the object owns the array and is popped after the store.
    bool Reference(const Expr* e) {
        if (e->kind == ExprKind::kCall && e->a->kind == ExprKind::kCall) {
            bool objectBelow = Reference(e->a);
            ArgumentValues(e->args);
            Emit(Opc::kCallValue, Scope::kNone, kAsReference, uint16_t(e->args.size()));
            return objectBelow;
        }
        if (e->kind == ExprKind::kCall && e->a->kind == ExprKind::kMember && !e->args.empty() &&
            e->args.size() <= kArgMask) {
            Object(e->a);
            ArgumentValues(e->args);
            Emit(Opc::kGetMember, Scope::kNone, NameIndex(e->a->name),
                 uint16_t(kMemberElementRef | e->args.size()));
            return true;
        }
        Argument(e);
        return false;
    }

    // The numeric conversions called as a statement, their value unused,
    // raise 458 once they have converted, as the classic engine does.
    bool IsNumericConversion(const Expr* callee) {
        if (callee->kind != ExprKind::kName || Resolve(callee->name).builtin < 0) return false;
        for (std::u16string_view n :
             {u"CByte", u"CCur", u"CDate", u"CDbl", u"CInt", u"CLng", u"CSng"})
            if (NamesEqual(callee->name, n)) return true;
        return false;
    }

    void CallStatement(const Stmt* s) {
        const Expr* t = s->target;
        if (t->kind == ExprKind::kCall) {
            CallValue(t, true);
            // Variable uses an Automation type not supported in VBScript
            if (IsNumericConversion(t->a)) Emit(Opc::kRaise, Scope::kNone, 458);
        } else if (t->kind == ExprKind::kName) {
            Resolved r = IsOwnName(t->name) ? ResolveOutside(t->name) : Resolve(t->name);
            if (r.builtin >= 0)
                Emit(Opc::kBuiltin, Scope::kNone, r.builtin, 0);
            else
                Emit(Opc::kCallVar, r.scope, r.index, 0);
        } else if (t->kind == ExprKind::kMember) {
            Object(t);
            Emit(Opc::kGetMember, Scope::kNone, NameIndex(t->name), 0);
        } else {
            Fail(kErrExpectedStatement, s->pos);
        }
        Emit(Opc::kPop);
    }

    void Dim(const Stmt* s) {
        for (const VarDecl& d : s->decls) {
            Resolved r;
            if (IsGlobalCode()) {
                r = {Scope::kGlobal, rt_.globals.Intern(d.name), -1};
                GlobalEntry& e = rt_.globals.at(r.index);
                if (e.kind == GlobalKind::kUnresolved || e.kind == GlobalKind::kNamedItem) {
                    e.kind = GlobalKind::kVariable;
                    e.value.Clear();
                }
            } else if (hoistedDims_) {
                r = {Scope::kLocal, locals_.at(FoldName(d.name)), -1};
            } else if (frameLocals_ && fn_->isDynamic) {
                // Execute inside a procedure: Dim declares in the procedure.
                r = FrameLocal(rt_.globals.Intern(d.name));
                if (!d.isArray) {
                    Emit(Opc::kConst, Scope::kNone, Constant(Variant()));
                    Emit(Opc::kStore, r.scope, r.index, kRaw);
                }
            } else {
                r = {Scope::kLocal, DeclareLocal(d.name, d.pos), -1};
            }
            if (d.isArray) {  // Dim a() (no dims): an empty dynamic array
                ArgumentValues(d.dims);
                Emit(Opc::kDimArray, r.scope, r.index, uint16_t(d.dims.size()));
            }
        }
    }

    void ReDim(const Stmt* s) {
        for (const VarDecl& d : s->decls) {
            Resolved r = ResolveTarget(d.name, d.pos);
            if (r.builtin >= 0) Fail(kErrSyntax, d.pos);
            // Inside a procedure under Option Explicit, ReDim of an unknown
            // name declares a local, as Dim would.
            if (r.scope == Scope::kGlobal && !IsGlobalCode() &&
                rt_.globals.at(r.index).kind == GlobalKind::kUnresolved)
                r = {Scope::kLocal, DeclareLocal(d.name, d.pos), -1};
            ArgumentValues(d.dims);
            uint16_t b = uint16_t(d.dims.size()) | (s->flag ? kPreserveFlag : 0);
            Emit(Opc::kReDim, r.scope, r.index, b);
        }
    }

    void Const(const Stmt* s) {
        if (IsGlobalCode() && !fn_->isDynamic) return;  // declared before the code runs
        if (IsGlobalCode()) {
            for (const VarDecl& d : s->decls) {
                Variant v;
                if (!ConstantOf(d.value, &v)) Fail(kErrExpectedLiteralConstant, d.pos);
                GlobalEntry& e = rt_.globals.at(rt_.globals.Intern(d.name));
                e.kind = GlobalKind::kConst;
                e.value = v;
            }
            return;
        }
        for (const VarDecl& d : s->decls) {
            int slot = DeclareLocal(d.name, d.pos);
            Value(d.value);
            Emit(Opc::kStore, Scope::kLocal, slot, kRaw);
        }
    }

    int Here() const { return int(fn_->code.size()); }
    void Patch(int at, int target) { fn_->code[size_t(at)].a = target; }

    void If(const Stmt* s) {
        std::vector<int> toEnd;
        for (size_t i = 0; i < s->conds.size(); ++i) {
            Value(s->conds[i]);
            int skip = Emit(Opc::kJumpFalse);
            Statements(s->bodies[i]);
            if (i + 1 < s->conds.size() || s->hasElse) toEnd.push_back(JumpPastBlock());
            Patch(skip, Here());
        }
        if (s->hasElse) Statements(s->elseBody);
        for (int j : toEnd) Patch(j, Here());
    }

    // The jump from the end of one branch past the others. A statement mark
    // comes first: On Error Resume Next after a failed statement of this
    // branch continues there, and so past End If / End Select, instead of
    // in the next branch's statements.
    int JumpPastBlock() {
        Emit(Opc::kStmt);
        return Emit(Opc::kJump);
    }

    void Select(const Stmt* s) {
        int temp = NewSlot(u"");
        Value(s->value);
        Emit(Opc::kStore, Scope::kLocal, temp, kRaw);
        std::vector<int> toEnd;
        // Where On Error Resume Next goes when the tested expression fails:
        // past the whole Select, no Case runs. Normal flow jumps over it.
        int overTrap = Emit(Opc::kJump);
        Emit(Opc::kStmt);
        toEnd.push_back(Emit(Opc::kJump));
        Patch(overTrap, Here());
        for (const CaseClause& c : s->cases) {
            pos_ = c.pos;
            std::vector<int> toBody;
            for (const Expr* v : c.values) {
                Emit(Opc::kLoad, Scope::kLocal, temp);
                Value(v);
                Emit(Opc::kBinary, Scope::kNone, 0, uint16_t(Op::kEq));
                toBody.push_back(Emit(Opc::kJumpTrue));
            }
            int next = Emit(Opc::kJump);
            for (int j : toBody) Patch(j, Here());
            Statements(c.body);
            toEnd.push_back(JumpPastBlock());
            Patch(next, Here());
        }
        if (s->hasElse) Statements(s->elseBody);
        for (int j : toEnd) Patch(j, Here());
    }

    struct Loop {
        ExitKind kind;
        std::vector<int> exits;
    };

    void For(const Stmt* s) {
        Resolved var = ResolveTarget(s->name, s->pos);
        if (var.builtin >= 0) Fail(kErrInvalidForControl, s->pos);
        int limit = NewSlot(u"");
        int step = NewSlot(u"");
        int start = NewSlot(u"");
        // An empty step marks a loop whose header failed under On Error
        // Resume Next: the body runs once and Next raises "For loop not
        // initialized" instead of stepping by nothing for ever.
        ClearSlot(step);
        // The counter is assigned only once the whole header has been
        // evaluated: a header that fails leaves it as it was.
        Value(s->from);
        Emit(Opc::kForPrep);
        Emit(Opc::kStore, Scope::kLocal, start, kRaw);
        Value(s->to);
        Emit(Opc::kForPrep);
        Emit(Opc::kStore, Scope::kLocal, limit, kRaw);
        if (s->step) {
            Value(s->step);
        } else {
            Variant one;
            one.vt = VT_I2;
            one.iVal = 1;
            Emit(Opc::kConst, Scope::kNone, Constant(one));
        }
        Emit(Opc::kForPrep);
        Emit(Opc::kStore, Scope::kLocal, step, kRaw);
        Emit(Opc::kLoad, Scope::kLocal, start);
        Emit(Opc::kStore, var.scope, var.index, kLet);
        int top = Here();
        Emit(Opc::kLoad, var.scope, var.index);
        Emit(Opc::kLoad, Scope::kLocal, limit);
        Emit(Opc::kLoad, Scope::kLocal, step);
        int check = Emit(Opc::kForCheck);
        loops_.push_back(Loop{ExitKind::kFor, {}});
        int body = Here();
        Statements(s->body);
        pos_ = s->pos;
        Emit(Opc::kStmt);  // "Next": where On Error Resume Next continues after the body
        if (var.scope == Scope::kLocal || var.scope == Scope::kGlobal) {
            // One instruction steps and tests the counter of the common loop.
            Emit(Opc::kForStep, var.scope, var.index, uint16_t(limit));
            Emit(Opc::kJumpTrue, Scope::kNone, body);
        } else {
            Emit(Opc::kLoad, var.scope, var.index);
            Emit(Opc::kLoad, Scope::kLocal, step);
            Emit(Opc::kBinary, Scope::kNone, 0, uint16_t(Op::kAdd));
            Emit(Opc::kStore, var.scope, var.index, kLet);
            Emit(Opc::kJump, Scope::kNone, top);
        }
        Patch(check, Here());
        EndLoop();
    }

    void EndLoop() {
        for (int j : loops_.back().exits) Patch(j, Here());
        loops_.pop_back();
    }

    void ForEach(const Stmt* s) {
        Resolved var = ResolveTarget(s->name, s->pos);
        if (var.builtin >= 0) Fail(kErrInvalidForControl, s->pos);
        int state = NewSlot(u"");
        NewSlot(u"");
        Value(s->value);
        Emit(Opc::kForEachInit, Scope::kNone, 0, uint16_t(state));
        int top = Here();
        int next = Emit(Opc::kForEachNext, Scope::kNone, 0, uint16_t(state));
        Emit(Opc::kStore, var.scope, var.index, kRaw);
        loops_.push_back(Loop{ExitKind::kFor, {}});
        Statements(s->body);
        pos_ = s->pos;
        Emit(Opc::kStmt);
        Emit(Opc::kJump, Scope::kNone, top);
        // Run to the end, the loop leaves its variable Empty; Exit For keeps
        // the element it stopped at.
        Patch(next, Here());
        Emit(Opc::kConst, Scope::kNone, Constant(Variant()));
        Emit(Opc::kStore, var.scope, var.index, kRaw);
        EndLoop();
        ClearSlot(state);
        ClearSlot(state + 1);
    }

    void ClearSlot(int slot) {
        Emit(Opc::kConst, Scope::kNone, Constant(Variant()));
        Emit(Opc::kStore, Scope::kLocal, slot, kRaw);
    }

    void Do(const Stmt* s) {
        int top = Here();
        int exitJump = -1;
        loops_.push_back(Loop{ExitKind::kDo, {}});
        if (s->value && !s->testAtEnd) {
            Value(s->value);
            exitJump = Emit(s->flag ? Opc::kJumpTrue : Opc::kJumpFalse);
        }
        Statements(s->body);
        pos_ = s->pos;
        Emit(Opc::kStmt);
        if (s->value && s->testAtEnd) {
            Value(s->value);
            Emit(s->flag ? Opc::kJumpFalse : Opc::kJumpTrue, Scope::kNone, top);
        } else {
            Emit(Opc::kJump, Scope::kNone, top);
        }
        if (exitJump >= 0) Patch(exitJump, Here());
        EndLoop();
    }

    void While(const Stmt* s) {
        int top = Here();
        Value(s->value);
        int exitJump = Emit(Opc::kJumpFalse);
        Statements(s->body);
        pos_ = s->pos;
        Emit(Opc::kStmt);
        Emit(Opc::kJump, Scope::kNone, top);
        Patch(exitJump, Here());
    }

    void Exit(const Stmt* s) {
        if (s->exitKind == ExitKind::kDo || s->exitKind == ExitKind::kFor) {
            for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
                if (it->kind == s->exitKind) {
                    it->exits.push_back(Emit(Opc::kJump));
                    return;
                }
            }
            Fail(kErrInvalidExit, s->pos);
        }
        Emit(Opc::kReturn);
    }

    void With(const Stmt* s) {
        int slot = NewSlot(u"");
        Value(s->value);
        Emit(Opc::kStore, Scope::kLocal, slot, kRaw);
        // With needs an object (Nothing will do until a member is used).
        Emit(Opc::kLoad, Scope::kLocal, slot);
        Emit(Opc::kBuiltin, Scope::kNone, FindBuiltin(u"IsObject"), 1);
        int isObject = Emit(Opc::kJumpTrue);
        Emit(Opc::kRaise, Scope::kNone, 424);  // Object required
        Patch(isObject, Here());
        withSlots_.push_back(slot);
        Statements(s->body);
        withSlots_.pop_back();
        ClearSlot(slot);
    }

    void Randomize(const Stmt* s) {
        int b = FindBuiltin(u"Randomize");
        if (s->value) Value(s->value);
        if (b >= 0) {
            Emit(Opc::kBuiltin, Scope::kNone, b, s->value ? 1 : 0);
        } else if (!s->value) {
            return;
        }
        Emit(Opc::kPop);
    }

    Runtime& rt_;
    Function* fn_;
    std::unordered_map<std::u16string, int> constantIndex_;  // literal -> constants index
    bool optionExplicit_;
    Pos pos_;
    std::unordered_map<std::u16string, int> locals_;
    std::unordered_map<std::u16string, int> outer_;
    bool frameLocals_ = false;
    std::vector<int> withSlots_;
    std::vector<Loop> loops_;
    bool hoistedDims_ = false;  // Dim statements only name slots made up front
};

// --- declarations -------------------------------------------------------

// One declaration made by script-level code, in text order: a Dim (or
// Public/Private) name, a Const, a name assigned without a declaration, a
// ReDim name.
struct GlobalDecl {
    enum Kind : uint8_t { kDim, kConst, kImplicit, kReDim };
    Kind kind = kDim;
    bool literal = false;  // Const: its value is a literal
    Pos pos;
    std::u16string name;
    Variant value;  // Const
};

// Collects the declarations of top-level statements as the parser hands
// them over, so that the statements themselves need not be kept. Assigned
// and ReDim names are recorded once each: declaring one again changes nothing.
class GlobalDecls final : public StatementSink {
public:
    void TopLevel(const Stmt* s) override { Add(s); }
    void AddBlock(const Block& block) {
        for (const Stmt* s : block) Add(s);
    }
    const std::vector<GlobalDecl>& list() const { return list_; }

private:
    void Add(const Stmt* s) {
        if (s->kind == StmtKind::kDim) {
            for (const VarDecl& d : s->decls) Push(GlobalDecl::kDim, d.name, d.pos);
        } else if (s->kind == StmtKind::kConst) {
            for (const VarDecl& d : s->decls) {
                GlobalDecl& g = Push(GlobalDecl::kConst, d.name, d.pos);
                g.literal = ConstantOf(d.value, &g.value);
            }
        }
        if (s->kind == StmtKind::kAssign && s->target->kind == ExprKind::kName)
            Once(&implicit_, GlobalDecl::kImplicit, s->target->name, s->target->pos);
        if (s->kind == StmtKind::kFor || s->kind == StmtKind::kForEach)
            Once(&implicit_, GlobalDecl::kImplicit, s->name, s->pos);
        if (s->kind == StmtKind::kReDim) {
            for (const VarDecl& d : s->decls) Once(&implicit_, GlobalDecl::kImplicit, d.name, d.pos);
            for (const VarDecl& d : s->decls) Once(&redim_, GlobalDecl::kReDim, d.name, d.pos);
        }
        for (const Block& b : s->bodies) AddBlock(b);
        for (const CaseClause& c : s->cases) AddBlock(c.body);
        AddBlock(s->body);
        AddBlock(s->elseBody);
    }
    GlobalDecl& Push(GlobalDecl::Kind kind, const std::u16string& name, Pos pos) {
        GlobalDecl& g = list_.emplace_back();
        g.kind = kind;
        g.name = name;
        g.pos = pos;
        return g;
    }
    void Once(std::unordered_set<std::u16string>* seen, GlobalDecl::Kind kind,
              const std::u16string& name, Pos pos) {
        if (seen->insert(FoldName(name)).second) Push(kind, name, pos);
    }

    std::vector<GlobalDecl> list_;
    std::unordered_set<std::u16string> implicit_;  // folded names
    std::unordered_set<std::u16string> redim_;
};

// Compiles the top-level statements the parser hands over, one at a time.
class BodySink final : public StatementSink {
public:
    explicit BodySink(FunctionCompiler& fc) : fc_(fc) {}
    void TopLevel(const Stmt* s) override { fc_.CompileStatement(s); }

private:
    FunctionCompiler& fc_;
};

class ProgramCompiler {
public:
    ProgramCompiler(Program& program, Runtime& rt, uint32_t startLine)
        : prog_(program), rt_(rt), startLine_(startLine) {}

    // Classes and procedures only (the body is compiled by the caller).
    void CompileDeclarations() {
        for (ClassDecl* c : prog_.classes) DeclareClass(c);
        for (ProcDecl* p : prog_.procs) DeclareProc(p);
        for (auto& [decl, fn] : procs_) CompileProc(*decl, fn);
    }

    Function* Compile(std::unique_ptr<Function>* topOwner) {
        GlobalDecls decls;
        decls.AddBlock(prog_.body);
        FunctionCompiler* fc = nullptr;
        Function* top = CompileTop(decls.list(), topOwner, &fc);
        fc->CompileBody(prog_.body);
        return top;
    }

    // The same for a text parsed with `decls` as its sink: its top-level
    // statements are parsed a second time, each compiled as soon as it is
    // read, so that the syntax tree of the whole body never exists.
    Function* CompileText(std::u16string_view text, const GlobalDecls& decls) {
        FunctionCompiler* fc = nullptr;
        Function* top = CompileTop(decls.list(), nullptr, &fc);
        Program again;
        BodySink sink(*fc);
        again.sink = &sink;
        ParseScript(text, &again);
        fc->Finish();
        return top;
    }

private:
    // Declares everything, compiles the procedures and makes the function
    // of the top-level code, leaving *fc ready to compile its statements.
    Function* CompileTop(const std::vector<GlobalDecl>& decls,
                         std::unique_ptr<Function>* topOwner, FunctionCompiler** fc) {
        for (ClassDecl* c : prog_.classes) DeclareClass(c);
        for (ProcDecl* p : prog_.procs) DeclareProc(p);
        DeclareGlobals(decls);
        for (auto& [decl, fn] : procs_) CompileProc(*decl, fn);
        Function* top;
        if (topOwner) {
            *topOwner = std::make_unique<Function>();
            top = topOwner->get();
        } else {
            top = rt_.NewFunction();
        }
        top->isGlobalCode = true;
        top->name = u"<global>";
        top->startLine = startLine_;
        top->optionExplicit = prog_.optionExplicit;
        topCompiler_ = std::make_unique<FunctionCompiler>(rt_, top, prog_.optionExplicit);
        *fc = topCompiler_.get();
        return top;
    }

    void Declare(const std::u16string& name, Pos pos) {
        std::u16string key = FoldName(name);
        if (!declared_.insert(key).second) Fail(kErrNameRedefined, pos);
    }

    // A script-level Sub or Function written twice: the later text wins.
    void DeclareProcName(const std::u16string& name, Pos pos) {
        std::u16string key = FoldName(name);
        if (procNames_.count(key)) return;
        Declare(name, pos);
        procNames_.insert(std::move(key));
    }

    Function* NewProcFunction(const ProcDecl& p, ClassInfo* cls) {
        Function* fn = rt_.NewFunction();
        fn->name = p.name;
        fn->kind = p.kind;
        fn->isPublic = p.isPublic;
        fn->cls = cls;
        fn->startLine = startLine_;
        fn->optionExplicit = prog_.optionExplicit;
        fn->paramCount = int(p.params.size());  // known to callers compiled first
        procs_.emplace_back(&p, fn);
        return fn;
    }

    void DeclareProc(const ProcDecl* p) {
        DeclareProcName(p->name, p->pos);
        Function* fn = NewProcFunction(*p, nullptr);
        GlobalEntry& e = rt_.globals.at(rt_.globals.Intern(p->name));
        e.value.Clear();
        e.kind = GlobalKind::kProc;
        e.proc = fn;
        e.isPrivate = !p->isPublic;
    }

    void DeclareClass(const ClassDecl* c) {
        Declare(c->name, c->pos);
        ClassInfo* cls = rt_.NewClass();
        cls->name = c->name;
        for (const FieldDecl& f : c->fields) {
            if (cls->Find(f.decl.name) >= 0) Fail(kErrNameRedefined, f.decl.pos);
            ClassMember m;
            m.name = f.decl.name;
            m.kind = ClassMember::kField;
            m.isPublic = f.isPublic;
            m.field = cls->fieldCount++;
            m.isArray = f.decl.isArray;
            for (const Expr* d : f.decl.dims) m.dims.push_back(d->value.lVal);
            cls->members.push_back(std::move(m));
        }
        for (const ProcDecl* p : c->procs) AddClassProc(cls, p);
        GlobalEntry& e = rt_.globals.at(rt_.globals.Intern(c->name));
        e.value.Clear();
        e.kind = GlobalKind::kClass;
        e.cls = cls;
    }

    void AddClassProc(ClassInfo* cls, const ProcDecl* p) {
        int index = cls->Find(p->name);
        bool isProperty = p->kind == ProcKind::kPropertyGet || p->kind == ProcKind::kPropertyLet ||
                          p->kind == ProcKind::kPropertySet;
        if (index >= 0) {
            ClassMember& m = cls->members[size_t(index)];
            Function** slot = p->kind == ProcKind::kPropertyGet   ? &m.get
                              : p->kind == ProcKind::kPropertyLet ? &m.let
                                                                  : &m.set;
            if (!isProperty || m.kind != ClassMember::kProperty || *slot)
                Fail(kErrNameRedefined, p->pos);
            *slot = NewProcFunction(*p, cls);
            m.isPublic = m.isPublic || p->isPublic;  // visible when any accessor is
        } else {
            ClassMember m;
            m.name = p->name;
            m.isPublic = p->isPublic;
            Function* fn = NewProcFunction(*p, cls);
            if (isProperty) {
                m.kind = ClassMember::kProperty;
                if (p->kind == ProcKind::kPropertyGet)
                    m.get = fn;
                else if (p->kind == ProcKind::kPropertyLet)
                    m.let = fn;
                else
                    m.set = fn;
            } else {
                m.kind = ClassMember::kMethod;
                m.method = fn;
            }
            cls->members.push_back(std::move(m));
            index = int(cls->members.size() - 1);
        }
        if (p->isDefault) {
            if (cls->defaultMember >= 0 && cls->defaultMember != index)
                Fail(kErrMultipleDefaults, p->pos);
            cls->defaultMember = index;
        }
        if (p->kind == ProcKind::kSub && NamesEqual(p->name, u"Class_Initialize")) {
            if (!p->params.empty()) Fail(kErrClassInitNoArgs, p->pos);
            cls->initialize = cls->members[size_t(index)].method;
        }
        if (p->kind == ProcKind::kSub && NamesEqual(p->name, u"Class_Terminate")) {
            if (!p->params.empty()) Fail(kErrClassInitNoArgs, p->pos);
            cls->terminate = cls->members[size_t(index)].method;
        }
    }

    // Script-level Dim/Public/Private/Const anywhere in the top-level code
    // (inside blocks too) declare globals before any code runs.
    void DeclareGlobals(const std::vector<GlobalDecl>& decls) {
        // (Not with global-members items: their properties may be assigned.)
        const bool implicit = !prog_.optionExplicit && rt_.memberSources.empty();
        for (const GlobalDecl& d : decls) {
            switch (d.kind) {
                case GlobalDecl::kDim:
                    DeclareDim(d);
                    break;
                case GlobalDecl::kConst: {
                    Declare(d.name, d.pos);
                    if (!d.literal) Fail(kErrExpectedLiteralConstant, d.pos);
                    GlobalEntry& e = rt_.globals.at(rt_.globals.Intern(d.name));
                    e.kind = GlobalKind::kConst;
                    e.value = d.value;
                    break;
                }
                case GlobalDecl::kImplicit:
                    if (implicit) DeclareImplicit(d.name);
                    break;
                case GlobalDecl::kReDim:
                    DeclareReDim(d.name);
                    break;
            }
        }
    }

    void DeclareDim(const GlobalDecl& d) {
        Declare(d.name, d.pos);
        GlobalEntry& e = rt_.globals.at(rt_.globals.Intern(d.name));
        // The script's own variable hides a named item of the same name
        // (Dim shell) for this script; the host keeps its object.
        if (e.kind == GlobalKind::kUnresolved || e.kind == GlobalKind::kProc ||
            e.kind == GlobalKind::kClass || e.kind == GlobalKind::kNamedItem) {
            if (e.kind == GlobalKind::kNamedItem) e.value.Clear();
            e.kind = GlobalKind::kVariable;
            e.proc = nullptr;
            e.cls = nullptr;
        }
    }

    // A name assigned by top-level code is a global variable, so procedures
    // compiled before that code runs refer to it rather than to a local.
    void DeclareImplicit(const std::u16string& name) {
        int b = FindBuiltin(name);
        if (b >= 0 && IsConstantBuiltin(b) && rt_.globals.Find(name) < 0) return;
        GlobalEntry& e = rt_.globals.at(rt_.globals.Intern(name));
        if (e.kind == GlobalKind::kUnresolved) e.kind = GlobalKind::kVariable;
    }

    // ReDim of a name nobody declared declares it, Option Explicit or not.
    void DeclareReDim(const std::u16string& name) {
        if (FindBuiltin(name) >= 0 && rt_.globals.Find(name) < 0) return;
        GlobalEntry& e = rt_.globals.at(rt_.globals.Intern(name));
        if (e.kind == GlobalKind::kUnresolved) e.kind = GlobalKind::kVariable;
    }

    void CompileProc(const ProcDecl& p, Function* fn) {
        FunctionCompiler fc(rt_, fn, prog_.optionExplicit);
        fc.DeclareParams(p.params, p.pos);
        if (p.kind == ProcKind::kFunction || p.kind == ProcKind::kPropertyGet)
            fc.DeclareReturnSlot();
        fc.SetPos(p.pos);
        fc.DeclareProcLocals(p.body);
        fc.CompileBody(p.body);
    }

    Program& prog_;
    Runtime& rt_;
    uint32_t startLine_;
    std::unordered_set<std::u16string> declared_;
    std::unordered_set<std::u16string> procNames_;
    std::unique_ptr<FunctionCompiler> topCompiler_;  // of the top-level code
    std::vector<std::pair<const ProcDecl*, Function*>> procs_;
};

}  // namespace

Function* CompileScriptText(std::u16string_view text, Runtime& runtime, uint32_t startLine) {
    Program program;
    GlobalDecls decls;
    program.sink = &decls;
    ParseScript(text, &program);
    program.sink = nullptr;
    return ProgramCompiler(program, runtime, startLine).CompileText(text, decls);
}

Function* CompileProgram(Program& program, Runtime& runtime, uint32_t startLine,
                         std::unique_ptr<Function>* topOwner) {
    return ProgramCompiler(program, runtime, startLine).Compile(topOwner);
}

std::unique_ptr<Function> CompileDynamic(Program& program, Expr* expr, const Function* outer,
                                         Runtime& runtime) {
    if (!expr) ProgramCompiler(program, runtime, 0).CompileDeclarations();
    auto owned = std::make_unique<Function>();
    Function* fn = owned.get();
    fn->name = u"<dynamic>";
    fn->kind = ProcKind::kFunction;
    fn->isGlobalCode = outer->isGlobalCode;
    fn->isDynamic = true;
    fn->cls = outer->cls;
    fn->optionExplicit = outer->optionExplicit;
    FunctionCompiler fc(runtime, fn, fn->optionExplicit);
    if (!outer->isGlobalCode) fc.SetOuter(outer);
    fn->returnSlot = 0;
    fn->slotNames.emplace_back();
    fn->slotCount = 1;
    if (expr) {
        fc.SetPos(expr->pos);
        fc.Emit(Opc::kStmt);
        fc.Expression(expr);
        fc.Emit(Opc::kStore, Scope::kLocal, 0, kRaw);
        fc.Emit(Opc::kReturn);
    } else {
        fc.CompileBody(program.body);
    }
    return owned;
}

Function* CompileExpression(Expr* expr, Program& program, Runtime& runtime) {
    Function* fn = runtime.NewFunction();
    fn->name = u"<expression>";
    fn->kind = ProcKind::kFunction;
    fn->isGlobalCode = true;
    fn->optionExplicit = program.optionExplicit;
    FunctionCompiler fc(runtime, fn, program.optionExplicit);
    fn->returnSlot = 0;
    fn->slotNames.emplace_back();
    fn->slotCount = 1;
    fc.SetPos(expr->pos);
    fc.Emit(Opc::kStmt);
    fc.Expression(expr);
    fc.Emit(Opc::kStore, Scope::kLocal, 0, kRaw);
    fc.Emit(Opc::kReturn);
    return fn;
}

}  // namespace tarnix::vbs
