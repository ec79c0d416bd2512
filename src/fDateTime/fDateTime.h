// Millisecond ticks and pauses, through the clock seam so that a run can live in virtual
// time (tests) or real time (faces).
#pragma once

#include <cstdint>

namespace tarnock {

// The clock seam: a 32-bit millisecond tick counter that wraps, and a sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t Ticks() = 0;
  virtual void Sleep(uint32_t ms) = 0;
};

// Real time: the steady clock, real sleeps. Safe to share between runs and threads.
class SteadyClock final : public Clock {
 public:
  uint32_t Ticks() override;
  void Sleep(uint32_t ms) override;
};

// Virtual time: Ticks() stands still until Sleep or Advance moves it. Starts at `start`
// so tests can place the counter just before its wrap.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint32_t start = 0) : now_(start) {}
  uint32_t Ticks() override { return now_; }
  void Sleep(uint32_t ms) override { now_ += ms; }
  void Advance(uint32_t ms) { now_ += ms; }

 private:
  uint32_t now_;
};

}  // namespace tarnock

// The system's millisecond tick counter (wraps at 2^32).
uint32_t GetTicks(tarnock::Clock& clock);

// stop - start when stop >= start; after a wrap (stop < start), stop - start - 1 modulo 2^32.
uint32_t TicksElapsed(uint32_t start, uint32_t stop);
