// Date and time functions: the clock, date arithmetic, parts and names of
// dates, and the conversions of texts to dates (CDate, DateValue, ...).
// Calendar names and first-day/first-week defaults are the en-US ones.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "automation/bstr.h"
#include "automation/date_text.h"
#include "automation/script_error.h"
#include "engines/vbscript/builtin_args.h"
#include "engines/vbscript/builtins.h"
#include "engines/vbscript/date_parts.h"
#include "platform/datetime.h"

namespace tarnix::vbs {

namespace {

// These are script errors 5 and 6. ScriptErrorHResult must be usable in a constant expression for
// these definitions to compile.
constexpr HRESULT kInvalidArgument = ScriptErrorHResult(5);
constexpr HRESULT kOverflow = ScriptErrorHResult(6);

// Most date functions pass a Null date through as their result.
bool PassNull(const VARIANT& v, VARIANT* result) {
    // For a non-Null value, result is left untouched and false is returned. On true, callers
    // return S_OK at once with the Null they were given.
    if (v.vt != VT_NULL) return false;
    result->vt = VT_NULL;
    return true;
}

// This rounds toward negative infinity, whereas C++ `/` truncates toward zero. For example,
// FloorDiv(-1, 7): q is 0, the remainder is nonzero and the signs differ, so the result is -1
// (plain -1 / 7 gives 0). Day numbers before 30 December 1899 are negative and need this. b must
// not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The value is narrowed to 16 bits. Callers pass years, date parts and week numbers, which fit.
VARIANT IntegerResult(int64_t v) {
    VARIANT r = VariantEmpty();
    r.vt = VT_I2;
    r.iVal = SHORT(v);
    return r;
}

// --- intervals and week settings ------------------------------------------------

enum class Interval {
    kYear,
    kQuarter,
    kMonth,
    // "y" is the day of the year in DatePart, but DateAdd adds it as whole days and DateDiff
    // counts it as days.
    kDayOfYear,
    kDay,
    // "w" is the weekday in DatePart. DateAdd adds it as days, and DateDiff counts whole weeks.
    kWeekday,
    // "ww" is the week of the year in DatePart. DateAdd adds seven days for it, and DateDiff
    // counts first days of the week crossed.
    kWeek,
    kHour,
    kMinute,
    kSecond
};

// Only ASCII A-Z in `text` is folded, and `lower` must already be lower case. "YYYY" matches
// "yyyy"; any other character must match exactly.
bool SameLetters(std::u16string_view text, std::u16string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 'A' && c <= 'Z') c = char16_t(c + ('a' - 'A'));
        if (c != lower[i]) return false;
    }
    return true;
}

// The interval names, in any case.
HRESULT ArgInterval(const VARIANT& v, Interval* out) {
    // `converted` owns the text when the argument is not a String. `text` then views it, so it
    // must stay alive until the name loop ends.
    std::u16string converted;
    std::u16string_view text;
    if (v.vt == VT_BSTR) {
        text = std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal));
    } else {
        HRESULT hr = ArgText(v, &converted);
        if (FAILED(hr)) return hr;
        text = converted;
    }
    // Names are matched whole, so "ww" never matches "w" and the order of entries does not matter.
    static constexpr struct {
        std::u16string_view name;
        Interval interval;
    } kNames[] = {{u"yyyy", Interval::kYear}, {u"q", Interval::kQuarter},
                  {u"m", Interval::kMonth},   {u"y", Interval::kDayOfYear},
                  {u"d", Interval::kDay},     {u"w", Interval::kWeekday},
                  {u"ww", Interval::kWeek},   {u"h", Interval::kHour},
                  {u"n", Interval::kMinute},  {u"s", Interval::kSecond}};
    for (const auto& entry : kNames) {
        if (SameLetters(text, entry.name)) {
            *out = entry.interval;
            return S_OK;
        }
    }
    // Any other text, the empty text included, is error 5.
    return kInvalidArgument;
}

