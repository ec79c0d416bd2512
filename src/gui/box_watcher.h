// Answers modal message boxes without a person: for screenshots and headless tests.
#pragma once

#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace tarnock::gui {

class BoxWatcher {
 public:
  // From now on, every message box that becomes the active modal widget is handed to `onBox`
  // once and then accepted. Polls every `intervalMs` while the event loop runs.
  explicit BoxWatcher(std::function<void(QMessageBox&)> onBox, int intervalMs = 10);

 private:
  QTimer timer_;
  std::function<void(QMessageBox&)> onBox_;
};

}  // namespace tarnock::gui
