// The drawing rules the score's pixel geometry relies on.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <set>
#include <utility>

#include "score/Canvas.h"

namespace brimolet {
namespace {

using Pixels = std::set<std::pair<int, int>>;

// Runs the given draw call on a white image with a black pen and brush and returns the coordinates
// that came out black. A pixel of any other shade fails the calling test on the spot, so each test
// here also proves that edges are drawn without blending.
template <typename Draw>
Pixels BlackPixels(int width, int height, Draw draw) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read back.
        QPainter painter(&image);
        Canvas canvas(painter);
        canvas.SetPenColor(Qt::black);
        canvas.SetBrushColor(Qt::black);
        draw(canvas);
    }
    Pixels black;
    // The mask drops the alpha byte, which this format keeps at 0xff, so black compares as plain
    // 0.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((image.pixel(x, y) & 0xffffff) == 0) black.insert({x, y});
            else EXPECT_EQ(image.pixel(x, y) & 0xffffff, 0xffffffu) << "anti-aliased at " << x << "," << y;
    return black;
}

TEST(CanvasTest, FillRectExcludesRightAndBottom) {
    // Corners (2, 3) and (5, 6) give columns 2 to 4 and rows 3 to 5, nine pixels.
    const Pixels filled = BlackPixels(8, 8, [](Canvas& c) { c.FillRect(2, 3, 5, 6); });
    Pixels expected;
    for (int y = 3; y < 6; ++y)
        for (int x = 2; x < 5; ++x) expected.insert({x, y});
    EXPECT_EQ(filled, expected);
    // Left equals right here, so the width is zero and the height of 3 must not matter.
    EXPECT_TRUE(BlackPixels(8, 8, [](Canvas& c) { c.FillRect(4, 4, 4, 7); }).empty());
}

struct LineCase {
    int x0, y0, x1, y1;
    Pixels expected;
};

TEST(CanvasTest, LineToLeavesOutItsEndPoint) {
    // The start pixel is drawn whichever way the line runs: from 5 to 1 it covers 5, 4, 3, 2 and
    // leaves out 1. A line of no length has only its end point, so it draws nothing.
    const LineCase cases[] = {
        {1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}}, {5, 2, 1, 2, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        {3, 0, 3, 4, {{3, 0}, {3, 1}, {3, 2}, {3, 3}}}, {3, 6, 3, 3, {{3, 6}, {3, 5}, {3, 4}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}}, {2, 2, 2, 2, {}},
    };
    for (const LineCase& c : cases) {
        const Pixels drawn = BlackPixels(8, 8, [&](Canvas& canvas) {
            canvas.MoveTo(c.x0, c.y0);
            canvas.LineTo(c.x1, c.y1);
        });
        EXPECT_EQ(drawn, c.expected) << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
    }
}

TEST(CanvasTest, LineToContinuesFromTheLastEndPoint) {
    // The first line leaves out (4, 1), and the second starts there and fills the corner; (4, 3)
    // stays white as the last end point.
    const Pixels drawn = BlackPixels(8, 8, [](Canvas& c) {
        c.MoveTo(1, 1);
        c.LineTo(4, 1);
        c.LineTo(4, 3);
    });
    EXPECT_EQ(drawn, (Pixels{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}}));
}

// The tie arc: the box (10, 10)-(31, 20), rays to the left and the right just
// below the centre row.
TEST(CanvasTest, ArcRunsCounterClockwiseFromTheFirstRayToTheSecond) {
    const Pixels lower = BlackPixels(40, 30, [](Canvas& c) { c.Arc(10, 10, 31, 20, -990, 15, 1031, 15); });
    // An empty set would leave the extremes below at their starting values, so the test stops
    // here.
    ASSERT_FALSE(lower.empty());
    int minX = 100, maxX = -1, minY = 100, maxY = -1;
    for (const auto& [x, y] : lower) {
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    EXPECT_EQ(minX, 10);                 // the left end of the box
    EXPECT_EQ(maxX, 30);                 // right edge exclusive
    EXPECT_EQ(minY, 15);                 // nothing above the centre (14.5)
    EXPECT_EQ(maxY, 19);                 // bottom edge exclusive
    EXPECT_TRUE(lower.count({20, 19}));  // through the lowest point
    // Together the columns prove an unbroken arc. More than one pixel is allowed, as the curve is
    // steep at its ends.
    for (int x = 10; x <= 30; ++x) {
        int inColumn = 0;
        for (int y = 0; y < 30; ++y) inColumn += lower.count({x, y});
        EXPECT_GE(inColumn, 1) << "gap at column " << x;
    }
    // Nothing is filled: the inside of the box stays white.
    EXPECT_FALSE(lower.count({20, 17}));

    // Swapping the rays gives the upper half instead.
    const Pixels upper = BlackPixels(40, 30, [](Canvas& c) { c.Arc(10, 10, 31, 20, 1031, 15, -990, 15); });
    EXPECT_TRUE(upper.count({20, 10}));
    EXPECT_FALSE(upper.count({20, 19}));
    // Row 15 is allowed because the rays themselves lie on it.
    for (const auto& [x, y] : upper) EXPECT_LE(y, 15) << x;
}

TEST(CanvasTest, EmptyArcBoxDrawsNothing) {
    EXPECT_TRUE(BlackPixels(20, 20, [](Canvas& c) { c.Arc(5, 5, 5, 15, -995, 10, 1005, 10); }).empty());
}

}  // namespace
}  // namespace brimolet
