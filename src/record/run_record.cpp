/*
 * Tells server targets from file paths by their prefix, and renders times in the record's one
 * form. UtcNow cuts the clock to milliseconds and leaves the text to RecordTime.
 */
#include "record/run_record.h"

#include <chrono>
#include <cstdio>

#include "record/results_server.h"

namespace tarnock {

bool IsServerTarget(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string ShownTarget(const std::string& target) {
  return IsServerTarget(target) ? ShownServerUri(target) : target;
}

std::string UtcNow() {
  return RecordTime(
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

std::string RecordTime(std::chrono::sys_time<std::chrono::milliseconds> time) {
  using namespace std::chrono;
  // floor rounds down before 1970 too, keeping the clock part non-negative: -1 ms gives
  // 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int{date.year()},
                unsigned{date.month()}, unsigned{date.day()},
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()),
                static_cast<int>(clock.subseconds().count()));
  return text;
}

}  // namespace tarnock
