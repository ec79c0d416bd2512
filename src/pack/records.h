// The packer's inputs: Intel HEX and Motorola S-record files, told apart by their content,
// and raw binary files given with the address of their first byte. Each record's bytes keep
// the file and line they came from, so that every refusal can name them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tarnock::pack {

// Where bytes came from: a file and its line, counted from 1 (0 for a binary file).
struct Origin {
  std::string file;
  int line = 0;
  // "app.hex:12", or "app.bin" for a binary file.
  std::string Text() const;
};

// Bytes at an address, as one record or one binary file gave them.
struct Chunk {
  uint64_t address = 0;
  std::string bytes;
  Origin origin;
  uint64_t End() const { return address + bytes.size(); }  // one past the last byte
};

// One memory's bytes, as chunks that never overlap, by address.
class Memory {
 public:
  // `what` names the memory in errors ("application data"); its addresses run from 0 to
  // `size` - 1 and are shown with `digits` hex digits.
  Memory(std::string what, uint64_t size, int digits);

  // Adds `chunk` (not empty). False with the error in `error`, "<origin>: <why>", and nothing
  // added, when it reaches past the memory's end or overlaps a chunk added before.
  bool Add(Chunk chunk, std::string& error);

  const std::map<uint64_t, Chunk>& Chunks() const { return chunks_; }
  bool Empty() const { return chunks_.empty(); }
  // "0x0100-0x01FF": the bytes from `first` to `last` in this memory's digits.
  std::string Range(uint64_t first, uint64_t last) const;
  const std::string& What() const { return what_; }

 private:
  std::string what_;
  uint64_t size_;
  int digits_;
  std::map<uint64_t, Chunk> chunks_;
};

// Adds the records of an Intel HEX or Motorola S-record file's text to `memory`; `name`
// names the file in errors. The text is an Intel HEX file when its first line that is not
// blank starts with ':', an S-record file when it starts with 'S' and a digit. Lines end with
// LF or CR LF; blank lines are passed over. Intel HEX: data (00), end of file (01), extended
// segment (02) and linear (04) addresses; start addresses (03, 05) are read and dropped.
// S-records: S0 header (dropped), S1/S2/S3 data, S5/S6 the count of data records so far,
// S7/S8/S9 the end, with only blank lines after it. An S-record file without an end record is
// taken when its last record is a count record that matches and its last line ends: `notice`
// then says so, for people ("<name>: ..."); otherwise it may be cut short and is refused.
// False with "<name>:<line>: <why>" in `error` for a line that is no such record, a checksum
// that does not match, a record that cannot be placed (data past the end of its 64 KiB
// segment or of the 32-bit address space), a count that is not the count of data records,
// a text of neither kind, or an overlap or address `memory` refuses; `memory` then holds the
// records read before that line.
bool ReadRecords(std::string_view text, const std::string& name, Memory& memory, std::string& error,
                 std::string& notice);

// Adds the input `input` to `memory`: "PATH@0xADDRESS" is a raw binary file whose first byte
// belongs at the hexadecimal ADDRESS (the 0x is required; the last @ counts), any other
// argument the path of an Intel HEX or S-record file (ReadRecords). False with the reason in
// `error` (the path first): the file cannot be read, is empty, a binary file's address is no
// 0x number, a file given with an address holds HEX or S-records, or ReadRecords refuses it.
// `notice` as ReadRecords gives it.
bool ReadInput(const std::string& input, Memory& memory, std::string& error, std::string& notice);

}  // namespace tarnock::pack
