// The Windows suite's main. The cases that need an application object make their own, so that
// each sees a run begin and end.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
