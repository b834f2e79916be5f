#include "engines/vbscript/parser.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "automation/name_hash.h"

namespace tarnix::vbs {

namespace {

class Parser {
public:
    Parser(std::u16string_view source, Program* program)
        : reader_(source), prog_(program) {
        Fill();
    }

    void Script() {
        SkipNewlines();
        if (IsKw(Kw::kOption)) {
            Next();
            ExpectKw(Kw::kExplicit, kErrSyntax);
            prog_->optionExplicit = true;
            EndOfStatement();
        }
        while (true) {
            SkipNewlines();
            if (Cur().type == Tok::kEnd) break;
            Forget();
            TopLevelItem();
        }
    }

    Expr* ExpressionText() {
        SkipNewlines();
        Expr* e = Expression();
        SkipNewlines();
        if (Cur().type != Tok::kEnd) Fail(kErrExpectedEndOfStatement);
        return e;
    }

private:
    // --- token helpers ------------------------------------------------------

    // Tokens are read on demand, one ahead of the current one; those of a
    // finished top-level item are dropped (Forget), so a long script never
    // holds all its tokens at once.
    const Token& Cur() const { return tokens_[pos_]; }
    const Token& Ahead(size_t n) const { return tokens_[std::min(pos_ + n, tokens_.size() - 1)]; }
    Pos CurPos() const { return Pos{Cur().line, Cur().column}; }
    void Next() {
        if (pos_ + 1 < tokens_.size()) ++pos_;
        Fill();
    }
    void Fill() {
        while (tokens_.size() < pos_ + 2 && (tokens_.empty() || tokens_.back().type != Tok::kEnd))
            tokens_.push_back(reader_.Read());
    }
    // Called between top-level items, where no token is referenced.
    void Forget() {
        tokens_.erase(tokens_.begin(), tokens_.begin() + std::ptrdiff_t(pos_));
        pos_ = 0;
    }
    [[noreturn]] void Fail(uint32_t number) const {
        throw SyntaxError{number, Cur().line, Cur().column};
    }
    bool Is(Tok t) const { return Cur().type == t; }
    bool IsKw(Kw kw) const {
        return Cur().type == Tok::kIdent && !Cur().bracketed && Cur().kw == kw;
    }
    bool AcceptKw(Kw kw) {
        if (!IsKw(kw)) return false;
        Next();
        return true;
    }
    void ExpectKw(Kw kw, uint32_t error) {
        if (!AcceptKw(kw)) Fail(error);
    }
    void Expect(Tok t, uint32_t error) {
        if (!Is(t)) Fail(error);
        Next();
    }
    bool Accept(Tok t) {
        if (!Is(t)) return false;
        Next();
        return true;
    }
    bool IsColon() const { return Is(Tok::kNewline) && Cur().text == u":"; }
    bool AtEndOfStatement() const {
        return Is(Tok::kNewline) || Is(Tok::kEnd) || (inlineIf_ > 0 && IsKw(Kw::kElse)) ||
               AtEndOfDeclaration();
    }
    // "End Sub", "End Function", "End Property" and "End Class" may follow a
    // statement on the same line without a colon: Sub f() x = 1 End Sub.
    bool AtEndOfDeclaration() const {
        if (!IsKw(Kw::kEnd)) return false;
        const Token& next = Ahead(1);
        if (next.type != Tok::kIdent || next.bracketed) return false;
        return next.kw == Kw::kSub || next.kw == Kw::kFunction || next.kw == Kw::kProperty ||
               next.kw == Kw::kClass;
    }
    // "Property Get/Let/Set" starts a property; "property" alone is a name.
    bool AtPropertyDeclaration() const {
        if (!IsKw(Kw::kProperty)) return false;
        const Token& next = Ahead(1);
        return next.type == Tok::kIdent && !next.bracketed &&
               (next.kw == Kw::kGet || next.kw == Kw::kLet || next.kw == Kw::kSet);
    }
    void EndOfStatement() {
        if (!AtEndOfStatement()) Fail(kErrExpectedEndOfStatement);
    }
    void SkipNewlines() {
        while (Is(Tok::kNewline)) Next();
    }
    // A name usable for a variable or procedure (not a reserved word).
    bool IsName() const {
        return Is(Tok::kIdent) &&
               (Cur().bracketed || Cur().kw == Kw::kNone || IsSoftKeyword(Cur().kw));
    }
    std::u16string Name() {
        if (!IsName()) Fail(kErrExpectedIdentifier);
        std::u16string n = Cur().text;
        Next();
        return n;
    }
    // After '.', any word names a member.
    std::u16string MemberName() {
        if (!Is(Tok::kIdent)) Fail(kErrExpectedIdentifier);
        std::u16string n = Cur().text;
        Next();
        return n;
    }

    // --- top level ----------------------------------------------------------

