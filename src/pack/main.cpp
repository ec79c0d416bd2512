// tarnock-pack: the maker's side. Reads build outputs, places them as a flash file's lines,
// writes the file only once it loads back through the run's own loader to the same image and
// a run would program it, and signs it with a minisign key.
#include <sodium.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "common/command_line.h"
#include "common/translate.h"
#include "common/utf8_console.h"
#include "common/version.h"
#include "fBin/fBin.h"
#include "fQuickIni/fQuickIni.h"
#include "image/flash_image.h"
#include "pack/console.h"
#include "pack/flash_write.h"
#include "pack/layout.h"
#include "pack/records.h"
#include "run/enable_modes.h"
#include "signature/minisign.h"
#include "vcl/codepage.h"
#include "vcl/vcl.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnock;
using namespace tarnock::pack;

constexpr int kRefused = 1;
constexpr const char* kProgram = "tarnock-pack";

constexpr const char* kDescription =
    N_(R"(Makes a flash file from build outputs: application memory into areas 1 to 3 and
the external flash store, each from Intel HEX, Motorola S-record or raw binary
files, with the file's values from the options. The file is written only when
it loads back through Tarnock's own loader to exactly the input bytes and a run
would program it; with --sign a minisign signature is written beside it.
)");

constexpr const char* kFooter =
    N_(R"(Inputs: a file is read as Intel HEX or S-records by its content, whatever its
name; a raw binary file is given as FILE@0xADDRESS, the hexadecimal address of
its first byte (the 0x is required). An S-record file may lack its end record
(S7, S8, S9) when a count record (S5, S6) closes it, as srec_cat writes it
without a start address; a file that may be cut short is refused.
Application addresses are 16-bit
(0000-FFFF), external ones 32-bit. Each line of the flash file holds the bytes
of one 16-byte block (from an address divisible by 16), cut where a gap or an
area's end lies within it. Without --area, application data that is one run of
bytes becomes area 1. --project, the four --require- options and
--enable-modes are needed; in the examples below, DEVICE stands for them, such
as --project "Meter 2" --require-loader 3 --require-product 1234
--require-variant 1 --require-software 1 --erase-page-size 512
--enable-modes 05.

Exit status:
  0  the flash file was written (and signed)
  1  an input, the key or the file it would make was refused (the reason names
     the input's file and line); nothing was written
  2  usage error

Examples:
  tarnock-pack DEVICE --app firmware.hex
  tarnock-pack DEVICE --app boot.s19 --app main.bin@0x1000 --area 1=0000-7FFF
  tarnock-pack DEVICE --app a.hex --area 1=800-FFF --area 2=400-7FF --critical 2
  tarnock-pack DEVICE --app a.hex --ext texts.s37 --ext-erase-page-size 4096
  tarnock-pack DEVICE --app a.hex --sign maker.key --password-file maker.pass
  tarnock-cli --check-file FLASH.DAT)");

struct Options {
  std::vector<std::string> app, ext, areas;
  std::vector<int> critical;
  std::string project, date, requireLoader, requireProduct, requireVariant, requireSoftware;
  std::string enableModes;
  int32_t erasePageSize = 0, extErasePageSize = 0;
  bool enableByMaster = false;
  std::string out = "FLASH.DAT";
  std::string sign, passwordFile;
};

// Today as yyyy-mm-dd, the machine's local date.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[16] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
  return text;
}

// A value the file holds as text: in Windows-1252, without what would end its line or value.
const CLI::Validator kFileText(
    [](std::string& value) -> std::string {
      // Used as a transform, so what is left in value replaces the option's text: the options hold
      // Windows-1252 bytes from here on. The messages quote value as it came in.
      const std::optional<std::string> text = ArgumentToCp1252(value);
      if (!text)
        return Format(Localized("'%s' holds a character that Windows-1252 lacks"), {value});
      for (const char c : *text) {
        // Where char is signed, byte 0xFC would be -4 and count as below 0x20; the cast keeps
        // letters above 0x7F allowed.
        if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          return Format(Localized("'%s' holds a double quote or a control character"), {value});
        }
      }
      value = *text;
      return "";
    },
    "", "text");

