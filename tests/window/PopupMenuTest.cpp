#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "controller/MenuCommands.h"
#include "window/PopupMenu.h"

TEST(PopupMenu, HoldsItsItemsInOrder) {
  QWidget owner;
  const mainwindow::PopupMenuItems items = mainwindow::BuildPopupMenu(&owner);
  struct Expected {
    const char* name;
    const char* caption;
    bool separator;
    bool checkable;
    int tag;
  };
  const std::vector<Expected> expected = {
      {"mbShowValues", "Update Value Display", false, true, 0},
      {"N1", "", true, false, 0},
      {"SetTioIp1", nullptr, false, false, 0},
      {"SetTioIp2", nullptr, false, false, 1},
      {"SetTioIp3", nullptr, false, false, 2},
      {"SetTioIp4", nullptr, false, false, 3},
      {"mbShowTioMessages", "Show TIO Messages", false, true, 0},
      {"N2", "", true, false, 0},
      {"RescanTio1", "Show Tio List", false, false, 0},
      {"N3", "", true, false, 0},
      {"StartTIO1", "Start TIO", false, false, 0},
      {"N4", "", true, false, 0},
      {"mbSaveStart", "Save Start", false, true, 0},
  };
  const QList<QAction*> actions = items.pmMain->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    QAction* action = actions[i];
    EXPECT_EQ(action->objectName().toStdString(), e.name);
    if (e.caption) {
      EXPECT_EQ(action->text().toStdString(), e.caption) << e.name;
    }
    EXPECT_EQ(action->isSeparator(), e.separator) << e.name;
    EXPECT_EQ(action->isCheckable(), e.checkable) << e.name;
    EXPECT_FALSE(action->isChecked()) << e.name;
    EXPECT_EQ(action->data().toInt(), e.tag) << e.name;
  }
  const std::vector<QAction*> named = {
      items.mbShowValues, items.N1,          items.SetTioIp[0],       items.SetTioIp[1],
      items.SetTioIp[2],  items.SetTioIp[3], items.mbShowTioMessages, items.N2,
      items.RescanTio1,   items.N3,          items.StartTIO1,         items.N4,
      items.mbSaveStart};
  EXPECT_EQ(std::vector<QAction*>(actions.begin(), actions.end()), named);
}

TEST(PopupMenu, ClickingSaveStartKeepsItsMark) {
  QWidget owner;
  const mainwindow::PopupMenuItems items = mainwindow::BuildPopupMenu(&owner);
  items.mbSaveStart->setChecked(true);
  items.mbSaveStart->trigger();
  EXPECT_TRUE(items.mbSaveStart->isChecked());
  items.mbShowValues->trigger();
  EXPECT_TRUE(items.mbShowValues->isChecked());
}

TEST(PopupMenu, SlotCaptionShowsTheAddressOrThatNoneIsAssigned) {
  const std::array<std::string, 4> addresses = {"", "127.0.0.3", "", "10.0.0.7"};
  const std::vector<std::pair<int, std::string>> table = {{0, "TIO 1 nicht zugeordnet"},
                                                          {1, "TIO 2: 127.0.0.3"},
                                                          {2, "TIO 3 nicht zugeordnet"},
                                                          {3, "TIO 4: 10.0.0.7"},
                                                          {4, "TIO 5"},
                                                          {-1, "TIO 0"}};
  for (const auto& [slot, caption] : table) {
    EXPECT_EQ(controller::TioMenuCaption(slot, addresses), caption) << slot;
  }
}
