#include "station/glob.h"

namespace tarnock {
namespace {

// Whether the set at the start of `pattern` (after its '[') holds `c`; `length` its length up
// to and with the ']', 0 when it has none (the '[' then stands for itself).
bool InSet(std::string_view pattern, char c, size_t& length) {
  size_t i = 0;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  // A ']' right at the start belongs to the set.
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      found |= pattern[i] <= c && c <= pattern[i + 2];
      i += 3;
    } else {
      found |= pattern[i] == c;
      ++i;
    }
  }
  length = i < pattern.size() ? i + 1 : 0;
  return found != negated;
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view text) {
  // The last '*' and the text position it stands at: on a mismatch it takes one more character.
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    size_t length = 0;
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '[') {
      const bool in = InSet(pattern.substr(p + 1), text[t], length);
      if (length > 0 && in) {
        p += length + 1, ++t;
        continue;
      }
    }
    if (p < pattern.size() && length == 0 && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
      continue;
    }
    if (starP == std::string_view::npos) return false;
    p = starP + 1;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace tarnock