// A requirement: a number as the run's check reads it.
const CLI::Validator kRunNumber(
    [](std::string& value) -> std::string {
      try {
        // Only the exception matters: the number is thrown away and the file gets the text as
        // typed, so 0x4D2 stays 0x4D2.
        StrToInt(value);
        return "";
      } catch (const vcl::EConvertError&) {
        return Format(Localized("'%s' is no number (decimal, or hexadecimal after 0x or $)"),
                      {value});
      }
    },
    "", "number");

// The enable modes as the run takes them off the list, each one the run knows.
const CLI::Validator kEnableModes(
    [](std::string& value) -> std::string {
      // Works on a copy, so the option keeps its blanks as typed. The do loop below hands even an
      // empty list to TakeEnableMode once.
      std::string list = RemoveBlanks(value);
      std::string known;
      for (const EnableModeLine& line : EnableModeLines())
        known += FormatText(" %02u", line.number);
      try {
        do {
          // Saved first, because TakeEnableMode takes the mode off the front of list. For "01 05"
          // the rounds see 01 and then 05, and the loop ends on an empty list.
          const std::string pair = list.substr(0, 2);
          if (!FindEnableMode(TakeEnableMode(list))) {
            return Format(Localized("'%s' is no enable mode; the modes are%s"), {pair, known});
          }
        } while (!list.empty());
      } catch (const vcl::EConvertError&) {
        return Format(Localized("'%s' is no list of two-digit enable modes, such as \"01 05\""),
                      {value});
      }
      return "";
    },
    "", "modes");

// A hexadecimal address of 1 to 4 digits, an optional 0x before them.
bool ParseAppAddress(std::string_view text, uint32_t& address) {
  // from_chars knows no 0x and would stop at the x, so the prefix goes first. The text 0x alone is
  // then empty and is refused.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  // Four digits at most keep the address within 16 bits: FFFF passes and 10000 does not.
  if (text.empty() || text.size() > 4) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), address, 16);
  // The end check refuses a number with something after it, such as 10G0, of which from_chars
  // would take only the 10.
  return ec == std::errc() && end == text.data() + text.size();
}

// "N=START-END" of --area: the area's number (1 to 3) and its bounds; the reason when not.
bool ParseArea(std::string_view text, int& number, Area& area, std::string& why) {
  // For 2=400-7FF, equals is 1 and dash is 5; the bounds are the texts between and after them.
  const size_t equals = text.find('=');
  const size_t dash = text.find('-', equals == std::string_view::npos ? 0 : equals);
  // The order of the tests matters: equals must be 1 before text[0] is read, so an empty text is
  // never indexed, and the dash must exist before the pieces are cut.
  if (equals != 1 || text[0] < '1' || text[0] > '0' + kProgrammedAreas ||
      dash == std::string_view::npos ||
      !ParseAppAddress(text.substr(equals + 1, dash - equals - 1), area.first) ||
      !ParseAppAddress(text.substr(dash + 1), area.last)) {
    why = Format(Localized("--area %s: give N=START-END, N from 1 to 3 and the first and last "
                           "address in hex, such as 1=1000-7FFF"),
                 {text});
    return false;
  }
  number = text[0] - '0';
  // Both bounds are inside the area, so equal ones are allowed and make an area of one byte.
  if (area.first > area.last) {
    why = Format(Localized("--area %s: the area ends before it starts"), {text});
    return false;
  }
  return true;
}

