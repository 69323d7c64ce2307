/*
 * Pins the packed notification word bit by bit: channel in bits 0 to 7, device in bits 8 to 15,
 * value in the upper 16. Packing returns an optional that is empty when a field does not fit,
 * while unpacking accepts a word of any content. The last test covers the conversion between UTF-8
 * text and wire bytes.
 */
#include <gtest/gtest.h>

#include "stagebox/LinkMessages.h"

// 30 + kGainBias has to be 286, so the bias is 256 and a gain of -6 travels as 250, which keeps
// the value field free of negative numbers.
TEST(NotifyPacking, FieldsLandInTheirBits) {
  struct Case {
    int device, channel, value;
    std::uint32_t packed;
  } cases[] = {
      {1, 3, 30 + kGainBias, (286u << 16) | (1u << 8) | 3u},
      {0, 15, -6 + kGainBias, (250u << 16) | 15u},
      {2, 0, 1, (1u << 16) | (2u << 8)},
  };
  for (const Case& c : cases) {
    auto packed = PackNotify(c.device, c.channel, c.value);
    ASSERT_TRUE(packed);
    EXPECT_EQ(*packed, c.packed);
    UnpackedNotify back = UnpackNotify(*packed);
    EXPECT_EQ(back.device, c.device);
    EXPECT_EQ(back.channel, c.channel);
    EXPECT_EQ(back.value, c.value);
  }
}

TEST(NotifyPacking, ParameterCountPutsTheDeviceInTheUpperHalf) {
  EXPECT_EQ(PackParamCount(2, 57), (2u << 16) | 57u);
}

// A field read through a signed type would come back as -1 here.
TEST(NotifyPacking, UnpackOfAllBitsIsNeverNegative) {
  UnpackedNotify all = UnpackNotify(0xFFFFFFFFu);
  EXPECT_EQ(all.device, 255);
  EXPECT_EQ(all.channel, 255);
  EXPECT_EQ(all.value, 65535);
}

TEST(NotifyPacking, ValuesThatDoNotFitAreNotPacked) {
  EXPECT_FALSE(PackNotify(256, 0, 0));
  EXPECT_FALSE(PackNotify(0, 256, 0));
  EXPECT_FALSE(PackNotify(0, 0, 65536));
  EXPECT_FALSE(PackNotify(0, 0, -1));
  EXPECT_FALSE(PackParamCount(0, -3));
  EXPECT_FALSE(PackParamCount(0, 65536));
}

// The euro sign's three bytes give one question mark, whereas a wire byte such as E9 is replaced
// on its own by the three-byte U+FFFD.
TEST(WireText, NonAsciiBecomesOneQuestionMarkAndBytesAbove7FBecomeReplacement) {
  EXPECT_EQ(ToWireAscii("set \xC3\xA9t\xE2\x82\xAC"), "set ?t?");
  std::string batch = "prmnum\r\n";
  AppendWireAscii(batch, "devinfo na\xC3\xAFve");
  EXPECT_EQ(batch, "prmnum\r\ndevinfo na?ve") << "appends after what the batch holds";
  EXPECT_EQ(FromWireBytes("a\xE9z"), "a\xEF\xBF\xBDz");
}
