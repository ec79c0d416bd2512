// The line's timing: what a byte costs on the line, the pauses a run makes and the time-outs
// of its exchange. The run waits by these; the simulator and the run estimate pace the line by
// the same numbers.
#pragma once

#include <cstdint>

namespace tarnock {

// A byte on the line as the run sets it up (8N1): a start bit, 8 data bits and a stop bit.
inline constexpr uint32_t kBitsPerByte = 10;

// The run's pause after each of its steps (a status line shown, the port opened): the device
// gets time to act on what was sent, the user to read the line.
inline constexpr uint32_t kStepPauseMs = 500;
// The shorter pause between the device check's steps and before a page erase or a line of the
// critical table.
inline constexpr uint32_t kShortPauseMs = 100;

// One read of the port waits at most this long for bytes.
inline constexpr uint32_t kReadTimeoutMs = 10;
// One write of a frame may take this long.
inline constexpr uint32_t kWriteTimeoutMs = 100;
// A reply must be complete within this long after its frame was written.
inline constexpr uint32_t kReplyTimeoutMs = 4000;
// After a frame that gets no reply, the run waits this long before it goes on.
inline constexpr uint32_t kNoReplyWaitMs = 10;

}  // namespace tarnock
