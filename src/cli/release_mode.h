// A line's releases on the record server, from the console: --publish, --releases, --withdraw.
#pragma once

#include <ostream>

#include "cli/flash_port.h"
#include "cli/options.h"

namespace tarnock::cli {

// --publish: checks the flash file `options.publish` (with its signature file) under the keys of
// `inputs` as a run takes it, and stores it as the newest release of --line on the server of
// --results. Returns 0 (what was published on `out`); the load's code (or 3) for a file a run
// would refuse, the reason on stderr; kNoServer when the server refused, the reason on `err`.
int Publish(const Options& options, const RunInputs& inputs, std::ostream& out, std::ostream& err);

// --releases: the releases of --line, newest first, on `out`. 0, or kNoServer.
int ListLineReleases(const Options& options, std::ostream& out, std::ostream& err);

// --withdraw: withdraws release --withdraw. 0, or kNoServer.
int Withdraw(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace tarnock::cli
