// The flash-run benchmarks' image and limit: 64 KiB of application lines and 256 KiB of
// external lines into tarnock-devsim with line pacing at 115200 baud, against the time a real
// line sets: the pauses the run must make plus the line time of every frame and reply.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/real_rig.h"

namespace tarnock::bench {

using test::LineMs;

constexpr double kBaud = 115200;
constexpr int kAppLines = 4096;    // 64 KiB from 0000 in area 1
constexpr int kStorLines = 16384;  // 256 KiB from 00000000

// The run's fixed pauses with enable mode 05: the start (500), the activation (500, the
// port's settling 500, 500, 500, 500), the check of a version 3 loader (4 x 100), and
// programming (500 at the start, 500 after both phases, 500 before the reset, 500 at the end).
constexpr double kFixedPausesMs = 500 + 2500 + 400 + 2000;
// Pauses that come with commands: before each application page erase, each critical line
// and each table copy.
inline double PauseBefore(unsigned opcode) {
  switch (opcode) {
    case 0x02:
      return 100;
    case 0x07:
      return 100;
    case 0x08:
      return 500;
    default:
      return 0;
  }
}

// Reply length per loader opcode: the version text, the two feature bytes, or 02 06 03.
inline double ReplyBytes(unsigned opcode) {
  switch (opcode) {
    case 0x01:
      return 2 + 12 + 1;
    case 0x0F:
      return 2 + 2 + 1;
    default:
      return 3;
  }
}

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

// The limit from the frames the device received (its --frame-log), printed with the run's
// figures under `name`; the last line is "<name>: ratio <r>".
inline void PrintAgainstLimit(const char* name, const std::filesystem::path& frameLog,
                              double measured) {
  std::ifstream log(frameLog);
  std::string hex;
  double lineMs = 0, pausesMs = kFixedPausesMs;
  long frames = 0;
  while (std::getline(log, hex)) {
    const double bytes = static_cast<double>(hex.size() + 1) / 3;
    const unsigned opcode = bytes > 1 ? std::stoul(hex.substr(3, 2), nullptr, 16) : 0;
    lineMs += LineMs(bytes + ReplyBytes(opcode), kBaud);
    pausesMs += PauseBefore(opcode);
    ++frames;
  }
  const double limit = (lineMs + pausesMs) / 1000;
  std::printf("%s: %d application lines, %d external lines, %ld frames\n", name, kAppLines,
              kStorLines, frames);
  std::printf("%s: measured %.2f s, limit %.2f s (pauses %.2f s + line time %.2f s)\n", name,
              measured, limit, pausesMs / 1000, lineMs / 1000);
  std::printf("%s: ratio %.3f\n", name, measured / limit);
}

}  // namespace tarnock::bench
