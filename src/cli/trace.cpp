/*
 * Turns a port's write and read hooks into trace lines, with BinToHexStr keeping binary data on
 * one line. Attach takes the start time once, so both directions of a port count from the same
 * moment.
 */
#include "cli/trace.h"

#include "fBin/fBin.h"
#include "fSyncSer32/fSyncSer32.h"

namespace tarnock::cli {

void TraceFile::Attach(TSyncSer32& port, const std::string& name, Clock& clock) {
  const uint32_t start = GetTicks(clock);
  port.OnWrite = [this, name, start, &clock](TSyncSer32&, const std::string& data) {
    Line(TicksElapsed(start, GetTicks(clock)), name, "TX", data);
  };
  port.OnRead = [this, name, start, &clock](TSyncSer32&, const std::string& data) {
    Line(TicksElapsed(start, GetTicks(clock)), name, "RX", data);
  };
}

void TraceFile::Line(uint32_t ms, const std::string& port, const char* direction,
                     const std::string& data) {
  const std::string line =
      std::to_string(ms) + ' ' + port + ' ' + direction + ' ' + BinToHexStr(data) + '\n';
  // The line is composed before locking, so hooks on several ports wait for one another only
  // during the write.
  const std::lock_guard lock(mutex_);
  out_ << line << std::flush;  // a trace must survive a run that ends by Ctrl-C
}

}  // namespace tarnock::cli