// First day of the week as 0 = Sunday .. 6 = Saturday; the argument counts
// from vbSunday = 1, and vbUseSystem (0) is the en-US Sunday.
HRESULT ArgFirstDayOfWeek(const VARIANT* args, int count, int i, int* out) {
    *out = 0;
    // A missing argument leaves Sunday.
    if (IsMissingArg(args, count, i)) return S_OK;
    int32_t v;
    HRESULT hr = ArgLong(Arg(args, i), &v);
    if (FAILED(hr)) return hr;
    // Only 0..7 are accepted. 0 (vbUseSystem) and 1 (vbSunday) both become 0; vbMonday (2) becomes
    // 1.
    if (v < 0 || v > 7) return kInvalidArgument;
    *out = v == 0 ? 0 : v - 1;
    return S_OK;
}

// The enumerator values equal vbFirstJan1 .. vbFirstFullWeek, so a checked argument converts by a
// plain cast.
enum class FirstWeek { kJan1 = 1, kFourDays = 2, kFullWeek = 3 };

// vbUseSystem (0) is the en-US rule, the week of 1 January.
HRESULT ArgFirstWeek(const VARIANT* args, int count, int i, FirstWeek* out) {
    *out = FirstWeek::kJan1;
    if (IsMissingArg(args, count, i)) return S_OK;
    int32_t v;
    HRESULT hr = ArgLong(Arg(args, i), &v);
    if (FAILED(hr)) return hr;
    if (v < 0 || v > 3) return kInvalidArgument;
    // 0 (vbUseSystem) keeps the 1 January rule.
    if (v != 0) *out = FirstWeek(v);
    return S_OK;
}

// The argument goes through a Boolean conversion, so texts and numbers that convert are accepted.
// A missing argument means false.
HRESULT ArgFlag(const VARIANT* args, int count, int i, bool* out) {
    *out = false;
    if (IsMissingArg(args, count, i)) return S_OK;
    VARIANT b = VariantEmpty();
    HRESULT hr = ConvertArg(Arg(args, i), VT_BOOL, &b);
    if (FAILED(hr)) return hr;
    *out = b.boolVal != VARIANT_FALSE;
    return S_OK;
}

// 1-based day of the week counted from firstDay.
int WeekdayFrom(int dayOfWeek, int firstDay) {
    // Both days are in 0..6, so adding 7 keeps the left operand of % non-negative. Sunday (0) with
    // Monday (1) as first day gives (0 - 1 + 7) % 7 + 1 = 7.
    return (dayOfWeek - firstDay + 7) % 7 + 1;
}

// Day number of the first day of week 1 of `year`.
int64_t FirstWeekStart(int year, int firstDay, FirstWeek rule) {
    int64_t jan1 = DaysFromCivil(year, 1, 1);
    // For example, if 1 January is a Wednesday (3) and Sunday (0) is the first day, offset is 3
    // and the week starts three days earlier.
    int offset = (DayOfWeekFromDays(jan1) - firstDay + 7) % 7;  // days of the week before 1 Jan
    int64_t weekOfJan1 = jan1 - offset;
    switch (rule) {
        case FirstWeek::kJan1:
            return weekOfJan1;
        case FirstWeek::kFourDays:
            // The week of 1 January holds 7 - offset days of the new year. Offset 3 leaves 4 days,
            // so that week is week 1; offset 4 leaves 3, so week 1 is the next week.
            return 7 - offset >= 4 ? weekOfJan1 : weekOfJan1 + 7;
        case FirstWeek::kFullWeek:
            // Week 1 starts on 1 January only when 1 January is itself the first day of the week.
            return offset == 0 ? jan1 : weekOfJan1 + 7;
    }
    // This is reached only for a value outside the three enumerators.
    return weekOfJan1;
}

// Days before week 1 belong to the last week of the previous year. Under the
// four-day rule the last days of December may already be week 1 of the next
// year; under the 1 January rule the week of 31 December keeps counting (53, 54).
int WeekOfYear(const DateParts& p, int firstDay, FirstWeek rule) {
    int64_t start = FirstWeekStart(p.year, firstDay, rule);
    // A date in early January before its year's week 1 is counted from the previous year's week 1,
    // which gives 52 or 53.
    if (p.dayNumber < start) start = FirstWeekStart(p.year - 1, firstDay, rule);
    // Under the four-day rule, a late-December day on or after the next year's week-1 start is
    // week 1.
    if (rule == FirstWeek::kFourDays && p.dayNumber >= FirstWeekStart(p.year + 1, firstDay, rule))
        return 1;
    // FloorDiv plus 1 numbers the weeks from 1 after `start`.
    return int(FloorDiv(p.dayNumber - start, 7) + 1);
}

