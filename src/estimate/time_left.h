// How long a run under way has left, from the estimate of a run of its image through the enable
// mode whose loader answered.
#pragma once

#include <vector>

#include "estimate/run_estimate.h"

namespace tarnock {

// The estimate knows, from the loader's answer on, when its gauge reached each value, how much
// of that time was line time (the rest being the run's pauses), and when its run ended. At each
// step of the run's gauge, the run's own time since the answer less the estimate's pauses to
// the same value, over the estimate's line time to it, is how slow the line is; what the
// estimate had left from that value is its pauses plus its line time at that pace. So a line
// slower (or faster) than the simulated one, such as one behind an adapter's latency timer,
// corrects the figure as the run goes, while the pauses, which a real line does not stretch,
// stay as they are. The estimate's pace counts as if kPriorMs of its line time had been seen
// already, so that the first few frames do not swing it. Between the gauge's steps the figure
// counts down in the run's own time.
class TimeLeft {
 public:
  // `estimate`: a run that reached its loader (afterLoaderMs > 0).
  explicit TimeLeft(const RunEstimate& estimate);
  // The run's gauge stands at `gauge` (0-1000), `elapsedMs` after its loader answered: the
  // milliseconds left until the run ends, never below 0. Calls come in the run's order.
  double LeftMs(int gauge, double elapsedMs);

  static constexpr double kPriorMs = 500;

 private:
  std::vector<GaugeMark> marks_;
  GaugeMark end_;           // the run's end
  int gauge_ = -1;          // the gauge of the last step seen
  double projectedMs_ = 0;  // the time left as that step projected it
  double projectedAt_ = 0;  // the run's time of that step
};

}  // namespace tarnock
