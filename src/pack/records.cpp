/*
 * Turns Intel HEX text, S-record text or a raw binary into chunks of a Memory, which refuses
 * overlaps and addresses past its end. ReadInput loads the file and either adds its bytes as one
 * chunk at the address given after the @, or passes the text to ReadRecords, which picks a reader
 * by the first line that is not blank. Both readers take lines from Lines, decode them with
 * HexBytes and check length and checksum before Reader places any data. The first failure ends the
 * read with its reason in the caller's error string, and chunks placed before it stay in the
 * memory.
 */
#include "pack/records.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "common/translate.h"
#include "fBin/fBin.h"

namespace tarnock::pack {

namespace {

constexpr uint64_t kSegmentBytes = 0x10000;  // what a HEX record's 16-bit offset reaches

std::string Hex2(unsigned value) { return FormatText("%02X", value & 0xFF); }

// "64 KiB", "4 GiB": a memory's size as people say it.
std::string SizeText(uint64_t size) {
  // Tried from the largest unit down, so 0x10000 fails both tests and becomes 65536 >> 10, "64
  // KiB". A size that is no multiple of 1 KiB is rounded down.
  if (size % (1ull << 30) == 0) return std::to_string(size >> 30) + " GiB";
  if (size % (1ull << 20) == 0) return std::to_string(size >> 20) + " MiB";
  return std::to_string(size >> 10) + " KiB";
}

// The text's lines, numbered from 1, without their LF or CR LF and trailing blanks.
class Lines {
 public:
  // Holds a view, not a copy: the text must outlive this object and the lines it hands out.
  explicit Lines(std::string_view text) : rest_(text) {}
  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    const size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    // A final LF leaves nothing behind it, so "a\n" is one line, not two. A last line without LF
    // is still returned.
    rest_ = end == std::string_view::npos ? std::string_view{} : rest_.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    // Blank lines count too, so the numbers in errors match those an editor shows.
    ++number_;
    return true;
  }
  int Number() const { return number_; }

 private:
  std::string_view rest_;
  int number_ = 0;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes that `digits` spells as pairs of hex digits; the reason when it spells none.
bool HexBytes(std::string_view digits, std::vector<uint8_t>& bytes, std::string& why) {
  bytes.clear();
  // Digits are checked before the length, so "12G" is reported for its G and not for its odd
  // number of characters. An empty string passes with no bytes, which is why the callers check the
  // size themselves.
  for (size_t i = 0; i < digits.size(); ++i) {
    if (HexDigit(digits[i]) < 0) {
      const unsigned char c = static_cast<unsigned char>(digits[i]);
      // Printable characters are quoted as they are; a blank, a control character or a byte from
      // 0x7F up is shown by its value, as in "the byte 20".
      why = c >= 0x21 && c < 0x7F ? Format("'%s' is no hex digit", {std::string(1, c)})
                                  : Format("the byte %s is no hex digit", {Hex2(c)});
      return false;
    }
  }
  if (digits.size() % 2 != 0) {
    why = N_("the record has an odd number of hex digits");
    return false;
  }
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
  }
  return true;
}

// Sum of bytes[0 .. size - 2]: every byte a record's checksum covers.
unsigned SumBeforeChecksum(const std::vector<uint8_t>& bytes) {
  unsigned sum = 0;
  // Written as i + 1 < size because size - 1 would wrap round for an empty vector.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
  return sum & 0xFF;
}

std::string ChecksumWhy(unsigned given, unsigned expected) {
  return Format("checksum is %s, but the record's bytes give %s", {Hex2(given), Hex2(expected)});
}

// What the readers share: the file's name for errors and the memory the data goes to.
struct Reader {
  std::string_view text;
  // The references lead to the caller's objects, so a Reader passed by value still fills the
  // caller's memory, error and notice.
  const std::string& name;
  Memory& memory;
  std::string& error;
  std::string& notice;

