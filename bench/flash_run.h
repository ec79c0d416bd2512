// The flash-run benchmarks' image and limit: 64 KiB of application lines and 256 KiB of
// external lines into tarnock-devsim with line pacing at 115200 baud, against the time a real
// line sets: the pauses the run must make plus the line time of every frame and reply.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "estimate/run_estimate.h"
#include "fQuickIni/fQuickIni.h"
#include "image/flash_image.h"
#include "support/real_rig.h"

namespace tarnock::bench {

constexpr uint16_t kMode = 5;      // direct, 115200 baud
constexpr int kAppLines = 4096;    // 64 KiB from 0000 in area 1
constexpr int kStorLines = 16384;  // 256 KiB from 00000000

inline std::string Bytes(int seed) {
  std::string line;
  char buf[4];
  for (int b = 0; b < 16; ++b) {
    std::snprintf(buf, sizeof buf, " %02X", (seed * 7 + b * 13) & 0xFF);
    line += buf;
  }
  return line;
}

inline void WriteFlashFile(const std::filesystem::path& path) {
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

// Seconds a whole run of the window's core takes to flash `flashFile` into tarnock-devsim
// started with `devsimArgs`; nullopt (and why on stderr) when the run fails.
inline std::optional<double> MeasureRun(const std::vector<std::string>& devsimArgs,
                                        const std::filesystem::path& flashFile) {
  test::DevsimProcess devsim(devsimArgs);
  test::RealWindow window(devsim.port());
  window.form->FlashFileName = flashFile.string();
  const auto start = std::chrono::steady_clock::now();
  window.form->COMM_FlashProcess();
  const double measured =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (window.app.lastBox != "Flash was successful") {
    std::fprintf(stderr, "flash run failed: %s\n", window.app.lastBox.c_str());
    return std::nullopt;
  }
  return measured;
}

// A run of the flash file at `flashFile` through enable mode `mode`, as `tarnock-cli
// --check-file` estimates it.
inline RunEstimate EstimateFile(const std::filesystem::path& flashFile, uint16_t mode) {
  const auto image = std::make_unique<FlashImage>();
  TfQIni ini;
  LoadFlashFile(ini, flashFile.string(), *image);
  return EstimateRun(*image, mode);
}

// The limit for the flash file at `flashFile`: the pauses the run must make plus the line
// time of every frame and reply, as the run spends them in virtual time against a simulated
// device (the figure `tarnock-cli --check-file` gives). A pause lasts until more than its
// time has passed on the millisecond clock, so each counts 2 ms over the time it names (0.28 s
// over this file's 142 pauses). Prints the run's figures under `name` and returns the ratio
// of `measured` to the limit.
inline double PrintFigures(const char* name, const std::filesystem::path& flashFile,
                           double measured) {
  const auto estimate = EstimateFile(flashFile, kMode);
  const double limit = estimate.TotalMs() / 1000;
  std::printf("%s: %d application lines, %d external lines, %ld frames\n", name, kAppLines,
              kStorLines, estimate.frames);
  std::printf("%s: measured %.2f s, limit %.2f s (pauses %.2f s + line time %.2f s)\n", name,
              measured, limit, estimate.waitMs / 1000, estimate.lineMs / 1000);
  return measured / limit;
}

inline void PrintRatio(const char* name, double ratio) {
  std::printf("%s: ratio %.3f\n", name, ratio);
}

}  // namespace tarnock::bench
