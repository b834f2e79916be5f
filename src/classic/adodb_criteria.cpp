// Filter and Find criteria of the classic Recordset (see adodb_criteria.h).
#include "classic/adodb_criteria.h"

#include "automation/variant_ops.h"
#include "library/recordset.h"

namespace tarnix {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

class CriteriaReader {
public:
    CriteriaReader(std::u16string_view text, const RecordsetObject& rows) : s_(text), rows_(rows) {}

    bool Read(Criteria* out, std::u16string* error) {
        out->clear();
        out->emplace_back();
        for (;;) {
            CriteriaClause clause;
            if (!Clause(&clause, error)) return false;
            out->back().push_back(std::move(clause));
            SkipBlanks();
            if (i_ == s_.size()) return true;
            if (Keyword(u"AND")) continue;
            if (Keyword(u"OR")) {
                out->emplace_back();
                continue;
            }
            *error = u"AND or OR expected after a clause";
            return false;
        }
    }

private:
    void SkipBlanks() {
        while (i_ < s_.size() && IsBlank(s_[i_])) ++i_;
    }

    // Takes `word` (ignoring case) when it stands alone at the position.
    bool Keyword(std::u16string_view word) {
        if (s_.size() - i_ < word.size()) return false;
        for (size_t k = 0; k < word.size(); ++k)
            if (Upper(s_[i_ + k]) != word[k]) return false;
        const size_t end = i_ + word.size();
        if (end < s_.size() && !IsBlank(s_[end]) && s_[end] != u'(' && s_[end] != u'\'' &&
            s_[end] != u'#')
            return false;
        i_ = end;
        return true;
    }

    bool Clause(CriteriaClause* clause, std::u16string* error) {
        SkipBlanks();
        std::u16string name;
        if (i_ < s_.size() && s_[i_] == u'[') {
            const size_t close = s_.find(u']', i_);
            if (close == std::u16string_view::npos) {
                *error = u"unclosed [ in a field name";
                return false;
            }
            name = s_.substr(i_ + 1, close - i_ - 1);
            i_ = close + 1;
        } else {
            const size_t start = i_;
            while (i_ < s_.size() && !IsBlank(s_[i_]) && s_[i_] != u'=' && s_[i_] != u'<' &&
                   s_[i_] != u'>')
                ++i_;
            name = s_.substr(start, i_ - start);
        }
        if (name.empty() || name.front() == u'(') {
            *error = u"a field name is expected";
            return false;
        }
        const long col = rows_.FindColumn(name);
        if (col < 0) {
            *error = u"no field named \"" + name + u"\"";
            return false;
        }
        clause->column = size_t(col);
        SkipBlanks();
        if (!Operator(&clause->op)) {
            *error = u"an operator (= <> < > <= >= LIKE) is expected";
            return false;
        }
        SkipBlanks();
        if (!Value(&clause->value)) {
            *error = u"a value ('text', number, #date#, True, False or Null) is expected";
            return false;
        }
        const bool null = clause->value.vt == VT_NULL;
        if (null && clause->op != CriteriaClause::Op::kEq &&
            clause->op != CriteriaClause::Op::kNe) {
            *error = u"Null compares only with = and <>";
            return false;
        }
        return true;
    }

    bool Operator(CriteriaClause::Op* op) {
        using Op = CriteriaClause::Op;
        auto take = [&](std::u16string_view text, Op value) {
            if (s_.substr(i_, text.size()) != text) return false;
            i_ += text.size();
            *op = value;
            return true;
        };
        return take(u"<>", Op::kNe) || take(u"<=", Op::kLe) || take(u">=", Op::kGe) ||
               take(u"=", Op::kEq) || take(u"<", Op::kLt) || take(u">", Op::kGt) ||
               (Keyword(u"LIKE") && (*op = Op::kLike, true));
    }

