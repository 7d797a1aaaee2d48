// The canvas as a grid: cells put grow it as tall as the lowest, blank cells
// elsewhere, nothing past its bounds.
#include "canvas/canvas.h"

#include <gtest/gtest.h>

namespace scrivlet {
namespace {

TEST(Canvas, GrowsToTheLowestCellPutAndIsBlankElsewhere) {
  Canvas canvas(3, true);
  EXPECT_EQ(canvas.rows(), 0);
  ASSERT_TRUE(canvas.Put(2, 1, ArtCell{'X', 0x1E}));
  EXPECT_EQ(canvas.rows(), 3);
  EXPECT_EQ(canvas.at(2, 1), (ArtCell{'X', 0x1E}));
  EXPECT_EQ(canvas.at(0, 0), kBlankArtCell);
  EXPECT_EQ(kBlankArtCell, (ArtCell{' ', 0x07}));
  // Outside the canvas: blank, and nothing put there.
  EXPECT_EQ(canvas.at(3, 0), kBlankArtCell);
  EXPECT_EQ(canvas.at(-1, 0), kBlankArtCell);
  EXPECT_EQ(canvas.at(0, 3), kBlankArtCell);
  EXPECT_FALSE(canvas.Put(0, 3, ArtCell{'Y', 0x07}));
  EXPECT_FALSE(canvas.Put(-1, 0, ArtCell{'Y', 0x07}));
  EXPECT_EQ(canvas.cells().size(), 9u);
  canvas.Clear();
  EXPECT_EQ(canvas.rows(), 0);
  ASSERT_TRUE(canvas.Put(0, 0, ArtCell{'Z', 0x07}));
  EXPECT_EQ(canvas.at(2, 1), kBlankArtCell) << "cleared cells come back blank";
}

TEST(Canvas, RefusesToGrowPastItsBoundsAndStaysAsItWas) {
  Canvas tall(1, false);
  EXPECT_TRUE(tall.GrowTo(kMaxCanvasRows));
  EXPECT_FALSE(tall.GrowTo(kMaxCanvasRows + 1));
  EXPECT_FALSE(tall.Put(kMaxCanvasRows, 0, kBlankArtCell));
  EXPECT_EQ(tall.rows(), kMaxCanvasRows);

  Canvas wide(kMaxCanvasWidth, false);
  EXPECT_TRUE(wide.GrowTo(8000));
  EXPECT_FALSE(wide.GrowTo(8001));
  EXPECT_EQ(wide.rows(), 8000);
  EXPECT_EQ(wide.cells().size(), kMaxCanvasCells);
}

}  // namespace
}  // namespace scrivlet
