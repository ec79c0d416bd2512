// tarnock-screenshot DIR: the wizard's pages and the message box of a run as PNGs in DIR, in
// each language, taken by the face's screenshot script on the offscreen platform unless
// another is asked for.
#include "face/screenshot.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "gui/box_watcher.h"
#include "gui/qt_translations.h"
#include "gui/wizard.h"

namespace {

class QtCamera final : public tarnock::face::Camera {
 public:
  explicit QtCamera(tarnock::gui::Wizard& wizard) : wizard_(wizard) {}
  QMessageBox* box = nullptr;  // the box on screen

  bool SaveWindow(const std::filesystem::path& file) override { return Save(wizard_.view, file); }
  bool SaveBox(const std::filesystem::path& file) override { return box && Save(*box, file); }
  void Press(const vcl::TControl& button) override {
    static_cast<QPushButton*>(wizard_.view.WidgetFor(&button))->click();
  }

 private:
  static bool Save(QWidget& widget, const std::filesystem::path& file) {
    return widget.grab().save(QString::fromStdString(file.string()), "PNG");
  }
  tarnock::gui::Wizard& wizard_;
};

}  // namespace

int main(int argc, char** argv) {
  // Pictures need no screen; a machine without one must still make them.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  return tarnock::face::ScreenshotMain(argc, argv, true, [&](const std::filesystem::path& out) {
    const tarnock::gui::QtTranslations translations;
    tarnock::gui::SystemWizard wizard;
    wizard.view.ShowCentred();
    QtCamera camera(wizard);
    tarnock::face::ScreenshotScript script(camera, *wizard.form, out);
    tarnock::gui::BoxWatcher watcher([&](QMessageBox& box) {
      camera.box = &box;
      script.BoxUp();
      camera.box = nullptr;
    });
    QTimer::singleShot(0, [&] {
      script.Run();
      QApplication::quit();
    });
    QApplication::exec();
    return script.Saved();
  });
}
