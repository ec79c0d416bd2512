#include "gui/qt_application.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "gui/form_view.h"
#include "vcl/codepage.h"

namespace tarnock::gui {

void QtApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void QtApplication::MessageDlg(vcl::TMsgDlgType type, const std::string& text,
                               const std::string& detail) {
  if (view_ && view_->Closing()) return;
  const bool error = type == vcl::TMsgDlgType::mtError;
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                  error ? QStringLiteral("Error") : QStringLiteral("Information"),
                  QString::fromStdString(vcl::FaceText(text)), QMessageBox::Ok, view_);
  box.setTextFormat(Qt::PlainText);
  if (!detail.empty()) box.setDetailedText(QString::fromStdString(vcl::FaceText(detail)));
  box.exec();
}

void QtApplication::Terminate() {
  if (view_) view_->close();
}

}  // namespace tarnock::gui