// The areas of --area in their numbers' order, with --critical marked; the reason when they
// are not areas 1 to N once each, or overlap, or --critical names an area there is none of.
bool TakeAreas(const Options& options, std::vector<Area>& areas, std::string& why) {
  // One slot for each area number, so the options may come in any order and a filled slot shows a
  // repeat.
  std::vector<std::optional<Area>> given(kProgrammedAreas);
  for (const std::string& text : options.areas) {
    int number = 0;
    Area area;
    if (!ParseArea(text, number, area, why)) return false;
    if (given[static_cast<size_t>(number) - 1]) {
      why = Format(Localized("--area %s is given twice"), {std::to_string(number)});
      return false;
    }
    given[static_cast<size_t>(number) - 1] = area;
  }
  areas.clear();
  for (size_t i = 0; i < given.size(); ++i) {
    if (!given[i]) continue;
    // An empty slot before this one leaves areas shorter than i. With areas 1 and 3 given, i is 2
    // and the size 1, so the message says that 3 needs 2.
    if (areas.size() != i) {
      why = Format(Localized("--area %s needs --area %s: the areas are numbered from 1 on"),
                   {std::to_string(i + 1), std::to_string(areas.size() + 1)});
      return false;
    }
    for (size_t k = 0; k < areas.size(); ++k) {
      // Ranges include both ends, so areas that share a single address overlap: 0000-0FFF and
      // 0FFF-1FFF are refused, 0000-0FFF and 1000-1FFF are not.
      if (given[i]->first <= areas[k].last && areas[k].first <= given[i]->last) {
        why = Format(Localized("--area %s overlaps --area %s"),
                     {AreaText(static_cast<int>(i) + 1, *given[i]),
                      AreaText(static_cast<int>(k) + 1, areas[k])});
        return false;
      }
    }
    areas.push_back(*given[i]);
  }
  // Without --area, area 1 is made from the data itself.
  const size_t possible = options.areas.empty() ? 1 : areas.size();
  // Only checks the numbers. Pack sets the marks, because without --area the area to mark does not
  // exist yet.
  for (const int number : options.critical) {
    if (static_cast<size_t>(number) > possible) {
      why = Format(Localized("--critical %s: there is no --area %s"),
                   {std::to_string(number), std::to_string(number)});
      return false;
    }
  }
  return true;
}

// Says why nothing was written (`why` in the language of people) and ends with kRefused.
int Refuse(const std::string& why) {
  std::cerr << kProgram << ": " << vcl::Printable(why) << '\n';
  return kRefused;
}

// Files written under temporary names, removed unless kept.
class TempFiles {
 public:
  // Runs however Pack ends once it has made its TempFiles, so a refusal leaves no half-made file.
  // The error_code form of remove does not throw, as a destructor must not.
  ~TempFiles() {
    std::error_code ignored;
    for (const fs::path& path : paths_) fs::remove(path, ignored);
  }
  // A new hidden name beside `path`, random so that two packers never share one.
  fs::path Beside(const fs::path& path) {
    // Needs libsodium to be started, which main sees to before Pack. Eight random bytes make 16
    // hex digits, and FLASH.DAT becomes .FLASH.DAT. followed by those digits and .tmp.
    uint8_t random[8];
    randombytes_buf(random, sizeof random);
    std::string name = "." + path.filename().string() + ".";
    for (const uint8_t byte : random) name += FormatText("%02x", byte);
    // Staying in the target's folder keeps both names on one file system, where a rename replaces
    // the target without copying.
    paths_.push_back(path.parent_path() / (name + ".tmp"));
    return paths_.back();
  }
  // Renamed to `path`: no longer removed.
  bool Rename(const fs::path& temp, const fs::path& path, std::string& error) {
    std::error_code failed;
    fs::rename(temp, path, failed);
    if (failed) {
      error = path.string() + ": " + Format(Localized("cannot be written: %s"), {failed.message()});
      return false;
    }
    // From here the destructor leaves the file alone. After a failed rename the path stays listed
    // and is removed.
    std::erase(paths_, temp);
    return true;
  }

 private:
  std::vector<fs::path> paths_;
};

