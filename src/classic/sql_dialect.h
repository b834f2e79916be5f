#pragma once
// The few spellings of the desktop and server databases' SQL that SQLite
// lacks and that classic pages use, rewritten into SQLite's own before a
// statement of the data objects runs:
//
//   SELECT [DISTINCT|ALL] TOP n ...   ->  SELECT ... LIMIT n   (also TOP (n))
//   Now(), GetDate()                  ->  datetime('now','localtime')
//   #12/31/2024#, #2024-12-31 10:30#  ->  '2024-12-31', '2024-12-31 10:30:00'
//   True, False                       ->  1, 0
//
// A small tokenizer reads the text: string literals, quoted identifiers
// ("x", [x], `x`) and comments are copied as they are and never looked
// into. Anything the rewrite cannot translate exactly is left unchanged
// for SQLite to report: TOP n PERCENT, TOP ... WITH TIES, a TOP in a
// compound SELECT (UNION, INTERSECT, EXCEPT) or in a statement that has a
// LIMIT already, and #...# text that is not a date.

#include <string>
#include <string_view>

namespace tarnix {

std::u16string RewriteClassicSql(std::u16string_view sql);

}  // namespace tarnix