    void TopLevelItem() {
        if (ScriptDeclaration()) return;
        if (!prog_->sink) {
            prog_->body.push_back(Statement());
            EndOfStatement();
            return;
        }
        Program::Mark mark = prog_->NodeMark();
        size_t procs = prog_->procs.size();
        size_t classes = prog_->classes.size();
        const Stmt* s = Statement();
        EndOfStatement();
        prog_->sink->TopLevel(s);
        // A Sub or Class written inside the statement's block lives on.
        if (prog_->procs.size() == procs && prog_->classes.size() == classes)
            prog_->FreeNodes(mark);
    }

    // A Class, Sub or Function of the script. These may also stand inside a
    // block of script-level code (If ... End If): they exist from the start
    // of the script wherever they are written.
    bool ScriptDeclaration() {
        if (IsKw(Kw::kClass)) {
            ClassDeclaration();
            return true;
        }
        if (IsKw(Kw::kSub) || IsKw(Kw::kFunction)) {
            prog_->procs.push_back(Procedure(true, false));
            return true;
        }
        if (IsKw(Kw::kPublic) || IsKw(Kw::kPrivate)) {
            const Token& next = Ahead(1);
            bool isPublic = IsKw(Kw::kPublic);
            if (next.type == Tok::kIdent && !next.bracketed &&
                (next.kw == Kw::kSub || next.kw == Kw::kFunction || next.kw == Kw::kDefault)) {
                Next();
                if (IsKw(Kw::kDefault)) Fail(kErrMustBeInsideClass);
                prog_->procs.push_back(Procedure(isPublic, false));
                return true;
            }
        }
        if (AtPropertyDeclaration()) Fail(kErrMustBeInsideClass);
        return false;
    }

    ProcDecl* Procedure(bool isPublic, bool inClass, bool isDefault = false) {
        ProcDecl* p = prog_->NewProc();
        p->isPublic = isPublic;
        p->pos = CurPos();
        Kw endKw;
        if (AcceptKw(Kw::kSub)) {
            p->kind = ProcKind::kSub;
            endKw = Kw::kSub;
        } else if (AcceptKw(Kw::kFunction)) {
            p->kind = ProcKind::kFunction;
            endKw = Kw::kFunction;
        } else {
            if (!inClass) Fail(kErrMustBeInsideClass);
            ExpectKw(Kw::kProperty, kErrSyntax);
            endKw = Kw::kProperty;
            if (AcceptKw(Kw::kGet))
                p->kind = ProcKind::kPropertyGet;
            else if (AcceptKw(Kw::kLet))
                p->kind = ProcKind::kPropertyLet;
            else if (AcceptKw(Kw::kSet))
                p->kind = ProcKind::kPropertySet;
            else
                Fail(kErrExpectedLetSetGet);
        }
        p->isDefault = isDefault;
        if (isDefault && (p->kind == ProcKind::kPropertyLet || p->kind == ProcKind::kPropertySet))
            Fail(kErrDefaultOnPropertyGet);
        p->name = Name();
        if (Accept(Tok::kLParen)) {
            if (!Is(Tok::kRParen)) {
                do {
                    p->params.push_back(ParamDecl());
                } while (Accept(Tok::kComma));
            }
            Expect(Tok::kRParen, kErrExpectedRParen);
        }
        if ((p->kind == ProcKind::kPropertyLet || p->kind == ProcKind::kPropertySet) &&
            p->params.empty())
            Fail(kErrPropertyNeedsArg);
        // The body may start on the header's line: Sub f() x = 1 End Sub.
        ExitKind exit = endKw == Kw::kSub        ? ExitKind::kSub
                        : endKw == Kw::kFunction ? ExitKind::kFunction
                                                 : ExitKind::kProperty;
        procExit_ = exit;
        inProc_ = true;
        // A procedure written inside a script-level loop or one-line If
        // starts afresh: Exit Do / Else there belong to its own body.
        int outerLoops = std::exchange(loopDepth_, 0);
        int outerInlineIf = std::exchange(inlineIf_, 0);
        p->body = BlockUntil([&] { return IsKw(Kw::kEnd); });
        loopDepth_ = outerLoops;
        inlineIf_ = outerInlineIf;
        inProc_ = false;
        ExpectKw(Kw::kEnd, kErrExpectedEnd);
        ExpectKw(endKw, endKw == Kw::kSub        ? kErrExpectedSub
                        : endKw == Kw::kFunction ? kErrExpectedFunction
                                                 : kErrExpectedProperty);
        EndOfStatement();
        return p;
    }

    Param ParamDecl() {
        Param prm;
        if (AcceptKw(Kw::kByVal))
            prm.byVal = true;
        else
            AcceptKw(Kw::kByRef);
        prm.name = Name();
        if (Accept(Tok::kLParen)) {
            Expect(Tok::kRParen, kErrExpectedRParen);
            prm.isArray = true;
        }
        return prm;
    }

