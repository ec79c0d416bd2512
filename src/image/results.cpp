/*
 * Expands the result list into a constant table at compile time and serves it three ways: whole,
 * as the message for one code, and as a compact list of the codes of one stage or of all stages.
 */
#include "image/results.h"

#include <cstdio>

#include "common/translate.h"
#include "fSyncSer32/fSyncSer32.h"

namespace tarnock {

namespace {

#define TARNOCK_RUN_ROW(name, code, stage, text) {code, RunStage::stage, text},
constexpr RunResultRow kRows[] = {TARNOCK_RUN_RESULTS(TARNOCK_RUN_ROW)};
#undef TARNOCK_RUN_ROW

constexpr bool Ascending() {
  for (size_t i = 1; i < std::size(kRows); ++i)
    if (kRows[i - 1].code >= kRows[i].code) return false;
  return true;
}
// Equal neighbours fail too, so a duplicate code stops the build. RunCodeList relies on this order
// to join codes into ranges.
static_assert(Ascending(), "the rows are listed by code");

constexpr const char* kUnknownText = N_("Unknown Error. Please contact your dealer.");

}  // namespace

std::span<const RunResultRow> RunResults() { return kRows; }

std::string RunResultText(uint16_t code) {
  // A uint16_t has at most five digits, so six bytes with the terminator; 1 becomes "00001".
  char number[8];
  std::snprintf(number, sizeof number, "%5.5d", code);
  const auto text = [&](std::string_view body) {
    return Format("Tarnock (%s): %s", {number, body});
  };
  // The serial port's failures keep their own texts behind the run's prefix.
  if (IsSerialFailure(code))
    return text(Format("Serial subsystem: %s", {TSyncSer32::ErrorToText(code)}));
  for (const RunResultRow& row : kRows) {
    if (row.code == code) return text(row.text);
  }
  return text(kUnknownText);
}

std::string RunCodeList(std::optional<RunStage> stage) {
  std::string list;
  const auto add = [&list](uint16_t first, uint16_t last) {
    if (!list.empty()) list += ", ";
    list += std::to_string(first);
    if (last != first) list += "-" + std::to_string(last);
  };
  bool open = false;
  uint16_t first = 0, last = 0;
  for (const RunResultRow& row : kRows) {
    if (stage && row.stage != *stage) continue;
    // For Load the codes 200, 201, 202 and 211 give "200-202, 211".
    if (open && row.code == last + 1) {
      last = row.code;
      continue;
    }
    if (open) add(first, last);
    first = last = row.code;
    open = true;
  }
  // Closes the last range, which no later row does; with no matching row the list stays empty.
  if (open) add(first, last);
  return list;
}

}  // namespace tarnock
