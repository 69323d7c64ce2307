/*
 * Checks the popup menu as it is built, before any window fills in its state: order, captions,
 * check boxes and the slot number stored with each TIO item. It also compares how two checkable
 * items react to being chosen, and covers the function that makes the slot captions, including
 * slot numbers outside the valid range.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "controller/MenuCommands.h"
#include "window/PopupMenu.h"

// The menu as a user reads it from the top: "-" is a separator line; a check box shows a mark.
TEST(PopupMenu, ShowsItsCaptionsInOrder) {
  QWidget owner;
  const mainwindow::PopupMenuItems items = mainwindow::BuildPopupMenu(&owner);
  struct Expected {
    const char* caption;
    bool checkBox;
  };
  // Separators take up positions in the action list like any other item. The check of the TIO
  // items further down relies on this: one item and one separator come first, so slot 0 is at
  // index 2.
  const std::vector<Expected> expected = {
      {"Update Value Display", true},
      {"-", false},
      {"TIO 1 nicht zugeordnet", false},
      {"TIO 2 nicht zugeordnet", false},
      {"TIO 3 nicht zugeordnet", false},
      {"TIO 4 nicht zugeordnet", false},
      {"Show TIO Messages", true},
      {"-", false},
      {"Show Tio List", false},
      {"-", false},
      {"Start TIO", false},
      {"Send the Console's Values Again", false},
      {"-", false},
      {"Save Start", true},
  };
  const QList<QAction*> actions = items.menu->actions();
  // Has to stop the test on a mismatch, since the loop uses the expected table's index on the
  // action list.
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const QAction& action = *actions[i];
    const std::string shown = action.isSeparator() ? "-" : action.text().toStdString();
    EXPECT_EQ(shown, expected[i].caption) << "item " << i;
    EXPECT_EQ(action.isCheckable(), expected[i].checkBox) << shown;
    // A new menu has no marks at all, not even on Save Start; setting them is left to the code
    // that uses the menu.
    EXPECT_FALSE(action.isChecked()) << shown;
  }
  for (int slot = 0; slot < controller::kSlotCount; ++slot) {
    // The stored number counts from 0 while the caption counts from 1, so the item \"TIO 1\"
    // carries 0.
    EXPECT_EQ(actions[2 + slot]->data().toInt(), slot)
        << "the item that configures TIO " << slot + 1;
  }
}

TEST(PopupMenu, ClickingSaveStartKeepsItsMark) {
  QWidget owner;
  const mainwindow::PopupMenuItems items = mainwindow::BuildPopupMenu(&owner);
  items.saveStart->setChecked(true);
  // Triggering a checkable QAction normally flips its mark, which would clear this one. Save Start
  // must stay marked, while the value display item, triggered from its unchecked state below,
  // flips as usual and ends up checked.
  items.saveStart->trigger();
  EXPECT_TRUE(items.saveStart->isChecked());
  items.updateValues->trigger();
  EXPECT_TRUE(items.updateValues->isChecked());
}

TEST(PopupMenu, SlotCaptionShowsTheAddressOrThatNoneIsAssigned) {
  const std::array<std::string, controller::kSlotCount> addresses = {"", "127.0.0.3", "",
                                                                     "10.0.0.7"};
  // An empty address yields the \"nicht zugeordnet\" caption. Slots 4 and -1 lie outside the array
  // of addresses; they must give just the number, \"TIO 5\" and \"TIO 0\", without an address
  // being read.
  const std::vector<std::pair<int, std::string>> table = {{0, "TIO 1 nicht zugeordnet"},
                                                          {1, "TIO 2: 127.0.0.3"},
                                                          {2, "TIO 3 nicht zugeordnet"},
                                                          {3, "TIO 4: 10.0.0.7"},
                                                          {4, "TIO 5"},
                                                          {-1, "TIO 0"}};
  for (const auto& [slot, caption] : table) {
    EXPECT_EQ(controller::SlotMenuCaption(slot, addresses), caption) << slot;
  }
}
