// A whole flash run into tarnock-devsim with line pacing at 115200 baud: 64 KiB of application
// lines and 256 KiB of external lines. Its time against the limit a real line sets: the
// pauses the run must make plus the line time of every frame and reply, as the run itself
// spends them in virtual time against the simulated device (the figure --check-file gives).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "devsim/run_estimate.h"
#include "support/real_rig.h"

namespace {

using namespace tarnock::test;

constexpr uint16_t kMode = 5;      // direct, 115200 baud
constexpr int kAppLines = 4096;    // 64 KiB from 0000 in area 1
constexpr int kStorLines = 16384;  // 256 KiB from 00000000

std::string Bytes(int seed) {
  std::string line;
  char buf[4];
  for (int b = 0; b < 16; ++b) {
    std::snprintf(buf, sizeof buf, " %02X", (seed * 7 + b * 13) & 0xFF);
    line += buf;
  }
  return line;
}

void WriteFlashFile(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  const auto entry = [&](const char* section, const std::string& key, const std::string& value) {
    out << '(' << section << ", " << key << ") = \"" << value << "\"\r\n";
  };
  char key[16], address[16];
  entry("Flash", "Generator", "Romsmith Version 2");
  entry("Flash", "Projectname", "Benchmark");
  entry("Flash", "Date", "2026-12-15");
  entry("Flash", "Require_Flash", "3");
  entry("Flash", "Require_Product", "1234");
  entry("Flash", "Require_Variant", "1");
  entry("Flash", "Require_Software", "1");
  entry("Device", "ErasePageSize", "512");
  entry("Device", "EnableByMaster", "False");
  entry("Device", "EnableModes", "05");
  entry("Device", "Areas", "1");
  entry("Area01", "Entries", std::to_string(kAppLines));
  entry("Area01", "Critical", "False");
  for (int j = 1; j <= kAppLines; ++j) {
    std::snprintf(key, sizeof key, "%05d", j);
    std::snprintf(address, sizeof address, "%04X", (j - 1) * 16);
    entry("Area01", key, address + Bytes(j));
  }
  entry("eStor1", "ErasePageSize", "4096");
  entry("eStor1", "SATenable", "0");
  for (int k = 0; k < kStorLines; ++k) {
    std::snprintf(key, sizeof key, "D%06d", k);
    std::snprintf(address, sizeof address, "%08X", k * 16);
    entry("eStor1", key, address + Bytes(k + 7));
  }
  std::snprintf(key, sizeof key, "D%06d", kStorLines);
  entry("eStor1", key, "xxxxxxxx");
}

}  // namespace

int main() {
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

  const auto estimate = tarnock::devsim::EstimateRun((dir / "FLASH.DAT").string(), kMode);
  std::filesystem::remove_all(dir);
  const double limit = estimate.TotalMs() / 1000;
  std::printf("flash run: %d application lines, %d external lines, %ld frames\n", kAppLines,
              kStorLines, estimate.frames);
  std::printf("flash run: measured %.2f s, limit %.2f s (pauses %.2f s + line time %.2f s)\n",
              measured, limit, estimate.waitMs / 1000, estimate.lineMs / 1000);
  std::printf("flash run: ratio %.3f\n", measured / limit);
  return 0;
}
