// A station's copy of its line's release, read back as outside input: what was written comes
// back whole, and no header can make the reader take bytes it does not have.
#include "station/release_copy.h"

#include <gtest/gtest.h>

namespace tarnock::test {
namespace {

Release Sample() {
  Release release;
  release.id = 7;
  release.line = "line4";
  release.fileName = "FLASH.DAT";
  release.sha256 = std::string(64, 'a');
  release.publishedAt = "2026-12-18 10:00:00";
  release.bytes = std::string("flash\0file", 10);
  release.signature = "sig\n";
  return release;
}

TEST(ReleaseCopyTest, WhatIsWrittenIsReadBack) {
  for (const bool signedRelease : {true, false}) {
    Release written = Sample();
    if (!signedRelease) written.signature.reset();
    Release read;
    std::string why;
    ASSERT_TRUE(ParseReleaseCopy(ReleaseCopyText(written), "line4", read, why)) << why;
    EXPECT_EQ(read.id, 7);
    EXPECT_EQ(read.fileName, "FLASH.DAT");
    EXPECT_EQ(read.sha256, written.sha256);
    EXPECT_EQ(read.publishedAt, written.publishedAt);
    EXPECT_EQ(read.bytes, written.bytes);
    EXPECT_EQ(read.signature, written.signature);
  }
}

TEST(ReleaseCopyTest, ACopyThatDoesNotHoldWhatItsHeaderSaysIsRefused) {
  const std::string head =
      "tarnock release copy 1\nid 1\nline line4\nfile FLASH.DAT\nsha256 00\npublished t\n";
  const struct {
    const char* what;
    std::string text;
    std::string why;
  } cases[] = {
      {"lengths whose sum wraps", head + "bytes 18446744073709551615\nsignature 11\n\n0123456789",
       "its length is not the length its header gives"},
      {"more bytes than the body", head + "bytes 11\nsignature none\n\n0123456789",
       "its length is not the length its header gives"},
      {"a signature past the body", head + "bytes 4\nsignature 7\n\n0123456789",
       "its length is not the length its header gives"},
      {"a length past any number", head + "bytes 99999999999999999999\nsignature none\n\n0",
       "its header lacks a field or holds no number"},
      {"a negative length", head + "bytes -1\nsignature none\n\n0",
       "its header lacks a field or holds no number"},
      {"a length with a sign", head + "bytes +1\nsignature none\n\n0",
       "its header lacks a field or holds no number"},
      {"a length with more after it", head + "bytes 1x\nsignature none\n\n0",
       "its header lacks a field or holds no number"},
      {"no signature field", head + "bytes 1\n\n0", "its header lacks a field or holds no number"},
      {"another line's copy",
       "tarnock release copy 1\nid 1\nline line5\nfile F\nsha256 0\n"
       "published t\nbytes 1\nsignature none\n\n0",
       "it is no copy of a release of line line4"},
      {"another layout",
       "tarnock release copy 2\nid 1\nline line4\nfile F\nsha256 0\n"
       "published t\nbytes 1\nsignature none\n\n0",
       "it is no copy of a release of line line4"},
      {"a header cut short", head + "bytes 1\nsignature none\n", "its header is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Release release;
    std::string why;
    EXPECT_FALSE(ParseReleaseCopy(c.text, "line4", release, why));
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace tarnock::test
