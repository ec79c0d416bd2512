// The times of a report: the bounds a user gives (--since, --until) and the record's times.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tarnock::report {

// A bound as the user gives it: a date (2026-12-17) or a time (2026-12-17T08:00, seconds
// optional), read as UTC when it ends in Z and as the machine's local time otherwise. A date
// is the start of that day for `since`, the end of it for `until` (until 2026-12-17 takes in the
// whole day). nullopt when it is neither, or no such day or time.
std::optional<std::chrono::sys_seconds> ParseBound(const std::string& text, bool until);

// A time in the record's form: 2026-12-17T07:00:00.000Z.
std::string RecordTime(std::chrono::sys_seconds time);

// A time of the record's form (milliseconds dropped); nullopt when it is none.
std::optional<std::chrono::sys_seconds> ParseRecordTime(const std::string& text);

// A time as the report shows it: 2026-12-17 07:00:00 UTC.
std::string ShownTime(std::chrono::sys_seconds time);

}  // namespace tarnock::report