    void ClassDeclaration() {
        Next();
        ++inClass_;
        ClassDecl* c = prog_->NewClass();
        c->pos = CurPos();
        c->name = Name();
        EndOfStatement();
        while (true) {
            SkipNewlines();
            if (IsKw(Kw::kEnd)) break;
            if (Is(Tok::kEnd)) Fail(kErrExpectedEnd);
            ClassMember(c);
        }
        Next();
        ExpectKw(Kw::kClass, kErrExpectedClass);
        --inClass_;
        EndOfStatement();
        prog_->classes.push_back(c);
    }

    void ClassMember(ClassDecl* c) {
        bool isPublic = true;
        bool hasAccess = false;
        if (IsKw(Kw::kPublic) || IsKw(Kw::kPrivate)) {
            isPublic = IsKw(Kw::kPublic);
            hasAccess = true;
            Next();
        }
        bool isDefault = false;
        if (AcceptKw(Kw::kDefault)) {
            if (!isPublic || !hasAccess) Fail(kErrDefaultOnPublic);
            isDefault = true;
        }
        if (IsKw(Kw::kSub) || IsKw(Kw::kFunction) || AtPropertyDeclaration()) {
            c->procs.push_back(Procedure(isPublic, true, isDefault));
            return;
        }
        if (isDefault) Fail(kErrExpectedProperty);
        if (AcceptKw(Kw::kDim)) {
            if (hasAccess) Fail(kErrSyntax);
        } else if (!hasAccess) {
            Fail(kErrExpectedStatement);
        }
        do {
            FieldDecl f;
            f.isPublic = isPublic;
            f.decl = VariableDecl(false);
            c->fields.push_back(std::move(f));
        } while (Accept(Tok::kComma));
        EndOfStatement();
    }

    // --- statements ---------------------------------------------------------

    template <typename Stop>
    Block BlockUntil(Stop stop) {
        Block block;
        while (true) {
            SkipNewlines();
            if (Is(Tok::kEnd) || stop()) return block;
            if (!inProc_ && !inClass_ && ScriptDeclaration()) continue;
            if (IsKw(Kw::kSub) || IsKw(Kw::kFunction) || IsKw(Kw::kClass) ||
                AtPropertyDeclaration())
                Fail(kErrSyntax);
            block.push_back(Statement());
            EndOfStatement();
        }
    }

    Stmt* Statement() {
        DepthGuard guard(this);
        const Token& t = Cur();
        if (t.type == Tok::kIdent && !t.bracketed) {
            switch (t.kw) {
                case Kw::kDim:
                    Next();
                    return Declarations(StmtKind::kDim);
                case Kw::kPublic:
                case Kw::kPrivate:
                    return AccessDeclaration();
                case Kw::kReDim:
                    return ReDimStatement();
                case Kw::kConst:
                    Next();
                    return ConstStatement();
                case Kw::kErase:
                    return EraseStatement();
                case Kw::kIf:
                    return IfStatement();
                case Kw::kSelect:
                    return SelectStatement();
                case Kw::kFor:
                    return ForStatement();
                case Kw::kDo:
                    return DoStatement();
                case Kw::kWhile:
                    return WhileStatement();
                case Kw::kExit:
                    return ExitStatement();
                case Kw::kWith:
                    return WithStatement();
                case Kw::kOn:
                    return OnErrorStatement();
                case Kw::kSet:
                    return SetStatement();
                case Kw::kCall:
                    return CallStatement();
                case Kw::kRandomize:
                    return RandomizeStatement();
                case Kw::kLoop:
                    Fail(kErrLoopWithoutDo);
                case Kw::kNext:
                    Fail(kErrUnexpectedNext);
                case Kw::kOption:
                    Fail(kErrMustBeFirst);
                case Kw::kNone:
                    // Stop breaks into a debugger; without one it does nothing.
                    if (NamesEqual(t.text, u"stop") && AtEndAfterWord()) {
                        Stmt* s = prog_->NewStmt(StmtKind::kNone, CurPos());
                        Next();
                        return s;
                    }
                    break;
                default:
                    break;
            }
        }
        if (IsName() || IsKw(Kw::kMe) || Is(Tok::kDot)) return AssignOrCall();
        Fail(kErrExpectedStatement);
    }

    bool StartsStatement() const {
        if (Is(Tok::kDot) || IsName()) return true;
        if (!Is(Tok::kIdent)) return false;
        switch (Cur().kw) {
            case Kw::kDim:
            case Kw::kReDim:
            case Kw::kConst:
            case Kw::kErase:
            case Kw::kIf:
            case Kw::kSelect:
            case Kw::kFor:
            case Kw::kDo:
            case Kw::kWhile:
            case Kw::kExit:
            case Kw::kWith:
            case Kw::kOn:
            case Kw::kSet:
            case Kw::kCall:
            case Kw::kMe:
                return true;
            default:
                return false;
        }
    }

