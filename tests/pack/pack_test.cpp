// tarnock-pack as a maker runs it: build outputs in, a flash file out that loads back to the
// same bytes, passes --check-file and flashes the simulator; anything else refused with the
// file and line that caused it, and nothing written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <tuple>

#include "devsim/device.h"
#include "pack_files.h"
#include "support/other_user.h"
#include "support/real_rig.h"
#include "support/scoped_env.h"

namespace tarnock::test {
namespace {

// One input of a pack run: what to write to disk and how the command line names it. `file` and
// `argument` are separate because a binary carries no addresses of its own, so its argument needs
// the `@0x` suffix that the file name on disk must not have.
struct Input {
  std::string option;  // --app or --ext
  std::string file;
  std::string content;
  std::string argument;  // what follows the option: the file, or FILE@0xADDRESS
};

// Writes the inputs into `dir` and packs them with `args` after the device's options.
CliResult Pack(const std::filesystem::path& dir, const std::vector<Input>& inputs,
               const std::vector<std::string>& args) {
  // The device options come first, then the inputs in the order of the vector, then the caller's
  // options. Notices and overlap messages name files, so the order of inputs can show in what a
  // test expects.
  std::vector<std::string> all = DeviceOptions();
  for (const Input& input : inputs) {
    WriteBytes(dir / input.file, input.content);
    all.insert(all.end(), {input.option, input.argument});
  }
  all.insert(all.end(), args.begin(), args.end());
  // The packer runs in `dir`, so arguments can name the files just written without a path, and
  // messages repeat those short names.
  return RunPack(all, dir);
}

// Three areas, the second critical (a page and a half from a page start), and external data
// across a 64 KiB boundary, each from another kind of input; within the simulator's memories.
struct ThreeAreas {
  // Two runs with a hole inside area 1 (1000-13FF): the first ends at 0x1063, the second covers
  // 0x1100-0x1120. The area is larger than its data, so it also has a tail without data.
  std::vector<Block> hex = {{0x1000, Pattern(100, 1)}, {0x1100, Pattern(33, 2)}};
  // 768 bytes cover 0x0400-0x06FF, one and a half erase pages of 512 bytes. A critical area must
  // start on a page and have no gap between its lines, so moving this block or splitting it would
  // make the pack fail.
  std::vector<Block> srec = {{0x0400, Pattern(768, 3)}};
  // 512 bytes fill area 3 (8000-81FF) to its last byte, unlike the other two areas.
  std::vector<Block> bin = {{0x8000, Pattern(512, 4)}};
  // The first block has 16 bytes below 0x10000 and 24 from there on, so its records need two
  // different upper address halves. The second is a short run at an odd address.
  std::vector<Block> ext = {{0x0000FFF0, Pattern(40, 5)}, {0x00012345, Pattern(7, 6)}};
  // 4099 is no multiple of 16, so the last line holds 3 bytes.
  std::vector<Block> ext2 = {{0x00030000, Pattern(4099, 7)}};

