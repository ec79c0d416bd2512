// A station's copy of its line's release, as outside input: whatever the file holds, the reader
// either refuses it with a reason or gives a release of the line asked for whose bytes and
// signature are exactly the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "station/release_copy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tarnock::Release release;
  std::string why;
  if (!tarnock::ParseReleaseCopy(text, "line4", release, why)) {
    FUZZ_CHECK(!why.empty());
    return 0;
  }
  const size_t body = text.find("\n\n") + 2;
  FUZZ_CHECK(release.line == "line4");
  FUZZ_CHECK(release.bytes.size() + release.signature.value_or("").size() == size - body);
  FUZZ_CHECK(text.compare(body, release.bytes.size(), release.bytes) == 0);
  return 0;
}
