// A whole flash run of the window's core into tarnock-devsim with line pacing; see
// flash_run.h for the image and the limit.
#include "flash_run.h"

#include <unistd.h>

#include <chrono>

int main() {
  using namespace tarnock::bench;
  using tarnock::test::DevsimProcess;
  using tarnock::test::RealWindow;
  const auto dir =
      std::filesystem::temp_directory_path() / ("tarnock-flashrun-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  WriteFlashFile(dir / "FLASH.DAT");

  double measured = 0;
  std::string box;
  {
    DevsimProcess devsim({"--pacing"});
    RealWindow window(devsim.port());
    window.form->FlashFileName = (dir / "FLASH.DAT").string();
    const auto start = std::chrono::steady_clock::now();
    window.form->COMM_FlashProcess();
    measured = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    box = window.app.lastBox;
  }
  if (box != "Flash was successful") {
    std::fprintf(stderr, "flash run failed: %s\n", box.c_str());
    return 1;
  }
  PrintAgainstLimit("flash run", dir / "FLASH.DAT", measured);
  std::filesystem::remove_all(dir);
  return 0;
}
