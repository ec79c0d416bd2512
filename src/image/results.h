// The run's result codes: one row per code, naming the code for the stage that ends with it,
// the stage, and the closing message's text. The run's messages, the console tool's exit
// statuses and its help all read this one table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnock {

// Which part of the run ends with a code.
enum class RunStage { Load, Activation, Check, Programming };

// The texts are marked N_ for the catalogs; only results.cpp expands them.
// clang-format off
#define TARNOCK_RUN_RESULTS(ROW)                                                                  \
  ROW(kFlashFailed,        1,   Programming, N_("Error while flashprocess\r\nPlease try again!"))  \
  ROW(kCannotOpenFile,     200, Load,        N_("Error while open file: flash.dat"))               \
  ROW(kFileHeaderFailed,   201, Load,        N_("Error in header of file: flash.dat"))             \
  ROW(kFileBodyFailed,     202, Load,        N_("Error while reading file: flash.dat"))            \
  ROW(kActivationFailed,   203, Activation,  N_("Flashloader activation failed. Please try again"))\
  ROW(kAdapterTooOld,      204, Activation,  N_("Device does not support this flash file.\r\n"     \
                                             "Please contact your dealer!"))                       \
  ROW(kLoaderMismatch,     205, Check,       N_("Device flashloader does not match.\r\n"           \
                                             "Please contact your dealer!"))                       \
  ROW(kProductMismatch,    206, Check,       N_("This flashfile does not support your device.\r\n" \
                                             "Please contact your dealer."))                       \
  ROW(kVariantMismatch,    207, Check,       N_("This flashfile does not support the variant of "  \
                                             "your device.\r\nPlease contact your dealer."))       \
  ROW(kSoftwareTooOld,     208, Check,       N_("This flashfile does not support the software "    \
                                             "version of your device.\r\nPlease contact your "     \
                                             "dealer."))                                           \
  ROW(kVersionQueryFailed, 209, Check,       N_("Error while reading flashloader version.\r\n"     \
                                             "Please try again."))                                 \
  ROW(kFeatureQueryFailed, 210, Check,       N_("Error while reading flashloader features.\r\n"    \
                                             "Please try again."))                                 \
  ROW(kFileNotApproved,    211, Load,        N_("This flashfile is not approved by its maker.\r\n" \
                                             "Please contact your dealer!"))
// clang-format on

#define TARNOCK_RUN_CODE(name, code, stage, text) name = code,
enum RunCode : uint16_t { TARNOCK_RUN_RESULTS(TARNOCK_RUN_CODE) };
#undef TARNOCK_RUN_CODE

struct RunResultRow {
  uint16_t code;
  RunStage stage;
  const char* text;
};

// Every code a run can end with other than 0 (success), in ascending order.
std::span<const RunResultRow> RunResults();

// "Tarnock (" + the code in five digits + "): " + its text; for the serial port's failures
// (IsSerialFailure, 100-113) "Serial subsystem: " + the port's own text; any other code "Unknown
// Error. Please contact your dealer.".
std::string RunResultText(uint16_t code);

// The codes of `stage` (every stage when none is given) as a reader wants them listed:
// "1, 200-210".
std::string RunCodeList(std::optional<RunStage> stage = std::nullopt);

}  // namespace tarnock