    bool AtEndAfterWord() const {
        const Token& next = Ahead(1);
        return next.type == Tok::kNewline || next.type == Tok::kEnd ||
               (inlineIf_ > 0 && next.type == Tok::kIdent && next.kw == Kw::kElse);
    }

    Stmt* AccessDeclaration() {
        if (inProc_) Fail(kErrExpectedStatement);
        Next();
        if (AcceptKw(Kw::kConst)) return ConstStatement();
        return Declarations(StmtKind::kDim);
    }

    VarDecl VariableDecl(bool redim) {
        VarDecl d;
        d.pos = CurPos();
        d.name = Name();
        if (Accept(Tok::kLParen)) {
            d.isArray = true;
            if (!Is(Tok::kRParen)) {
                do {
                    if (redim) {
                        d.dims.push_back(Expression());
                    } else {
                        if (!Is(Tok::kNumber) || Cur().numberType == VT_R8)
                            Fail(kErrExpectedInteger);
                        d.dims.push_back(Literal(VariantFromI4(LONG(Cur().number))));
                        Next();
                    }
                } while (Accept(Tok::kComma));
            } else if (redim) {
                Fail(kErrExpectedExpression);
            }
            Expect(Tok::kRParen, kErrExpectedRParen);
        } else if (redim) {
            Fail(kErrExpectedLParen);
        }
        return d;
    }

    Stmt* Declarations(StmtKind kind) {
        Stmt* s = prog_->NewStmt(kind, CurPos());
        do {
            s->decls.push_back(VariableDecl(false));
        } while (Accept(Tok::kComma));
        return s;
    }

    Stmt* ReDimStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kReDim, CurPos());
        Next();
        if (AcceptKw(Kw::kPreserve)) s->flag = true;
        do {
            s->decls.push_back(VariableDecl(true));
        } while (Accept(Tok::kComma));
        return s;
    }