  // Returns false in every case, so a reader can set the error and leave in one statement.
  bool Fail(int line, const std::string& why) {
    error = Origin{name, line}.Text() + ": " + Localized(why);
    return false;
  }
  bool Place(int line, uint64_t address, const uint8_t* data, size_t size) {
    // Memory::Add needs a chunk that is not empty. A record without data bytes is valid and simply
    // adds nothing.
    if (size == 0) return true;
    return memory.Add(
        {address, std::string(reinterpret_cast<const char*>(data), size), {name, line}}, error);
  }
};

// A record's bytes are the count, two offset bytes, the type, the data and the checksum. Data
// lands at base + offset, so the order of the records matters: an address record governs the data
// after it.
bool ReadIntelHex(Reader r) {
  Lines lines(r.text);
  std::string_view line;
  std::vector<uint8_t> bytes;
  std::string why;
  uint64_t base = 0;  // from the last extended segment or linear address record
  bool ended = false;
  while (lines.Next(line)) {
    const int n = lines.Number();
    // Tested before `ended`, so blank lines may follow the end-of-file record while any other line
    // is refused.
    if (line.empty()) continue;
    if (ended) return r.Fail(n, N_("a line after the end-of-file record"));
    if (line.front() != ':')
      return r.Fail(n, N_("the line is no Intel HEX record: it does not start with ':'"));
    if (!HexBytes(line.substr(1), bytes, why)) return r.Fail(n, why);
    // Guards the reads of bytes[0] to bytes[3] below; the fifth byte is the checksum.
    if (bytes.size() < 5)
      return r.Fail(n, N_("the record is too short: a record has at least 5 bytes"));
    const unsigned count = bytes[0];
    if (bytes.size() != count + 5) {
      return r.Fail(n, Format("the record holds %s data bytes, its count says %s",
                              {std::to_string(bytes.size() - 5), std::to_string(count)}));
    }
    // The checksum makes all bytes of the record add up to 0 modulo 0x100. For :00000001FF the sum
    // is 1 and 0x100 - 1 gives FF; the outer mask turns 0x100 into 0 when the sum is 0.
    const unsigned expected = (0x100 - SumBeforeChecksum(bytes)) & 0xFF;
    if (bytes.back() != expected) return r.Fail(n, ChecksumWhy(bytes.back(), expected));
    const uint64_t offset = bytes[1] * 0x100u + bytes[2];
    const unsigned type = bytes[3];
    const uint8_t* data = bytes.data() + 4;
    // The data bytes each type other than data holds.
    static constexpr std::array<int, 6> kTypeCounts = {-1, 0, 2, 4, 2, 4};
    // Besides refusing malformed records, this ensures that data[0] and data[1] exist for types 02
    // and 04 below. Types above 05 pass here and are refused in the switch.
    if (type < kTypeCounts.size() && kTypeCounts[type] >= 0 &&
        count != static_cast<unsigned>(kTypeCounts[type])) {
      return r.Fail(n,
                    Format("a type %s record holds %s data bytes, this one %s",
                           {Hex2(type), std::to_string(kTypeCounts[type]), std::to_string(count)}));
    }
    switch (type) {
      case 0x00:
        // Wrapping round within the segment is what the format allows and no linker means.
        if (offset + count > kSegmentBytes) {
          return r.Fail(n, Format("the record's %s bytes from offset 0x%s run past the end of its "
                                  "64 KiB segment",
                                  {std::to_string(count),
                                   FormatText("%04X", static_cast<unsigned>(offset))}));
        }
        if (!r.Place(n, base + offset, data, count)) return false;
        break;
      case 0x01:
        ended = true;
        break;
      case 0x02:
        // The segment counts in steps of 16 bytes: data 10 00 gives a base of 0x10000. The new
        // base replaces the old one, whichever record type set it.
        base = (data[0] * 0x100u + data[1]) * 0x10ull;
        break;
      case 0x04:
        // These are the upper 16 bits of a 32-bit address: data 08 00 gives a base of 0x08000000.
        base = (data[0] * 0x100u + data[1]) * 0x10000ull;
        break;
      case 0x03:
      case 0x05:
        break;  // start addresses: a device's loader starts the application itself
      default:
        return r.Fail(n, Format("record type %s is no Intel HEX record type", {Hex2(type)}));
    }
  }
  if (!ended) {
    r.error =
        r.name + ": " + Localized(N_("the file ends without an end-of-file record (:00000001FF)"));
    return false;
  }
  return true;
}

// A record is S, a type digit, then in hex a count, an address of two to four bytes, the data and
// the checksum. Addresses are absolute, so no base is carried from line to line.
bool ReadSRecords(Reader r) {
  // Address bytes of each record type; 0 for S4, which has no meaning.
  static constexpr std::array<unsigned, 10> kAddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
  Lines lines(r.text);
  std::string_view line;
  std::vector<uint8_t> bytes;
  std::string why;
  uint64_t dataRecords = 0;
  bool ended = false;
  bool countedLast = false;  // the last record was a count record, and it matched
  while (lines.Next(line)) {
    const int n = lines.Number();
    if (line.empty()) continue;
    if (ended) return r.Fail(n, N_("a line after the end record"));
    // Cleared for each line that is not blank, so it ends up true only if a matching count record
    // is the last record.
    countedLast = false;
    if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
      return r.Fail(n, N_("the line is no S-record: it does not start with S and a digit"));
    }
    const int type = line[1] - '0';
    const unsigned addressBytes = kAddressBytes[static_cast<size_t>(type)];
    if (addressBytes == 0) return r.Fail(n, N_("S4 is no S-record type"));
    if (!HexBytes(line.substr(2), bytes, why)) return r.Fail(n, why);
    if (bytes.empty()) return r.Fail(n, N_("the record is too short: it has no count"));
    const unsigned count = bytes[0];
    // The count covers the address, the data and the checksum, but not itself.
    if (bytes.size() != count + 1) {
      return r.Fail(n, Format("the record holds %s bytes after its count, its count says %s",
                              {std::to_string(bytes.size() - 1), std::to_string(count)}));
    }
    // Without this check the subtraction that gives `size` below could wrap round to a huge
    // number.
    if (count < addressBytes + 1) {
      return r.Fail(n, Format("an S%s record has at least %s bytes after its count, this one %s",
                              {std::to_string(type), std::to_string(addressBytes + 1),
                               std::to_string(count)}));
    }
    // The ones' complement of the sum, unlike Intel HEX: for S9030000FC the sum is 3 and its
    // complement FC.
    const unsigned expected = ~SumBeforeChecksum(bytes) & 0xFF;
    if (bytes.back() != expected) return r.Fail(n, ChecksumWhy(bytes.back(), expected));
    uint64_t address = 0;
    for (unsigned i = 0; i < addressBytes; ++i) address = address * 0x100 + bytes[1 + i];
    const uint8_t* data = bytes.data() + 1 + addressBytes;
    const size_t size = count - addressBytes - 1;
    switch (type) {
      case 1:
      case 2:
      case 3: {
        // Two address bytes give a limit of 0x10000, four give 1 << 32, which is why the shift is
        // done in 64 bits.
        const uint64_t limit = 1ull << (8 * addressBytes);
        if (address + size > limit) {
          return r.Fail(n, Format("the record's %s bytes from 0x%s run past the end of its %s-bit "
                                  "addresses",
                                  {std::to_string(size),
                                   FormatText("%llX", static_cast<unsigned long long>(address)),
                                   std::to_string(8 * addressBytes)}));
        }
        ++dataRecords;
        if (!r.Place(n, address, data, size)) return false;
        break;
      }
      case 5:
      case 6:
        // A count that disagrees means records were lost or added on the file's way.
        if (address != dataRecords) {
          return r.Fail(n, Format("the count record says %s data records, but %s came before it",
                                  {std::to_string(address), std::to_string(dataRecords)}));
        }
        countedLast = true;
        break;
      case 7:
      case 8:
      case 9:
        ended = true;
        break;
      default:
        break;  // S0: the header, a name for people
    }
  }
  // Tools such as srec_cat write no end record without a start address. Then only a count
  // record that closes the file, on a whole line, shows that nothing was cut off after it.
  if (!ended) {
    // The final LF is required as well, because a last line without one may itself have been cut.
    if (!countedLast || !r.text.ends_with('\n')) {
      r.error = r.name + ": " +
                Localized(N_("the file ends without an end record (S7, S8 or S9) and without a "
                             "count record (S5 or S6) after its last data: it may be cut short"));
      return false;
    }
    r.notice = r.name + ": " +
               Localized(N_("the file has no end record (S7, S8 or S9); it ends whole with its "
                            "count record, so it is taken as it is"));
  }
  return true;
}

