// tarnock-pack.exe under Wine: the Windows build reads, places, writes and signs as the Linux
// one does, replaces an earlier file and its signature in place, and leaves nothing behind
// when it refuses.
#include <gtest/gtest.h>

#include "pack/pack_files.h"
#include "support/wine.h"

namespace tarnock::test {
namespace {

TEST(WinePack, PacksAndSignsOverAnEarlierFile) {
  const WineRig rig;
  TempCwd cwd;
  const std::vector<Block> app = {{0x1000, Pattern(100, 1)}, {0x1100, Pattern(33, 2)}};
  const std::vector<Block> ext = {{0x0001FFF0, Pattern(40, 3)}};
  WriteBytes("app.hex", IntelHex(app));
  WriteBytes("ext.bin", ext[0].bytes);
  const std::string keyId = MakeKeys("maker", true);
  WriteBytes("maker.pass", std::string(kPassword) + "\r\n");
  WriteBytes("FLASH.DAT", "earlier");
  WriteBytes("FLASH.DAT.minisig", "earlier signature");
  const std::vector<std::string> before = Names(cwd.path());

  const CliResult packed =
      rig.Run(WithDevice({"--app", "app.hex", "--ext", "ext.bin@0x1FFF0", "--area", "1=1000-1FFF",
                          "--sign", "maker.key", "--password-file", "maker.pass"}),
              cwd.path(), "tarnock-pack.exe");
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out,
            "Wrote FLASH.DAT:\n"
            "  area 1  1000-1FFF  10 lines, 133 bytes\n"
            "  external flash  3 lines, 40 bytes\n"
            "Signed it in FLASH.DAT.minisig with key " +
                keyId + ".\n");
  EXPECT_EQ(Names(cwd.path()), before) << "a file was left";
  ExpectPackedAsGiven(cwd.path(), app, ext, {{0x1000, 0x1FFF, false}});
  const ShellResult verified = Shell("minisign -Vm FLASH.DAT -p maker.pub");
  EXPECT_EQ(verified.status, 0) << verified.output;

  const std::string written = ReadFile("FLASH.DAT");
  WriteBytes("bad.hex", ":0100000041BF\n:00000001FF\n");
  const CliResult refused =
      rig.Run(WithDevice({"--app", "bad.hex"}), cwd.path(), "tarnock-pack.exe");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "tarnock-pack: bad.hex:1: checksum is BF, but the record's bytes give BE\n");
  EXPECT_TRUE(ReadFile("FLASH.DAT") == written);
}

}  // namespace
}  // namespace tarnock::test
