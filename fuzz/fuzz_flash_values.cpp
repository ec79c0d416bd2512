// The flash-file load on a valid file whose values come from the input: the keys stay, so
// the mutations reach the conversions and the image check rather than the key search.
// The input is the new values, one per line ('\n'), in the file's order; a value the input
// does not give keeps the valid one.
#include "flash_file_check.h"
#include "support/flash_file.h"

namespace {

// The valid file's lines, split at the value: `(Section, Key) = "` and the value.
struct Line {
  std::string head;
  std::string value;
};

std::vector<Line> ValidLines() {
  const std::string text = tarnock::test::FlashFile::Sample()
                               .Set("Device", "Areas", "3")
                               .Set("Area03", "Entries", "2")
                               .Set("Area03", "Critical", "False")
                               .AreaLines("Area03", 1, 2, 0x2000)
                               .StorLines(20, 0x10000)
                               .Text();
  std::vector<Line> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    const size_t open = line.find(") = \"") + 5;
    lines.push_back({line.substr(0, open), line.substr(open, line.size() - open - 1)});
    start = end + 2;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarnock::fuzz::LoadChecker checker;
  static const std::vector<Line> valid = ValidLines();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string text;
  size_t from = 0;
  for (const Line& line : valid) {
    std::string value = line.value;
    if (from <= input.size()) {
      const size_t end = std::min(input.find('\n', from), input.size());
      value = input.substr(from, end - from);
      from = end + 1;
      // A value holds no double quote and no line end.
      std::erase_if(value, [](char c) { return c == '"' || c == '\r'; });
    }
    text += line.head + value + "\"\r\n";
  }
  checker.Check(text);
  return 0;
}
