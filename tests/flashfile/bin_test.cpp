/*
 * Checks the conversions between texts, integers and byte strings, and the choice of one of two
 * texts by a flag. Most tests walk a table and trace the text under test, so a failure names its
 * case. A refused text must raise vcl::EConvertError, and the whole message is compared, since it
 * quotes what could not be read: StrToInt quotes its text unchanged, the hexadecimal functions
 * quote the digits behind a "$". The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "fBin/fBin.h"
#include "vcl/vcl.h"

namespace {

struct IntCase {
  const char* text;
  int32_t value;
};

TEST(StrToInt, ReadsDecimalAndHexadecimalTexts) {
  // A hexadecimal text may fill all 32 bits and is read as a bit pattern, so $FFFFFFFF gives -1,
  // while a decimal text must lie within the signed range.
  const IntCase cases[] = {
      {"0", 0},
      {"42", 42},
      {"   42", 42},
      {"+7", 7},
      {"-5", -5},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$1F", 31},
      {"$1f", 31},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0XaB", 0xAB},
      {"  $FF", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$000000001", 1},  // leading zeros are not significant
      {"$0000000000000000", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToInt(c.text), c.value);
  }
}

// The one raising conversion: every text that is no number names itself in the error.
TEST(StrToInt, RefusesTextsThatAreNoNumber) {
  // Near misses of the accepted forms: a blank may lead but not trail, a tab is no blank, a sign
  // does not go with "$", and 2147483648 is one above the largest value.
  const char* cases[] = {
      "",     " ",   "12a", "42 ",        "-",   "+",   "2147483648", "-2147483649", "99999999999",
      "$",    "0x",  "x",   "$123456789", "$1G", "$ 1", "-$10",       "1.5",         "--1",
      "00x5", "\t5",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    try {
      StrToInt(text);
      // Reached only if the conversion returned. It marks the test as failed without leaving it,
      // so the remaining texts are still tried.
      ADD_FAILURE() << "no conversion error";
    } catch (const vcl::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

TEST(HexStrTo, RemovesBlanksAndKeepsTheLowBits) {
  EXPECT_EQ(HexStrToWord("0200"), 0x0200);
  EXPECT_EQ(HexStrToWord(" 02 00 "), 0x0200);
  // Only the low 16 bits stay, so the leading 1 is dropped; in the same way 1ff gives the byte FF
  // below.
  EXPECT_EQ(HexStrToWord("12345"), 0x2345);  // no range test
  EXPECT_EQ(HexStrToDWord("00010000"), 0x10000u);
  EXPECT_EQ(HexStrToDWord("FFFFFFFF"), 0xFFFFFFFFu);
  EXPECT_EQ(HexStrToDWord("000000000001"), 1u);
  EXPECT_EQ(HexStrToByte("1ff"), 0xFF);
  EXPECT_EQ(HexStrToByte("a"), 0x0A);
}

TEST(HexStrTo, RaisesForEmptyNonHexOrOverlongTexts) {
  struct Case {
    const char* text;
    const char* named;  // the text the error names: "$" + the text without blanks
  };
  // Nine significant digits exceed 32 bits and raise for all three functions, even those that
  // would keep only the low bits of a shorter text.
  const Case cases[] = {
      {"", "$"},     {"   ", "$"}, {"02G0", "$02G0"}, {"1 2 3 4 5 6 7 8 9", "$123456789"},
      {"-1", "$-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string expected = "'" + std::string(c.named) + "' is not a valid integer value";
    // The plus turns each lambda into a plain function pointer, giving the three one common type,
    // which the braced list needs.
    for (auto convert :
         {+[](const char* t) { HexStrToWord(t); }, +[](const char* t) { HexStrToDWord(t); },
          +[](const char* t) { HexStrToByte(t); }}) {
      try {
        convert(c.text);
        ADD_FAILURE() << "no conversion error";
      } catch (const vcl::EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
    }
  }
}

TEST(HexStrToBin, FormsBytesFromPairsFromTheLeft) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"01 02 0A ff", "\x01\x02\x0a\xff"},
      {"ABC", "\xab\x0c"},  // a last single digit makes a byte of its own
      {"A B C D", "\xab\xcd"},
      {"00 00", std::string(2, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexStrToBin(c.text), c.bytes);
  }
  // The reusing form replaces what the result held.
  std::string result = "old";
  HexStrToBin("1234", result);
  EXPECT_EQ(result, "\x12\x34");
}

TEST(HexStrToBin, RaisesForAPairThatIsNoHex) {
  // The error names just the pair that failed: in "0102x" the pairs 01 and 02 are read, and the
  // single x is left.
  for (auto [text, named] : {std::pair{"01 G2", "$G2"}, std::pair{"0102x", "$x"}}) {
    SCOPED_TRACE(text);
    try {
      HexStrToBin(text);
      ADD_FAILURE() << "no conversion error";
    } catch (const vcl::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(named) + "' is not a valid integer value");
    }
  }
}

TEST(ToBin, HighByteFirst) {
  EXPECT_EQ(WordToBin(0x1234), "\x12\x34");
  // The length is given because a literal with a zero byte would otherwise end there, here before
  // its first character.
  EXPECT_EQ(WordToBin(0x00FF), std::string("\0\xff", 2));
  EXPECT_EQ(DWordToBin(0x01020304), "\x01\x02\x03\x04");
  EXPECT_EQ(DWordToBin(0xFF000000), std::string("\xff\0\0\0", 4));
}

TEST(BinToHexStr, PairsSeparatedByBlanks) {
  EXPECT_EQ(BinToHexStr(""), "");
  EXPECT_EQ(BinToHexStr(std::string("\x02\x0f\xff\x00", 4)), "02 0F FF 00");
  EXPECT_EQ(HexStrToBin(BinToHexStr(std::string("\x00\x03\xA5", 3))),
            std::string("\x00\x03\xA5", 3));
}

TEST(SelectStr, PicksByFlagAndLeavesOtherFlagsAlone) {
  // One string goes through all four calls, so after flag 0 has set "no", the flags 2 and -1 must
  // leave exactly that.
  std::string result = "before";
  SelectStr(1, "yes", "no", result);
  EXPECT_EQ(result, "yes");
  SelectStr(0, "yes", "no", result);
  EXPECT_EQ(result, "no");
  SelectStr(2, "yes", "no", result);
  EXPECT_EQ(result, "no");
  SelectStr(-1, "yes", "no", result);
  EXPECT_EQ(result, "no");
  EXPECT_EQ(SelectStr(true, "True", "False"), "True");
  EXPECT_EQ(SelectStr(false, "True", "False"), "False");
}

}  // namespace
