#include "cli/run_record.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace tarnock::cli {
namespace {

// `text` with its %XX escapes decoded, as a URI's parts are read.
std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

bool IsServerTarget(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string ShownTarget(const std::string& target) {
  if (!IsServerTarget(target)) return target;
  // postgresql://[user[:password]@][hosts][/dbname][?key=value&...]. The password runs from
  // the first colon to the last "@": that also hides one that holds a "/", "?" or "@" of its
  // own unescaped, at worst with more of the URI than the password.
  std::string shown = target;
  const size_t colon = shown.find(':', shown.find("://") + 3);
  const size_t at = shown.rfind('@');
  if (colon != std::string::npos && at != std::string::npos && colon < at) {
    shown.erase(colon, at - colon);
  }
  const size_t query = std::min(shown.find('?'), shown.size());
  std::string kept;
  std::istringstream pairs(query < shown.size() ? shown.substr(query + 1) : "");
  for (std::string pair; std::getline(pairs, pair, '&');) {
    if (PercentDecoded(pair.substr(0, pair.find('='))) == "password") continue;
    kept += (kept.empty() ? "?" : "&") + pair;
  }
  return shown.substr(0, query) + kept;
}

std::string UtcNow() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int{date.year()},
                unsigned{date.month()}, unsigned{date.day()},
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

}  // namespace tarnock::cli
