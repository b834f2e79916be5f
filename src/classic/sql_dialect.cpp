// Rewrites of classic SQL spellings into SQLite's (see sql_dialect.h).
#include "classic/sql_dialect.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace tarnix {

namespace {

enum class Kind {
    kWord,      // a keyword or a bare identifier
    kNumber,    // a numeric literal
    kVerbatim,  // string literal, quoted identifier or comment: never looked into
    kSpace,
    kHash,   // #...# on one line: a date literal when its text is one
    kPunct,  // one other character
};

struct Token {
    Kind kind;
    std::u16string_view text;
    std::u16string before;  // text inserted ahead of the token
    std::u16string after;   // text inserted behind it
    std::u16string out;     // the token's replacement, when `replaced`
    bool replaced = false;
};

bool IsWordStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
}

bool IsWordPart(char16_t c) {
    return IsWordStart(c) || (c >= u'0' && c <= u'9') || c == u'$';
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

// The end of a run quoted by `close`, where a doubled `close` stands for
// itself (SQL's escape); the end of the text when it is not closed.
size_t QuotedEnd(std::u16string_view s, size_t open, char16_t close, bool doubling) {
    for (size_t i = open + 1; i < s.size(); ++i) {
        if (s[i] != close) continue;
        if (doubling && i + 1 < s.size() && s[i + 1] == close) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return s.size();
}

size_t TokenEnd(std::u16string_view s, size_t i, Kind* kind) {
    const char16_t c = s[i];
    const char16_t next = i + 1 < s.size() ? s[i + 1] : 0;
    *kind = Kind::kVerbatim;
    if (c == u'\'') return QuotedEnd(s, i, u'\'', true);
    if (c == u'"') return QuotedEnd(s, i, u'"', true);
    if (c == u'`') return QuotedEnd(s, i, u'`', true);
    if (c == u'[') return QuotedEnd(s, i, u']', false);
    if (c == u'-' && next == u'-') {
        const size_t eol = s.find(u'\n', i);
        return eol == std::u16string_view::npos ? s.size() : eol;
    }
    if (c == u'/' && next == u'*') {
        const size_t close = s.find(u"*/", i + 2);
        return close == std::u16string_view::npos ? s.size() : close + 2;
    }
    size_t end = i + 1;
    if (IsSpace(c)) {
        *kind = Kind::kSpace;
        while (end < s.size() && IsSpace(s[end])) ++end;
        return end;
    }
    if (IsWordStart(c)) {
        *kind = Kind::kWord;
        while (end < s.size() && IsWordPart(s[end])) ++end;
        return end;
    }
    if (IsDigit(c) || (c == u'.' && IsDigit(next))) {
        *kind = Kind::kNumber;
        while (end < s.size() && (IsWordPart(s[end]) || s[end] == u'.')) ++end;
        return end;
    }
    if (c == u'#') {
        for (size_t k = i + 1; k < s.size() && k < i + 64 && s[k] != u'\n'; ++k) {
            if (s[k] == u'#') {
                *kind = Kind::kHash;
                return k + 1;
            }
        }
    }
    *kind = Kind::kPunct;
    return end;
}

std::vector<Token> Tokenize(std::u16string_view sql) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < sql.size();) {
        Kind kind;
        const size_t end = TokenEnd(sql, i, &kind);
        tokens.push_back(Token{kind, sql.substr(i, end - i), {}, {}, {}, false});
        i = end;
    }
    return tokens;
}

bool Is(const Token& t, std::u16string_view word) {
    if (t.kind != Kind::kWord || t.text.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char16_t c = t.text[i];
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
        if (c != word[i]) return false;
    }
    return true;
}

bool IsPunct(const Token& t, char16_t c) {
    return t.kind == Kind::kPunct && t.text.size() == 1 && t.text[0] == c;
}

// The index of the next token that is not blank or a comment (tokens.size() when none).
size_t NextSolid(const std::vector<Token>& tokens, size_t i) {
    for (++i; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const bool comment = t.kind == Kind::kVerbatim && t.text.size() >= 2 &&
                             (t.text.substr(0, 2) == u"--" || t.text.substr(0, 2) == u"/*");
        if (t.kind != Kind::kSpace && !comment) return i;
    }
    return tokens.size();
}

size_t PreviousSolid(const std::vector<Token>& tokens, size_t i) {
    while (i > 0) {
        --i;
        if (tokens[i].kind != Kind::kSpace) return i;
    }
    return tokens.size();
}