// Creates the empty file `path`, beside `out`, the file people named; false with the reason,
// in the language of people, in `error` ("<out>: cannot be written: <why>").
bool CreateFile(const fs::path& path, const fs::path& out, std::string& error) {
  // Clears errno first, so a value left over from an earlier call is not taken for this failure.
  errno = 0;
  if (std::FILE* file = std::fopen(path.string().c_str(), "wb")) {
    std::fclose(file);
    return true;
  }
  // Saved at once, since the calls below may change errno.
  const int failure = errno;
  const std::string folder = out.has_parent_path() ? out.parent_path().string() : ".";
  std::string why;
  if (failure == ENOENT || failure == ENOTDIR) {
    why = Format(Localized("there is no folder %s"), {folder});
  } else if (failure == EACCES || failure == EPERM || failure == EROFS) {
    why = Format(Localized("no permission to write in the folder %s"), {folder});
  } else {
    why = std::strerror(failure);
  }
  error = out.string() + ": " + Format(Localized("cannot be written: %s"), {why});
  return false;
}

// Reads the whole file in binary mode, so line ends stay as they are; Pack signs exactly the bytes
// it gets from here.
bool ReadText(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + Localized(N_("cannot be read"));
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// The secret key of --sign, its password from --password-file or the terminal.
std::optional<minisign::SecretKey> LoadKey(const Options& options, std::string& error) {
  std::string text;
  if (!ReadText(options.sign, text, error)) return std::nullopt;
  // Kept apart from error, which ParseSecretKey fills itself; the two are joined below, so the
  // message can tell both that the key failed and why no password came.
  std::string passwordError;
  // Handed to ParseSecretKey as a function, so nobody is asked unless it calls for a password.
  const auto password = [&]() -> std::optional<std::string> {
    if (options.passwordFile.empty()) {
      return AskPassword(Format(Localized("Password for %s: "), {options.sign}), passwordError);
    }
    std::string file;
    if (!ReadText(options.passwordFile, file, passwordError)) return std::nullopt;
    // Without a line feed, find gives npos and the whole file is the password. Only the first line
    // is copied, then the buffer with the full file is wiped.
    std::string line = file.substr(0, file.find('\n'));
    sodium_memzero(file.data(), file.size());
    if (line.ends_with('\r')) line.pop_back();
    return line;
  };
  std::optional<minisign::SecretKey> key = minisign::ParseSecretKey(text, password, error);
  sodium_memzero(text.data(), text.size());  // an unencrypted key is the secret itself
  if (!key) {
    error = options.sign + ": " + Localized(error) +
            (passwordError.empty() ? "" : ": " + passwordError);
  }
  return key;
}

// "  area 1  0000-0FFF  256 lines, 4096 bytes, critical": what the file holds.
std::string Summary(const FlashImage& image, const std::vector<Area>& areas) {
  std::string text;
  for (size_t i = 0; i < areas.size(); ++i) {
    const TFlashArea& area = image.Area[i];
    size_t bytes = 0;
    for (int32_t j = 0; j < area.Entries; ++j)
      bytes += area.Data[static_cast<size_t>(j)].Bytes.Length;
    text += "  " +
            Format(Localized("area %s  %s  %s lines, %s bytes"),
                   {std::to_string(i + 1), FormatText("%04X-%04X", areas[i].first, areas[i].last),
                    std::to_string(area.Entries), std::to_string(bytes)}) +
            (area.Critical ? ", " + Localized(N_("critical")) : "") + "\n";
  }
  size_t bytes = 0;
  for (int32_t k = 0; k < image.StorCount; ++k)
    bytes += image.StorEntries[static_cast<size_t>(k)].Bytes.Length;
  text += "  " +
          Format(Localized("external flash  %s lines, %s bytes"),
                 {std::to_string(image.StorCount), std::to_string(bytes)}) +
          "\n";
  return text;
}

// Packs the inputs of `options` into the areas `areas` (from TakeAreas); the exit status.
int Pack(const Options& options, std::vector<Area> areas) {
  // The order is: read the inputs, settle the areas, build and check the image, get the key, write
  // under a temporary name, load that back and compare, sign, and only then rename. The steps
  // before the temporary file touch no output, and from there on temps cleans up after a refusal.
  std::string error;
  Memory app(N_("application data"), kAppBytes, kAppDigits);
  Memory ext(N_("external data"), kExtBytes, kExtDigits);
  // All inputs of one kind go into one Memory, so --app boot.s19 and --app main.bin@0x1000 end up
  // in the same address space.
  for (auto [inputs, memory] : {std::pair{&options.app, &app}, std::pair{&options.ext, &ext}}) {
    for (const std::string& input : *inputs) {
      std::string notice;
      if (!ReadInput(input, *memory, error, notice)) return Refuse(error);
      if (!notice.empty()) std::cerr << kProgram << ": " << vcl::Printable(notice) << '\n';
    }
  }
  if (options.areas.empty()) {
    // WholeArea has two ways to give nothing: with an error when the data has gaps, and without
    // one when there is no application data, which leaves areas empty.
    if (const std::optional<Area> whole = WholeArea(app, error)) areas.push_back(*whole);
    if (!error.empty()) return Refuse(error);
  }
  for (const int number : options.critical) {
    // With --area the numbers were checked by TakeAreas. What is left is --critical 1 without
    // --area and without application data, which is why the message can name the number.
    if (static_cast<size_t>(number) > areas.size())
      return Refuse(Localized(N_("--critical 1: there is no application data")));
    areas[static_cast<size_t>(number) - 1].critical = true;
  }

  const auto image = std::make_unique<FlashImage>();
  // With this generator WriteFlashFile writes the external section even when there is no external
  // data and it holds no line but the end mark.
  image->Generator = kExternalGenerator;
  image->Projectname = options.project;
  image->Date = options.date.empty() ? Today() : options.date;
  image->Require_Flash = options.requireLoader;
  image->Require_Product = options.requireProduct;
  image->Require_Variant = options.requireVariant;
  image->Require_Software = options.requireSoftware;
  image->ErasePageSize = options.erasePageSize;
  image->EnableByMaster = options.enableByMaster;
  image->EnableModes = options.enableModes;
  image->StorPageSize = options.extErasePageSize;
  if (!PlaceApplication(app, areas, *image, error)) return Refuse(error);
  PlaceExternal(ext, *image);
  if (image->Areas == 0 && image->StorCount == 0) {
    return Refuse(Localized(N_("the inputs hold no data")));
  }
  // Must come before the write: the counts may still be larger than the tables, and WriteFlashFile
  // and Summary use them as bounds for their indexes.
  const std::vector<std::string> problems = ImageProblems(*image);
  if (!problems.empty()) {
    std::cerr << kProgram << ": "
              << Localized(N_("a run would refuse the file, so it is not written:")) << '\n';
    for (const std::string& problem : problems) std::cerr << "  " << Localized(problem) << '\n';
    return kRefused;
  }

  // Loaded only now, so nobody types a password for an image that is refused anyway.
  std::optional<minisign::SecretKey> key;
  if (!options.sign.empty()) {
    key = LoadKey(options, error);
    if (!key) return Refuse(error);
  }
  // The key goes however the packer ends from here on.
  struct WipeKey {
    // A reference to the optional above. wipeKey is declared after key and so destroyed before it,
    // while the key's bytes are still there to be wiped.
    std::optional<minisign::SecretKey>& key;
    ~WipeKey() {
      if (key) sodium_memzero(key->key.data(), key->key.size());
    }
  } wipeKey{key};

  const fs::path out = options.out;
  const fs::path signature = SignaturePath(out.string());
  TempFiles temps;
  // The flash file takes its final name only at the end; until then a file already at out stays as
  // it is.
  const fs::path written = temps.Beside(out);
  // Creating the empty file first brings out the reasons people meet, such as a missing folder;
  // WriteFlashFile only reports that it cannot be written.
  if (!CreateFile(written, out, error)) return Refuse(error);
  // An empty error means success in the checks that follow, so nothing may be left in it.
  error.clear();
  if (!WriteFlashFile(*image, written.string(), error)) {
    return Refuse(out.string() + ": " + Localized(error));
  }
  // What the run will read, read as the run reads it.
  const auto loaded = std::make_unique<FlashImage>();
  // A failed load shows in two ways, a code or an exception from a value that does not convert.
  // Both end up in error, and then the comparison is skipped.
  try {
    TfQIni ini;
    const uint16_t code = LoadFlashFile(ini, written.string(), *loaded);
    if (code != 0)
      error = Format("the written file does not load (code %s)", {std::to_string(code)});
  } catch (const vcl::EConvertError& e) {
    error = Format("the written file does not load: %s", {e.what()});
  }
  if (error.empty()) error = ImageDifference(*image, *loaded);
  if (!error.empty()) {
    return Refuse(out.string() + ": " +
                  Format(Localized("%s; nothing was written"), {Localized(error)}));
  }

  fs::path signatureWritten;
  if (key) {
    std::string bytes;
    // Signs the bytes on disk rather than the image, as a signature covers the file itself.
    if (!ReadText(written.string(), bytes, error)) return Refuse(error);
    const std::string comment = "timestamp:" + std::to_string(std::time(nullptr)) +
                                "\tfile:" + out.filename().string() + "\thashed";
    signatureWritten = temps.Beside(signature);
    std::ofstream file(signatureWritten, std::ios::binary);
    file << minisign::Sign(*key, bytes, comment);
    // Closed before the test, because buffered bytes may fail to reach the disk only now; the same
    // test also catches a file that never opened.
    file.close();
    if (!file) return Refuse(signature.string() + ": " + Localized(N_("cannot be written")));
  }
  // The file is renamed before its signature. If this first step fails, an earlier file and its
  // signature are still in place together.
  if (!temps.Rename(written, out, error)) return Refuse(error);
  if (key && !temps.Rename(signatureWritten, signature, error)) {
    std::error_code ignored;
    fs::remove(out, ignored);  // beside the old signature it would pass for an altered file
    return Refuse(error);
  }
  std::cout << Format(Localized("Wrote %s:"), {out.string()}) << '\n' << Summary(*image, areas);
  if (key) {
    std::cout << Format(Localized("Signed it in %s with key %s."),
                        {signature.string(), minisign::KeyIdText(key->id)})
              << '\n';
  } else if (std::error_code ignored; fs::remove(signature, ignored)) {
    // remove returns true only when there was a file, so the message appears only if an old
    // signature did stand beside the new, unsigned file.
    std::cout << Format(Localized("Removed %s: it signed the file this one replaces."),
                        {signature.string()})
              << '\n';
  }
  return 0;
}

}  // namespace

