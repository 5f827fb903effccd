// qelwmcpymnu.h - which commands of the transfer utility's menus are available, from the
// worker's idle flag and the selection of the transfer list. Pure functions, safe from any
// thread.
#pragma once

#include <vector>

namespace qelwmcpy {

// Command ids of the main menu and of the transfer list's pop-up menu.
enum : int {
  kCmdRestart = 32771, kCmdPause = 32785, kCmdOpenV11 = 32797, kCmdOpenDefinitions = 32799,
  kCmdSaveDefinitions = 32800, kCmdSaveLog = 32795, kCmdExit = 32786, kCmdAddTransfer = 32790,
  kCmdDeleteTransfer = 32791, kCmdDisableTransfer = 32804, kCmdEnableTransfer = 32803,
  kCmdTransferProperties = 32794, kCmdOptions = 32792, kCmdClearLog = 32796, kCmdAbout = 57664,
  kCmdHelp = 57666,
  // the pop-up menu of the transfer list
  kCmdPopupAdd = 32787, kCmdPopupDelete = 32788, kCmdPopupProperties = 32789,
  kCmdPopupDisable = 32801, kCmdPopupEnable = 32802,
};

struct MenuInput {
  bool idle = true;            // the worker's idle flag
  int selected = 0;            // selected rows of the transfer list
  int firstSelectedState = 1;  // the state of the first selected row's definition
  int enabledSelected = 0;     // selected rows whose definition has state 1 or 2
};

// Whether command id is available. Commands not named by the rules (Exit, About, Help) always
// are.
bool menuItemEnabled(int id, const MenuInput& in);

// Every command the rules name.
const std::vector<int>& ruledCommands();

}  // namespace qelwmcpy
