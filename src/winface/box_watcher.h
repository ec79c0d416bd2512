// Answers modal message boxes without a person: for screenshots and tests.
#pragma once

#include <functional>

#include "winface/form_view.h"

namespace tarnock::winface {

class BoxWatcher {
 public:
  // From now on, every message box of this thread (a dialog that is on screen and enabled) is
  // handed to `onBox` once and then closed with its OK button. Polls every `intervalMs` while
  // the thread's messages are dispatched, also inside the boxes' own modal loops.
  explicit BoxWatcher(std::function<void(WindowHandle box)> onBox, int intervalMs = 10);
  ~BoxWatcher();
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;

 private:
  std::uintptr_t timer_ = 0;
  std::function<void(WindowHandle)> onBox_;
};

// The message box of this thread that is on screen and takes input; nullptr when none is.
WindowHandle FindBox();

}  // namespace tarnock::winface
