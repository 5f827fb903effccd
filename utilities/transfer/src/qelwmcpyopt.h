// qelwmcpyopt.h - the values of the options sheet: the ranges its pages check and what OK
// copies back. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qelwmcpydef.h"

namespace qelwmcpy {

struct OptionRange {
  uint32_t low;
  uint32_t high;
};
inline constexpr OptionRange kIntervalRange{1, 86400};  // page 102, edit 1006
inline constexpr OptionRange kFolderRange{0, 99999};    // page 135, edit 1006 (kept hidden)
inline constexpr OptionRange kTimeOutRange{10, 86400};  // page 135, edit 1007
inline constexpr OptionRange kLogRange{10, 1000};       // page 135, edit 1008

enum class NumberCheck { Ok, NotANumber, OutOfRange };

// Reads text as an unsigned decimal (blanks around it allowed) and checks it against range.
NumberCheck readOptionNumber(const std::string& text, OptionRange range, uint32_t* value);

// The values the two pages show and give back.
struct OptionPages {
  uint32_t Interval = 0;
  uint32_t Folder = 0;
  uint32_t TimeOut = 0;
  uint32_t Log = 0;
  int ShowDM = 0;
};

OptionPages optionPagesFrom(const Options& o);

// OK of the sheet: the new options. setTimeOut is called only when TimeOut changed.
Options applyOptionPages(const Options& current, const OptionPages& pages,
                         const std::function<void(int)>& setTimeOut);

}  // namespace qelwmcpy
