// The --trace file: every frame written and every byte read by the runs, one line each.
#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

#include "fDateTime/fDateTime.h"

class TSyncSer32;

namespace tarnock::cli {

class TraceFile {
 public:
  // Creates or empties `path`; check Ok() before use.
  explicit TraceFile(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {}
  bool Ok() const { return out_.good(); }
  // Hooks the port's OnWrite and OnRead: each call writes one line "<ms> <port> TX|RX <hex>",
  // ms counted on `clock` from now. `port`, `clock` and the trace must outlive the hooks.
  void Attach(TSyncSer32& port, const std::string& name, Clock& clock);

 private:
  void Line(uint32_t ms, const std::string& port, const char* direction, const std::string& data);
  std::mutex mutex_;
  std::ofstream out_;
};

}  // namespace tarnock::cli