// The bytes of the whole file at `path`; false with the reason in `error`.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  // Binary mode keeps the bytes of a raw image as they are on platforms that translate line ends
  // in text mode.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + Format(Localized("cannot be read: %s"), {std::strerror(errno)});
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) {
    error = path + ": " + Localized(N_("cannot be read"));
    return false;
  }
  // Refused here so that the chunk ReadInput builds from a binary file is never empty, as
  // Memory::Add requires.
  if (bytes.empty()) {
    error = path + ": " + Localized(N_("the file is empty"));
    return false;
  }
  return true;
}

// The hexadecimal address after "0x" in `text`; false for anything else.
bool ParseAddress(std::string_view text, uint64_t& address) {
  if (!(text.starts_with("0x") || text.starts_with("0X")) || text.size() == 2) return false;
  text.remove_prefix(2);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), address, 16);
  // The whole text must be used up, so "0x80zz" fails; a number too large for 64 bits fails
  // through `ec`.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string Origin::Text() const { return line > 0 ? file + ":" + std::to_string(line) : file; }

Memory::Memory(std::string what, uint64_t size, int digits)
    : what_(std::move(what)), size_(size), digits_(digits) {}

// Both ends are inclusive, so callers pass End() - 1. The digits are a minimum width: a larger
// value is shown in full.
std::string Memory::Range(uint64_t first, uint64_t last) const {
  return FormatText("0x%0*llX-0x%0*llX", digits_, static_cast<unsigned long long>(first), digits_,
                    static_cast<unsigned long long>(last));
}

