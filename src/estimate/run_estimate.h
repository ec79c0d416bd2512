// What a flash run costs on a real line, learnt without one: the run itself, in virtual time,
// against a simulated device built to fit the flash file, with every byte paced at the line
// rate. The time is the waits the run makes plus the line time of every frame and reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/flash_image.h"

namespace tarnock {

// The gauge reached `gauge` (0-1000) `ms` after the loader answered, `lineMs` of which were the
// line time of frames and replies (the rest: the run's pauses).
struct GaugeMark {
  double ms = 0;
  double lineMs = 0;
  int gauge = 0;
};

struct RunEstimate {
  uint16_t result = 0;           // the run's result code (0: the device was flashed)
  bool conversionError = false;  // a text that is no number ended the run
  std::string message;           // the run's closing message, as its box shows it
  double waitMs = 0;             // the pauses and reply waits of the run
  double lineMs = 0;             // the line time of every frame and reply
  long frames = 0;               // frames the device took in
  // From the loader's answer on: where the gauge stood then (at 0 ms) and each of its steps
  // after, in order, and the time to the run's end with its line time. Empty and 0 when no
  // loader answered.
  std::vector<GaugeMark> afterLoader;
  double afterLoaderMs = 0;
  double afterLoaderLineMs = 0;
  double TotalMs() const { return waitMs + lineMs; }
};

// Runs a loaded flash image as a run does, with its own list of enable modes, against a device
// reached through enable mode `mode` that fits the image: the required product, variant and
// software, a version 3 loader with every feature (super-big blocks, external flash with big
// blocks), the image's page sizes. Touches no port of the machine and no file.
RunEstimate EstimateRun(const FlashImage& image, uint16_t mode);

}  // namespace tarnock
