// Quarter turns and cuts of page bitmaps, against a pixel-by-pixel reading
// of the rules, on sizes that are and are not multiples of 8.
#include "images/bitmap/bitmap_turn.h"

#include <gtest/gtest.h>

#include <random>

namespace tv {
namespace {

MonoBitmap Random(int w, int h, unsigned seed) {
  MonoBitmap b(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (rng() % 3 == 0) b.SetPixel(x, y, true);
  return b;
}

// The rule itself: clockwise, row y goes to column (h - 1 - y) and pixel x
// to row x; the turned bitmap is as high as the width rounded up to 8.
MonoBitmap TurnByPixels(const MonoBitmap& s, int turns) {
  const int w = s.Width(), h = s.Height();
  if (turns == 2) {
    MonoBitmap o(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) o.SetPixel(w - 1 - x, h - 1 - y, s.Pixel(x, y));
    return o;
  }
  MonoBitmap o(h, (w + 7) / 8 * 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (turns == 1) o.SetPixel(h - 1 - y, x, s.Pixel(x, y));
      else o.SetPixel(y, w - 1 - x, s.Pixel(x, y));
    }
  return o;
}

TEST(BitmapTurnTest, QuarterTurnsMatchThePixelRule) {
  const struct { int w, h; } sizes[] = {{16, 8}, {1728, 37}, {13, 29}, {1, 1}, {64, 3}, {9, 200}};
  for (const auto& sz : sizes) {
    const MonoBitmap src = Random(sz.w, sz.h, static_cast<unsigned>(sz.w * 31 + sz.h));
    for (int turns = 1; turns <= 3; ++turns) {
      const MonoBitmap got = RotateBitmap(src, turns);
      const MonoBitmap want = TurnByPixels(src, turns);
      ASSERT_EQ(got.Width(), want.Width()) << sz.w << "x" << sz.h << " turns " << turns;
      ASSERT_EQ(got.Height(), want.Height()) << sz.w << "x" << sz.h << " turns " << turns;
      EXPECT_TRUE(got == want) << sz.w << "x" << sz.h << " turns " << turns;
    }
    EXPECT_TRUE(RotateBitmap(src, 4) == src);
    EXPECT_TRUE(RotateBitmap(src, -1) == RotateBitmap(src, 3));
  }
}

TEST(BitmapTurnTest, TurnsAddUp) {
  // A page whose sides are multiples of 8 (trimmed page bitmaps are as wide
  // as a multiple of 16) comes back unchanged after four single turns.
  const MonoBitmap src = Random(816, 88, 5);
  MonoBitmap b = src;
  for (int i = 0; i < 4; ++i) b = RotateBitmap(b, 1);
  EXPECT_TRUE(b == src);
  EXPECT_TRUE(RotateBitmap(RotateBitmap(src, 1), 2) == RotateBitmap(src, 3));
}

TEST(BitmapTurnTest, CropTakesTheRectangleAndWhiteOutside) {
  const MonoBitmap src = Random(37, 21, 9);
  const struct { int x, y, w, h; } rects[] = {
      {0, 0, 37, 21}, {3, 5, 10, 7}, {8, 0, 16, 21}, {30, 15, 20, 10}, {-5, -3, 12, 9}};
  for (const auto& r : rects) {
    const MonoBitmap got = CropBitmap(src, r.x, r.y, r.w, r.h);
    ASSERT_EQ(got.Width(), r.w);
    ASSERT_EQ(got.Height(), r.h);
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x)
        ASSERT_EQ(got.Pixel(x, y), src.Pixel(r.x + x, r.y + y)) << r.x << "," << r.y << " at " << x << "," << y;
    // Bits beyond the width stay 0, as the bitmap layout requires.
    if (r.w % 8) {
      for (int y = 0; y < r.h; ++y) EXPECT_EQ(got.Row(y)[r.w / 8] & (0xFF >> (r.w % 8)), 0);
    }
  }
}

}  // namespace
}  // namespace tv
