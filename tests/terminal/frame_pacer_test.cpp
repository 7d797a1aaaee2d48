/*
 * Pins down when a frame is due, with times passed in as plain milliseconds, so no test waits.
 */
#include "terminal/frame_pacer.h"

#include <gtest/gtest.h>

namespace scrivlet {
namespace {

TEST(FramePacerTest, FramesComeAtMostOncePerInterval) {
  FramePacer pacer;
  EXPECT_TRUE(pacer.Due(5000)) << "the first frame is due at once";
  pacer.Drawn(5000);
  EXPECT_FALSE(pacer.Due(5000));
  EXPECT_FALSE(pacer.Due(5000 + FramePacer::kFrameIntervalMs - 1));
  EXPECT_TRUE(pacer.Due(5000 + FramePacer::kFrameIntervalMs));
  EXPECT_LE(1000 / FramePacer::kFrameIntervalMs, 30) << "at most 30 frames a second";
}

TEST(FramePacerTest, TheIntervalCountsFromTheLastFrameDrawn) {
  FramePacer pacer;
  pacer.Drawn(0);
  pacer.Drawn(30);  // drawn early, e.g. before a wait
  // Counted from the draw at 0 this would be due; the draw at 30 puts the next frame 30 ms later.
  EXPECT_FALSE(pacer.Due(FramePacer::kFrameIntervalMs));
  EXPECT_TRUE(pacer.Due(30 + FramePacer::kFrameIntervalMs));
}

}  // namespace
}  // namespace scrivlet
