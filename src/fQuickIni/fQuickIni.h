// Keyed text file: one value per line in the shape
//   (Section, Key) = "Value"<CR><LF>
// searched line by line for a section and key (both without regard to case), or written
// line by line. Numbered results with German texts; nothing is thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TFileAccess;

class TfQIni {
 public:
  // A closed object without a line file.
  TfQIni();
  // Closes the file when it is still open.
  ~TfQIni();
  TfQIni(const TfQIni&) = delete;
  TfQIni& operator=(const TfQIni&) = delete;

  // Opens `name` exclusively; for writing it is first created empty (or emptied).
  // 0; 2 already open; 3 the file cannot be created; 1 it cannot be opened (missing, held by
  // another opener, empty when opened for reading). A failed Open leaves the object closed.
  uint16_t Open(const std::string& name, bool forWriting);
  // Our addition: opens `bytes` for reading as Open opens a file holding them; `bytes` must
  // outlive the opening. 0; 2 already open; 1 `bytes` is empty.
  uint16_t OpenBytes(std::string_view bytes);
  // 0; 4 nothing is open.
  uint16_t Close();

  // Each appends one line (section, key, value); nothing is searched or replaced.
  // 0; 12 nothing open; 8 opened for reading; 9 the line could not be written.
  uint16_t WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Writes "True" or "False".
  uint16_t WriteBool(std::string_view section, std::string_view key, bool value);
  // Writes the decimal text, with a leading minus sign when negative.
  uint16_t WriteInteger(std::string_view section, std::string_view key, int32_t value);

  // Searches the line for `section` and `key` from where the previous search stopped,
  // rewinding to the start of the file at most once, and hands out its value in its own case
  // (`def` when the value is empty or lacks its closing quote).
  // 0 found; 5 not found (value := def, the file left at its end); 11 a line read failed
  // (value as found, or def when the search could not go on) or the rewind failed (value
  // unchanged); 12 nothing open and 10 opened for writing (value unchanged).
  uint16_t ReadString(std::string_view section, std::string_view key, std::string_view def,
                      std::string& value);
  // As ReadString with the decimal text of `value` as its default, then the framework's
  // integer conversion. 0 (an empty value leaves `value` as it was); any failure of
  // ReadString gives its code with value := def; 13 the text is no integer, value := def.
  uint16_t ReadInteger(std::string_view section, std::string_view key, int32_t def, int32_t& value);
  // As ReadString with "True" or "False" for `value` as its default; exactly "True" or
  // "False" (case counts). Failures as ReadInteger; 13 for any other text, value := def.
  uint16_t ReadBool(std::string_view section, std::string_view key, bool def, bool& value);

  // "TfQIni (" + the code in at least four digits + "): " + the code's text.
  void ErrorToText(uint16_t code, std::string& text) const;

 private:
  uint16_t WriteEntry(std::string_view section, std::string_view key, std::string_view value);
  // Whether the upper-cased line holds pattern_ (itself upper-cased).
  bool LineMatches() const;

  std::unique_ptr<TFileAccess> LineFile;
  int32_t Mode = 0;
  bool Opened = false;
  // Reused by every search, so that a load does not allocate per line.
  std::string pattern_;
  std::string line_;
};
