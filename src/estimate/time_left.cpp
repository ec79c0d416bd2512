#include "estimate/time_left.h"

#include <algorithm>

#include "run/run.h"

namespace tarnock {

TimeLeft::TimeLeft(const RunEstimate& estimate)
    : marks_(estimate.afterLoader),
      end_{estimate.afterLoaderMs, estimate.afterLoaderLineMs, kGaugeDone} {}

double TimeLeft::LeftMs(int gauge, double elapsedMs) {
  if (gauge != gauge_) {
    gauge_ = gauge;
    // The estimate stood where the run stands once its gauge reached this value; a gauge past
    // its last step is at its end.
    const auto reached =
        std::lower_bound(marks_.begin(), marks_.end(), gauge,
                         [](const GaugeMark& mark, int value) { return mark.gauge < value; });
    const GaugeMark& at = reached == marks_.end() ? end_ : *reached;
    const double pausedMs = at.ms - at.lineMs;
    const double pace = (std::max(0.0, elapsedMs - pausedMs) + kPriorMs) / (at.lineMs + kPriorMs);
    projectedMs_ = (end_.ms - end_.lineMs - pausedMs) + (end_.lineMs - at.lineMs) * pace;
    projectedAt_ = elapsedMs;
  }
  return std::max(0.0, projectedMs_ - (elapsedMs - projectedAt_));
}

}  // namespace tarnock
