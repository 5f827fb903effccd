// qelwmcpymnu.cpp - the menu-state rules: greyed while the worker runs, by the selection
// otherwise.
#include "qelwmcpymnu.h"

#include <algorithm>

namespace qelwmcpy {

namespace {

bool in(std::initializer_list<int> ids, int id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

const std::vector<int>& ruledCommands() {
  static const std::vector<int> ids = {
      kCmdOpenV11, kCmdSaveLog, kCmdRestart, kCmdAddTransfer, kCmdDeleteTransfer,
      kCmdDisableTransfer, kCmdEnableTransfer, kCmdTransferProperties, kCmdOptions,
      kCmdPopupAdd, kCmdPopupProperties, kCmdPopupDelete, kCmdPopupDisable, kCmdPopupEnable,
      kCmdClearLog, kCmdOpenDefinitions, kCmdSaveDefinitions, kCmdPause};
  return ids;
}

bool menuItemEnabled(int id, const MenuInput& m) {
  // 1. While the worker is not idle only Pause (and what no rule names) is offered.
  if (!m.idle) {
    if (id == kCmdPause) return true;
    const auto& r = ruledCommands();
    return std::find(r.begin(), r.end(), id) == r.end();
  }
  if (id == kCmdPause) return false;
  // 2. Commands on the selection.
  const bool onSelection =
      in({kCmdDeleteTransfer, kCmdDisableTransfer, kCmdEnableTransfer, kCmdTransferProperties,
          kCmdPopupProperties, kCmdPopupDelete, kCmdPopupDisable, kCmdPopupEnable},
         id);
  if (!onSelection) return true;
  if (m.selected <= 0) return false;
  const bool properties = id == kCmdTransferProperties || id == kCmdPopupProperties;
  if (properties && m.selected > 1) return false;
  // 3. Properties of a disabled definition.
  if (properties && m.firstSelectedState == 0) return false;
  // 4. Enable when some selected row is disabled, disable when some is enabled.
  if ((id == kCmdEnableTransfer || id == kCmdPopupEnable) && m.enabledSelected >= m.selected)
    return false;
  if ((id == kCmdDisableTransfer || id == kCmdPopupDisable) && m.enabledSelected <= 0)
    return false;
  return true;
}

}  // namespace qelwmcpy
