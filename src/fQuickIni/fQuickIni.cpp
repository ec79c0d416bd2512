/*
 * Appends keyed entries to a line file or looks them up by text comparison, and turns failures
 * into numbered codes. The typed writers meet in WriteEntry; the typed readers go through
 * ReadString, which builds pattern_, pulls lines into line_ and has LineMatches test them. The
 * read position lives in LineFile and carries over between calls, so fetching keys in file order
 * is cheap. Open or OpenBytes must succeed first: between calls, Opened is true exactly while
 * LineFile is set, and Mode then decides whether reads or writes are refused.
 */
#include "fQuickIni/fQuickIni.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "fBin/fBin.h"
#include "fFileAccess/fFileAccess.h"
#include "vcl/vcl.h"

namespace {

// Both mode values are also handed to TFileAccess::OpenFile as they stand, so they cannot be
// renumbered here alone.
constexpr int32_t kModeRead = 0;
constexpr int32_t kModeWrite = 1;

// The ANSI upper-case mapping of code page 1252: a-z, the accented small letters (not the
// division sign 0xF7) and the four small letters that live in 0x80-0x9F.
constexpr std::array<unsigned char, 256> MakeAnsiUpper() {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 0x20);
  for (int c = 0xE0; c <= 0xFE; ++c) {
    if (c != 0xF7) table[c] = static_cast<unsigned char>(c - 0x20);
  }
  table[0x9A] = 0x8A;
  table[0x9C] = 0x8C;
  table[0x9E] = 0x8E;
  // Kept out of the loop because subtracting 0x20 would give 0xDF, a different letter.
  table[0xFF] = 0x9F;
  return table;
}
constexpr std::array<unsigned char, 256> kAnsiUpper = MakeAnsiUpper();

// Plain char may be signed: without the inner cast, a byte such as 0xE4 would become a negative
// index.
char AnsiUpper(char c) { return static_cast<char>(kAnsiUpper[static_cast<unsigned char>(c)]); }

// The text of each code, indexed by code; 6 and 7 are not produced.
constexpr const char* kTexts[] = {
    "Befehl erfolgreich ausgefuehrt",
    "Fehler beim Oeffnen der Datei",
    "Es ist bereits eine Datei geoeffnet",
    "Fehler beim Erstellen der Datei",
    "Keine Datei geoeffnet die geschlossen werden koennte.",
    "Gesuchter Wert nicht gefunden",
    nullptr,
    nullptr,
    "Datei wurde zum Lesen geoeffnet, der Befehl kann nicht angewendet werden",
    "Fehler beim Schreiben in die Datei",
    "Datei wurde zum Schreiben geoeffnet, der Befehl kann nicht angewendet werden",
    "Fehler beim Lesen von der Datei",
    "Keine Datei ge\xf6"
    "ffnet",
    "Fehler beim Umwandeln der Daten. Datei beschaedigt?!",
};

const char* QuickIniText(uint16_t code) {
  const char* text = code < std::size(kTexts) ? kTexts[code] : nullptr;
  return text != nullptr ? text : "Unbekannter Fehler";
}

}  // namespace

// Defined here, like the destructor, because the header only forward-declares TFileAccess and
// unique_ptr needs the complete type to delete it.
TfQIni::TfQIni() = default;

TfQIni::~TfQIni() {
  if (Opened) Close();
}

uint16_t TfQIni::Open(const std::string& name, bool forWriting) {
  if (Opened) return 2;
  LineFile = std::make_unique<TFileAccess>();
  Mode = forWriting ? kModeWrite : kModeRead;
  uint16_t failure = 0;
  // Writing takes both steps, create and then open; a failed create skips the open and keeps code
  // 3.
  if (forWriting && LineFile->CreateFile(name) != 0) {
    failure = 3;
  } else if (LineFile->OpenFile(name, Mode) != 0) {
    failure = 1;
  }
  if (failure != 0) {
    // Some failures leave the file open (an empty file, a failed seek): release it so that
    // a later Open of the same file can succeed.
    LineFile->CloseFile();
    LineFile.reset();
    return failure;
  }
  Opened = true;
  return 0;
}

uint16_t TfQIni::OpenBytes(std::string_view bytes) {
  if (Opened) return 2;
  LineFile = std::make_unique<TFileAccess>();
  Mode = kModeRead;
  if (LineFile->OpenBytes(bytes) != 0) {
    LineFile->CloseFile();
    LineFile.reset();
    return 1;
  }
  Opened = true;
  return 0;
}

uint16_t TfQIni::Close() {
  if (!Opened) return 4;
  LineFile->CloseFile();
  LineFile.reset();
  Opened = false;
  return 0;
}

