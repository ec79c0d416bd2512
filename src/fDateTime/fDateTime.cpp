/*
 * Supplies real-time ticks and sleeps from the standard library, plus tick reading and wrap-aware
 * differences for any Clock.
 */
#include "fDateTime/fDateTime.h"

#include <chrono>
#include <thread>

namespace tarnock {

uint32_t SteadyClock::Ticks() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, so the count wraps to 0 about every 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SteadyClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace tarnock

uint32_t GetTicks(tarnock::Clock& clock) { return clock.Ticks(); }

uint32_t TicksElapsed(uint32_t start, uint32_t stop) {
  if (stop >= start) return stop - start;
  return stop - start - 1u;  // unsigned arithmetic is modulo 2^32
}
