// The flash-file load on raw bytes.
#include "flash_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarnock::fuzz::LoadChecker checker;
  checker.Check({reinterpret_cast<const char*>(data), size});
  return 0;
}
