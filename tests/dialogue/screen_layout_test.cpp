#include "dialogue/screen_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace scrivlet {
namespace {

// A 24-row terminal leaves model row 23 out and shows rows 24 and 25 on its
// last two rows; so nothing may ever stand on row 23, and row 22 is kept as
// the blank line above the credit box.
bool OnHiddenRows(int row) { return row == 22 || row == 23; }

TEST(ScreenLayout, NothingIsPlacedOnRows22Or23AndEverythingFits) {
  for (const PlacedText& placed : kEveryPlacedText) {
    SCOPED_TRACE(std::string(placed.text));
    EXPECT_FALSE(OnHiddenRows(placed.row));
    EXPECT_GE(placed.row, 1);
    EXPECT_LE(placed.row, kRows);
    EXPECT_GE(placed.column, 1);
    EXPECT_LE(placed.column + static_cast<int>(placed.text.size()) - 1, kColumns);
  }
  for (const FieldPlace& field : kEveryField) {
    SCOPED_TRACE("field on row " + std::to_string(field.row));
    EXPECT_FALSE(OnHiddenRows(field.row));
    EXPECT_LE(field.column + field.width - 1, kColumns);
  }
  EXPECT_FALSE(OnHiddenRows(kWorkAreaFirstRow));
  EXPECT_LT(kWorkAreaLastRow, 22) << "blanking the work area would write row 22";
}

}  // namespace
}  // namespace scrivlet