// Settles the command line before any input is opened: a wrong call ends here with kUsageError,
// and the reading, checking and writing are left to Pack.
int main(int argc, char** argv) {
  tarnock::UseUtf8Console();
  // Comes before parsing, since a substituted character in a file name or value could not be told
  // from a real one later.
  if (std::string why; !ArgumentsArrivedWhole(why)) {
    std::cerr << UsageError(kProgram, why);
    return tarnock::kUsageError;
  }
  Options options;
  CLI::App app(Localized(kDescription), kProgram);
  tarnock::SetUpCommandLine(app, Localized(kFooter),
                            std::string(kProgram) + " " + tarnock::Version());
  // Lets an option be repeated, with exactly one value each time. Without the limits a vector
  // option would also take the words after its value.
  const auto many = [](CLI::Option* option) {
    return option->expected(1)->allow_extra_args(false)->multi_option_policy(
        CLI::MultiOptionPolicy::TakeAll);
  };
  many(
      app.add_option("--app", options.app,
                     Localized("an input for application memory: an Intel HEX or S-record file, or "
                               "FILE@0xADDRESS for a binary file. Repeatable; no two may overlap."))
          ->type_name("INPUT"));
  many(app.add_option(
              "--area", options.areas,
              Localized("area N (1 to 3) holds the application addresses START to END, both "
                        "inside it, in hex (e.g. 1=1000-7FFF). Repeatable; every application "
                        "byte must lie in an area."))
           ->type_name("N=START-END"));
  // The range check keeps 0 and negative numbers out, as Pack uses the number minus 1 as an index.
  many(app.add_option(
              "--critical", options.critical,
              Localized("area N is critical: programmed through the loader's table, so its lines "
                        "must fill whole erase pages in order. Repeatable."))
           ->type_name("N")
           ->check(CLI::Range(1, kProgrammedAreas).description("")));
  many(app.add_option(
              "--ext", options.ext,
              Localized("an input for the external flash store (32-bit addresses), as --app. "
                        "Repeatable."))
           ->type_name("INPUT"));
  app.add_option("--project", options.project, Localized("the project's name, shown by every run."))
      ->type_name("TEXT")
      ->required()
      ->transform(kFileText);
  app.add_option("--date", options.date,
                 Localized("the file's date. Default: today, as yyyy-mm-dd."))
      ->type_name("TEXT")
      ->transform(kFileText);
  app.add_option("--require-loader", options.requireLoader,
                 Localized("the oldest loader version the file needs."))
      ->type_name("N")
      ->required()
      ->check(kRunNumber);
  app.add_option("--require-product", options.requireProduct,
                 Localized("the device's product number."))
      ->type_name("N")
      ->required()
      ->check(kRunNumber);
  app.add_option("--require-variant", options.requireVariant, Localized("the device's variant."))
      ->type_name("N")
      ->required()
      ->check(kRunNumber);
  app.add_option("--require-software", options.requireSoftware,
                 Localized("the oldest software version the device (or its BT adapter) must have."))
      ->type_name("N")
      ->required()
      ->check(kRunNumber);
  app.add_option("--erase-page-size", options.erasePageSize,
                 Localized("bytes of an application erase page; needed with --app."))
      ->type_name("BYTES")
      ->check(CLI::PositiveNumber.description(""));
  app.add_option("--ext-erase-page-size", options.extErasePageSize,
                 Localized("bytes of an external flash erase page; needed with --ext."))
      ->type_name("BYTES")
      ->check(CLI::PositiveNumber.description(""));
  app.add_option(
         "--enable-modes", options.enableModes,
         Localized("the enable modes a run tries, in order, two hex digits each (e.g. \"01 05\")."))
      ->type_name("LIST")
      ->required()
      ->check(kEnableModes);
  app.add_flag("--enable-by-master", options.enableByMaster,
               Localized("the file's EnableByMaster value is True."));
  app.add_option("--out", options.out, Localized("the flash file to write. Default: FLASH.DAT."))
      ->type_name("PATH");
  auto* sign =
      app.add_option("--sign", options.sign,
                     Localized("sign the file with this minisign secret key, into OUT.minisig; "
                               "a password-protected key asks for its password on the terminal."))
          ->type_name("KEY");
  // The call to needs makes --password-file without --sign a usage error.
  app.add_option("--password-file", options.passwordFile,
                 Localized("with --sign: the key's password is the first line of FILE."))
      ->type_name("FILE")
      ->needs(sign);
  // A value here means the program is to end, with that status; no value means the options are
  // filled.
  if (const auto status =
          tarnock::ParseCommandLine(app, {argv + 1, argv + argc}, std::cout, std::cerr)) {
    return *status;
  }
  std::vector<Area> areas;
  std::string why;
  if (!TakeAreas(options, areas, why)) {
    std::cerr << UsageError(kProgram, why);
    return tarnock::kUsageError;
  }
  if (options.app.empty() && options.ext.empty()) {
    std::cerr << UsageError(kProgram, Localized(N_("give --app or --ext")));
    return tarnock::kUsageError;
  }
  // Needed even without --sign, because the temporary names take random bytes from libsodium.
  if (!minisign::Ready()) return Refuse(Localized(N_("libsodium cannot start")));
  return Pack(options, std::move(areas));
}