    bool Value(Variant* value) {
        if (i_ >= s_.size()) return false;
        if (s_[i_] == u'\'' || s_[i_] == u'#') {
            const char16_t quote = s_[i_];
            std::u16string text;
            for (++i_; i_ < s_.size(); ++i_) {
                if (s_[i_] == quote) {
                    if (quote == u'\'' && i_ + 1 < s_.size() && s_[i_ + 1] == u'\'') {
                        text += u'\'';
                        ++i_;
                        continue;
                    }
                    break;
                }
                text += s_[i_];
            }
            if (i_ >= s_.size()) return false;
            ++i_;
            *value = Variant(VariantFromString(text));
            if (quote == u'#') {
                Variant date;
                if (FAILED(VariantChangeType(&date, value, 0, VT_DATE))) return false;
                *value = std::move(date);
            }
            return true;
        }
        if (Keyword(u"NULL")) {
            *value = Variant(VariantNull());
            return true;
        }
        if (Keyword(u"TRUE")) {
            *value = Variant(VariantFromBool(true));
            return true;
        }
        if (Keyword(u"FALSE")) {
            *value = Variant(VariantFromBool(false));
            return true;
        }
        const size_t start = i_;
        while (i_ < s_.size() && !IsBlank(s_[i_])) ++i_;
        Variant text(VariantFromString(s_.substr(start, i_ - start)));
        Variant number;
        if (FAILED(VariantChangeType(&number, &text, 0, VT_R8))) return false;
        *value = std::move(number);
        return true;
    }

    std::u16string_view s_;
    const RecordsetObject& rows_;
    size_t i_ = 0;
};

// Wildcard match ignoring case: '*' and '%' stand for any run.
bool LikeMatch(std::u16string_view pattern, std::u16string_view text) {
    size_t p = 0, t = 0, star = std::u16string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'*' || pattern[p] == u'%')) {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && Upper(pattern[p]) == Upper(text[t])) {
            ++p;
            ++t;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && (pattern[p] == u'*' || pattern[p] == u'%')) ++p;
    return p == pattern.size();
}

bool ClauseMatches(const CriteriaClause& c, const VARIANT* field) {
    using Op = CriteriaClause::Op;
    if (!field) return false;
    const bool fieldNull = field->vt == VT_NULL || field->vt == VT_EMPTY;
    if (c.value.vt == VT_NULL) return (c.op == Op::kEq) == fieldNull;
    if (fieldNull) return false;
    if (c.op == Op::kLike) {
        Variant text;
        if (FAILED(VariantChangeType(&text, field, 0, VT_BSTR)) || c.value.vt != VT_BSTR)
            return false;
        return LikeMatch(c.value.bstrVal ? c.value.bstrVal : u"",
                         text.bstrVal ? text.bstrVal : u"");
    }
    const int order = CompareValues(field, &c.value);
    switch (c.op) {
        case Op::kEq:
            return order == 0;
        case Op::kNe:
            return order != 0;
        case Op::kLt:
            return order < 0;
        case Op::kGt:
            return order > 0;
        case Op::kLe:
            return order <= 0;
        case Op::kGe:
            return order >= 0;
        default:
            return false;
    }
}

}  // namespace

bool ParseCriteria(std::u16string_view text, const RecordsetObject& rows, Criteria* out,
                   std::u16string* error) {
    CriteriaReader reader(text, rows);
    return reader.Read(out, error);
}

int CompareValues(const VARIANT* a, const VARIANT* b) {
    const bool aNull = a->vt == VT_NULL || a->vt == VT_EMPTY;
    const bool bNull = b->vt == VT_NULL || b->vt == VT_EMPTY;
    if (aNull || bNull) return aNull == bNull ? 0 : aNull ? -1 : 1;
    // A text compared with a number (or a date) is read as one.
    Variant converted;
    const VARIANT* right = b;
    if (a->vt != VT_BSTR && b->vt == VT_BSTR &&
        SUCCEEDED(VariantChangeType(&converted, b, 0, a->vt == VT_DATE ? VT_DATE : VT_R8)))
        right = &converted;
    const VARIANT* left = a;
    Variant leftConverted;
    if (a->vt == VT_BSTR && b->vt != VT_BSTR &&
        SUCCEEDED(VariantChangeType(&leftConverted, a, 0, b->vt == VT_DATE ? VT_DATE : VT_R8)))
        left = &leftConverted;
    const HRESULT order = VarCmp(left, right, 0, NORM_IGNORECASE);
    return order == VARCMP_LT ? -1 : order == VARCMP_GT ? 1 : 0;
}

bool RowMatches(const Criteria& criteria, const RecordsetObject& rows, size_t row) {
    for (const std::vector<CriteriaClause>& all : criteria) {
        bool match = true;
        for (const CriteriaClause& c : all) {
            if (!ClauseMatches(c, rows.At(row, c.column))) {
                match = false;
                break;
            }
        }
        if (match) return true;
    }
    return false;
}

}  // namespace tarnix
