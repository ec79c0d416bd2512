#include "support/flash_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "devsim/device.h"
#include "support/temp_path.h"

namespace tarnock::test {

FlashFile FlashFile::Example() {
  FlashFile f;
  f.Set("Flash", "Generator", "Romsmith Version 2")
      .Set("Flash", "Projectname", "Demo Meter 1.2")
      .Set("Flash", "Date", "2021-03-01")
      .Set("Flash", "Require_Flash", "3")
      .Set("Flash", "Require_Product", "17")
      .Set("Flash", "Require_Variant", "1")
      .Set("Flash", "Require_Software", "12")
      .Set("Device", "ErasePageSize", "512")
      .Set("Device", "EnableByMaster", "False")
      .Set("Device", "EnableModes", "01 02 05")
      .Set("Device", "Areas", "2")
      .Set("Area01", "Entries", "2")
      .Set("Area01", "Critical", "False")
      .Set("Area01", "00001", "0200 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10")
      .Set("Area01", "00002", "0210 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20")
      .Set("Area02", "Entries", "1")
      .Set("Area02", "Critical", "True")
      .Set("Area02", "00001", "0000 A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF")
      .Set("eStor1", "ErasePageSize", "4096")
      .Set("eStor1", "SATenable", "0")
      .Set("eStor1", "D000000", "00010000 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30")
      .Set("eStor1", "D000001", "xxxxxxxx");
  return f;
}

FlashFile FlashFile::Sample() {
  FlashFile file = Example();
  file.Set("Flash", "Require_Product", "1234")
      .Set("Flash", "Require_Software", "1")
      .Set("Device", "EnableModes", "05")
      .Set("Area01", "Entries", "40")
      .AreaLines("Area01", 1, 40, 0x1000)
      .Set("Area02", "Entries", "32")
      .AreaLines("Area02", 1, 32, 0x0400)
      .StorLines(40, 0x10000);
  return file;
}

namespace {

// The second release's first line.
const std::string kSecondLine(16, 'R');

// Writes the AreaLines pattern of lines first..first+count-1 from `address` into `memory`.
void PutAreaLines(std::string& memory, int first, int count, unsigned address) {
  for (int n = first; n < first + count; ++n) {
    for (int b = 0; b < 16; ++b) {
      memory[address + 16 * static_cast<unsigned>(n - first) + b] = static_cast<char>(n * 16 + b);
    }
  }
}

}  // namespace

std::string SampleAppMemory() {
  std::string memory(0x10000, '\xFF');
  PutAreaLines(memory, 1, 40, 0x1000);
  PutAreaLines(memory, 1, 32, 0x0400);
  return memory;
}

FlashFile FlashFile::SecondRelease() {
  return Sample()
      .Set("Flash", "Projectname", "Demo Meter 2.0")
      .Set("Area01", "00001", AreaLine(0x1000, kSecondLine));
}

std::string SecondReleaseAppMemory() {
  std::string memory = SampleAppMemory();
  memory.replace(0x1000, 16, kSecondLine);
  return memory;
}

std::string SampleExtFlash() {
  std::string memory(devsim::DeviceConfig{}.extSize, '\xFF');
  for (int k = 0; k < 40; ++k) {
    for (int b = 0; b < 16; ++b) memory[0x10000 + 16 * k + b] = static_cast<char>(k * 16 + b + 7);
  }
  return memory;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

FlashFile& FlashFile::Set(const std::string& section, const std::string& key,
                          const std::string& value) {
  for (Line& line : lines_) {
    if (line.section == section && line.key == key) {
      line.value = value;
      return *this;
    }
  }
  lines_.push_back({section, key, value});
  return *this;
}

FlashFile& FlashFile::Remove(const std::string& section, const std::string& key) {
  std::erase_if(lines_, [&](const Line& l) { return l.section == section && l.key == key; });
  return *this;
}

std::string AreaLine(unsigned address, const std::string& bytes) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", address & 0xFFFF);
  std::string line = buf;
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, " %02X", b);
    line += buf;
  }
  return line;
}

FlashFile& FlashFile::AreaLines(const std::string& section, int first, int count,
                                unsigned address) {
  for (int n = 0; n < count; ++n) {
    std::string bytes;
    for (int b = 0; b < 16; ++b) bytes += static_cast<char>(((first + n) * 16 + b) & 0xFF);
    char key[8];
    std::snprintf(key, sizeof key, "%5.5d", first + n);
    Set(section, key, AreaLine(address + static_cast<unsigned>(n) * 16, bytes));
  }
  return *this;
}

FlashFile& FlashFile::StorLines(int count, uint32_t address) {
  std::erase_if(lines_, [](const Line& l) { return l.section == "eStor1" && l.key[0] == 'D'; });
  char key[16], text[16];
  for (int k = 0; k <= count; ++k) {
    std::snprintf(key, sizeof key, "D%06d", k);
    if (k == count) {
      Set("eStor1", key, "xxxxxxxx");
      break;
    }
    std::snprintf(text, sizeof text, "%08X", address + 16 * static_cast<uint32_t>(k));
    std::string value = text;
    for (int b = 0; b < 16; ++b) {
      std::snprintf(text, sizeof text, " %02X", (k * 16 + b + 7) & 0xFF);
      value += text;
    }
    Set("eStor1", key, value);
  }
  return *this;
}

std::string FlashFile::Text() const {
  std::string text;
  for (const Line& l : lines_)
    text += "(" + l.section + ", " + l.key + ") = \"" + l.value + "\"\r\n";
  return text;
}

void FlashFile::Save(const std::filesystem::path& path) const {
  std::ofstream(path, std::ios::binary) << Text();
}

TempCwd::TempCwd() : dir_(MakeTempDir("tarnock-test")), previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir_);
}

TempCwd::~TempCwd() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace tarnock::test
