// tarnock-screenshot.exe DIR: saves the wizard's three pages, and the message box of a run,
// as PNGs into DIR for a person to look at. The run is a real one in an empty temp folder, so
// it stops at the missing flash file; the flash page is taken while its box is up.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ENUM/port_source.h"
#include "fSyncSer32/comm_api.h"
#include "winface/box_watcher.h"
#include "winface/window_png.h"
#include "winface/wizard.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarnock-screenshot DIR\n");
    return 2;
  }
  std::error_code error;
  const std::filesystem::path out = std::filesystem::absolute(argv[1], error);
  std::filesystem::create_directories(out, error);
  // An empty folder of its own, so the run finds no flash file.
  const std::filesystem::path runDir =
      std::filesystem::temp_directory_path(error) /
      ("tarnock-screenshot-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(runDir, error);
  tarnock::winface::PngWriter png;
  if (error || !std::filesystem::is_directory(out) || !png.Ready()) {
    std::fprintf(stderr, "tarnock-screenshot: cannot prepare %s\n", argv[1]);
    return 1;
  }
  std::filesystem::current_path(runDir);

  bool saved = true;
  {
    tarnock::SteadyClock clock;
    const auto comm = tarnock::MakeSystemCommApi();
    const auto ports = tarnock::MakeSystemPortSource();
    tarnock::winface::Wizard wizard(clock, *comm, *ports);
    wizard.view.ShowCentred();
    tarnock::winface::BoxWatcher watcher([&](tarnock::winface::WindowHandle box) {
      saved &= png.Save(wizard.view.Window(), out / "2-flash-page.png");
      saved &= png.Save(box, out / "4-message-box.png");
    });
    saved &= png.Save(wizard.view.Window(), out / "1-port-page.png");
    wizard.view.Press(wizard.form->bCOMSelect_Next);
    saved &= png.Save(wizard.view.Window(), out / "3-closing-page.png");
  }
  std::filesystem::current_path(out);
  std::filesystem::remove_all(runDir, error);
  return saved ? 0 : 1;
}
