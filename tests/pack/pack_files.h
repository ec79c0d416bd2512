// The packer's tests: build outputs written as a linker would, tarnock-pack run as a process,
// its flash file loaded back through the run's own loader, keys made and signatures checked
// by the minisign tool.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fQuickIni/fQuickIni.h"
#include "image/flash_image.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/minisign_tool.h"
#include "support/other_user.h"

namespace tarnock::test {

// Bytes at an address, as one input holds them.
struct Block {
  uint32_t address = 0;
  std::string bytes;
};

// Every byte by its address.
using ByteMap = std::map<uint64_t, uint8_t>;

// `count` bytes that differ from block to block: byte i is a function of `seed` and i.
inline std::string Pattern(size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<char>((i * 7 + seed * 31 + i / 251) & 0xFF);
  return bytes;
}

inline std::string HexDigits(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (const uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    text += pair;
  }
  return text;
}

// An Intel HEX record of `fields` (count, address, type, data) and its checksum.
inline std::string HexRecord(std::vector<uint8_t> fields) {
  unsigned sum = 0;
  for (const uint8_t b : fields) sum += b;
  fields.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
  return ":" + HexDigits(fields) + "\r\n";
}

// An S-record of `type` with `addressAndData` after its count, and its checksum.
inline std::string SRecord(int type, const std::vector<uint8_t>& addressAndData) {
  std::vector<uint8_t> fields{static_cast<uint8_t>(addressAndData.size() + 1)};
  fields.insert(fields.end(), addressAndData.begin(), addressAndData.end());
  unsigned sum = 0;
  for (const uint8_t b : fields) sum += b;
  fields.push_back(static_cast<uint8_t>(~sum & 0xFF));
  return "S" + std::to_string(type) + HexDigits(fields) + "\n";
}

// Intel HEX of `blocks`: data records of up to 16 bytes that never cross a 64 KiB segment,
// an extended linear address record (04) wherever the upper 16 address bits change.
inline std::string IntelHex(const std::vector<Block>& blocks) {
  std::string text;
  int64_t upper = -1;
  for (const Block& block : blocks) {
    for (size_t at = 0; at < block.bytes.size();) {
      const uint32_t address = block.address + static_cast<uint32_t>(at);
      if (address >> 16 != upper) {
        upper = address >> 16;
        text +=
            HexRecord({2, 0, 0, 4, static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
      }
      const size_t take =
          std::min<size_t>({16, block.bytes.size() - at, 0x10000 - (address & 0xFFFF)});
      std::vector<uint8_t> fields{static_cast<uint8_t>(take), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address), 0};
      fields.insert(fields.end(), block.bytes.begin() + static_cast<long>(at),
                    block.bytes.begin() + static_cast<long>(at + take));
      text += HexRecord(fields);
      at += take;
    }
  }
  return text + ":00000001FF\r\n";
}

// S-records of `blocks`: a header, data records of `type` (1, 2 or 3) with up to 16 bytes, the
// count of data records (S5) and the end record that belongs to `type`.
inline std::string SRecords(const std::vector<Block>& blocks, int type) {
  const int addressBytes = type + 1;
  const auto address = [&](uint32_t value) {
    std::vector<uint8_t> bytes;
    for (int i = addressBytes - 1; i >= 0; --i)
      bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
  };
  std::string text = SRecord(0, {0, 0, 'b', 'u', 'i', 'l', 'd'});
  unsigned records = 0;
  for (const Block& block : blocks) {
    for (size_t at = 0; at < block.bytes.size(); at += 16) {
      std::vector<uint8_t> fields = address(block.address + static_cast<uint32_t>(at));
      const std::string part = block.bytes.substr(at, 16);
      fields.insert(fields.end(), part.begin(), part.end());
      text += SRecord(type, fields);
      ++records;
    }
  }
  text += SRecord(5, {static_cast<uint8_t>(records >> 8), static_cast<uint8_t>(records)});
  return text + SRecord(10 - type, address(0));
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline ByteMap BytesOf(const std::vector<Block>& blocks) {
  ByteMap map;
  for (const Block& block : blocks) {
    for (size_t i = 0; i < block.bytes.size(); ++i) {
      map[block.address + i] = static_cast<uint8_t>(block.bytes[i]);
    }
  }
  return map;
}

// The options every packed file here shares: a device the simulator's defaults fit.
inline std::vector<std::string> DeviceOptions() {
  return {"--project",
          "Demo Meter 2.0",
          "--require-loader",
          "3",
          "--require-product",
          "1234",
          "--require-variant",
          "1",
          "--require-software",
          "1",
          "--enable-modes",
          "05",
          "--erase-page-size",
          "512",
          "--ext-erase-page-size",
          "4096"};
}

// `args` after the device's options that `args` does not give again.
inline std::vector<std::string> WithDevice(const std::vector<std::string>& args) {
  const std::vector<std::string> device = DeviceOptions();
  std::vector<std::string> all;
  for (size_t i = 0; i + 1 < device.size(); i += 2) {
    if (std::find(args.begin(), args.end(), device[i]) == args.end()) {
      all.insert(all.end(), {device[i], device[i + 1]});
    }
  }
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

inline CliResult RunPack(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  return RunProgram("tarnock-pack", args, cwd);
}

// RunPack as a user other than root, for whom permissions hold (through setpriv when the
// tests run as root).
inline CliResult RunPackAsOtherUser(const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd) {
  if (geteuid() != 0) return RunPack(args, cwd);
  std::vector<std::string> all = {"--reuid=" + std::to_string(OtherUid()),
                                  "--regid=" + std::to_string(OtherGid()), "--clear-groups",
                                  ProgramPath("tarnock-pack").string()};
  all.insert(all.end(), args.begin(), args.end());
  return CliProcess("/usr/bin/setpriv", all, cwd).Finish();
}

// The flash file at `path` loaded as a run loads it; fails the test when it does not load.
inline std::unique_ptr<FlashImage> Load(const std::filesystem::path& path) {
  auto image = std::make_unique<FlashImage>();
  TfQIni ini;
  EXPECT_EQ(LoadFlashFile(ini, path.string(), *image), 0) << path;
  return image;
}

// The names in `dir`, sorted.
inline std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct ExpectedArea {
  uint32_t first, last;
  bool critical;
};

// Each line lies in one 16-byte block and starts or ends inside one only where the bytes of
// `all` (every input byte of the memory) do, or where the range `first`-`last` does. Returns
// the lines' bytes by address, each held once.
template <class Entry>
ByteMap ExpectCut(const Entry* lines, int32_t count, const ByteMap& all, uint64_t first,
                  uint64_t last) {
  ByteMap held;
  for (int32_t j = 0; j < count; ++j) {
    SCOPED_TRACE("line " + std::to_string(j + 1));
    const uint64_t address = lines[j].Address;
    const size_t length = lines[j].Bytes.Length;
    EXPECT_GT(length, 0u);
    EXPECT_LE(address % 16 + length, 16u) << "crosses a 16-byte block";
    EXPECT_TRUE(address >= first && address + length - 1 <= last) << "outside its range";
    if (j > 0) {
      EXPECT_GT(address, uint64_t{lines[j - 1].Address}) << "out of order";
    }
    if (address % 16 != 0 && address > first) {
      EXPECT_FALSE(all.contains(address - 1)) << "starts after a byte its block holds";
    }
    const uint64_t end = address + length;
    if (end % 16 != 0 && end <= last) {
      EXPECT_FALSE(all.contains(end)) << "ends before a byte its block holds";
    }
    for (size_t i = 0; i < length; ++i) {
      EXPECT_TRUE(held.emplace(address + i, static_cast<uint8_t>(lines[j].Bytes.Data[i])).second)
          << "a byte held twice";
    }
  }
  return held;
}

// The flash file in `dir` loads back to exactly `app` (in `areas`) and `ext`, its lines cut
// as the packer promises, and --check-file says a run refuses nothing.
inline void ExpectPackedAsGiven(const std::filesystem::path& dir, const std::vector<Block>& app,
                                const std::vector<Block>& ext,
                                const std::vector<ExpectedArea>& areas) {
  const auto image = Load(dir / "FLASH.DAT");
  EXPECT_EQ(ImageProblems(*image), std::vector<std::string>{});
  EXPECT_EQ(image->Generator, "Romsmith Version 2");
  const ByteMap appBytes = BytesOf(app);
  ByteMap loaded;
  ASSERT_EQ(image->Areas, static_cast<int32_t>(areas.size()));
  for (size_t i = 0; i < areas.size(); ++i) {
    SCOPED_TRACE("area " + std::to_string(i + 1));
    const TFlashArea& area = image->Area[i];
    EXPECT_EQ(area.Critical, areas[i].critical);
    ByteMap held =
        ExpectCut(area.Data.data(), area.Entries, appBytes, areas[i].first, areas[i].last);
    loaded.merge(held);
    EXPECT_TRUE(held.empty()) << "bytes held by two areas";
  }
  EXPECT_TRUE(loaded == appBytes) << "application bytes differ";
  const ByteMap extBytes = BytesOf(ext);
  EXPECT_TRUE(ExpectCut(image->StorEntries.data(), image->StorCount, extBytes, 0, 0xFFFFFFFF) ==
              extBytes)
      << "external bytes differ";

  const CliResult check = RunCli({"--check-file", "FLASH.DAT"}, dir);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("A run would refuse:\n  nothing\n"), std::string::npos) << check.out;
}

inline constexpr const char* kPassword = "tarnock pass";

struct ShellResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs `command` through the shell in the current folder, `input` on its stdin.
inline ShellResult Shell(const std::string& command, const std::string& input = "") {
  const std::string outPath = "../shell-" + std::to_string(getpid()) + ".out";
  FILE* pipe = popen((command + " >" + outPath + " 2>&1").c_str(), "w");
  if (pipe == nullptr) return {};
  std::fwrite(input.data(), 1, input.size(), pipe);
  const int status = pclose(pipe);
  ShellResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(outPath)};
  std::filesystem::remove(outPath);
  return result;
}

// The key pair NAME.key and NAME.pub made by minisign in the current folder, protected by
// kPassword when `locked`; its key id.
inline std::string MakeKeys(const std::string& name, bool locked) {
  return MakeMinisignKey(std::filesystem::current_path(), name, locked ? kPassword : "").id;
}

}  // namespace tarnock::test