// --- reading dates -----------------------------------------------------------------

HRESULT ArgParts(const VARIANT& v, DateParts* out) {
    DATE d;
    HRESULT hr = ArgDate(v, &d);
    if (FAILED(hr)) return hr;
    // A date SplitDate cannot split is reported as error 6, not error 5.
    return SplitDate(d, out) ? S_OK : kOverflow;
}

// --- the clock ------------------------------------------------------------------------

HRESULT Now(const VARIANT*, int, VARIANT* result, BuiltinContext&) {
    *result = VariantFromDate(NowLocal());
    return S_OK;
}

// The day is kept and the time of day dropped: floor of the current DATE is that day's midnight.
HRESULT Date(const VARIANT*, int, VARIANT* result, BuiltinContext&) {
    *result = VariantFromDate(std::floor(NowLocal()));
    return S_OK;
}

// The day part is removed, so the result lies on day 0, the date origin, and shows only the time.
HRESULT Time(const VARIANT*, int, VARIANT* result, BuiltinContext&) {
    DATE now = NowLocal();
    *result = VariantFromDate(now - std::floor(now));
    return S_OK;
}

HRESULT Timer(const VARIANT*, int, VARIANT* result, BuiltinContext&) {
    // The seconds come from the SYSTEMTIME fields rather than from the DATE, so the milliseconds
    // are kept. They are returned as a Single.
    SYSTEMTIME st = NowLocalSystemTime();
    double seconds = st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond + st.wMilliseconds / 1000.0;
    result->vt = VT_R4;
    result->fltVal = float(seconds);
    return S_OK;
}

// --- conversions ------------------------------------------------------------------------

// A text that is no date but a number is that many days after the date
// origin: CDate("1") is 12/31/1899.
HRESULT CDate(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    const VARIANT& v = Arg(args, 0);
    HRESULT hr = ConvertArg(v, VT_DATE, result);
    // A failure for a non-String argument is reported as it is. Only a String that is no date gets
    // a second try as a number.
    if (SUCCEEDED(hr) || v.vt != VT_BSTR) return hr;
    // The failed conversion may have left something in result, so it is cleared before result is
    // written again.
    VariantClear(result);
    Variant days;
    // If the text is not a number either, the error of the date conversion is returned, not that
    // of the number.
    if (FAILED(ConvertArg(v, VT_R8, &days))) return hr;
    return ConvertArg(days, VT_DATE, result);
}

HRESULT IsDate(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    const VARIANT& v = Arg(args, 0);
    // Only the Date subtype and texts ParseDateText accepts count as dates. Numbers, Empty and
    // Null give False, never an error.
    bool isDate = v.vt == VT_DATE;
    if (v.vt == VT_BSTR) {
        DATE d;
        isDate =
            SUCCEEDED(ParseDateText(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)), &d));
    }
    *result = VariantFromBool(isDate);
    return S_OK;
}

// A value made from the parts of the date argument; Null for Null.
template <VARIANT (*make)(const DateParts&)>
HRESULT FromDateParts(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    const VARIANT& v = Arg(args, 0);
    if (PassNull(v, result)) return S_OK;
    DateParts p;
    HRESULT hr = ArgParts(v, &p);
    if (FAILED(hr)) return hr;
    *result = make(p);
    return S_OK;
}

// Only the day number is kept, so the time is dropped; day 0 is 30 December 1899.
VARIANT DateOfParts(const DateParts& p) {
    return VariantFromDate(DATE(p.dayNumber));
}

// The seconds of the day over the day length give the fraction. For 12:00:00 that is 43200 / 86400
// = 0.5 on the origin day.
VARIANT TimeOfParts(const DateParts& p) {
    return VariantFromDate(double(p.SecondOfDay()) / double(kSecondsPerDay));
}

