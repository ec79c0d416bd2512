// Writing flash files for tests: keyed text lines, and a temp folder to run in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnock::test {

// Lines of a keyed text file, in order; a value may be anything but a double quote.
class FlashFile {
 public:
  // The example flash file: two areas (the second critical), one external line.
  static FlashFile Example();
  // A file that fits the simulator's defaults (loader 3, product 1234, variant 1, software 1,
  // enable mode 05): 40 lines from 1000, a critical page of 32 lines from 0400, 40 external
  // lines from 10000.
  static FlashFile Sample();
  // The sample as a line's second release: project "Demo Meter 2.0", its first line all 'R'.
  static FlashFile SecondRelease();

  FlashFile& Set(const std::string& section, const std::string& key, const std::string& value);
  FlashFile& Remove(const std::string& section, const std::string& key);
  // Appends `count` consecutive 16-byte lines from `address` to the section, numbered from
  // `first`; byte b of line n is (n * 16 + b) & 0xFF.
  FlashFile& AreaLines(const std::string& section, int first, int count, unsigned address);
  // Replaces the external lines by `count` consecutive 16-byte lines from `address` and the
  // end mark; byte b of line k is (k * 16 + b + 7) & 0xFF.
  FlashFile& StorLines(int count, uint32_t address);
  std::string Text() const;
  void Save(const std::filesystem::path& path) const;

 private:
  struct Line {
    std::string section, key, value;
  };
  std::vector<Line> lines_;
};

// "AAAA 01 02 ..." for an application line of `bytes` at `address`.
std::string AreaLine(unsigned address, const std::string& bytes);

// The simulator's memories after a good run of FlashFile::Sample(): erased but for its
// lines. The external flash has the simulator's default size.
std::string SampleAppMemory();
std::string SampleExtFlash();
// The application memory after a good run of FlashFile::SecondRelease().
std::string SecondReleaseAppMemory();

// A whole file's bytes.
std::string ReadFile(const std::filesystem::path& path);

// A fresh temp folder, made the current folder for the object's life.
class TempCwd {
 public:
  TempCwd();
  ~TempCwd();
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

}  // namespace tarnock::test
