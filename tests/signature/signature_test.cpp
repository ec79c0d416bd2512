// A flash file's signature as minisign makes it, checked as a run checks it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "fQuickIni/fQuickIni.h"
#include "image/flash_gate.h"
#include "image/flash_image.h"
#include "image/results.h"
#include "support/flash_file.h"
#include "support/minisign_tool.h"
#include "support/sim_rig.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

// Each test starts with two key pairs and a sample flash file that is not signed yet. The members
// are public because the case table's functions get the fixture as an argument and work on its
// files and keys.
class SignatureTest : public testing::Test {
 public:
  void SetUp() override {
    maker = MakeMinisignKey(cwd.path(), "maker");
    other = MakeMinisignKey(cwd.path(), "other");
    FlashFile::Sample().Save(file);
  }
  // The maker's key as the only key trusted here.
  TrustedKeys MakerTrusted() const {
    TrustedKeys keys;
    std::string error;
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // one. If the key was not taken, the keys come back as they are and the test goes on, marked
    // as failed.
    EXPECT_TRUE(AddTrustedKeys({}, {maker.pub.string()}, keys, error)) << error;
    return keys;
  }
  // The qualified name is needed: inside this namespace a plain FlashFile is the test helper that
  // builds and saves files, not the program's type that holds what was read.
  tarnock::FlashFile Read() const {
    tarnock::FlashFile read;
    EXPECT_EQ(ReadFlashFile(file.string(), read), 0);
    return read;
  }

  // Must stay the first member, because `file` is built from its path and `signature` from `file`.
  // It is also destroyed last, after everything that names a path in it.
  TempCwd cwd;
  fs::path file = cwd.path() / "FLASH.DAT";
  std::string signature = file.string() + ".minisig";
  MinisignKey maker, other;
};

// Replaces the first `from` in `path` by `to`.
void Edit(const fs::path& path, const std::string& from, const std::string& to) {
  std::string text = ReadFile(path);
  const size_t at = text.find(from);
  // A text that is not found fails the test. Otherwise a changed sample or signature layout would
  // leave the file untouched, and a case about an altered file would check an intact one.
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  // The stream is a temporary that closes at the end of the statement, so the new text is on disk
  // before the caller reads the file again.
  std::ofstream(path, std::ios::binary) << text;
}

