/*
 * Turns a line-settings string such as "baud=9600 parity=n data=8 stop=1" into changes to a
 * CommState. The string is split at white space, and each word is applied to a copy that replaces
 * the caller's state only once all words were read, so a refused string changes nothing. The flag
 * word is adjusted last, because its parity bit follows from the parity that results.
 */
#include <climits>
#include <sstream>

#include "fSyncSer32/comm_api.h"

namespace tarnock {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A whole decimal number in [low, high]; false otherwise.
bool ParseNumber(const std::string& text, uint32_t low, uint32_t high, uint32_t& number) {
  // Nine digits reach at most 999999999, so the sum below cannot overflow 32 bits.
  if (text.empty() || text.size() > 9) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < low || value > high) return false;
  number = value;
  return true;
}

// Applies one "key=value" word to `state`; false for a word it cannot read.
bool ApplySetting(const std::string& word, CommState& state) {
  const auto eq = word.find('=');
  if (eq == std::string::npos) return false;
  std::string key = word.substr(0, eq);
  for (char& c : key) c = Lower(c);
  const std::string value = word.substr(eq + 1);
  uint32_t number = 0;
  if (key == "baud" && ParseNumber(value, 1, UINT32_MAX / 10, number)) {
    state.BaudRate = number;
  } else if (key == "data" && ParseNumber(value, 5, 8, number)) {
    state.ByteSize = static_cast<uint8_t>(number);
  } else if (key == "stop" && (value == "1" || value == "1.5" || value == "2")) {
    // The state holds a code, not the count: "1" gives 0, "1.5" gives 1, "2" gives 2.
    state.StopBits = value == "1" ? 0 : value == "1.5" ? 1 : 2;
  } else if (key == "parity" && value.size() == 1) {
    // The letters in CommState's order of parities.
    const auto parity = std::string("noems").find(Lower(value[0]));
    if (parity == std::string::npos) return false;
    state.Parity = static_cast<uint8_t>(parity);
  } else {
    return false;
  }
  return true;
}

uint32_t RtsControlOf(uint32_t flags) {
  return (flags & dcb::fRtsControlMask) >> dcb::fRtsControlShift;
}

}  // namespace

// A key that is not named keeps its value, and of a repeated key the last one wins.
bool ApplyCommSettings(const std::string& settings, CommState& state) {
  CommState built = state;
  std::istringstream words(settings);
  for (std::string word; words >> word;) {
    if (!ApplySetting(word, built)) return false;
  }
  built.Flags |= dcb::fBinary;
  built.Flags = built.Parity != 0 ? built.Flags | dcb::fParity : built.Flags & ~dcb::fParity;
  built.Flags &= ~(dcb::fOutX | dcb::fInX | dcb::fOutxCtsFlow | dcb::fOutxDsrFlow);
  // Only handshake is replaced, by enable; disable, enable and toggle stay as they were.
  if (RtsControlOf(built.Flags) == dcb::RTS_CONTROL_HANDSHAKE) {
    built.Flags =
        (built.Flags & ~dcb::fRtsControlMask) | (dcb::RTS_CONTROL_ENABLE << dcb::fRtsControlShift);
  }
  state = built;
  return true;
}

}  // namespace tarnock
