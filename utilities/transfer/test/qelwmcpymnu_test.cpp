// The menu-state rules as a table: running, paused with no, one, several selected rows, with
// enabled, disabled and mixed selections.
#include <gtest/gtest.h>

#include <set>

#include "qelwmcpymnu.h"

namespace {

using namespace qelwmcpy;

// Feeds each menu input to menuItemEnabled and expects exactly the commands in greyed to be off.
// Every ruled command is checked in every case, so a command wrongly left on fails just as one
// wrongly greyed does.
struct Case {
  const char* name;
  MenuInput in;
  std::set<int> greyed;  // of the ruled commands and Exit/About
};

// The commands that need a selected row, in the menu and in the popup; with no selection they are
// greyed together.
const std::set<int> kSelection = {kCmdDeleteTransfer, kCmdDisableTransfer, kCmdEnableTransfer,
                                  kCmdTransferProperties, kCmdPopupProperties, kCmdPopupDelete,
                                  kCmdPopupDisable, kCmdPopupEnable};

// Builds the expected set for a state in which a single ruled command stays on.
std::set<int> allRuledBut(int id) {
  std::set<int> s(ruledCommands().begin(), ruledCommands().end());
  s.erase(id);
  return s;
}

TEST(TransferMenuState, RulesAsATable) {
  const Case cases[] = {
      {"running: only Pause", {false, 2, 1, 1}, allRuledBut(kCmdPause)},
      {"paused, nothing selected", {true, 0, 1, 0}, [] {
         auto s = kSelection;
         s.insert(kCmdPause);
         return s;
       }()},
      {"one enabled row", {true, 1, 1, 1}, {kCmdPause, kCmdEnableTransfer, kCmdPopupEnable}},
      {"one row in state 2 counts as enabled", {true, 1, 2, 1},
       {kCmdPause, kCmdEnableTransfer, kCmdPopupEnable}},
      {"one disabled row", {true, 1, 0, 0},
       {kCmdPause, kCmdTransferProperties, kCmdPopupProperties, kCmdDisableTransfer,
        kCmdPopupDisable}},
      {"one enabled and one disabled", {true, 2, 1, 1},
       {kCmdPause, kCmdTransferProperties, kCmdPopupProperties}},
      {"two enabled", {true, 2, 1, 2},
       {kCmdPause, kCmdTransferProperties, kCmdPopupProperties, kCmdEnableTransfer,
        kCmdPopupEnable}},
  };
  std::vector<int> ids = ruledCommands();
  // These three appear in no greyed set, so every case also checks that they stay on, even while
  // the transfer runs.
  ids.push_back(kCmdExit);
  ids.push_back(kCmdAbout);
  ids.push_back(kCmdHelp);
  for (const Case& c : cases)
    for (int id : ids)
      EXPECT_EQ(menuItemEnabled(id, c.in), c.greyed.count(id) == 0) << c.name << ", command " << id;
}

}  // namespace
