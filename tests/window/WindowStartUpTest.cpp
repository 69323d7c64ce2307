#include <gtest/gtest.h>

#include <QComboBox>

#include "tests/support/program/ProgramFixture.h"

namespace {

// The caption stays the window's own when start-up ends before the bridge names an address.
class Spine : public testsupport::ProgramFixture {};

TEST_F(Spine, NoHostAddressEndsStartUpEarly) {
  Start({});
  EXPECT_TRUE(LogHas("No valid IP address found. Please check your network settings."));
  EXPECT_EQ(window->windowTitle(), "Network to TIO");
  EXPECT_FALSE(bridge->SlotStartPending()) << "no slot starts until the user chooses Start TIO";
  EXPECT_TRUE(window->findChild<QComboBox*>("addressBox")->isHidden());
}

}  // namespace
