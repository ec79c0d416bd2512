// The keyed text file. The first input byte picks the way:
//  - even: the rest is a file; the flash file's kinds of reads on it give only their
//    documented results, and the file is released by Close;
//  - odd: entries made from the rest are written, the file closed and opened again, and
//    every entry reads back as written, in an order the input picks.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "fFileAccess/fFileAccess.h"
#include "fQuickIni/fQuickIni.h"
#include "fuzz_support.h"

namespace {

using tarnock::fuzz::ScratchPath;

bool Oneof(uint16_t code, std::initializer_list<uint16_t> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

void Reads(std::string_view file) {
  const std::string path = ScratchPath("read.ini");
  tarnock::fuzz::WriteFile(path, file);
  TfQIni ini;
  if (ini.Open(path, false) != 0) {
    FUZZ_CHECK(file.empty());  // only an empty file cannot be opened here
    return;
  }
  std::string text;
  int32_t number = 0;
  bool flag = false;
  for (int pass = 0; pass < 2; ++pass) {
    FUZZ_CHECK(Oneof(ini.ReadString("Flash", "Generator", "", text), {0, 5, 11}));
    FUZZ_CHECK(text.find('"') == std::string::npos);
    FUZZ_CHECK(Oneof(ini.ReadInteger("Device", "Areas", 0, number), {0, 5, 11, 13}));
    FUZZ_CHECK(Oneof(ini.ReadBool("Area01", "Critical", false, flag), {0, 5, 11, 13}));
    FUZZ_CHECK(Oneof(ini.ReadString("eStor1", "D000000", "", text), {0, 5, 11}));
    FUZZ_CHECK(Oneof(ini.ReadString("Nowhere", "Nothing", "def", text), {5, 11}));
  }
  FUZZ_CHECK(ini.WriteString("A", "B", "C") == 8);
  FUZZ_CHECK(ini.Close() == 0);
  TFileAccess probe;
  FUZZ_CHECK(probe.OpenFile(path, 1) == 0);
  probe.CloseFile();
}

enum class Kind { kString, kInteger, kBool };

struct Entry {
  std::string section, key;
  Kind kind;
  std::string text;
  int32_t number;
  bool flag;
};

// A name of letters, digits and underscores: anything else could make one entry's line
// match another's search pattern.
std::string Name(FuzzedDataProvider& in) {
  static constexpr char kChars[] = "ABCabcXYZxyz019_";
  std::string name(in.ConsumeIntegralInRange<size_t>(1, 6), 'A');
  for (char& c : name) c = kChars[in.ConsumeIntegralInRange<size_t>(0, sizeof kChars - 2)];
  return name;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void WriteThenRead(FuzzedDataProvider& in) {
  std::vector<Entry> entries;
  std::map<std::pair<std::string, std::string>, bool> seen;  // case does not tell keys apart
  while (entries.size() < 40 && in.remaining_bytes() > 0) {
    Entry e{Name(in), Name(in), static_cast<Kind>(in.ConsumeIntegralInRange(0, 2)), "", 0, false};
    e.text = in.ConsumeRandomLengthString(60);
    // A value holds no double quote, no CR (a line ends at CR LF), no NUL, and no "(" (a
    // value ending in "(S, K) = " would match the search for S and K).
    std::erase_if(e.text, [](char c) { return c == '"' || c == '\r' || c == '\0' || c == '('; });
    e.number = in.ConsumeIntegral<int32_t>();
    e.flag = in.ConsumeBool();
    if (seen.emplace(std::pair{Upper(e.section), Upper(e.key)}, true).second) entries.push_back(e);
  }
  const std::string path = ScratchPath("write.ini");
  TfQIni ini;
  FUZZ_CHECK(ini.Open(path, true) == 0);
  for (const Entry& e : entries) {
    switch (e.kind) {
      case Kind::kString:
        FUZZ_CHECK(ini.WriteString(e.section, e.key, e.text) == 0);
        break;
      case Kind::kInteger:
        FUZZ_CHECK(ini.WriteInteger(e.section, e.key, e.number) == 0);
        break;
      case Kind::kBool:
        FUZZ_CHECK(ini.WriteBool(e.section, e.key, e.flag) == 0);
        break;
    }
  }
  FUZZ_CHECK(ini.Close() == 0);
  if (entries.empty()) return;
  FUZZ_CHECK(ini.Open(path, false) == 0);
  // Read in a rotated order, with a lower-cased search now and then.
  const size_t shift =
      entries.size() > 1 ? in.ConsumeIntegralInRange<size_t>(0, entries.size() - 1) : 0;
  std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(shift), entries.end());
  for (const Entry& e : entries) {
    switch (e.kind) {
      case Kind::kString: {
        std::string value = "unset";
        FUZZ_CHECK(ini.ReadString(e.section, e.key, "default", value) == 0);
        FUZZ_CHECK(value == (e.text.empty() ? "default" : e.text));
        break;
      }
      case Kind::kInteger: {
        int32_t value = e.number ^ 1;
        FUZZ_CHECK(ini.ReadInteger(Upper(e.section), e.key, 0, value) == 0);
        FUZZ_CHECK(value == e.number);
        break;
      }
      case Kind::kBool: {
        bool value = !e.flag;
        FUZZ_CHECK(ini.ReadBool(e.section, Upper(e.key), false, value) == 0);
        FUZZ_CHECK(value == e.flag);
        break;
      }
    }
  }
  std::string missing;
  FUZZ_CHECK(ini.ReadString("no such", "key", "d", missing) == 5 && missing == "d");
  FUZZ_CHECK(ini.Close() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    Reads({reinterpret_cast<const char*>(data) + 1, size - 1});
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    WriteThenRead(in);
  }
  return 0;
}
