#include "gui/box_watcher.h"

#include <QApplication>

namespace tarnock::gui {

BoxWatcher::BoxWatcher(std::function<void(QMessageBox&)> onBox, int intervalMs)
    : onBox_(std::move(onBox)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A box is answered only once it is on screen, as a person would answer it.
    if (!box || !box->isVisible()) return;
    onBox_(*box);
    box->accept();
  });
  timer_.start(intervalMs);
}

}  // namespace tarnock::gui
