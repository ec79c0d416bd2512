// tarnock-screenshot.exe DIR: the wizard's pages and the message box of a run as PNGs in DIR,
// in each language, taken by the face's screenshot script.
#include "face/screenshot.h"

#include "winface/box_watcher.h"
#include "winface/window_png.h"
#include "winface/wizard.h"

namespace {

class WinCamera final : public tarnock::face::Camera {
 public:
  WinCamera(tarnock::winface::Wizard& wizard, tarnock::winface::PngWriter& png)
      : wizard_(wizard), png_(png) {}
  tarnock::winface::WindowHandle box = nullptr;  // the box on screen

  bool SaveWindow(const std::filesystem::path& file) override {
    return png_.Save(wizard_.view.Window(), file);
  }
  bool SaveBox(const std::filesystem::path& file) override { return box && png_.Save(box, file); }
  void Press(const vcl::TControl& button) override { wizard_.view.Press(&button); }

 private:
  tarnock::winface::Wizard& wizard_;
  tarnock::winface::PngWriter& png_;
};

}  // namespace

int main(int argc, char** argv) {
  tarnock::winface::PngWriter png;
  return tarnock::face::ScreenshotMain(argc, argv, png.Ready(), [&](const auto& out) {
    tarnock::winface::SystemWizard wizard;
    wizard.view.ShowCentred();
    WinCamera camera(wizard, png);
    tarnock::face::ScreenshotScript script(camera, *wizard.form, out);
    tarnock::winface::BoxWatcher watcher([&](tarnock::winface::WindowHandle box) {
      camera.box = box;
      script.BoxUp();
      camera.box = nullptr;
    });
    script.Run();
    return script.Saved();
  });
}