bool Memory::Add(Chunk chunk, std::string& error) {
  const uint64_t end = chunk.End();
  // Compared by subtraction because address + size could overflow; the first test keeps size_ -
  // address from wrapping. In a memory of 0x10000 bytes, one byte at 0xFFFF fits and two do not.
  if (chunk.address >= size_ || chunk.bytes.size() > size_ - chunk.address) {
    error = chunk.origin.Text() + ": " +
            Format(Localized("%s at %s lies outside %s (%s)"),
                   {Localized(what_), Range(chunk.address, end - 1), SizeText(size_),
                    Range(0, size_ - 1)});
    return false;
  }
  // Stored chunks never overlap, so only the two neighbours of the new address need a look: the
  // first chunk at or after it, and the one before that.
  auto next = chunks_.lower_bound(chunk.address);
  const Chunk* other = nullptr;
  if (next != chunks_.end() && next->first < end) other = &next->second;
  if (next != chunks_.begin() && std::prev(next)->second.End() > chunk.address) {
    other = &std::prev(next)->second;
  }
  if (other != nullptr) {
    error = chunk.origin.Text() + ": " +
            Format(Localized("bytes %s overlap those of %s"),
                   {Range(std::max(chunk.address, other->address), std::min(end, other->End()) - 1),
                    other->origin.Text()});
    return false;
  }
  const uint64_t address = chunk.address;
  chunks_.emplace_hint(next, address, std::move(chunk));
  return true;
}

bool ReadRecords(std::string_view text, const std::string& name, Memory& memory, std::string& error,
                 std::string& notice) {
  Lines lines(text);
  std::string_view first;
  // A text of blank lines alone leaves `first` empty and falls through to the refusal below.
  while (lines.Next(first) && first.empty()) {
  }
  // The readers start again from the whole text, so their line numbers include the blank lines
  // skipped here.
  const Reader reader{text, name, memory, error, notice};
  if (first.starts_with(':')) return ReadIntelHex(reader);
  if (first.size() >= 2 && first[0] == 'S' && first[1] >= '0' && first[1] <= '9') {
    return ReadSRecords(reader);
  }
  error = name + ": " +
          Format(Localized("the file is neither Intel HEX (a first line starting with ':') nor "
                           "S-records (a first line starting with S and a digit); give a binary "
                           "file as %s@0xADDRESS"),
                 {name});
  return false;
}

bool ReadInput(const std::string& input, Memory& memory, std::string& error, std::string& notice) {
  std::string path = input;
  std::optional<uint64_t> address;
  const size_t at = input.rfind('@');
  // A path that holds an @ of its own is taken as it is.
  std::error_code absent;
  // The error_code overload does not throw; a check that fails counts as a path that does not
  // exist, and the @ is then taken as the start of an address.
  if (at != std::string::npos && !std::filesystem::exists(input, absent)) {
    path = input.substr(0, at);
    uint64_t value = 0;
    if (!ParseAddress(std::string_view(input).substr(at + 1), value)) {
      error = input + ": " +
              Format(Localized("the address after @ is no hexadecimal number after 0x, such as "
                               "%s@0x8000"),
                     {path});
      return false;
    }
    // The optional keeps an address of 0 apart from no address at all.
    address = value;
  }
  std::string bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  if (!address) return ReadRecords(bytes, path, memory, error, notice);

  // Packed as raw bytes, a HEX or S-record file would be the text of its records.
  Memory scratch("", 1ull << 32, 8);
  std::string ignored, noticeIgnored;
  if (ReadRecords(bytes, path, scratch, ignored, noticeIgnored)) {
    error = path + ": " +
            Localized(N_("the file holds Intel HEX or S-records; give it without @ADDRESS"));
    return false;
  }
  return memory.Add({*address, std::move(bytes), {path, 0}}, error);
}

}  // namespace tarnock::pack