// Both are FromDateParts instances, so DateValue(Null) and TimeValue(Null) return Null.
constexpr auto DateValue = FromDateParts<DateOfParts>;
constexpr auto TimeValue = FromDateParts<TimeOfParts>;

// --- building dates ---------------------------------------------------------------------

HRESULT ArgLongs(const VARIANT* args, int32_t out[3]) {
    // The three arguments are read in order, and the first that fails ends the read. The table
    // gives DateSerial and TimeSerial exactly three arguments.
    for (int i = 0; i < 3; ++i) {
        HRESULT hr = ArgLong(Arg(args, i), &out[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT DateSerial(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    int32_t v[3];
    HRESULT hr = ArgLongs(args, v);
    if (FAILED(hr)) return hr;
    int32_t year = v[0];
    // This is the two-digit year window. DateSerial(5, 1, 1) is in 2005 and DateSerial(99, 1, 1)
    // in 1999; 100 and above, and negative years, are used as given.
    if (year >= 0 && year <= 29) {
        year += 2000;
    } else if (year >= 30 && year <= 99) {
        year += 1900;
    }
    DATE d;
    if (!DateFromParts(year, v[1], v[2], 0, 0, 0, &d)) return kInvalidArgument;
    *result = VariantFromDate(d);
    return S_OK;
}

HRESULT TimeSerial(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    int32_t v[3];
    HRESULT hr = ArgLongs(args, v);
    if (FAILED(hr)) return hr;
    DATE d;
    // The date is built on the origin 30 December 1899, so the result has day 0 and shows as a
    // time only. The three numbers are passed to DateFromParts unchecked.
    if (!DateFromParts(1899, 12, 30, v[0], v[1], v[2], &d)) return kInvalidArgument;
    *result = VariantFromDate(d);
    return S_OK;
}

// --- parts of dates ------------------------------------------------------------------------

// The part of the date argument `field` picks, as an Integer; Null for Null.
template <int (*field)(const DateParts&)>
VARIANT FieldOfParts(const DateParts& p) {
    return IntegerResult(field(p));
}
// DateField composes FromDateParts with one field, so Year(Null) is Null and the part is an
// Integer.
template <int (*field)(const DateParts&)>
constexpr auto DateField = FromDateParts<FieldOfParts<field>>;

int YearOf(const DateParts& p) {
    return p.year;
}
int MonthOf(const DateParts& p) {
    return p.month;
}
int DayOf(const DateParts& p) {
    return p.day;
}
int HourOf(const DateParts& p) {
    return p.hour;
}
int MinuteOf(const DateParts& p) {
    return p.minute;
}
int SecondOf(const DateParts& p) {
    return p.second;
}

HRESULT Weekday(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    int firstDay;
    // The first-day argument is checked before the date is read, so a bad second argument is error
    // 5 even when the date is Null.
    HRESULT hr = ArgFirstDayOfWeek(args, count, 1, &firstDay);
    if (FAILED(hr)) return hr;
    const VARIANT& v = Arg(args, 0);
    if (PassNull(v, result)) return S_OK;
    DateParts p;
    hr = ArgParts(v, &p);
    if (FAILED(hr)) return hr;
    *result = IntegerResult(WeekdayFrom(p.dayOfWeek, firstDay));
    return S_OK;
}

HRESULT DatePart(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    Interval interval;
    HRESULT hr = ArgInterval(Arg(args, 0), &interval);
    if (FAILED(hr)) return hr;
    int firstDay;
    FirstWeek rule;
    // The interval and both week settings are read before the Null check, so invalid settings fail
    // even for a Null date.
    if (FAILED(hr = ArgFirstDayOfWeek(args, count, 2, &firstDay))) return hr;
    if (FAILED(hr = ArgFirstWeek(args, count, 3, &rule))) return hr;
    const VARIANT& v = Arg(args, 1);
    if (PassNull(v, result)) return S_OK;
    DateParts p;
    if (FAILED(hr = ArgParts(v, &p))) return hr;
    int part = 0;
    switch (interval) {
        case Interval::kYear:
            part = p.year;
            break;
        case Interval::kQuarter:
            // Months 1-3 give quarter 1. August (8) gives (8 - 1) / 3 + 1 = 3.
            part = (p.month - 1) / 3 + 1;
            break;
        case Interval::kMonth:
            part = p.month;
            break;
        case Interval::kDayOfYear:
            // This counts days from 1 January, which is day 1. For 1 February: 31 + 1 = 32.
            part = int(p.dayNumber - DaysFromCivil(p.year, 1, 1) + 1);
            break;
        case Interval::kDay:
            part = p.day;
            break;
        case Interval::kWeekday:
            part = WeekdayFrom(p.dayOfWeek, firstDay);
            break;
        case Interval::kWeek:
            part = WeekOfYear(p, firstDay, rule);
            break;
        case Interval::kHour:
            part = p.hour;
            break;
        case Interval::kMinute:
            part = p.minute;
            break;
        case Interval::kSecond:
            part = p.second;
            break;
    }
    *result = IntegerResult(part);
    return S_OK;
}

// --- date arithmetic ----------------------------------------------------------------------

// A DATE as its day number and the seconds after midnight.
struct DayAndTime {
    // The day can be negative for dates before the origin.
    int64_t day;
    // The seconds run from 0 up to a day's length and can carry a fraction.
    double seconds;
};

DayAndTime SplitDay(DATE d) {
    // The floor of the linear value is the day, and its fraction times kSecondsPerDay is the time.
    double linear = DateToLinear(d);
    double day = std::floor(linear);
    return {int64_t(day), (linear - day) * double(kSecondsPerDay)};
}

// True when the time lies on a whole second (as every literal and every
// parsed text does); such times are carried as integers so that results
// equal the literal of the same instant exactly.
bool WholeSecond(double seconds, int64_t* whole) {
    double r = std::round(seconds);
    // The tolerance is 1e-5 seconds: 43199.999999 counts as the whole second 43200, while 43199.5
    // does not.
    if (std::fabs(seconds - r) > 1e-5) return false;
    *whole = int64_t(r);
    return true;
}

bool JoinDay(int64_t day, double seconds, DATE* out) {
    int64_t whole;
    if (WholeSecond(seconds, &whole)) {
        // Whole seconds beyond a day, or below zero, move into the day. Day 10 with 90000 seconds
        // becomes day 11 with 3600 seconds.
        day += FloorDiv(whole, kSecondsPerDay);
        whole -= FloorDiv(whole, kSecondsPerDay) * kSecondsPerDay;
        if (day < int64_t(kMinDate) || day > int64_t(kMaxDate)) return false;
        // The date is built as day 30 + day of December 1899, with the remaining seconds. The
        // range check comes before this so the int casts stay in range.
        return DateFromParts(1899, 12, 30 + int(day), 0, 0, int(whole), out);
    }
    *out = LinearToDate(double(day) + seconds / double(kSecondsPerDay));
    return IsValidDate(*out);
}

// Adds months keeping the time of day; the day is clamped to the length of
// the target month (31 January + 1 month = 29 February in a leap year).
bool AddMonths(DATE d, int64_t months, DATE* out) {
    DayAndTime t = SplitDay(d);
    int year, month, dayOfMonth;
    CivilFromDays(t.day, &year, &month, &dayOfMonth);
    // Months are counted from year 0. For 31 January 2024 + 1: total = 2024 * 12 + 0 + 1 = 24289,
    // newYear = 2024, newMonth = 2, and newDay = min(31, 29) = 29.
    int64_t total = int64_t(year) * 12 + (month - 1) + months;
    // FloorDiv lets a negative count borrow a year. January 2024 (total 24288) minus 1 gives
    // 24287, which is December 2023.
    int64_t newYear = FloorDiv(total, 12);
    // The year is range-checked before the casts to int.
    if (newYear < kMinDateYear || newYear > kMaxDateYear) return false;
    int newMonth = int(total - newYear * 12) + 1;
    int newDay = std::min(dayOfMonth, DaysInMonth(int(newYear), newMonth));
    return JoinDay(DaysFromCivil(int(newYear), newMonth, newDay), t.seconds, out);
}

bool AddSeconds(DATE d, int64_t seconds, DATE* out) {
    DayAndTime t = SplitDay(d);
    int64_t whole;
    // A time on a whole second is added as an integer, so repeated additions gather no rounding
    // error.
    if (WholeSecond(t.seconds, &whole)) return JoinDay(t.day, double(whole + seconds), out);
    return JoinDay(t.day, t.seconds + double(seconds), out);
}

HRESULT DateAdd(const VARIANT* args, int, VARIANT* result, BuiltinContext&) {
    Interval interval;
    HRESULT hr = ArgInterval(Arg(args, 0), &interval);
    if (FAILED(hr)) return hr;
    int32_t number;
    if (FAILED(hr = ArgLong(Arg(args, 1), &number))) return hr;
    const VARIANT& v = Arg(args, 2);
    if (PassNull(v, result)) return S_OK;
    DATE d;
    if (FAILED(hr = ArgDate(v, &d))) return hr;
    bool ok = false;
    DATE sum = 0;
    // 64 bits hold any Long times a week of seconds: about 2^31 * 604800, roughly 1.3e15.
    int64_t n = number;
    switch (interval) {
        case Interval::kYear:
            ok = AddMonths(d, int64_t(number) * 12, &sum);
            break;
        case Interval::kQuarter:
            ok = AddMonths(d, int64_t(number) * 3, &sum);
            break;
        case Interval::kMonth:
            ok = AddMonths(d, number, &sum);
            break;
        case Interval::kDayOfYear:
        case Interval::kDay:
        case Interval::kWeekday:
            // "y", "d" and "w" each add whole days.
            ok = AddSeconds(d, n * 86400, &sum);
            break;
        case Interval::kWeek:
            ok = AddSeconds(d, n * 7 * 86400, &sum);
            break;
        case Interval::kHour:
            ok = AddSeconds(d, n * 3600, &sum);
            break;
        case Interval::kMinute:
            ok = AddSeconds(d, n * 60, &sum);
            break;
        case Interval::kSecond:
            ok = AddSeconds(d, n, &sum);
            break;
    }
    // A sum outside the date range is reported as error 5, not overflow.
    if (!ok) return kInvalidArgument;
    *result = VariantFromDate(sum);
    return S_OK;
}

// This counts seconds from the origin's midnight; the value is negative before the origin.
int64_t SecondsOf(const DateParts& p) {
    return p.dayNumber * kSecondsPerDay + p.SecondOfDay();
}

// Intervals crossed going from a to b: calendar boundaries for years,
// quarters, months, days, hours, minutes and seconds; first days of the week
// for "ww"; whole weeks for "w".
int64_t Difference(Interval interval, const DateParts& a, const DateParts& b, int firstDay) {
    switch (interval) {
        case Interval::kYear:
            // Only year boundaries are counted: 31 December 2023 to 1 January 2024 gives 1.
            return b.year - a.year;
        case Interval::kQuarter:
            return (b.year * 4 + (b.month - 1) / 3) - (a.year * 4 + (a.month - 1) / 3);
        case Interval::kMonth:
            // Only month boundaries count: 31 January to 1 February gives 1.
            return (b.year * 12 + b.month) - (a.year * 12 + a.month);
        case Interval::kDayOfYear:
        case Interval::kDay:
            return b.dayNumber - a.dayNumber;
        case Interval::kWeekday:
            // Integer `/` truncates toward zero, so 13 days give 1 and -8 days give -1.
            return (b.dayNumber - a.dayNumber) / 7;
        case Interval::kWeek: {
            // Day number 0 (30 December 1899) is a Saturday.
            int64_t shift = (firstDay - 6 + 7) % 7;
            return FloorDiv(b.dayNumber - shift, 7) - FloorDiv(a.dayNumber - shift, 7);
        }
        case Interval::kHour:
            // The floors count hour boundaries: 10:59:59 to 11:00:00 gives 1.
            return FloorDiv(SecondsOf(b), 3600) - FloorDiv(SecondsOf(a), 3600);
        case Interval::kMinute:
            return FloorDiv(SecondsOf(b), 60) - FloorDiv(SecondsOf(a), 60);
        case Interval::kSecond:
            return SecondsOf(b) - SecondsOf(a);
    }
    return 0;
}

HRESULT DateDiff(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    Interval interval;
    HRESULT hr = ArgInterval(Arg(args, 0), &interval);
    if (FAILED(hr)) return hr;
    int firstDay;
    FirstWeek rule;
    if (FAILED(hr = ArgFirstDayOfWeek(args, count, 3, &firstDay))) return hr;
    if (FAILED(hr = ArgFirstWeek(args, count, 4, &rule))) return hr;
    const VARIANT& v1 = Arg(args, 1);
    const VARIANT& v2 = Arg(args, 2);
    // A Null in either date gives Null, after the settings have already been checked.
    if (PassNull(v1, result) || PassNull(v2, result)) return S_OK;
    DateParts a, b;
    if (FAILED(hr = ArgParts(v1, &a))) return hr;
    if (FAILED(hr = ArgParts(v2, &b))) return hr;
    int64_t diff = Difference(interval, a, b, firstDay);
    // The difference is computed in 64 bits. Seconds across very distant dates can exceed a Long,
    // which is error 6.
    if (diff < INT32_MIN || diff > INT32_MAX) return kOverflow;
    *result = VariantFromI4(LONG(diff));
    return S_OK;
}

// --- names ----------------------------------------------------------------------------------

HRESULT MonthName(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    int32_t month;
    // A Null in either argument is reported first.
    if (!IsMissingArg(args, count, 1) && Arg(args, 1).vt == VT_NULL) return ScriptErrorHResult(94);
    HRESULT hr = ArgLong(Arg(args, 0), &month);
    if (FAILED(hr)) return hr;
    bool abbreviate;
    if (FAILED(hr = ArgFlag(args, count, 1, &abbreviate))) return hr;
    // The range is checked last, so a bad second argument is reported before an out-of-range
    // month.
    if (month < 1 || month > 12) return kInvalidArgument;
    *result = VariantFromString(MonthNameText(month, abbreviate));
    return S_OK;
}

HRESULT WeekdayName(const VARIANT* args, int count, VARIANT* result, BuiltinContext&) {
    int32_t weekday;
    HRESULT hr = ArgLong(Arg(args, 0), &weekday);
    if (FAILED(hr)) return hr;
    bool abbreviate;
    int firstDay;
    if (FAILED(hr = ArgFlag(args, count, 1, &abbreviate))) return hr;
    if (FAILED(hr = ArgFirstDayOfWeek(args, count, 2, &firstDay))) return hr;
    if (weekday < 1 || weekday > 7) return kInvalidArgument;
    *result = VariantFromString(DayNameText((weekday - 1 + firstDay) % 7, abbreviate));
    return S_OK;
}

// Each entry's two numbers are the smallest and largest argument counts. The optional trailing
// arguments are the ones the functions test with IsMissingArg.
constexpr Builtin kTable[] = {
    {u"Now", 0, 0, Now},
    {u"Date", 0, 0, Date},
    {u"Time", 0, 0, Time},
    {u"Timer", 0, 0, Timer},
    {u"CDate", 1, 1, CDate},
    {u"IsDate", 1, 1, IsDate},
    {u"DateValue", 1, 1, DateValue},
    {u"TimeValue", 1, 1, TimeValue},
    {u"DateSerial", 3, 3, DateSerial},
    {u"TimeSerial", 3, 3, TimeSerial},
    {u"Year", 1, 1, DateField<YearOf>},
    {u"Month", 1, 1, DateField<MonthOf>},
    {u"Day", 1, 1, DateField<DayOf>},
    {u"Hour", 1, 1, DateField<HourOf>},
    {u"Minute", 1, 1, DateField<MinuteOf>},
    {u"Second", 1, 1, DateField<SecondOf>},
    {u"Weekday", 1, 2, Weekday},
    {u"DatePart", 2, 4, DatePart},
    {u"DateAdd", 3, 3, DateAdd},
    {u"DateDiff", 3, 5, DateDiff},
    {u"MonthName", 1, 2, MonthName},
    {u"WeekdayName", 1, 3, WeekdayName},
};

}  // namespace

// This returns a view of the static table; no entries are copied.
BuiltinTable DateBuiltins() {
    return {kTable, std::size(kTable)};
}

}  // namespace tarnix::vbs