uint16_t TfQIni::WriteEntry(std::string_view section, std::string_view key,
                            std::string_view value) {
  // Tested before Mode, which keeps the value of the last opening after Close.
  if (!Opened) return 12;
  if (Mode == kModeRead) return 8;
  std::string line;
  // The 9 counts the fixed characters: one for the bracket, two for the comma and blank, five up
  // to the opening quote, one for the closing quote.
  line.reserve(section.size() + key.size() + value.size() + 9);
  line.append("(").append(section).append(", ").append(key).append(") = \"");
  line.append(value).append("\"");
  return LineFile->WriteLn(line) == 0 ? 0 : 9;
}

uint16_t TfQIni::WriteString(std::string_view section, std::string_view key,
                             std::string_view value) {
  return WriteEntry(section, key, value);
}

uint16_t TfQIni::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteEntry(section, key, SelectStr(value, "True", "False"));
}

uint16_t TfQIni::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  return WriteEntry(section, key, std::to_string(value));
}

bool TfQIni::LineMatches() const {
  // The pattern starts with "(", which no letter maps to, so only a "(" of the line can
  // begin a match.
  const size_t n = pattern_.size();
  const char* p = line_.data();
  const char* const stop = line_.data() + line_.size();
  while (static_cast<size_t>(stop - p) >= n) {
    // Only starts that leave room for the whole pattern are searched: 10 characters left and a
    // pattern of 8 give 3 starts. This also keeps p[k] below within the line.
    p = static_cast<const char*>(std::memchr(p, '(', static_cast<size_t>(stop - p) - n + 1));
    if (p == nullptr) return false;
    size_t k = 1;
    while (k < n && AnsiUpper(p[k]) == pattern_[k]) ++k;
    if (k == n) return true;
    ++p;
  }
  return false;
}

uint16_t TfQIni::ReadString(std::string_view section, std::string_view key, std::string_view def,
                            std::string& value) {
  if (!Opened) return 12;
  if (Mode == kModeWrite) return 10;
  uint16_t result = 0;
  bool rewound = false;
  if (LineFile->GetEOF() && LineFile->Reset() != 0) return 11;
  pattern_.clear();
  // Section Com and key Baud give (COM, BAUD) = " as the pattern. Blanks and punctuation must
  // match exactly; only letter case is ignored.
  for (std::string_view part :
       {std::string_view("("), section, std::string_view(", "), key, std::string_view(") = \"")}) {
    for (char c : part) pattern_ += AnsiUpper(c);
  }
  while (!LineFile->GetEOF()) {
    if (LineFile->ReadLn(line_) != 0) {
      result = 11;
      // A read that fails without reaching the end would fail the same way again: the
      // position did not move. Give up rather than spin.
      if (!LineFile->GetEOF()) {
        value.assign(def);
        return 11;
      }
      continue;
    }
    if (LineMatches()) {
      // A match guarantees the opening quote, since the pattern ends in one. In (A, B) = "xy" the
      // quotes are at 9 and 12, so 12 - 9 - 1 = 2 characters are taken.
      const size_t open = line_.find('"');
      const size_t close = line_.find('"', open + 1);
      if (close == std::string::npos || close == open + 1) {
        value.assign(def);
      } else {
        value.assign(line_, open + 1, close - open - 1);
      }
      return result;
    }
    if (!rewound) {
      // The key is not where the last search stopped: scan the whole file once.
      if (LineFile->Reset() != 0) return 11;
      rewound = true;
    }
  }
  value.assign(def);
  return 5;
}

uint16_t TfQIni::ReadInteger(std::string_view section, std::string_view key, int32_t def,
                             int32_t& value) {
  std::string text;
  // The incoming value, not def, is the fallback for an empty entry, so callers must initialise
  // it. With value 7 and def 3, an empty entry leaves 7 and a missing key gives 3.
  const uint16_t result = ReadString(section, key, std::to_string(value), text);
  if (result != 0) {
    value = def;
    return result;
  }
  try {
    value = StrToInt(text);
  } catch (const vcl::EConvertError&) {
    value = def;
    return 13;
  }
  return 0;
}

uint16_t TfQIni::ReadBool(std::string_view section, std::string_view key, bool def, bool& value) {
  std::string text;
  // Spelled exactly as the comparisons below expect, so an empty entry passes them and keeps the
  // incoming value.
  const uint16_t result = ReadString(section, key, value ? "True" : "False", text);
  if (result != 0) {
    value = def;
    return result;
  }
  if (text == "True") {
    value = true;
  } else if (text == "False") {
    value = false;
  } else {
    value = def;
    return 13;
  }
  return 0;
}

void TfQIni::ErrorToText(uint16_t code, std::string& text) const {
  char number[16];
  // Pads with zeros: code 5 becomes 0005. The largest uint16_t has five digits, so the buffer
  // suffices.
  std::snprintf(number, sizeof number, "%4.4d", code);
  text = std::string("TfQIni (") + number + "): " + QuickIniText(code);
}
