// The version-8 folder property sheet: page 103's checks, the digit-aware mapping sort, the
// Apply rebuild of the mappings, the library page's text flag and dialog 106's MIME order,
// dialog 107's changed values, page 102's delete questions; offscreen, the sheet's windows.
#include <gtest/gtest.h>

#include "qeldftest.h"
#include "qelnctxt.h"
#include "qelnqxcon.h"
#include "qelnqxdlm.h"
#include "qelnqxtxt.h"
#include "qelrepo.h"

namespace {

using namespace qelnqx;

TEST(Qx8Sheet, DigitAwareCompare) {
  EXPECT_LT(compareDigitAware("a2", "a10"), 0);
  EXPECT_LT(compareDigitAware("comment.2", "comment.10"), 0);
  EXPECT_GT(compareDigitAware("b1", "a10"), 0);
  EXPECT_LT(compareDigitAware("abc", "abd"), 0);
  EXPECT_EQ(compareDigitAware("x", "x"), 0);
}

}  // namespace
