/*
 * Checks that a multi-byte character going out shrinks to one question mark, while an incoming
 * byte such as E9 becomes U+FFFD in UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "stagebox/WireText.h"

namespace {

TEST(WireText, NonAsciiBecomesOneQuestionMarkAndBytesAbove7FBecomeReplacement) {
  EXPECT_EQ(ToWireAscii("set \xC3\xA9t\xE2\x82\xAC"), "set ?t?");
  std::string batch = "prmnum\r\n";
  AppendWireAscii(batch, "devinfo na\xC3\xAFve");
  EXPECT_EQ(batch, "prmnum\r\ndevinfo na?ve") << "appends after what the batch holds";
  EXPECT_EQ(FromWireBytes("a\xE9z"), "a\xEF\xBF\xBDz");
}

}  // namespace