    Stmt* ConstStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kConst, CurPos());
        do {
            VarDecl d;
            d.pos = CurPos();
            d.name = Name();
            Expect(Tok::kEq, kErrExpectedEqual);
            d.value = ConstantValue();
            s->decls.push_back(std::move(d));
        } while (Accept(Tok::kComma));
        return s;
    }

    // Const values are literals, optionally negated or parenthesised.
    Expr* ConstantValue() {
        DepthGuard guard(this);
        Pos p = CurPos();
        if (Accept(Tok::kLParen)) {
            Expr* e = ConstantValue();
            Expect(Tok::kRParen, kErrExpectedRParen);
            return e;
        }
        if (Accept(Tok::kMinus)) {
            Expr* e = prog_->NewExpr(ExprKind::kUnary, p);
            e->op = Op::kNeg;
            e->a = ConstantValue();
            return e;
        }
        if (Accept(Tok::kPlus)) return ConstantValue();
        Expr* e = LiteralToken();
        if (!e) Fail(kErrExpectedLiteralConstant);
        return e;
    }

    Stmt* EraseStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kErase, CurPos());
        Next();
        s->target = prog_->NewExpr(ExprKind::kName, CurPos());
        s->target->name = Name();
        return s;
    }

    Stmt* IfStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kIf, CurPos());
        Next();
        s->conds.push_back(Expression());
        ExpectKw(Kw::kThen, kErrExpectedThen);
        // "If c Then :" is a one-line If, as is anything else on the line.
        if (IsColon() || (!Is(Tok::kNewline) && !Is(Tok::kEnd))) return InlineIf(s);
        auto stop = [&] { return IsKw(Kw::kElseIf) || IsKw(Kw::kElse) || IsKw(Kw::kEnd); };
        s->bodies.push_back(BlockUntil(stop));
        while (AcceptKw(Kw::kElseIf)) {
            s->conds.push_back(Expression());
            ExpectKw(Kw::kThen, kErrExpectedThen);
            s->bodies.push_back(BlockUntil(stop));
        }
        if (AcceptKw(Kw::kElse)) {
            s->hasElse = true;
            s->elseBody = BlockUntil([&] { return IsKw(Kw::kEnd); });
        }
        ExpectKw(Kw::kEnd, kErrExpectedEnd);
        ExpectKw(Kw::kIf, kErrExpectedIf);
        return s;
    }

    // If c Then a : b Else d : e   (all on one line)
    Stmt* InlineIf(Stmt* s) {
        ++inlineIf_;
        s->bodies.push_back(InlineStatements());
        if (AcceptKw(Kw::kElse)) {
            s->hasElse = true;
            s->elseBody = InlineStatements();
        }
        --inlineIf_;
        if (AcceptKw(Kw::kEnd)) ExpectKw(Kw::kIf, kErrExpectedIf);  // tolerated "End If"
        return s;
    }

    Block InlineStatements() {
        Block block;
        while (true) {
            while (IsColon()) Next();
            if (Is(Tok::kEnd) || (Is(Tok::kNewline) && !IsColon()) || IsKw(Kw::kElse) ||
                IsKw(Kw::kEnd))
                return block;
            block.push_back(Statement());
            if (!AtEndOfStatement() && !IsKw(Kw::kEnd)) Fail(kErrExpectedEndOfStatement);
        }
    }

    Stmt* SelectStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kSelect, CurPos());
        Next();
        ExpectKw(Kw::kCase, kErrExpectedCase);
        s->value = Expression();
        EndOfStatement();
        SkipNewlines();
        while (IsKw(Kw::kCase)) {
            Pos p = CurPos();
            Next();
            if (AcceptKw(Kw::kElse)) {
                s->hasElse = true;
                s->elseBody = BlockUntil([&] { return IsKw(Kw::kEnd) || IsKw(Kw::kCase); });
                if (IsKw(Kw::kCase)) Fail(kErrExpectedEnd);
                break;
            }
            CaseClause c;
            c.pos = p;
            do {
                c.values.push_back(Expression());
            } while (Accept(Tok::kComma));
            // A statement may follow on the same line: Case 1 x = 2.
            if (!AtEndOfStatement() && !StartsStatement()) Fail(kErrExpectedEndOfStatement);
            c.body = BlockUntil([&] { return IsKw(Kw::kEnd) || IsKw(Kw::kCase); });
            s->cases.push_back(std::move(c));
        }
        ExpectKw(Kw::kEnd, kErrExpectedEnd);
        ExpectKw(Kw::kSelect, kErrExpectedSelect);
        return s;
    }

    Stmt* ForStatement() {
        Pos p = CurPos();
        Next();
        if (AcceptKw(Kw::kEach)) {
            Stmt* s = prog_->NewStmt(StmtKind::kForEach, p);
            s->name = Name();
            ExpectKw(Kw::kIn, kErrExpectedIn);
            s->value = Expression();
            EndOfStatement();
            LoopBody(s, Kw::kNext);
            return s;
        }
        Stmt* s = prog_->NewStmt(StmtKind::kFor, p);
        if (!IsName()) Fail(kErrInvalidForControl);
        s->name = Name();
        Expect(Tok::kEq, kErrExpectedEqual);
        s->from = Expression();
        ExpectKw(Kw::kTo, kErrExpectedTo);
        s->to = Expression();
        if (AcceptKw(Kw::kStep)) s->step = Expression();
        EndOfStatement();
        LoopBody(s, Kw::kNext);
        return s;
    }

    void LoopBody(Stmt* s, Kw end) {
        ++loopDepth_;
        s->body = BlockUntil([&] { return IsKw(end); });
        --loopDepth_;
        ExpectKw(end, kErrExpectedNext);
        if (end == Kw::kNext && IsName()) {
            if (!NamesEqual(Cur().text, s->name)) Fail(kErrInvalidForControl);
            Next();
        }
    }

    Stmt* DoStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kDo, CurPos());
        Next();
        if (IsKw(Kw::kWhile) || IsKw(Kw::kUntil)) {
            s->flag = IsKw(Kw::kUntil);
            Next();
            s->value = Expression();
        }
        EndOfStatement();
        ++loopDepth_;
        s->body = BlockUntil([&] { return IsKw(Kw::kLoop); });
        --loopDepth_;
        ExpectKw(Kw::kLoop, kErrExpectedLoop);
        if (IsKw(Kw::kWhile) || IsKw(Kw::kUntil)) {
            if (s->value) Fail(kErrExpectedEndOfStatement);
            s->flag = IsKw(Kw::kUntil);
            s->testAtEnd = true;
            Next();
            s->value = Expression();
        }
        return s;
    }

    Stmt* WhileStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kWhile, CurPos());
        Next();
        s->value = Expression();
        EndOfStatement();
        ++loopDepth_;
        s->body = BlockUntil([&] { return IsKw(Kw::kWend); });
        --loopDepth_;
        ExpectKw(Kw::kWend, kErrExpectedWend);
        return s;
    }

    Stmt* ExitStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kExit, CurPos());
        Next();
        if (AcceptKw(Kw::kDo))
            s->exitKind = ExitKind::kDo;
        else if (AcceptKw(Kw::kFor))
            s->exitKind = ExitKind::kFor;
        else if (AcceptKw(Kw::kSub))
            s->exitKind = ExitKind::kSub;
        else if (AcceptKw(Kw::kFunction))
            s->exitKind = ExitKind::kFunction;
        else if (AcceptKw(Kw::kProperty))
            s->exitKind = ExitKind::kProperty;
        else
            Fail(kErrInvalidExit);
        bool procExit = s->exitKind == ExitKind::kSub || s->exitKind == ExitKind::kFunction ||
                        s->exitKind == ExitKind::kProperty;
        if (procExit && (!inProc_ || s->exitKind != procExit_)) Fail(kErrInvalidExit);
        if (!procExit && loopDepth_ == 0) Fail(kErrInvalidExit);
        return s;
    }

    Stmt* WithStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kWith, CurPos());
        Next();
        s->value = Expression();
        EndOfStatement();
        s->body = BlockUntil([&] { return IsKw(Kw::kEnd); });
        ExpectKw(Kw::kEnd, kErrExpectedEnd);
        ExpectKw(Kw::kWith, kErrExpectedWith);
        return s;
    }

    Stmt* OnErrorStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kOnError, CurPos());
        Next();
        ExpectKw(Kw::kError, kErrSyntax);
        if (AcceptKw(Kw::kResume)) {
            ExpectKw(Kw::kNext, kErrSyntax);
            s->flag = true;
        } else {
            ExpectKw(Kw::kGoTo, kErrSyntax);
            if (!Is(Tok::kNumber) || Cur().number != 0) Fail(kErrSyntax);
            Next();
        }
        return s;
    }

    Stmt* RandomizeStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kRandomize, CurPos());
        Next();
        if (!AtEndOfStatement()) s->value = Expression();
        return s;
    }

    Stmt* SetStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kAssign, CurPos());
        Next();
        s->isSet = true;
        s->target = Postfix(Primary());
        CheckAssignable(s->target);
        Expect(Tok::kEq, kErrExpectedEqual);
        s->value = Expression();
        return s;
    }

    Stmt* CallStatement() {
        Stmt* s = prog_->NewStmt(StmtKind::kCall, CurPos());
        Next();
        s->target = Postfix(Primary());
        if (s->target->kind != ExprKind::kName && s->target->kind != ExprKind::kMember &&
            s->target->kind != ExprKind::kCall)
            Fail(kErrExpectedIdentifier);
        return s;
    }

    void CheckAssignable(Expr* e) {
        if (e->kind != ExprKind::kName && e->kind != ExprKind::kMember &&
            e->kind != ExprKind::kCall)
            Fail(kErrSyntax);
    }

    // name ..., name(...) = v, obj.m args, f (x), y ...
    Stmt* AssignOrCall() {
        Pos p = CurPos();
        Expr* target = Postfix(Primary());
        if (Accept(Tok::kEq)) {
            if (target->kind == ExprKind::kMe) Fail(kErrInvalidUseOfMe);
            CheckAssignable(target);
            Stmt* s = prog_->NewStmt(StmtKind::kAssign, p);
            s->target = target;
            s->value = Expression();
            return s;
        }
        Stmt* s = prog_->NewStmt(StmtKind::kCall, p);
        if (AtEndOfStatement()) {
            // "f(x)" alone: the parentheses belong to the argument, which is
            // then passed by value; "f(a, b)" is not allowed.
            if (target->kind == ExprKind::kCall && target->b == nullptr) {
                if (target->args.size() > 1) Fail(kErrNoParensForSub);
                if (target->args.size() == 1) target->args[0] = ParenOf(target->args[0]);
            }
            s->target = target;
            return s;
        }
        // Arguments follow without parentheses.
        Expr* call = prog_->NewExpr(ExprKind::kCall, p);
        if (target->kind == ExprKind::kCall && target->b == nullptr && target->args.size() == 1 &&
            target->args[0]->kind != ExprKind::kMissing) {
            // "f (x) + 1, y": the parenthesised part starts the first argument.
            call->a = target->a;
            pending_ = ParenOf(target->args[0]);
        } else if (target->kind == ExprKind::kCall && target->b == nullptr) {
            Fail(kErrExpectedEndOfStatement);
        } else {
            call->a = target;
        }
        call->b = call;  // marks "arguments without parentheses"
        ArgumentList(call, false);
        s->target = call;
        return s;
    }

    Expr* ParenOf(Expr* e) {
        if (e->kind == ExprKind::kMissing) return e;
        Expr* p = prog_->NewExpr(ExprKind::kParen, e->pos);
        p->a = e;
        return p;
    }

    void ArgumentList(Expr* call, bool inParens) {
        while (true) {
            if (!pending_ && (Is(Tok::kComma) || (inParens && Is(Tok::kRParen)) ||
                              (!inParens && AtEndOfStatement()))) {
                call->args.push_back(prog_->NewExpr(ExprKind::kMissing, CurPos()));
            } else {
                call->args.push_back(Expression());
            }
            if (!Accept(Tok::kComma)) break;
        }
    }

    // --- expressions --------------------------------------------------------

    // Nesting is bounded so that absurd texts cannot exhaust the native stack.
    struct DepthGuard {
        explicit DepthGuard(Parser* p) : parser(p) {
            if (++parser->depth_ > kMaxDepth) parser->Fail(1001);  // Out of memory
        }
        ~DepthGuard() { --parser->depth_; }
        Parser* parser;
    };
    static constexpr int kMaxDepth = 600;

    Expr* Expression() {
        DepthGuard guard(this);
        return ImpExpr();
    }

    Expr* Binary(Op op, Expr* a, Expr* b, Pos p) {
        Expr* e = prog_->NewExpr(ExprKind::kBinary, p);
        e->op = op;
        e->a = a;
        e->b = b;
        return e;
    }

    Expr* ImpExpr() {
        Expr* e = EqvExpr();
        while (IsKw(Kw::kImp)) {
            Pos p = CurPos();
            Next();
            e = Binary(Op::kImp, e, EqvExpr(), p);
        }
        return e;
    }
    Expr* EqvExpr() {
        Expr* e = XorExpr();
        while (IsKw(Kw::kEqv)) {
            Pos p = CurPos();
            Next();
            e = Binary(Op::kEqv, e, XorExpr(), p);
        }
        return e;
    }
    Expr* XorExpr() {
        Expr* e = OrExpr();
        while (IsKw(Kw::kXor)) {
            Pos p = CurPos();
            Next();
            e = Binary(Op::kXor, e, OrExpr(), p);
        }
        return e;
    }
    Expr* OrExpr() {
        Expr* e = AndExpr();
        while (IsKw(Kw::kOr)) {
            Pos p = CurPos();
            Next();
            e = Binary(Op::kOr, e, AndExpr(), p);
        }
        return e;
    }
    Expr* AndExpr() {
        Expr* e = NotExpr();
        while (IsKw(Kw::kAnd)) {
            Pos p = CurPos();
            Next();
            e = Binary(Op::kAnd, e, NotExpr(), p);
        }
        return e;
    }
    Expr* NotExpr() {
        DepthGuard guard(this);
        if (!pending_ && IsKw(Kw::kNot)) {
            Expr* e = prog_->NewExpr(ExprKind::kUnary, CurPos());
            Next();
            e->op = Op::kNot;
            e->a = NotExpr();
            return e;
        }
        return CompareExpr();
    }
    Expr* CompareExpr() {
        Expr* e = ConcatExpr();
        while (true) {
            Op op;
            switch (Cur().type) {
                case Tok::kEq:
                    op = Op::kEq;
                    break;
                case Tok::kNe:
                    op = Op::kNe;
                    break;
                case Tok::kLt:
                    op = Op::kLt;
                    break;
                case Tok::kGt:
                    op = Op::kGt;
                    break;
                case Tok::kLe:
                    op = Op::kLe;
                    break;
                case Tok::kGe:
                    op = Op::kGe;
                    break;
                default:
                    if (!IsKw(Kw::kIs)) return e;
                    op = Op::kIs;
            }
            Pos p = CurPos();
            Next();
            e = Binary(op, e, ConcatExpr(), p);
        }
    }
    Expr* ConcatExpr() {
        Expr* e = AddExpr();
        while (Is(Tok::kAmp)) {
            Pos p = CurPos();
            Next();
            e = Binary(Op::kCat, e, AddExpr(), p);
        }
        return e;
    }
    Expr* AddExpr() {
        Expr* e = ModExpr();
        while (Is(Tok::kPlus) || Is(Tok::kMinus)) {
            Op op = Is(Tok::kPlus) ? Op::kAdd : Op::kSub;
            Pos p = CurPos();
            Next();
            e = Binary(op, e, ModExpr(), p);
        }
        return e;
    }
    Expr* ModExpr() {
        Expr* e = IDivExpr();
        while (IsKw(Kw::kMod)) {
            Pos p = CurPos();
            Next();
            e = Binary(Op::kMod, e, IDivExpr(), p);
        }
        return e;
    }
    Expr* IDivExpr() {
        Expr* e = MulExpr();
        while (Is(Tok::kBackslash)) {
            Pos p = CurPos();
            Next();
            e = Binary(Op::kIDiv, e, MulExpr(), p);
        }
        return e;
    }
    Expr* MulExpr() {
        Expr* e = NegExpr();
        while (Is(Tok::kStar) || Is(Tok::kSlash)) {
            Op op = Is(Tok::kStar) ? Op::kMul : Op::kDiv;
            Pos p = CurPos();
            Next();
            e = Binary(op, e, NegExpr(), p);
        }
        return e;
    }
    // A sign binds tighter than "^": -3 ^ 2 is 9, and 2 ^ -1 is 0.5.
    Expr* NegExpr() {
        Expr* e = PowOperand();
        while (Is(Tok::kCaret)) {
            Pos p = CurPos();
            Next();
            e = Binary(Op::kPow, e, PowOperand(), p);
        }
        return e;
    }
    Expr* PowOperand() {
        DepthGuard guard(this);
        if (!pending_ && (Is(Tok::kMinus) || Is(Tok::kPlus))) {
            bool neg = Is(Tok::kMinus);
            Pos p = CurPos();
            Next();
            Expr* operand = PowOperand();
            if (!neg) return operand;
            Expr* e = prog_->NewExpr(ExprKind::kUnary, p);
            e->op = Op::kNeg;
            e->a = operand;
            return e;
        }
        return Postfix(Primary());
    }

    Expr* Literal(VARIANT v) {
        Expr* e = prog_->NewExpr(ExprKind::kLiteral, CurPos());
        e->value = Variant::Take(v);
        return e;
    }

    // A literal token, or null.
    Expr* LiteralToken() {
        const Token& t = Cur();
        Expr* e = nullptr;
        switch (t.type) {
            case Tok::kNumber: {
                VARIANT v = VariantEmpty();
                v.vt = t.numberType;
                if (t.numberType == VT_I2)
                    v.iVal = SHORT(t.number);
                else if (t.numberType == VT_I4)
                    v.lVal = LONG(t.number);
                else
                    v.dblVal = t.number;
                e = Literal(v);
                break;
            }
            case Tok::kString:
                e = Literal(VariantFromString(t.text));
                break;
            case Tok::kDate:
                e = Literal(VariantFromDate(t.number));
                break;
            case Tok::kIdent:
                if (t.bracketed) return nullptr;
                if (t.kw == Kw::kTrue)
                    e = Literal(VariantFromBool(true));
                else if (t.kw == Kw::kFalse)
                    e = Literal(VariantFromBool(false));
                else if (t.kw == Kw::kEmpty)
                    e = Literal(VariantEmpty());
                else if (t.kw == Kw::kNull)
                    e = Literal(VariantNull());
                else if (t.kw == Kw::kNothing)
                    e = Literal(VariantFromDispatch(nullptr));
                break;
            default:
                break;
        }
        if (e) Next();
        return e;
    }

    Expr* Primary() {
        if (pending_) return std::exchange(pending_, nullptr);
        if (Expr* lit = LiteralToken()) return lit;
        Pos p = CurPos();
        if (Accept(Tok::kLParen)) {
            Expr* e = prog_->NewExpr(ExprKind::kParen, p);
            e->a = Expression();
            Expect(Tok::kRParen, kErrExpectedRParen);
            return e;
        }
        if (Accept(Tok::kDot)) {
            Expr* e = prog_->NewExpr(ExprKind::kMember, p);
            e->name = MemberName();
            return e;
        }
        if (AcceptKw(Kw::kMe)) return prog_->NewExpr(ExprKind::kMe, p);
        if (AcceptKw(Kw::kNew)) {
            Expr* e = prog_->NewExpr(ExprKind::kNew, p);
            e->name = Name();
            return e;
        }
        if (IsName()) {
            Expr* e = prog_->NewExpr(ExprKind::kName, p);
            e->name = Name();
            return e;
        }
        Fail(kErrExpectedExpression);
    }

    Expr* Postfix(Expr* e) {
        while (true) {
            Pos p = CurPos();
            if (Is(Tok::kDot) && !Cur().spaceBefore) {
                Next();
                Expr* m = prog_->NewExpr(ExprKind::kMember, p);
                m->a = e;
                m->name = MemberName();
                e = m;
            } else if (Is(Tok::kLParen)) {
                if (e->kind == ExprKind::kLiteral || e->kind == ExprKind::kNew) return e;
                Next();
                Expr* c = prog_->NewExpr(ExprKind::kCall, e->pos);
                c->a = e;
                if (!Is(Tok::kRParen)) ArgumentList(c, true);
                Expect(Tok::kRParen, kErrExpectedRParen);
                e = c;
            } else {
                return e;
            }
        }
    }

    TokenReader reader_;
    std::deque<Token> tokens_;
    size_t pos_ = 0;
    Program* prog_;
    Expr* pending_ = nullptr;
    int inlineIf_ = 0;
    int inClass_ = 0;
    int loopDepth_ = 0;
    int depth_ = 0;
    bool inProc_ = false;
    ExitKind procExit_ = ExitKind::kSub;
};

}  // namespace

void ParseScript(std::u16string_view source, Program* program) {
    Parser(source, program).Script();
}

Expr* ParseExpressionText(std::u16string_view source, Program* program) {
    return Parser(source, program).ExpressionText();
}

}  // namespace tarnix::vbs
