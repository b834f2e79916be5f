// Reading HTTP dates by matching the text against one pattern per form.
#include "http/http_date.h"

#include <cstring>

#include "platform/datetime.h"

namespace tarnix::http {
namespace {

// Pattern characters: '#' a digit, '@' an upper-case letter, '$' a lower-case
// letter, '~' a space or a digit, '*' the end of a successful match; any
// other character matches itself.
bool Matches(std::string_view text, std::string_view pattern) {
    // Text left after the pattern ends does not matter, and a '*' accepts the rest at once.
    for (size_t i = 0; i < pattern.size(); ++i) {
        char p = pattern[i];
        if (p == '*') return true;
        // Text that ends before the pattern does fails the match.
        if (i >= text.size()) return false;
        char c = text[i];
        bool ok = false;
        switch (p) {
            case '#':
                ok = c >= '0' && c <= '9';
                break;
            case '@':
                ok = c >= 'A' && c <= 'Z';
                break;
            case '$':
                ok = c >= 'a' && c <= 'z';
                break;
            case '~':
                ok = c == ' ' || (c >= '0' && c <= '9');
                break;
            default:
                ok = c == p;
                break;
        }
        if (!ok) return false;
    }
    return true;
}

// A space counts as 0, so the padded day " 6" of the asctime form reads as 6.
int Digits(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i)
        value = value * 10 + (text[i] == ' ' ? 0 : text[i] - '0');
    return value;
}

// Gives 1 to 12, or 0 for an unknown name. The match is case-sensitive, so "nov" gives 0.
int MonthNumber(std::string_view name) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 0; m < 12; ++m)
        if (name == kMonths[m]) return m + 1;
    return 0;
}

// Offsets of the fields in each form, counted from the text after the first
// space.
struct DateForm {
    const char* pattern;
    // Offsets into the text after the first space; year_digits is 2 or 4, and minute and second
    // sit at hour + 3 and hour + 6.
    size_t day, month, year, year_digits, hour;
};
// For "06 Nov 1994 08:49:37 GMT", the day is at 0, the month at 3, the year at 7 and the hour at
// 12. For "06-Nov-94 08:49:37 GMT", the hour is at 10. For "Nov  6 08:49:37 1994", the month is at
// 0, the day at 4, the hour at 7 and the year at 16.
constexpr DateForm kForms[] = {
    {"## @$$ #### ##:##:## *", 0, 3, 7, 4, 12},
    {"##-@$$-## ##:##:## *", 0, 3, 7, 2, 10},
    {"@$$ ~# ##:##:## ####*", 4, 0, 16, 4, 7},
};

}  // namespace

bool ParseHttpDate(std::string_view text, SYSTEMTIME* out) {
    *out = SYSTEMTIME{};
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The first space ends the day-of-week word, which is never checked.
    size_t space = text.find(' ');
    if (space == std::string_view::npos) return false;
    std::string_view rest = text.substr(space + 1);
    for (const DateForm& form : kForms) {
        if (!Matches(rest, form.pattern)) continue;
        int year = Digits(rest, form.year, form.year_digits);
        // Two-digit years pivot at 70, so "94" becomes 1994 and "05" becomes 2005.
        if (form.year_digits == 2) year += year < 70 ? 2000 : 1900;
        int month = MonthNumber(rest.substr(form.month, 3));
        int day = Digits(rest, form.day, 2);
        int hour = Digits(rest, form.hour, 2);
        int minute = Digits(rest, form.hour + 3, 2);
        int second = Digits(rest, form.hour + 6, 2);
        // Seconds up to 61 are let through. The day is checked against DaysInMonth for that year
        // and month, which is how 31 April is refused.
        if (month == 0 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
            second > 61)
            return false;
        out->wYear = static_cast<WORD>(year);
        out->wMonth = static_cast<WORD>(month);
        out->wDay = static_cast<WORD>(day);
        out->wHour = static_cast<WORD>(hour);
        out->wMinute = static_cast<WORD>(minute);
        out->wSecond = static_cast<WORD>(second);
        return true;
    }
    return false;
}

}  // namespace tarnix::http
