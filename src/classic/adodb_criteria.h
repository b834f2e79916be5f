#pragma once
// The criteria texts of a Recordset's Filter and Find: clauses
// "field operator value" joined by AND and OR (AND binds tighter), where
// the field is a name or [a name], the operator one of = <> < > <= >= LIKE,
// and the value a number, 'text' (quotes doubled), #date#, True, False or
// Null (= Null and <> Null test for a missing value). LIKE takes * or % for
// any run of characters. Texts compare without regard to case. Parentheses
// are not taken. Rows are compared in memory; no SQL is built.

#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace tarnix {

class RecordsetObject;

struct CriteriaClause {
    enum class Op { kEq, kNe, kLt, kGt, kLe, kGe, kLike };
    size_t column = 0;
    Op op = Op::kEq;
    Variant value;
};

// A disjunction of conjunctions.
using Criteria = std::vector<std::vector<CriteriaClause>>;

// False with *error set to what is wrong when the text is not a criteria
// text or names a column the rows lack.
bool ParseCriteria(std::u16string_view text, const RecordsetObject& rows, Criteria* out,
                   std::u16string* error);

// Whether stored row `row` of `rows` meets the criteria.
bool RowMatches(const Criteria& criteria, const RecordsetObject& rows, size_t row);

// -1, 0 or 1 as `a` sorts before, with or after `b` (NULL first, texts
// without regard to case).
int CompareValues(const VARIANT* a, const VARIANT* b);

}  // namespace tarnix
