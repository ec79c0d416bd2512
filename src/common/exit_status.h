// The console's own exit statuses, beside the run's result codes (image/results.h):
// one row each, its name, its number and its line in --help. The code uses them by name, and
// the help's lines are made from the rows.
#pragma once

#include "common/translate.h"

namespace tarnock {

// clang-format off
#define TARNOCK_EXIT_STATUSES(ROW)                                                                \
  ROW(kUsageError,      2,   N_("usage error"))                                                   \
  ROW(kConversionError, 3,   N_("a text of the flash file or of a device reply was no number"))   \
  ROW(kNotRecorded,     4,   N_("a run could not be recorded (--results)"))                       \
  ROW(kNotTuned,        5,   N_("--tune-adapter changed nothing: no FTDI adapter, or no rights")) \
  ROW(kNoServer,        6,   N_("--publish, --releases, --withdraw: the record server refused")) \
  ROW(kInterrupted,     130, N_("interrupted (Ctrl-C); the port was released first"))
// clang-format on

#define TARNOCK_EXIT_STATUS(name, status, text) inline constexpr int name = status;
TARNOCK_EXIT_STATUSES(TARNOCK_EXIT_STATUS)
#undef TARNOCK_EXIT_STATUS

// What exit status 0 means.
inline constexpr const char* kSuccessText = N_("the flash was successful");

struct ExitStatusRow {
  int status;
  const char* text;
};

// Every row, in ascending order of status.
#define TARNOCK_EXIT_STATUS_ROW(name, status, text) {status, text},
inline constexpr ExitStatusRow kExitStatuses[] = {TARNOCK_EXIT_STATUSES(TARNOCK_EXIT_STATUS_ROW)};
#undef TARNOCK_EXIT_STATUS_ROW

}  // namespace tarnock
