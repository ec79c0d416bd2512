/*
 * Checks a line name's length, first character and alphabet.
 */
#include "record/releases.h"

#include <algorithm>
#include <cctype>

namespace tarnock {

bool IsLineName(const std::string& name) {
  return !name.empty() && name.size() <= 64 && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           // isalnum is undefined for negative values, which a plain char may hold.
           return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
         });
}

}  // namespace tarnock
