/*
 * Turns text into points in time and back, in whole seconds. Digits and Char walk a text by a
 * shared position `at`, and the parsers chain them so that the first mismatch ends the reading.
 * Utc then refuses fields that name no real day or time. ParseBound alone goes on to the machine's
 * time zone, for a bound without a Z.
 */
#include "report/report_time.h"

#include <cstdio>
#include <ctime>

#include "record/run_record.h"

namespace tarnock::report {
namespace {

using std::chrono::sys_seconds;

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads `digits` digits of `text` at `at` into `value`; false when they are not all digits.
bool Digits(const std::string& text, size_t& at, size_t digits, int& value) {
  if (at + digits > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Moves on only after a full match, so a failed read leaves `at` where it was.
  at += digits;
  return true;
}

bool Char(const std::string& text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// The calendar's own test refuses 2026-02-30 or month 00. The time needs only upper limits, as
// Digits yields no negative number; a second of 60 is refused too.
std::optional<sys_seconds> Utc(const Fields& f) {
  using namespace std::chrono;
  const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)},
                            day{static_cast<unsigned>(f.day)}};
  if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  return sys_days(date) + hours(f.hour) + minutes(f.minute) + seconds(f.second);
}

}  // namespace

std::optional<sys_seconds> ParseBound(const std::string& text, bool until) {
  Fields f;
  size_t at = 0;
  if (!Digits(text, at, 4, f.year) || !Char(text, at, '-') || !Digits(text, at, 2, f.month) ||
      !Char(text, at, '-') || !Digits(text, at, 2, f.day)) {
    return std::nullopt;
  }
  const bool dateOnly = at == text.size() || text.substr(at) == "Z";
  if (!dateOnly) {
    if (!Char(text, at, 'T') || !Digits(text, at, 2, f.hour) || !Char(text, at, ':') ||
        !Digits(text, at, 2, f.minute)) {
      return std::nullopt;
    }
    // Without a second colon `at` stays put and the seconds stay 0; with one, two digits must
    // follow.
    if (Char(text, at, ':') && !Digits(text, at, 2, f.second)) return std::nullopt;
  }
  const bool utc = Char(text, at, 'Z');
  if (at != text.size()) return std::nullopt;
  auto time = Utc(f);  // checks the fields whichever way they are read
  if (!time) return std::nullopt;
  // The bound becomes the next midnight: until 2026-12-31Z gives 2027-01-01 00:00 UTC.
  if (dateOnly && until) time = *time + std::chrono::days(1);
  if (utc) return time;
  // The same fields on the machine's clock; the day after a date is counted on the calendar,
  // as a local day may be 23 or 25 hours long.
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(*time)};
  std::tm local{};
  local.tm_year = int{date.year()} - 1900;
  local.tm_mon = static_cast<int>(unsigned{date.month()}) - 1;
  local.tm_mday = static_cast<int>(unsigned{date.day()});
  local.tm_hour = f.hour;
  local.tm_min = f.minute;
  local.tm_sec = f.second;
  // Leaves it to mktime to work out whether summer time applies at that time.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return sys_seconds(std::chrono::seconds(seconds));
}

std::string RecordTime(sys_seconds time) { return tarnock::RecordTime(time); }

// Reading ends after the seconds, so what follows them, such as .000Z, is not looked at.
std::optional<sys_seconds> ParseRecordTime(const std::string& text) {
  Fields f;
  size_t at = 0;
  if (!Digits(text, at, 4, f.year) || !Char(text, at, '-') || !Digits(text, at, 2, f.month) ||
      !Char(text, at, '-') || !Digits(text, at, 2, f.day) || !Char(text, at, 'T') ||
      !Digits(text, at, 2, f.hour) || !Char(text, at, ':') || !Digits(text, at, 2, f.minute) ||
      !Char(text, at, ':') || !Digits(text, at, 2, f.second)) {
    return std::nullopt;
  }
  return Utc(f);
}

std::string ShownTime(sys_seconds time) {
  // The first 19 characters end with the seconds; index 10 is the T between date and time.
  std::string text = RecordTime(time).substr(0, 19) + " UTC";
  text[10] = ' ';
  return text;
}

}  // namespace tarnock::report
