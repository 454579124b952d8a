// The surface is painted in tiles: it must hold exactly the pixels of one
// large picture, over the whole song, and the paint handler copies only the
// visible slice.
#include <gtest/gtest.h>

#include "RenderFixture.h"

namespace brimolet::test {
namespace {

Picture StavesOnly(int width) {
    Picture p(width);
    for (int top : {70, 190, 310}) p.StaffStart(top);
    return p;
}

Picture& WithLines(Picture& p) {
    for (int top : {70, 190, 310}) p.StaffLines(top);
    return p;
}

TEST(ScoreSurfaceTest, TilesJoinIntoOnePicture) {
    HandStore hs;
    // Signs straddling tile edges (512, 1024, ...) and a tie arc wider than a tile.
    hs.Add(0, {505, CSharp, "1 "});       // sharp, glyph and ledger line across 512
    hs.Add(0, {1044, E, "8 ", 0, true});  // bar line at 1024 after a whole note's worth
    hs.Add(0, {4100, E, "2.", 0, false, true});
    hs.Add(1, {1044, G, "8 "});
    hs.Add(4, {2040, B, "16", 2});
    ScoreSurface surface;
    RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
    ASSERT_EQ(surface.Width(), 4150);

    Picture expected = StavesOnly(4150);
    expected.Cell(ImageList1(), 505, 74, 1).Cell(ImageList1(), 497, 73, 19).Line(500, 109, 518, 109);
    expected.Line(1024, 70, 1024, 103);
    expected.Cell(ImageList1(), 1044, 66, 4)
        .Cell(ImageList1(), 4100, 66, 3)
        .Arc(1047, 108, 4105, 118, 47, 113, 5105, 113)
        .Cell(ImageList1(), 1044, 59, 6);
    const int y = 190 - 19 - 54;
    expected.Cell(ImageList1(), 2040, y, 9);
    for (int d : {35, 43, 50, 58, 66}) expected.Line(2035, y + d, 2053, y + d);
    WithLines(expected);
    const QImage whole = Whole(surface);
    EXPECT_EQ(FirstDifference(whole, expected.Image()), "");

    // Any area painted on its own matches the same part of the picture.
    for (const QRect& area : {QRect(490, 40, 600, 200), QRect(1023, 0, 2, 380), QRect(3000, 100, 1200, 50)}) {
        QImage target(surface.Width(), ScoreSurface::Height, QImage::Format_RGB32);
        target.fill(Qt::magenta);
        {
            QPainter painter(&target);
            surface.Paint(painter, area);
        }
        const QRect inside = area.intersected(target.rect());
        EXPECT_EQ(FirstDifference(target.copy(inside), expected.Image().copy(inside)), "") << area.x();
        EXPECT_EQ(target.pixel(inside.left() - 1, inside.top()), QColor(Qt::magenta).rgb());
    }
}

TEST(ScoreSurfaceTest, ANewRenderReplacesEveryCachedTile) {
    ScoreSurface surface;
    HandStore first;
    for (int i = 0; i < 40; ++i) first.Add(0, {100 + 60 * i, G, "16"});
    RenderScore(first.Store(), AllChecked(), 4, 4, surface);
    (void)Whole(surface);  // fills the tile cache

    HandStore second;
    second.Add(2, {1500, E, "4 "});
    RenderScore(second.Store(), AllChecked(), 3, 4, surface);
    Picture expected(1550);
    for (int top : {70, 190, 310}) expected.StaffStart(top, 3, 4);
    expected.Cell(ImageList1(), 1500, 66, 4);
    EXPECT_EQ(FirstDifference(Whole(surface), WithLines(expected).Image()), "");
}

TEST(ScoreSurfaceTest, SongOfSeveralMinutesIsDrawnToItsEnd) {
    // Sixteenths at 120 bpm: 125 ms apart, 41.67 px. 3000 of them per track
    // are six minutes and a quarter, far past the 20000 px that a single
    // bitmap would hold.
    HandStore hs;
    int lastX = 0;
    for (int track : {0, 4, 8})
        for (int i = 0; i < 3000; ++i) {
            lastX = static_cast<int>(std::lround(i * 125.0 / 3)) + 80;
            hs.Add(track, {lastX, track == 4 ? G : E, "16"});
        }
    ScoreSurface surface;
    RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
    ASSERT_EQ(surface.Width(), lastX + 50);
    ASSERT_GT(surface.Width(), 120000);

    // The last 300 pixels: the final notes and the bar line before the last
    // bar (every 16 sixteenths), and the staff lines to the last column.
    const QRect end(surface.Width() - 300, 0, 300, ScoreSurface::Height);
    Picture expected(surface.Width());
    for (int track : {0, 4, 8}) {
        const int top = 70 + 120 * (track / 3);
        for (int i = 2990; i < 3000; ++i) {
            const int x = static_cast<int>(std::lround(i * 125.0 / 3)) + 80;
            if (i % 16 == 0) expected.Line(x - 20, top, x - 20, top + 33);
            expected.Cell(ImageList1(), x, track == 4 ? top - 11 : top - 4, 9);
        }
    }
    WithLines(expected);
    EXPECT_EQ(FirstDifference(surface.Image(end), expected.Image().copy(end)), "");
}

TEST(ScoreSurfaceTest, PaintVisibleSliceCopiesOnlyTheBoxUnderTheView) {
    HandStore hs;
    for (int i = 0; i < 30; ++i) hs.Add(0, {100 + 40 * i, i % 12, "8 "});
    ScoreSurface surface;
    RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
    const QImage whole = Whole(surface);

    struct Case {
        int position, boxWidth, boxHeight;
    };
    for (const Case& c : {Case{300, 400, 200}, Case{0, 691, 380}, Case{1200, 691, 380}}) {
        QImage box(surface.Width(), ScoreSurface::Height, QImage::Format_RGB32);
        box.fill(Qt::magenta);
        {
            QPainter painter(&box);
            PaintVisibleSlice(painter, surface, c.position, c.boxWidth, c.boxHeight);
        }
        const QRect visible = QRect(c.position, 0, c.boxWidth, c.boxHeight).intersected(box.rect());
        for (int y = 0; y < box.height(); y += 7)
            for (int x = 0; x < box.width(); x += 3)
                ASSERT_EQ(box.pixel(x, y), visible.contains(x, y) ? whole.pixel(x, y) : QColor(Qt::magenta).rgb())
                    << x << "," << y << " position " << c.position;
    }
}

}  // namespace
}  // namespace brimolet::test
