// The flashing station: one flash file, checked once, flashed into every device that arrives
// (or, through adapters that stay plugged in, at each press of Enter), every run on record.
#pragma once

#include <istream>
#include <optional>
#include <string_view>

#include "cli/flash_port.h"
#include "cli/options.h"
#include "image/flash_gate.h"

namespace tarnock::cli {

// Runs the station as `options` ask: checks the flash file read once in `inputs` (its
// signature, its load, --expect-sha256), opens the record, then watches the port list (or,
// with ports named, flashes them at each line read from `input`, until "q" or its end); every
// run flashes the bytes checked. Returns the exit status: the load's code (or 3) for a file a
// run would refuse, 211 also for a digest other than the one expected, kNotRecorded when the
// record cannot be opened, kInterrupted after Ctrl-C, else 0.
// With --line the station flashes the line's release in place of a file of its own: the
// release each run starts with (LineFollower), and none while there is none it can flash.
int RunStation(const Options& options, const RunInputs& inputs, std::istream& input);

// The gate's verdict on `file` (nullptr: it could not be read) under `keys`, its bytes to have
// `expectSha256` where given, into `image` and `verdict`, touching no port: 0, or the status a
// run would end with, after saying why on stderr (the closing message and its detail).
int CheckAsRun(const FlashFile* file, const TrustedKeys& keys, FlashImage& image,
               FileVerdict& verdict, std::optional<std::string_view> expectSha256 = std::nullopt);

}  // namespace tarnock::cli
