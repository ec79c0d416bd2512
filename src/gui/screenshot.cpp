// tarnock-screenshot DIR: saves the wizard's three pages, and the message box of a run, as
// PNGs into DIR for a person to look at. The run is a real one in an empty temp folder, so
// it stops at the missing flash file; the flash page is taken while its box is up.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "ENUM/port_source.h"
#include "fSyncSer32/comm_api.h"
#include "gui/box_watcher.h"
#include "gui/wizard.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarnock-screenshot DIR\n");
    return 2;
  }
  // Pictures need no screen; a machine without one must still make them.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const QDir out(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
  QTemporaryDir runDir;
  if (!out.mkpath(".") || !runDir.isValid() || !QDir::setCurrent(runDir.path())) {
    std::fprintf(stderr, "tarnock-screenshot: cannot prepare %s\n", argv[1]);
    return 1;
  }

  tarnock::SteadyClock clock;
  const auto comm = tarnock::MakeSystemCommApi();
  const auto ports = tarnock::MakeSystemPortSource();
  tarnock::gui::Wizard wizard(clock, *comm, *ports);
  wizard.view.ShowCentred();

  bool saved = true;
  const auto save = [&](QWidget& widget, const char* name) {
    const QString path = out.filePath(QString::fromLatin1(name));
    const bool ok = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    saved = saved && ok;
  };
  tarnock::gui::BoxWatcher watcher([&](QMessageBox& box) {
    save(wizard.view, "2-flash-page.png");
    save(box, "4-message-box.png");
  });
  QTimer::singleShot(0, [&] {
    save(wizard.view, "1-port-page.png");
    static_cast<QPushButton*>(wizard.view.WidgetFor(wizard.form->bCOMSelect_Next))->click();
    save(wizard.view, "3-closing-page.png");
    QApplication::quit();
  });
  QApplication::exec();
  return saved ? 0 : 1;
}