void Drop(std::vector<Token>& tokens, size_t from, size_t to) {
    for (size_t k = from; k < to && k < tokens.size(); ++k) {
        tokens[k].replaced = true;
        tokens[k].out.clear();
    }
}

// SELECT [DISTINCT|ALL] TOP n ... -> SELECT ... LIMIT n, for the SELECT at `select`.
void RewriteTop(std::vector<Token>& tokens, size_t select) {
    size_t top = NextSolid(tokens, select);
    if (top < tokens.size() && (Is(tokens[top], u"DISTINCT") || Is(tokens[top], u"ALL")))
        top = NextSolid(tokens, top);
    if (top >= tokens.size() || !Is(tokens[top], u"TOP")) return;
    size_t count = NextSolid(tokens, top);
    size_t last = count;  // the last token of the count
    if (count < tokens.size() && IsPunct(tokens[count], u'(')) {
        count = NextSolid(tokens, count);
        last = NextSolid(tokens, count);
        if (last >= tokens.size() || !IsPunct(tokens[last], u')')) return;
    }
    if (count >= tokens.size() || tokens[count].kind != Kind::kNumber) return;
    for (char16_t c : tokens[count].text)
        if (!IsDigit(c)) return;
    const size_t after = NextSolid(tokens, last);
    if (after < tokens.size() && (Is(tokens[after], u"PERCENT") || Is(tokens[after], u"WITH")))
        return;
    // The end of this SELECT: the parenthesis that closes its level, a
    // semicolon on it, or the end of the text.
    size_t stop = after;
    for (int depth = 0; stop < tokens.size(); ++stop) {
        const Token& t = tokens[stop];
        if (IsPunct(t, u'(')) {
            ++depth;
        } else if (IsPunct(t, u')')) {
            if (depth == 0) break;
            --depth;
        } else if (depth == 0) {
            if (IsPunct(t, u';')) break;
            if (Is(t, u"UNION") || Is(t, u"INTERSECT") || Is(t, u"EXCEPT") || Is(t, u"LIMIT"))
                return;
        }
    }
    const std::u16string limit = u" LIMIT " + std::u16string(tokens[count].text);
    // TOP, the count and the blank after them go.
    size_t dropEnd = last + 1;
    if (dropEnd < tokens.size() && tokens[dropEnd].kind == Kind::kSpace) ++dropEnd;
    Drop(tokens, top, dropEnd);
    if (stop < tokens.size())
        tokens[stop].before += limit;
    else
        tokens.back().after += limit;
}

// Now(), GetDate(), Date(), Time() -> SQLite's local-time functions.
void RewriteClock(std::vector<Token>& tokens, size_t i) {
    const char16_t* replacement = nullptr;
    if (Is(tokens[i], u"NOW") || Is(tokens[i], u"GETDATE"))
        replacement = u"datetime('now','localtime')";
    else if (Is(tokens[i], u"DATE"))
        replacement = u"date('now','localtime')";
    else if (Is(tokens[i], u"TIME"))
        replacement = u"time('now','localtime')";
    if (!replacement) return;
    const size_t previous = PreviousSolid(tokens, i);
    if (previous < tokens.size() && IsPunct(tokens[previous], u'.')) return;  // t.Now()
    const size_t open = NextSolid(tokens, i);
    if (open >= tokens.size() || !IsPunct(tokens[open], u'(')) return;
    const size_t close = NextSolid(tokens, open);
    if (close >= tokens.size() || !IsPunct(tokens[close], u')')) return;
    Drop(tokens, i, close + 1);
    tokens[i].out = replacement;
}

void RewriteBoolean(std::vector<Token>& tokens, size_t i) {
    const bool truth = Is(tokens[i], u"TRUE");
    if (!truth && !Is(tokens[i], u"FALSE")) return;
    const size_t previous = PreviousSolid(tokens, i);
    if (previous < tokens.size() && IsPunct(tokens[previous], u'.')) return;
    const size_t next = NextSolid(tokens, i);
    if (next < tokens.size() && (IsPunct(tokens[next], u'(') || IsPunct(tokens[next], u'.')))
        return;
    tokens[i].replaced = true;
    tokens[i].out = truth ? u"1" : u"0";
}

// --- date literals -----------------------------------------------------------------

struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool hasDate = false, hasTime = false;
};