  // The binary inputs write only bytes, so the addresses after `@` repeat those in `bin` and
  // `ext2`. Change both together, or the packed data no longer matches `App()` and `Ext()`.
  std::vector<Input> Inputs() const {
    return {{"--app", "main.hex", IntelHex(hex), "main.hex"},
            {"--app", "table.s19", SRecords(srec, 1), "table.s19"},
            {"--app", "check.bin", bin[0].bytes, "check.bin@0x8000"},
            {"--ext", "texts.hex", IntelHex(ext), "texts.hex"},
            {"--ext", "fonts.bin", ext2[0].bytes, "fonts.bin@0x30000"}};
  }
  // Area 2 lies below area 1 in memory: area numbers follow the options and need not follow the
  // addresses. Each range must contain its data from `App()`, as bytes outside every area are
  // refused.
  std::vector<std::string> Args() const {
    return {"--area", "1=1000-13FF", "--area",     "2=0400-07FF",
            "--area", "3=8000-81FF", "--critical", "2"};
  }
  std::vector<Block> App() const { return {hex[0], hex[1], srec[0], bin[0]}; }
  std::vector<Block> Ext() const { return {ext[0], ext[1], ext2[0]}; }
};

// Each case packs its inputs and compares the loaded file with the blocks they were made from, so
// the expected bytes come from the test's own data and not from a stored flash file.
TEST(PackTest, InputsOfEveryKindLoadBackToTheirBytes) {
  const ThreeAreas three;
  // The runs cover 0x1000-0x1012, 0x1020-0x1025 and 0x1037-0x104B. None has a length divisible by
  // 16, and the last starts 7 bytes into its 16-byte block.
  const std::vector<Block> gaps = {
      {0x1000, Pattern(19, 1)}, {0x1020, Pattern(6, 2)}, {0x1037, Pattern(21, 3)}};
  // 40 bytes from 0x2000 end at 0x2027, and `s2` goes on at 0x2028. Only because they adjoin can
  // the packer do without `--area`: it makes area 1 from 0x2000 to 0x2038. A hole between them
  // would be refused as not one run.
  const std::vector<Block> s1 = {{0x2000, Pattern(40, 4)}};
  const std::vector<Block> s2 = {{0x2028, Pattern(17, 5)}};
  // The second block ends on 0xFFFFFFFF, so the address after its last byte does not fit into 32
  // bits. Range checks that compute such an end in 32 bits would wrap to 0 and fail here.
  const std::vector<Block> s3 = {{0x00200000, Pattern(100, 6)}, {0xFFFFFFF0, Pattern(16, 7)}};
  // An extended segment address record: segment 0180 puts offset 0 at 0x1800.
  const std::string segmented = HexRecord({2, 0, 0, 2, 0x01, 0x80}) +
                                HexRecord({5, 0, 0, 0, 1, 2, 3, 4, 5}) + ":00000001FF\r\n";
  // The segment value counts in units of 16 bytes: 0x0180 * 16 = 0x1800. The literal can be turned
  // into a string this way because it has no zero byte, which would end it early.
  const Block segmentedBlock{0x1800, std::string("\1\2\3\4\5")};
  // `app` and `ext` are the bytes expected back, and `areas` gives first address, last address and
  // whether the area is critical. Where `args` names no area, the expected one is taken from the
  // data: 1001 bytes from 0x4000 end at 0x4000 + 0x3E8 = 0x43E8.
  const struct {
    std::string name;
    std::vector<Input> inputs;
    std::vector<std::string> args;
    std::vector<Block> app, ext;
    std::vector<ExpectedArea> areas;
  } cases[] = {
      {"HEX with gaps, odd lengths, a line that starts mid-block, a segment address",
       {{"--app", "gaps.hex", IntelHex(gaps), "gaps.hex"},
        {"--app", "seg.hex", segmented, "seg.hex"}},
       {"--area", "1=1000-1FFF"},
       {gaps[0], gaps[1], gaps[2], segmentedBlock},
       {},
       {{0x1000, 0x1FFF, false}}},
      {"S1 and S2 files that adjoin make area 1; S3 up to the last 32-bit address",
       {{"--app", "a.s19", SRecords(s1, 1), "a.s19"},
        {"--app", "b.s28", SRecords(s2, 2), "b.s28"},
        {"--ext", "c.s37", SRecords(s3, 3), "c.s37"}},
       {},
       {s1[0], s2[0]},
       s3,
       {{0x2000, 0x2038, false}}},
      {"binary files, one of odd length, one across a 64 KiB boundary of the external flash",
       {{"--app", "app.bin", Pattern(1001, 8), "app.bin@0x4000"},
        {"--ext", "e1.bin", Pattern(33, 9), "e1.bin@0x0"},
        {"--ext", "e2.bin", Pattern(20, 10), "e2.bin@0x1FFF8"}},
       {"--critical", "1"},
       {{0x4000, Pattern(1001, 8)}},
       {{0, Pattern(33, 9)}, {0x1FFF8, Pattern(20, 10)}},
       {{0x4000, 0x43E8, true}}},
      {"three areas, a critical one; external data through extended linear addresses",
       three.Inputs(),
       three.Args(),
       three.App(),
       three.Ext(),
       {{0x1000, 0x13FF, false}, {0x0400, 0x07FF, true}, {0x8000, 0x81FF, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new working directory for each case keeps the inputs and the flash file of one case out of
    // the next.
    TempCwd cwd;
    const CliResult result = Pack(cwd.path(), c.inputs, c.args);
    // A failed pack ends the whole test here, as there is no file to compare. The later cases then
    // do not run.
    ASSERT_EQ(result.status, 0) << result.err;
    // Success alone is not enough: these inputs all have their end records, so no notice may
    // appear either.
    EXPECT_EQ(result.err, "");
    ExpectPackedAsGiven(cwd.path(), c.app, c.ext, c.areas);
  }
}

// What objcopy of GNU binutils makes of a binary: S-records for the application, Intel HEX
// with extended linear address records across a 64 KiB boundary for the external flash.
TEST(PackTest, ObjcopyOutputsLoadBackToTheirBytes) {
  TempCwd cwd;
  // 300 bytes from 0x3000 end at 0x312B, the area expected below. The external block has 16 bytes
  // below 0x30000 and the rest above, which makes objcopy change the upper address half within the
  // file.
  const std::vector<Block> app = {{0x3000, Pattern(300, 11)}};
  const std::vector<Block> ext = {{0x0002FFF0, Pattern(500, 12)}};
  WriteBytes("app.bin", app[0].bytes);
  WriteBytes("ext.bin", ext[0].bytes);
  // objcopy places a raw binary at address 0, so the change of addresses is also its start
  // address. Both outputs are called `.out`, so the packer has to tell S-records from Intel HEX by
  // content. The test needs objcopy on the machine: without it the command returns nonzero and the
  // test fails rather than being skipped.
  ASSERT_EQ(std::system("objcopy -I binary -O srec --change-addresses 0x3000 app.bin app.out && "
                        "objcopy -I binary -O ihex --change-addresses 0x2fff0 ext.bin ext.out"),
            0);
  const CliResult result =
      RunPack(WithDevice({"--app", "app.out", "--ext", "ext.out"}), cwd.path());
  ASSERT_EQ(result.status, 0) << result.err;
  ExpectPackedAsGiven(cwd.path(), app, ext, {{0x3000, 0x312B, false}});
}

TEST(PackTest, TheFileHoldsTheOptionsValuesAndSaysWhatItHolds) {
  TempCwd cwd;
  const std::vector<Block> gaps = {
      {0x1000, Pattern(19, 1)}, {0x1020, Pattern(6, 2)}, {0x1037, Pattern(21, 3)}};
  WriteBytes("gaps.hex", IntelHex(gaps));
  WriteBytes("ext.bin", Pattern(40, 4));
  // This run spells out its options instead of using `WithDevice`, so each value checked below can
  // be traced to an argument here. The project name is passed as UTF-8, where the umlaut takes the
  // two bytes C3 A4.
  const CliResult result = RunPack({"--app",
                                    "gaps.hex",
                                    "--ext",
                                    "ext.bin@0x10000",
                                    "--area",
                                    "1=1000-10FF",
                                    "--project",
                                    "Z\xC3\xA4hler 3",
                                    "--require-loader",
                                    "2",
                                    "--require-product",
                                    "0x4D2",
                                    "--require-variant",
                                    "7",
                                    "--require-software",
                                    "12",
                                    "--erase-page-size",
                                    "256",
                                    "--ext-erase-page-size",
                                    "8192",
                                    "--enable-modes",
                                    "01 05",
                                    "--enable-by-master",
                                    "--out",
                                    "METER.DAT"},
                                   cwd.path());
  ASSERT_EQ(result.status, 0) << result.err;
  // The line counts follow from lines of at most 16 bytes that do not span a gap. Area 1 has runs
  // of 19, 6 and 21 bytes, thus 2 + 1 + 2 = 5 lines and 46 bytes; the external 40 bytes make 16 +
  // 16 + 8, three lines.
  EXPECT_EQ(result.out,
            "Wrote METER.DAT:\n"
            "  area 1  1000-10FF  5 lines, 46 bytes\n"
            "  external flash  3 lines, 40 bytes\n");
  const auto image = Load(cwd.path() / "METER.DAT");
  // The umlaut is now the single byte E4. In C++ a hex escape takes in every hex digit that
  // follows; here the `h` ends it. A name with a letter from a to f after the escape would need
  // the literal split.
  EXPECT_EQ(image->Projectname, "Z\xE4hler 3");  // Windows-1252, as the run shows it
  // No `--date` was given, so only the shape of the date is checked; its value depends on the day
  // of the run.
  EXPECT_TRUE(std::regex_match(image->Date, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << image->Date;
  // The requirements are kept as text in the spelling of the command line: 0x4D2 stays 0x4D2 and
  // does not become 1234. The page sizes below are compared as numbers.
  EXPECT_EQ(image->Require_Flash, "2");
  EXPECT_EQ(image->Require_Product, "0x4D2");
  EXPECT_EQ(image->Require_Variant, "7");
  EXPECT_EQ(image->Require_Software, "12");
  EXPECT_EQ(image->ErasePageSize, 256);
  EXPECT_EQ(image->StorPageSize, 8192);
  EXPECT_EQ(image->EnableModes, "01 05");
  EXPECT_TRUE(image->EnableByMaster);

  // The second run reuses `gaps.hex`, sets the date and leaves out `--out`, so it writes the
  // default FLASH.DAT beside METER.DAT. It also has no external input, which is optional.
  const CliResult dated = RunPack({"--app",
                                   "gaps.hex",
                                   "--area",
                                   "1=1000-10FF",
                                   "--project",
                                   "P",
                                   "--date",
                                   "2024-05-06",
                                   "--require-loader",
                                   "3",
                                   "--require-product",
                                   "1",
                                   "--require-variant",
                                   "1",
                                   "--require-software",
                                   "1",
                                   "--enable-modes",
                                   "05",
                                   "--erase-page-size",
                                   "512"},
                                  cwd.path());
  ASSERT_EQ(dated.status, 0) << dated.err;
  // With the date given, the exact value can be compared, unlike in the first run.
  EXPECT_EQ(Load(cwd.path() / "FLASH.DAT")->Date, "2024-05-06");
}

// tarnock-cli flashes the FLASH.DAT of `dir` into the simulator: its memories then hold
// exactly `app` and `ext`, erased bytes elsewhere.
void ExpectFlashedAsGiven(const std::filesystem::path& dir, const std::vector<Block>& app,
                          const std::vector<Block>& ext) {
  // Announced where no station elsewhere on the machine looks, so none flashes it meanwhile.
  const std::string announce = (dir / "announce").string();
  // The folder and the variable must be in place before the simulator starts, as a process takes
  // over its environment when it is started. The variable stays set for tarnock-cli too, since
  // `announced` lives to the end of the function.
  std::filesystem::create_directory(announce);
  const ScopedEnv announced("TARNOCK_DEVSIM_DIR", announce.c_str());
  // The simulator is asked to dump both memories to files in `dir`, which gives the test a view of
  // the result that does not rely on what tarnock-cli reports.
  DevsimProcess devsim(
      {"--dump-app", (dir / "app.dump").string(), "--dump-ext", (dir / "ext.dump").string()});
  // No file is named here: tarnock-cli runs in `dir` and takes the FLASH.DAT there, so the caller
  // must have packed without another `--out`.
  const CliResult run = RunCli({"--port", devsim.port()}, dir);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Flash was successful"), std::string::npos) << run.out;
  // The dumps are read only after the simulator has ended with status 0. On failure this leaves
  // the helper, not the calling test, which goes on after the call.
  ASSERT_EQ(devsim.Stop(), 0);
  // The application memory is 64 KiB of FF with the expected bytes laid over it. Comparing the
  // full image also catches bytes written where no input put them, such as a gap filled with
  // something else.
  std::string appMemory(0x10000, '\xFF');
  for (const auto& [address, byte] : BytesOf(app)) appMemory[address] = static_cast<char>(byte);
  // The size comes from the default device configuration, so it fits only a simulator started
  // without another size. The index below is not checked against it: blocks passed as `ext` must
  // lie within that memory, which rules out addresses such as 0xFFFFFFF0.
  std::string extMemory(tarnock::devsim::DeviceConfig{}.extSize, '\xFF');
  for (const auto& [address, byte] : BytesOf(ext)) extMemory[address] = static_cast<char>(byte);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole memories; the text after
  // it says which one differs.
  EXPECT_TRUE(ReadFile(dir / "app.dump") == appMemory) << "application memory";
  EXPECT_TRUE(ReadFile(dir / "ext.dump") == extMemory) << "external flash";
}

// The same three areas and external data, flashed by tarnock-cli into the simulator.
TEST(PackTest, APackedFileFlashesTheSimulatorByteForByte) {
  TempCwd cwd;
  const ThreeAreas three;
  const CliResult packed = Pack(cwd.path(), three.Inputs(), three.Args());
  // Without a packed file there is nothing to flash, so a failure stops the test here with the
  // packer's own message.
  ASSERT_EQ(packed.status, 0) << packed.err;
  ExpectFlashedAsGiven(cwd.path(), three.App(), three.Ext());
}

// srec_cat writes no end record unless it is given a start address, but closes its files
// with a count record: such files are packed with a notice, and flash exactly their bytes.
TEST(PackTest, SrecCatOutputWithoutAnEndRecordPacksAndFlashesExactly) {
  TempCwd cwd;
  const std::vector<Block> app = {{0x3000, Pattern(300, 13)}};
  const std::vector<Block> ext = {{0x00010000, Pattern(1000, 14)}};
  WriteBytes("app.bin", app[0].bytes);
  WriteBytes("store.bin", ext[0].bytes);
  // Four-byte addresses make srec_cat write S3 records for the external data, whose matching end
  // record is S7; that is the one looked for below. As with objcopy, the tool has to be installed
  // for the test to pass.
  ASSERT_EQ(std::system("srec_cat app.bin -binary -offset 0x3000 -o app.srec -motorola && "
                        "srec_cat store.bin -binary -offset 0x10000 -o store.srec -motorola "
                        "-address-length=4"),
            0);
  const std::string store = ReadFile("store.srec");
  // These two checks guard the premise of the test. If srec_cat wrote an end record or no count
  // record, the expectations below would be about a different kind of file.
  ASSERT_EQ(store.find("\nS7"), std::string::npos) << "srec_cat wrote an end record";
  // The search starts before the final newline, so it finds the one that ends the line before the
  // last; one further on is the start of the last record.
  ASSERT_EQ(store.substr(store.rfind('\n', store.size() - 2) + 1, 2), "S5") << store;

  const CliResult packed =
      RunPack(WithDevice({"--app", "app.srec", "--ext", "store.srec"}), cwd.path());
  ASSERT_EQ(packed.status, 0) << packed.err;
  const std::string notice =
      ": the file has no end record (S7, S8 or S9); it ends whole with its count record, so it "
      "is taken as it is\n";
  // The notices go to the error stream although the status is 0, one for each file in the order of
  // the options.
  EXPECT_EQ(packed.err, "tarnock-pack: app.srec" + notice + "tarnock-pack: store.srec" + notice);
  ExpectPackedAsGiven(cwd.path(), app, ext, {{0x3000, 0x312B, false}});
  ExpectFlashedAsGiven(cwd.path(), app, ext);

  // The same output cut short, before its count record or within it, is refused.
  const size_t count = store.rfind("S5");
  // Cutting 4 characters into the count record leaves "S503": type and count, with nothing of the
  // 3 bytes announced. That message names a line, and as the record is the last one its number
  // equals the number of newlines in the whole file. The other cut leaves only complete records,
  // so its message concerns the file and has no line number.
  const struct {
    std::string name, content, err;
  } cut[] = {
      {"before the count record", store.substr(0, count),
       "store.srec: the file ends without an end record (S7, S8 or S9) and without a count "
       "record (S5 or S6) after its last data: it may be cut short"},
      {"within the count record", store.substr(0, count + 4),
       "store.srec:" + std::to_string(std::count(store.begin(), store.end(), '\n')) +
           ": the record holds 0 bytes after its count, its count says 3"},
  };
  for (const auto& c : cut) {
    SCOPED_TRACE(c.name);
    WriteBytes("store.srec", c.content);
    // The output gets a name of its own because FLASH.DAT already exists from the pack above. Only
    // a new name can show that the refused run wrote nothing.
    const CliResult refused =
        RunPack(WithDevice({"--ext", "store.srec", "--out", "CUT.DAT"}), cwd.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tarnock-pack: " + c.err + "\n");
    EXPECT_FALSE(std::filesystem::exists(cwd.path() / "CUT.DAT"));
  }
}

// An --out the packer cannot write names the reason people can act on, in their language.
TEST(PackTest, AnOutItCannotWriteSaysWhy) {
  // The messages name the folder part of `out`, not just the file. In the second case app.bin
  // exists but is a file, and the answer is still that there is no such folder.
  const struct {
    std::string name, language, out, err;
  } cases[] = {
      {"no such folder", "en", "out/FLASH.DAT",
       "out/FLASH.DAT: cannot be written: there is no folder out"},
      {"a file where the folder would be", "en", "app.bin/FLASH.DAT",
       "app.bin/FLASH.DAT: cannot be written: there is no folder app.bin"},
      {"no permission", "en", "locked/FLASH.DAT",
       "locked/FLASH.DAT: cannot be written: no permission to write in the folder locked"},
      {"no such folder, in German", "de", "out/FLASH.DAT",
       "out/FLASH.DAT: kann nicht geschrieben werden: es gibt keinen Ordner out"},
      {"no permission, in German", "de", "locked/FLASH.DAT",
       "locked/FLASH.DAT: kann nicht geschrieben werden: keine Berechtigung, im Ordner locked zu "
       "schreiben"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv language("TARNOCK_LANG", c.language.c_str());
    TempCwd cwd;
    WriteBytes("app.bin", Pattern(64, 1));
    std::filesystem::create_directory("locked");
    // Everyone may list and enter the folder but no one may write, so the run fails on permission
    // and not because the folder cannot be found.
    std::filesystem::permissions(
        "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                      std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    // The other user has to enter the working directory and read app.bin. Without this the run
    // could fail earlier, with another message than the one expected.
    std::filesystem::permissions(cwd.path(), std::filesystem::perms::all);
    // The packer runs as another user because permission bits do not hold back root: a test run as
    // root would write into `locked` and see no error.
    const CliResult result =
        RunPackAsOtherUser(WithDevice({"--app", "app.bin@0x0", "--out", c.out}), cwd.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tarnock-pack: " + c.err + "\n");
    // The working directory is writable for the packer, so a temporary file could have been left
    // there. The full list of names shows that there is none.
    EXPECT_EQ(Names(cwd.path()), (std::vector<std::string>{"app.bin", "locked"}));
    EXPECT_TRUE(std::filesystem::is_empty("locked"));
  }
}

// More lines than an area's table holds: two runs in every 16-byte block from 0000 to 8FFF.
std::string TooManyLines() {
  // Each run has 4 bytes followed by a hole of 4, so neighbours cannot join into one line. 0x9000
  // / 8 = 4608 runs give 4608 lines, above the limit of 4096, while all addresses stay within 64
  // KiB so that no other check refuses the file first.
  std::vector<Block> halves;
  for (uint32_t address = 0; address < 0x9000; address += 8) halves.push_back({address, "abcd"});
  return IntelHex(halves);
}

TEST(PackTest, WhatCannotBePackedIsRefusedByFileAndLineAndNothingIsWritten) {
  const std::string eof = ":00000001FF\n";
  // An Intel HEX checksum brings the sum of all bytes to 0 modulo 256: 01 + 00 + 00 + 00 + 41 =
  // 42, and 100 - 42 = BE. The checksum cases use BF for this same record.
  const std::string record = ":0100000041BE\n";  // 41 at 0000
  // An extended linear address record with upper half 0001: the data record after it lands at
  // 0x10000, the first address beyond the application's 64 KiB.
  const std::string linear1 = ":020000040001F9\n";
  const std::string prefix = "tarnock-pack: ";
  const struct {
    std::string name;
    // Cases without files either test a missing input or are usage errors. The latter name an
    // a.hex that does not exist and still expect the usage message, so the options must be checked
    // before any input is opened.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    // 1 means the inputs or the output were refused, 2 that the command line itself was wrong;
    // with 2 the message ends in the hint to `--help`.
    int status;
    std::string err;
  } cases[] = {
      // Intel HEX
      {"HEX checksum",
       {{"bad.hex", ":020000040000FA\n:0100000041BF\n" + eof}},
       {"--app", "bad.hex"},
       1,
       "bad.hex:2: checksum is BF, but the record's bytes give BE"},
      {"HEX odd digits",
       {{"bad.hex", ":0100000041B\n" + eof}},
       {"--app", "bad.hex"},
       1,
       "bad.hex:1: the record has an odd number of hex digits"},
      {"HEX no digit",
       {{"bad.hex", ":01000000G1BE\n" + eof}},
       {"--app", "bad.hex"},
       1,
       "bad.hex:1: 'G' is no hex digit"},
      {"HEX count",
       {{"bad.hex", ":0200000041BD\n" + eof}},
       {"--app", "bad.hex"},
       1,
       "bad.hex:1: the record holds 1 data bytes, its count says 2"},
      {"HEX too short",
       {{"bad.hex", ":000000\n" + eof}},
       {"--app", "bad.hex"},
       1,
       "bad.hex:1: the record is too short: a record has at least 5 bytes"},
      {"HEX type",
       {{"bad.hex", ":00000006FA\n" + eof}},
       {"--app", "bad.hex"},
       1,
       "bad.hex:1: record type 06 is no Intel HEX record type"},
      {"HEX end with data",
       {{"bad.hex", ":01000001FFFF\n"}},
       {"--app", "bad.hex"},
       1,
       "bad.hex:1: a type 01 record holds 0 data bytes, this one 1"},
      {"HEX after the end",
       {{"bad.hex", eof + "\n" + record}},
       {"--app", "bad.hex"},
       1,
       "bad.hex:3: a line after the end-of-file record"},
      {"HEX without end",
       {{"bad.hex", record}},
       {"--app", "bad.hex"},
       1,
       "bad.hex: the file ends without an end-of-file record (:00000001FF)"},
      {"HEX past its segment",
       {{"bad.hex", ":02FFFF00AABB9B\n" + eof}},
       {"--app", "bad.hex"},
       1,
       "bad.hex:1: the record's 2 bytes from offset 0xFFFF run past the end of its 64 KiB "
       "segment"},
      {"HEX line no record",
       {{"bad.hex", record + "hello\n" + eof}},
       {"--app", "bad.hex"},
       1,
       "bad.hex:2: the line is no Intel HEX record: it does not start with ':'"},
      {"application above 64 KiB",
       {{"big.hex", linear1 + record + eof}},
       {"--app", "big.hex"},
       1,
       "big.hex:2: application data at 0x10000-0x10000 lies outside 64 KiB (0x0000-0xFFFF)"},
      {"two records on one byte",
       {{"a.hex", record + record + eof}},
       {"--app", "a.hex"},
       1,
       "a.hex:2: bytes 0x0000-0x0000 overlap those of a.hex:1"},
      {"two inputs overlap",
       {{"a.hex", IntelHex({{0, Pattern(16, 1)}})}, {"b.bin", "12345678"}},
       {"--app", "a.hex", "--app", "b.bin@0x8"},
       1,
       "b.bin: bytes 0x0008-0x000F overlap those of a.hex:2"},
      {"external inputs overlap",
       {{"a.s37", SRecords({{0x00100000, Pattern(32, 1)}}, 3)}, {"b.bin", "12345678"}},
       {"--ext", "a.s37", "--ext", "b.bin@0x100018"},
       1,
       "b.bin: bytes 0x00100018-0x0010001F overlap those of a.s37:3"},
      // S-records
      {"S-record checksum",
       {{"bad.s19", "S10400004100\nS9030000FC\n"}},
       {"--app", "bad.s19"},
       1,
       "bad.s19:1: checksum is 00, but the record's bytes give BA"},
      {"S4",
       {{"bad.s19", "S4030000FC\n"}},
       {"--app", "bad.s19"},
       1,
       "bad.s19:1: S4 is no S-record type"},
      {"S-record count",
       {{"bad.s19", "S104000041BA\nS5030002FA\nS9030000FC\n"}},
       {"--app", "bad.s19"},
       1,
       "bad.s19:2: the count record says 2 data records, but 1 came before it"},
      {"S-record without end or count",
       {{"bad.s19", "S104000041BA\n"}},
       {"--app", "bad.s19"},
       1,
       "bad.s19: the file ends without an end record (S7, S8 or S9) and without a count record "
       "(S5 or S6) after its last data: it may be cut short"},
      {"S-record data after its count, without end",
       {{"bad.s19", "S104000041BA\nS5030001FB\nS104000141B9\n"}},
       {"--app", "bad.s19"},
       1,
       "bad.s19: the file ends without an end record (S7, S8 or S9) and without a count record "
       "(S5 or S6) after its last data: it may be cut short"},
      {"S-record count without its line end, without end",
       {{"bad.s19", "S104000041BA\nS5030001FB"}},
       {"--app", "bad.s19"},
       1,
       "bad.s19: the file ends without an end record (S7, S8 or S9) and without a count record "
       "(S5 or S6) after its last data: it may be cut short"},
      {"S1 past 16 bits",
       {{"bad.s19", "S105FFFF414279\nS9030000FC\n"}},
       {"--app", "bad.s19"},
       1,
       "bad.s19:1: the record's 2 bytes from 0xFFFF run past the end of its 16-bit addresses"},
      {"S-record too short",
       {{"bad.s19", "S10200FD\nS9030000FC\n"}},
       {"--app", "bad.s19"},
       1,
       "bad.s19:1: an S1 record has at least 3 bytes after its count, this one 2"},
      {"S-record count field",
       {{"bad.s19", "S1050000\nS9030000FC\n"}},
       {"--app", "bad.s19"},
       1,
       "bad.s19:1: the record holds 2 bytes after its count, its count says 5"},
      // Files and binaries
      {"neither kind",
       {{"notes.txt", "hello\n"}},
       {"--app", "notes.txt"},
       1,
       "notes.txt: the file is neither Intel HEX (a first line starting with ':') nor S-records "
       "(a first line starting with S and a digit); give a binary file as notes.txt@0xADDRESS"},
      {"missing file",
       {},
       {"--app", "nothing.hex"},
       1,
       "nothing.hex: cannot be read: No such file or directory"},
      {"binary address without 0x",
       {{"app.bin", "1234"}},
       {"--app", "app.bin@1000"},
       1,
       "app.bin@1000: the address after @ is no hexadecimal number after 0x, such as "
       "app.bin@0x8000"},
      {"HEX given an address",
       {{"a.hex", record + eof}},
       {"--app", "a.hex@0x0"},
       1,
       "a.hex: the file holds Intel HEX or S-records; give it without @ADDRESS"},
      {"empty binary",
       {{"empty.bin", ""}},
       {"--app", "empty.bin@0x0"},
       1,
       "empty.bin: the file is empty"},
      {"binary past 64 KiB",
       {{"big.bin", Pattern(32, 1)}},
       {"--app", "big.bin@0xFFF0"},
       1,
       "big.bin: application data at 0xFFF0-0x1000F lies outside 64 KiB (0x0000-0xFFFF)"},
      {"binary past 4 GiB",
       {{"big.bin", Pattern(32, 1)}},
       {"--ext", "big.bin@0xFFFFFFF0"},
       1,
       "big.bin: external data at 0xFFFFFFF0-0x10000000F lies outside 4 GiB "
       "(0x00000000-0xFFFFFFFF)"},
      // Areas
      {"outside every area",
       {{"a.bin", Pattern(32, 1)}},
       {"--app", "a.bin@0x1000", "--area", "1=1000-100F"},
       1,
       "a.bin: bytes 0x1010-0x101F lie outside every area (1=1000-100F)"},
      {"between two areas",
       {{"a.hex", IntelHex({{0x0FF8, Pattern(40, 1)}})}},
       {"--app", "a.hex", "--area", "1=0000-0FFF", "--area", "2=1010-1FFF"},
       1,
       "a.hex:2: bytes 0x1000-0x1007 lie outside every area (1=0000-0FFF, 2=1010-1FFF)"},
      {"no one run without --area",
       {{"a.bin", Pattern(16, 1)}, {"b.bin", Pattern(16, 2)}},
       {"--app", "a.bin@0x1000", "--app", "b.bin@0x2000"},
       1,
       "the application data is not one run of bytes (0x1000-0x100F, 0x2000-0x200F); give each "
       "part its area with --area N=START-END"},
      {"an area without data",
       {{"a.bin", Pattern(16, 1)}},
       {"--app", "a.bin@0x1000", "--area", "1=1000-1FFF", "--area", "2=2000-2FFF"},
       1,
       "--area 2=2000-2FFF holds no data"},
      {"no data at all", {{"a.hex", eof}}, {"--app", "a.hex"}, 1, "the inputs hold no data"},
      {"output in a missing folder",
       {{"a.bin", Pattern(16, 1)}},
       {"--app", "a.bin@0x0", "--out", "nowhere/FLASH.DAT"},
       1,
       "nowhere/FLASH.DAT: cannot be written: there is no folder nowhere"},
      // What a run would refuse, in --check-file's words
      {"critical area off its page",
       {{"a.bin", Pattern(32, 1)}},
       {"--app", "a.bin@0x1010", "--critical", "1"},
       1,
       "a run would refuse the file, so it is not written:\n"
       "  area 1 is critical, but its first line 0x1010 does not start an erase page of 512 "
       "bytes"},
      {"critical area with a gap",
       {{"a.hex", IntelHex({{0x1000, Pattern(32, 1)}, {0x1030, "x"}})}},
       {"--app", "a.hex", "--area", "1=1000-11FF", "--critical", "1"},
       1,
       "a run would refuse the file, so it is not written:\n"
       "  area 1 is critical, but its line 3 at 0x1030 does not follow the line before it at "
       "0x1010"},
      {"more lines than an area holds",
       {{"halves.hex", TooManyLines()}},
       {"--app", "halves.hex", "--area", "1=0000-FFFF"},
       1,
       "a run would refuse the file, so it is not written:\n"
       "  area 1 has 4608 lines, but at most 4096 are possible"},
      // Usage
      {"area syntax",
       {},
       {"--app", "a.hex", "--area", "4=0000-0FFF"},
       2,
       "--area 4=0000-0FFF: give N=START-END, N from 1 to 3 and the first and last address in "
       "hex, such as 1=1000-7FFF\nTry 'tarnock-pack --help'."},
      {"areas overlap",
       {},
       {"--app", "a.hex", "--area", "1=1000-1FFF", "--area", "2=1800-27FF"},
       2,
       "--area 2=1800-27FF overlaps --area 1=1000-1FFF\nTry 'tarnock-pack --help'."},
      {"area numbers with a gap",
       {},
       {"--app", "a.hex", "--area", "2=1000-1FFF"},
       2,
       "--area 2 needs --area 1: the areas are numbered from 1 on\nTry 'tarnock-pack --help'."},
      {"critical without its area",
       {},
       {"--app", "a.hex", "--area", "1=1000-1FFF", "--critical", "2"},
       2,
       "--critical 2: there is no --area 2\nTry 'tarnock-pack --help'."},
      {"unknown enable mode",
       {},
       {"--app", "a.hex", "--enable-modes", "05 0A"},
       2,
       "--enable-modes: '0A' is no enable mode; the modes are 01 02 03 04 05 06 07 08 09\n"
       "Try 'tarnock-pack --help'."},
      {"requirement no number",
       {},
       {"--app", "a.hex", "--require-product", "12a"},
       2,
       "--require-product: '12a' is no number (decimal, or hexadecimal after 0x or $)\n"
       "Try 'tarnock-pack --help'."},
      {"project with a quote",
       {},
       {"--app", "a.hex", "--project", "say \"hi\""},
       2,
       "--project: 'say \"hi\"' holds a double quote or a control character\n"
       "Try 'tarnock-pack --help'."},
      {"project beyond Windows-1252",
       {},
       {"--app", "a.hex", "--project", "\xC5\x81\xC3\xB3\x64\xC5\xBA"},
       2,
       "--project: '\xC5\x81\xC3\xB3\x64\xC5\xBA' holds a character that Windows-1252 lacks\n"
       "Try 'tarnock-pack --help'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempCwd cwd;
    std::vector<std::string> names;
    for (const auto& [name, content] : c.files) {
      WriteBytes(name, content);
      names.push_back(name);
    }
    // The names are sorted to match the listing they are compared with, since a case may give its
    // files in any order.
    std::sort(names.begin(), names.end());
    const CliResult result = RunPack(WithDevice(c.args), cwd.path());
    EXPECT_EQ(result.status, c.status);
    // The whole error text is compared, so a second message or an extra notice fails the case as
    // well.
    EXPECT_EQ(result.err, prefix + c.err + "\n");
    EXPECT_EQ(result.out, "");
    // The directory may hold the inputs and nothing else. This covers FLASH.DAT, an output under
    // another name and leftover temporary files in one check.
    EXPECT_EQ(Names(cwd.path()), names) << "a file was left";
  }
}

// A refused input leaves the flash file and the signature of an earlier pack as they were.
TEST(PackTest, ARefusalLeavesTheEarlierFileAsItWas) {
  TempCwd cwd;
  // Plain text is enough for both files, as the test only asks whether their bytes survive.
  WriteBytes("FLASH.DAT", "earlier");
  WriteBytes("FLASH.DAT.minisig", "earlier signature");
  WriteBytes("bad.hex", ":0100000041BF\n:00000001FF\n");
  const CliResult result = RunPack(WithDevice({"--app", "bad.hex"}), cwd.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "tarnock-pack: bad.hex:1: checksum is BF, but the record's bytes give BE\n");
  EXPECT_EQ(ReadFile("FLASH.DAT"), "earlier");
  EXPECT_EQ(ReadFile("FLASH.DAT.minisig"), "earlier signature");
  // The exact list also shows that no temporary file remains beside the earlier two.
  EXPECT_EQ(Names(cwd.path()),
            (std::vector<std::string>{"FLASH.DAT", "FLASH.DAT.minisig", "bad.hex"}));
}

// An unsigned file replaces a signed one: the old signature goes with it, as it would call
// the new file altered.
TEST(PackTest, AnUnsignedFileTakesTheOldSignatureAway) {
  TempCwd cwd;
  WriteBytes("FLASH.DAT", "earlier");
  WriteBytes("FLASH.DAT.minisig", "earlier signature");
  WriteBytes("app.bin", Pattern(64, 1));
  const CliResult result = RunPack(WithDevice({"--app", "app.bin@0x0"}), cwd.path());
  EXPECT_EQ(result.status, 0) << result.err;
  // 64 bytes without `--area` give area 1 from 0000 to 003F in 4 lines of 16. The external flash
  // is listed even when empty, and the removal of the signature is reported as part of a
  // successful run on standard output.
  EXPECT_EQ(result.out,
            "Wrote FLASH.DAT:\n"
            "  area 1  0000-003F  4 lines, 64 bytes\n"
            "  external flash  0 lines, 0 bytes\n"
            "Removed FLASH.DAT.minisig: it signed the file this one replaces.\n");
  // Both halves matter: FLASH.DAT is there and its signature is gone, with no other file added.
  EXPECT_EQ(Names(cwd.path()), (std::vector<std::string>{"FLASH.DAT", "app.bin"}));
}

// In German the packer says what it did and why it refused in German; files, lines and
// options stay as they are.
TEST(PackTest, SpeaksGerman) {
  // Set once for all cases, as the variable stays in force until the test ends and each packer
  // started below takes it over.
  const ScopedEnv german("TARNOCK_LANG", "de");
  // The usage cases cover two sources of messages: the packer's own check of an area that ends
  // before it begins, and the general check of an option's value range. Both have to be
  // translated, along with the closing hint.
  const struct {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {"a line of an input",
       {{"bad.hex", ":0100000041BF\n:00000001FF\n"}},
       {"--app", "bad.hex"},
       1,
       "",
       "tarnock-pack: bad.hex:1: Prüfsumme ist BF, aber die Bytes des Records ergeben BE\n"},
      {"a usage error of its own",
       {},
       {"--app", "a.hex", "--area", "1=2000-1000"},
       2,
       "",
       "tarnock-pack: --area 1=2000-1000: der Bereich endet, bevor er beginnt\n"
       "Siehe 'tarnock-pack --help'.\n"},
      {"a usage error of the command line's",
       {},
       {"--app", "a.hex", "--critical", "4"},
       2,
       "",
       "tarnock-pack: --critical: Wert 4 liegt nicht im Bereich 1 bis 3\n"
       "Siehe 'tarnock-pack --help'.\n"},
      {"the file written",
       {{"app.bin", Pattern(64, 1)}},
       {"--app", "app.bin@0x0"},
       0,
       "FLASH.DAT geschrieben:\n"
       "  Bereich 1  0000-003F  4 Zeilen, 64 Bytes\n"
       "  externer Flash  0 Zeilen, 0 Bytes\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempCwd cwd;
    for (const auto& [name, content] : c.files) WriteBytes(name, content);
    const CliResult result = RunPack(WithDevice(c.args), cwd.path());
    EXPECT_EQ(result.status, c.status);
    // Both streams are compared in full in each case, so a text in the wrong language or on the
    // wrong stream fails, including any output that should be empty.
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
}  // namespace tarnock::test
