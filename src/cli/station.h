// The flashing station: one flash file, checked once, flashed into every device that arrives
// (or, through adapters that stay plugged in, at each press of Enter), every run on record.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "ENUM/port_source.h"
#include "cli/flash_port.h"
#include "cli/options.h"

namespace tarnock::cli {

// Whether the station flashes `port`: with `patterns`, when one matches its name, its by-id
// link (either as a whole path or its file name), or its USB vendor:product; without, every
// port of kind Usb or Simulator (an announced simulator's), never a built-in UART.
bool IsStationPort(const PortInfo& port, const std::vector<std::string>& patterns);

// Runs the station as `options` ask: checks the flash file read once in `inputs` (its
// signature, its load, --expect-sha256), opens the record, then watches the port list (or,
// with ports named, flashes them at each line read from `input`, until "q" or its end); every
// run flashes the bytes checked. Returns the exit status: the load's code (or 3) for a file a
// run would refuse, 211 also for a digest other than the one expected, kNotRecorded when the
// record cannot be opened, kInterrupted after Ctrl-C, else 0.
int RunStation(const Options& options, const RunInputs& inputs, std::istream& input);

}  // namespace tarnock::cli