// Reads a run of digits; false without one.
bool Digits(std::u16string_view s, size_t* i, int* value, int* length) {
    *value = 0;
    *length = 0;
    while (*i < s.size() && IsDigit(s[*i]) && *length < 5) {
        *value = *value * 10 + (s[*i] - u'0');
        ++*i;
        ++*length;
    }
    return *length > 0;
}

void SkipBlanks(std::u16string_view s, size_t* i) {
    while (*i < s.size() && s[*i] == u' ') ++*i;
}

bool ParseTime(std::u16string_view s, size_t* i, DateParts* d) {
    int len = 0;
    if (!Digits(s, i, &d->hour, &len) || *i >= s.size() || s[*i] != u':') return false;
    ++*i;
    if (!Digits(s, i, &d->minute, &len) || len != 2) return false;
    if (*i < s.size() && s[*i] == u':') {
        ++*i;
        if (!Digits(s, i, &d->second, &len) || len != 2) return false;
    }
    SkipBlanks(s, i);
    if (*i + 1 < s.size() && (s[*i + 1] == u'M' || s[*i + 1] == u'm')) {
        const char16_t ap = s[*i];
        const bool pm = ap == u'P' || ap == u'p';
        if (!pm && ap != u'A' && ap != u'a') return false;
        if (d->hour < 1 || d->hour > 12) return false;
        d->hour = d->hour % 12 + (pm ? 12 : 0);
        *i += 2;
    }
    d->hasTime = true;
    return d->hour < 24 && d->minute < 60 && d->second < 60;
}

bool ValidDay(int year, int month, int day) {
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
}

// "m/d/yyyy", "yyyy-mm-dd" or "yyyy/mm/dd", each with an optional time, or
// a time alone. Two-digit years take the classic window 1930..2029.
bool ParseDate(std::u16string_view s, DateParts* d) {
    size_t i = 0;
    SkipBlanks(s, &i);
    const size_t start = i;
    int a = 0, b = 0, c = 0, la = 0, lb = 0, lc = 0;
    if (Digits(s, &i, &a, &la) && i < s.size() && (s[i] == u'/' || s[i] == u'-')) {
        const char16_t separator = s[i++];
        if (!Digits(s, &i, &b, &lb) || i >= s.size() || s[i] != separator) return false;
        ++i;
        if (!Digits(s, &i, &c, &lc)) return false;
        if (la == 4) {
            d->year = a, d->month = b, d->day = c;
        } else if (separator == u'/' && (lc == 4 || lc == 2)) {
            d->month = a, d->day = b;
            d->year = lc == 2 ? (c < 30 ? 2000 + c : 1900 + c) : c;
        } else {
            return false;
        }
        if (!ValidDay(d->year, d->month, d->day)) return false;
        d->hasDate = true;
        SkipBlanks(s, &i);
        if (i < s.size() && !ParseTime(s, &i, d)) return false;
    } else {
        i = start;
        if (!ParseTime(s, &i, d)) return false;
    }
    SkipBlanks(s, &i);
    return i == s.size();
}

void RewriteDate(Token& t) {
    DateParts d;
    if (!ParseDate(t.text.substr(1, t.text.size() - 2), &d)) return;
    char text[48];
    if (d.hasDate && d.hasTime)
        snprintf(text, sizeof text, "'%04d-%02d-%02d %02d:%02d:%02d'", d.year, d.month, d.day,
                 d.hour, d.minute, d.second);
    else if (d.hasDate)
        snprintf(text, sizeof text, "'%04d-%02d-%02d'", d.year, d.month, d.day);
    else
        snprintf(text, sizeof text, "'%02d:%02d:%02d'", d.hour, d.minute, d.second);
    t.replaced = true;
    t.out.assign(text, text + strlen(text));
}

}  // namespace

std::u16string RewriteClassicSql(std::u16string_view sql) {
    std::vector<Token> tokens = Tokenize(sql);
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token& t = tokens[i];
        if (t.replaced) continue;
        if (t.kind == Kind::kHash) {
            RewriteDate(t);
        } else if (t.kind == Kind::kWord) {
            if (Is(t, u"SELECT")) RewriteTop(tokens, i);
            RewriteClock(tokens, i);
            if (!tokens[i].replaced) RewriteBoolean(tokens, i);
        }
    }
    std::u16string out;
    out.reserve(sql.size() + 16);
    for (const Token& t : tokens) {
        out += t.before;
        if (t.replaced)
            out += t.out;
        else
            out += t.text;
        out += t.after;
    }
    return out;
}

}  // namespace tarnix