TEST_F(SignatureTest, EachCaseIsToldApart) {
  // Each case prepares the files in `make` and names the state expected. `detail` is a function
  // because key ids and paths exist only once the fixture is set up; it returns a fragment that
  // the verdict's text must contain.
  const struct {
    const char* what;
    std::function<void(SignatureTest&)> make;
    SignatureState state;
    std::function<std::string(const SignatureTest&)> detail;
  } cases[] = {
      {"signed, prehashed", [](SignatureTest& t) { MinisignSign(t.maker, t.file); },
       SignatureState::kVerified,
       [](const SignatureTest& t) {
         return "signed by key " + t.maker.id + ", trusted here (" + t.maker.pub.string() +
                "): timestamp:";
       }},
      {"signed with the legacy algorithm",
       [](SignatureTest& t) { MinisignSign(t.maker, t.file, true); }, SignatureState::kVerified,
       [](const SignatureTest& t) { return "signed by key " + t.maker.id + ", trusted here"; }},
      {"one data byte changed after signing, still well-formed",
       [](SignatureTest& t) {
         MinisignSign(t.maker, t.file);
         Edit(t.file, "\"1000 10 11", "\"1000 10 12");
       },
       SignatureState::kAltered,
       [](const SignatureTest& t) {
         return "the flash file does not match its signature by key " + t.maker.id +
                ": it was altered after it was signed";
       }},
      {"legacy signature, file changed",
       [](SignatureTest& t) {
         MinisignSign(t.maker, t.file, true);
         Edit(t.file, "Projectname", "ProjectName");
       },
       SignatureState::kAltered,
       [](const SignatureTest& t) { return "does not match its signature by key " + t.maker.id; }},
      {"trusted comment changed",
       [](SignatureTest& t) {
         MinisignSign(t.maker, t.file);
         // Puts a 1 in front of the time stamp's digits. The flash file still matches its
         // signature, so only the second signature, which covers the trusted comment, can reveal
         // the change; the text expected therefore blames the comment and not the file.
         Edit(t.signature, "trusted comment: timestamp:", "trusted comment: timestamp:1");
       },
       SignatureState::kAltered,
       [](const SignatureTest& t) {
         return "the trusted comment of the signature by key " + t.maker.id +
                " was altered after it was signed";
       }},
      {"signed by a key not trusted here", [](SignatureTest& t) { MinisignSign(t.other, t.file); },
       SignatureState::kUntrustedKey,
       [](const SignatureTest& t) {
         return "the flash file is signed by key " + t.other.id + ", which is not trusted here";
       }},
      {"no signature file", [](SignatureTest&) {}, SignatureState::kUnsigned,
       [](const SignatureTest& t) {
         return "the flash file is not signed: there is no " + t.signature;
       }},
      {"signature file cut short",
       [](SignatureTest& t) {
         MinisignSign(t.maker, t.file);
         std::string text = ReadFile(t.signature);
         // The text was read into memory first, as opening the stream empties the file. Half of it
         // is then written back.
         std::ofstream(t.signature, std::ios::binary) << text.substr(0, text.size() / 2);
       },
       SignatureState::kMalformed,
       [](const SignatureTest& t) {
         return "the signature file " + t.signature + " is malformed: ";
       }},
      {"signature of an unknown algorithm",
       [](SignatureTest& t) {
         MinisignSign(t.maker, t.file);
         // In base64, R and U carry the letter E and the upper half of D. V raises that half from
         // 4 to 5, so the second byte goes from 0x44 to 0x54 and the key id after it stays as it
         // was. The line break ties the match to the start of a line.
         Edit(t.signature, "\nRU", "\nRV");  // "ED" becomes "EU"
       },
       SignatureState::kMalformed,
       [](const SignatureTest&) { return "the signature's algorithm is neither Ed nor ED"; }},
      {"a folder where the signature file should be",
       [](SignatureTest& t) { fs::create_directory(t.signature); }, SignatureState::kMalformed,
       [](const SignatureTest& t) {
         return "the signature file " + t.signature + " cannot be read: its size cannot be learnt";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases edit the flash file and leave a signature or a folder behind, so both are reset before
    // each one. remove_all takes either kind and does not mind that nothing is there.
    FlashFile::Sample().Save(file);
    fs::remove_all(signature);
    c.make(*this);
    const SignatureVerdict verdict = CheckSignature(Read(), MakerTrusted());
    EXPECT_EQ(verdict.state, c.state) << verdict.detail;
    // Looks for the fragment anywhere in the text, because some details go on with parts that
    // vary, such as the time stamp.
    EXPECT_NE(verdict.detail.find(c.detail(*this)), std::string::npos) << verdict.detail;
  }
}

TEST_F(SignatureTest, ARunRefusesAnythingButAVerifiedFileOnceAKeyIsKnownOrOneIsRequired) {
  TrustedKeys none, required, trusted = MakerTrusted();
  required.require = true;
  for (const SignatureState state : {SignatureState::kUnsigned, SignatureState::kUntrustedKey,
                                     SignatureState::kAltered, SignatureState::kMalformed}) {
    SignatureVerdict verdict;
    verdict.state = state;
    // With no key known and none required, nothing is refused, not even an altered file. Either a
    // trusted key or the `require` flag alone is enough to turn all four states into refusals.
    EXPECT_FALSE(Refused(verdict, none));
    EXPECT_TRUE(Refused(verdict, required));
    EXPECT_TRUE(Refused(verdict, trusted));
  }
  SignatureVerdict verified;
  verified.state = SignatureState::kVerified;
  EXPECT_FALSE(Refused(verified, trusted));
}

// The file on disk is replaced after it was read: the gate judges and loads what was read.
TEST_F(SignatureTest, TheBytesCheckedAreTheBytesLoaded) {
  MinisignSign(maker, file);
  const tarnock::FlashFile read = Read();
  // Saved without signing again, so the file on disk no longer fits its signature. A gate that
  // went back to the disk would report it as altered or load the name "Swapped".
  FlashFile::Sample().Set("Flash", "Projectname", "Swapped").Save(file);

  const auto image = std::make_unique<FlashImage>();
  const FileVerdict verdict = PassGate(&read, MakerTrusted(), *image);
  EXPECT_EQ(verdict.code, 0);
  EXPECT_EQ(verdict.signature.state, SignatureState::kVerified);
  const auto fromDisk = std::make_unique<FlashImage>();
  TfQIni ini;
  // Loading from disk proves that the swap really took place; without it, the check that the
  // gate's image lacks "Swapped" would prove little. The data bytes agree because only the project
  // name was changed.
  EXPECT_EQ(LoadFlashFile(ini, file.string(), *fromDisk), 0);
  EXPECT_EQ(fromDisk->Projectname, "Swapped");
  EXPECT_NE(image->Projectname, "Swapped");
  EXPECT_EQ(image->Area[0].Data[0].Bytes.View(), fromDisk->Area[0].Data[0].Bytes.View());
}

// The window's run: the refusal is its closing message, before the device hears a frame; a
// verified file's signer is in the success message's details.
TEST_F(SignatureTest, TheWindowSaysWhoSignedWhatItFlashedAndRefusesWhatNobodyDid) {
  MinisignSign(maker, file);
  SimRig rig;
  rig.form.TrustedKeys = MakerTrusted();
  // The run is over when Click returns, so its closing message can be checked at once. The flash
  // file, its signature and the trusted keys must all be in place before this.
  rig.form.bCOMSelect_Next->Click();
  ASSERT_EQ(rig.window.app.boxes.size(), 1u);
  EXPECT_EQ(rig.window.app.boxes[0].text, "Flash was successful");
  EXPECT_EQ(rig.window.app.boxes[0].detail.rfind("signed by key " + maker.id + ", trusted here (" +
                                                     maker.pub.string() + "): timestamp:",
                                                 0),
            0u)
      << rig.window.app.boxes[0].detail;

  // The signature of the first run is still there and now belongs to other content, so this file
  // counts as altered, not as unsigned.
  FlashFile::Sample().Set("Device", "ErasePageSize", "1024").Save(file);
  SimRig refused;
  refused.form.TrustedKeys = MakerTrusted();
  refused.form.bCOMSelect_Next->Click();
  ASSERT_EQ(refused.window.app.boxes.size(), 1u);
  EXPECT_EQ(refused.window.app.boxes[0].text,
            "Tarnock (00211): This flashfile is not approved by its maker.\r\n"
            "Please contact your dealer!");
  EXPECT_EQ(refused.window.app.boxes[0].detail,
            "the flash file does not match its signature by key " + maker.id +
                ": it was altered after it was signed\n");
  EXPECT_EQ(refused.form.Outcome().code, kFileNotApproved);
  EXPECT_TRUE(refused.device.Frames().empty());
  EXPECT_TRUE(refused.form.pClose->Visible());

  // A key file the window's folders held but could not use: unsigned files are refused too.
  fs::remove(signature);
  SimRig passedOver;
  // No key is trusted and none is required here, a state in which an unsigned file would pass. The
  // one entry in `unusable` is what makes the gate refuse, and the message has to say how to put
  // that right.
  passedOver.form.TrustedKeys.unusable = {"passed over the key file maker.pub: it holds no key"};
  passedOver.form.bCOMSelect_Next->Click();
  ASSERT_EQ(passedOver.window.app.boxes.size(), 1u);
  EXPECT_EQ(passedOver.window.app.boxes[0].detail,
            "the flash file is not signed: there is no FLASH.DAT.minisig\n"
            "a trusted key cannot be used, so only a file a trusted key verifies is taken: passed "
            "over the key file maker.pub: it holds no key; make it the maker's public key that "
            "only you or root can write, in a folder only you or root can write (chmod go-w), or "
            "remove it\n");
  EXPECT_TRUE(passedOver.device.Frames().empty());
}

}  // namespace
}  // namespace tarnock::test
