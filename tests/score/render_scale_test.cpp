// At a device pixel ratio of 2 the score is drawn at the screen's resolution:
// glyphs from the 2x sheets, lines two device pixels wide on exact rows, arcs
// in device pixels; scaled down it is the 1x picture, and the highlights and
// the slices fall on the same places.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "RenderFixture.h"
#include "score/LiveHighlight.h"
#include "score/SliceCache.h"
#include "support/FineBlocks.h"

namespace brimolet::test {
namespace {

// Each 2 x 2 block averaged into one pixel.
QImage Halved(const QImage& fine) {
    const QImage in = fine.convertToFormat(QImage::Format_RGB32);
    QImage out(in.width() / 2, in.height() / 2, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb p = in.pixel(2 * x + dx, 2 * y + dy);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            out.setPixel(x, y, qRgb((r + 2) / 4, (g + 2) / 4, (b + 2) / 4));
        }
    return out;
}

// Mean difference per channel, 0..255.
double MeanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

bool IsGreyShade(QRgb p) { return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) % 255 != 0; }

// A song with every kind of step: notes and rests of each glyph, sharps, ties
// (one across a tile edge), ledger lines above and below, bar lines, and a
// greyed track.
struct Song {
    HandStore hs;
    ScoreSurface surface;
    CheckedTracks checked = AllChecked();
    Song() {
        const char* durations[] = {"1 ", "2 ", "2.", "4 ", "4.", "8 ", "8.", "12", "16"};
        int x = 80;
        for (const char* d : durations) {
            hs.Add(0, {x, CSharp, d});
            hs.Add(1, {x + 20, RestNoteIndex, d});
            x += 45;
        }
        hs.Add(0, {490, E, "4 ", 0, true});
        hs.Add(0, {530, E, "4 ", 0, false, true});
        hs.Add(3, {120, B, "8 ", 2});   // ledger lines above
        hs.Add(3, {180, C, "4 ", -1});  // and below
        hs.Add(6, {140, G, "4 "});
        checked[6] = false;
        RenderScore(hs.Store(), checked, 3, 8, surface);
    }
};

TEST(ScaledGlyphSheets, HoldTheSameCellsAtTwiceTheResolutionInTheSameColours) {
    const std::pair<const GlyphSheet*, const GlyphSheet*> pairs[] = {
        {&ImageList1(1), &ImageList1(2)}, {&ImageList2(1), &ImageList2(2)}, {&ImageList3(1), &ImageList3(2)}};
    for (const auto& [one, two] : pairs) {
        ASSERT_EQ(two->Scale(), 2);
        ASSERT_EQ(two->Count(), one->Count());
        ASSERT_EQ(two->CellWidth(), one->CellWidth());
        ASSERT_EQ(two->CellHeight(), one->CellHeight());
        std::set<QRgb> coarseColours;
        for (int index = 0; index < one->Count(); ++index)
            for (int row = 0; row < one->CellHeight(); ++row)
                for (int column = 0; column < one->CellWidth(); ++column)
                    if (one->Opaque(index, column, row)) coarseColours.insert(one->Cell(index).pixel(column, row));
        for (int index = 0; index < one->Count(); ++index) {
            const QImage& cell = two->Cell(index);
            ASSERT_EQ(cell.size(), QSize(2 * one->CellWidth(), 2 * one->CellHeight()));
            EXPECT_EQ(cell.devicePixelRatio(), 2.0);
            // Masks agree up to the edge shades: a 1x pixel is opaque where
            // most of its block is, except along the anti-aliased outline.
            int opaque = 0, disagree = 0;
            for (int row = 0; row < one->CellHeight(); ++row)
                for (int column = 0; column < one->CellWidth(); ++column) {
                    int inBlock = 0;
                    for (int d = 0; d < 4; ++d) inBlock += two->Opaque(index, 2 * column + d % 2, 2 * row + d / 2);
                    const bool coarse = one->Opaque(index, column, row);
                    opaque += coarse;
                    disagree += coarse ? inBlock == 0 : inBlock == 4;
                }
            EXPECT_LE(disagree * 10, std::max(opaque, 10)) << "cell " << index;
            // Colours from the 1x sheet's set; red ink over a grey edge of
            // a staff line takes shades of its own, red over that grey.
            for (int row = 0; row < cell.height(); ++row)
                for (int column = 0; column < cell.width(); ++column) {
                    if (!two->Opaque(index, column, row)) continue;
                    const QRgb p = cell.pixel(column, row);
                    const bool redOverGrey = one == &ImageList2() && qGreen(p) == qBlue(p) && qRed(p) >= qGreen(p);
                    EXPECT_TRUE(coarseColours.count(p) || redOverGrey)
                        << "cell " << index << " (" << column << ", " << row << ") has a colour of its own #"
                        << std::hex << p;
                }
        }
    }
}

TEST(ScaledGlyphSheets, DrawTheSamePixelsStraightOrThroughThePainter) {
    // Straight copy on an unclipped DPR 2 image; the painter's drawImage with
    // a clip; both with a whole-pixel shift.
    for (const bool enabled : {true, false}) {
        QImage straight(120, 120, QImage::Format_RGB32), painted(120, 120, QImage::Format_RGB32);
        for (QImage* image : {&straight, &painted}) {
            image->setDevicePixelRatio(2);
            image->fill(Qt::white);
            QPainter p(image);
            p.translate(-3, 2);
            if (image == &painted) p.setClipRect(QRect(-100, -100, 400, 400));
            ImageList1(2).Draw(p, 4, -3, 4, enabled);
            ImageList1(2).Draw(p, 25, 4, SharpGlyph, enabled);
            ImageList3(2).Draw(p, 30, 0, 11, enabled);
        }
        EXPECT_EQ(FirstDifference(straight, painted), "") << enabled;
        // The 2x sheet, not the 1x one scaled: the stem of the quarter (x 4 +
        // 7, shifted -3) is columns 16 and 17 with white on either side.
        for (int y = 2 * (2 - 3 + 10); y < 2 * (2 - 3 + 31); ++y) {
            if (!enabled) break;
            EXPECT_TRUE(IsBlack(straight, 16, y) && IsBlack(straight, 17, y)) << y;
            EXPECT_TRUE(IsWhite(straight, 15, y) && IsWhite(straight, 18, y)) << y;
        }
    }
}

TEST(ScaledScore, StaffLinesAreTwoDevicePixelsOnTheirRowsWithNoGreyBetween) {
    Song song;
    const QImage fine = song.surface.Image(QRect(0, 0, song.surface.Width(), ScoreSurface::Height), 2);
    ASSERT_EQ(fine.size(), QSize(2 * song.surface.Width(), 2 * ScoreSurface::Height));
    EXPECT_EQ(fine.devicePixelRatio(), 2.0);
    std::set<int> lineRows;
    for (int top : {70, 190, 310})
        for (int i = 0; i < 5; ++i) lineRows.insert({2 * (top + 8 * i), 2 * (top + 8 * i) + 1});
    // Columns clear of every sign: between the digits and the first note,
    // and past the last note.
    for (int column : {2 * 60, 2 * 60 + 1, 2 * 565, fine.width() - 1}) {
        for (int y = 0; y < fine.height(); ++y) {
            const bool line = lineRows.count(y) > 0;
            EXPECT_TRUE(line ? IsBlack(fine, column, y) : IsWhite(fine, column, y))
                << "column " << column << " row " << y << " #" << std::hex << (fine.pixel(column, y) & 0xffffff);
        }
    }
    // The bar line after the whole note (x 125 - 20) is device columns 210
    // and 211 from the top line to the bottom one, white on either side
    // where nothing else is (a rest reaches over it).
    const QImage coarse = song.surface.Image(QRect(0, 0, song.surface.Width(), ScoreSurface::Height));
    for (int y = 2 * 70; y < 2 * 103; ++y) {
        EXPECT_TRUE(IsBlack(fine, 210, y) && IsBlack(fine, 211, y)) << y;
        if (!lineRows.count(y) && IsWhite(coarse, 104, y / 2) && IsWhite(coarse, 106, y / 2)) {
            EXPECT_TRUE(IsWhite(fine, 209, y) && IsWhite(fine, 212, y)) << y;
        }
    }
    // The ledger lines above the second staff (drawn from 5 left of the note
    // at 120): every black run down a column left of the head is two device
    // pixels starting on an even row.
    int run = 0, runs = 0;
    for (int y = 2 * 130; y <= 2 * 260; ++y) {
        if (IsBlack(fine, 2 * 116, y)) {
            if (run++ == 0) {
                EXPECT_EQ(y % 2, 0) << y;
            }
            continue;
        }
        EXPECT_FALSE(IsGreyShade(fine.pixel(2 * 116, y))) << y;
        if (run) {
            EXPECT_EQ(run, 2) << y;
        }
        runs += run > 0;
        run = 0;
    }
    // As many as the 1x picture has: the staff lines and the ledger lines.
    int coarseRuns = 0;
    for (int y = 130; y <= 260; ++y) coarseRuns += IsBlack(coarse, 116, y) && !IsBlack(coarse, 116, y - 1);
    EXPECT_GT(coarseRuns, 5);
    EXPECT_EQ(runs, coarseRuns);
}

TEST(ScaledScore, ScaledDownItIsTheOneTimesPictureAndScaledUpItIsNot) {
    Song song;
    const QRect all(0, 0, song.surface.Width(), ScoreSurface::Height);
    const QImage coarse = song.surface.Image(all);
    const QImage fine = song.surface.Image(all, 2);
    const QImage halved = Halved(fine);
    ASSERT_EQ(halved.size(), coarse.size());
    EXPECT_LT(MeanDifference(halved, coarse), 3.0);
    // Where the 1x picture is solid black and white over a 3 x 3
    // neighbourhood, the 2x one is the same: no sign moved.
    int solid = 0, moved = 0;
    for (int y = 1; y + 1 < coarse.height(); ++y)
        for (int x = 1; x + 1 < coarse.width(); ++x) {
            const QRgb p = coarse.pixel(x, y) & 0xffffff;
            if (p != 0 && p != 0xffffff) continue;
            bool flat = true;
            for (int d = 0; d < 9 && flat; ++d) flat = (coarse.pixel(x - 1 + d % 3, y - 1 + d / 3) & 0xffffff) == p;
            if (!flat) continue;
            ++solid;
            for (int d = 0; d < 4; ++d) moved += (fine.pixel(2 * x + d % 2, 2 * y + d / 2) & 0xffffff) != p;
        }
    EXPECT_GT(solid, 1000);
    EXPECT_EQ(moved, 0);
    // Sharp: edges are drawn inside the 2 x 2 blocks, not block by block as
    // a 1x picture scaled up would be; and no edge shade blurs a whole block
    // that is solid in the 1x picture (checked above).
    EXPECT_GT(FineBlocks(fine), 0.1);
    EXPECT_EQ(FineBlocks(song.surface.Image(all).scaled(coarse.size() * 2)), 0.0);
}

TEST(ScaledGlyphSheets, DisabledLookHasItsHighlightOnePixelRightOfAndBelowItsShadow) {
    // On grey, so that the white highlight shows: at 2x it lies two device
    // pixels right of and below the shadow, where the shadow does not cover it.
    QImage fine(60, 110, QImage::Format_RGB32);
    fine.setDevicePixelRatio(2);
    fine.fill(QColor(100, 100, 100));
    {
        QPainter p(&fine);
        ImageList1(2).Draw(p, 1, 1, 4, false);
    }
    const QRgb shadow = DisabledShadowColor.rgb() | 0xff000000u, highlight = DisabledHighlightColor.rgb() | 0xff000000u;
    std::set<std::pair<int, int>> shadows, highlights;
    for (int y = 0; y < fine.height(); ++y)
        for (int x = 0; x < fine.width(); ++x) {
            if (fine.pixel(x, y) == shadow) shadows.insert({x, y});
            if (fine.pixel(x, y) == highlight) highlights.insert({x, y});
        }
    std::set<std::pair<int, int>> expected;
    for (const auto& [x, y] : shadows)
        if (!shadows.count({x + 2, y + 2})) expected.insert({x + 2, y + 2});
    EXPECT_GT(shadows.size(), 200u);
    EXPECT_EQ(highlights, expected);
}

TEST(ScaledScore, PiecesAndSlicesAtScale2JoinIntoTheSamePicture) {
    Song song;
    const QRect all(0, 0, song.surface.Width(), ScoreSurface::Height);
    const QImage whole = song.surface.Image(all, 2);
    // Areas across the tile edge at 512, painted on a DPR 2 target.
    for (const QRect& area : {QRect(480, 40, 80, 200), QRect(511, 0, 2, 380), QRect(3, 100, 700, 50)}) {
        QImage target(whole.size(), QImage::Format_RGB32);
        target.setDevicePixelRatio(2);
        target.fill(Qt::magenta);
        {
            QPainter painter(&target);
            song.surface.Paint(painter, area);
        }
        const QRect device(2 * area.x(), 2 * area.y(), 2 * area.width(), 2 * area.height());
        const QRect inside = device.intersected(target.rect());
        EXPECT_EQ(FirstDifference(target.copy(inside), whole.copy(inside)), "") << area.x();
        EXPECT_EQ(target.pixel(inside.left() - 1, inside.top()), QColor(Qt::magenta).rgb()) << area.x();
    }
    // The window's slice cache, painting part of a view that starts mid-tile.
    SliceCache slices;
    const QRect view(150, 0, 400, ScoreSurface::Height);
    QImage box(2 * 800, 2 * ScoreSurface::Height, QImage::Format_RGB32);
    box.setDevicePixelRatio(2);
    box.fill(Qt::magenta);
    {
        QPainter painter(&box);
        EXPECT_TRUE(slices.Paint(painter, song.surface, view, QRect(200, 20, 200, 300)));
        EXPECT_FALSE(slices.Paint(painter, song.surface, view, QRect(400, 0, 150, 380)));
    }
    for (const QRect& part : {QRect(200, 20, 200, 300), QRect(400, 0, 150, 380)}) {
        const QRect device(2 * part.x(), 2 * part.y(), 2 * part.width(), 2 * part.height());
        EXPECT_EQ(FirstDifference(box.copy(device), whole.copy(device)), "") << part.x();
    }
    EXPECT_EQ(box.pixel(2 * 200 - 1, 40), QColor(Qt::magenta).rgb());
    // A paint at another scale takes the slice again at that scale.
    QImage coarseBox(800, ScoreSurface::Height, QImage::Format_RGB32);
    coarseBox.fill(Qt::magenta);
    {
        QPainter painter(&coarseBox);
        EXPECT_TRUE(slices.Paint(painter, song.surface, view, view));
    }
    EXPECT_EQ(FirstDifference(coarseBox.copy(view), song.surface.Image(view)), "");
}

TEST(ScaledScore, TileCacheKeepsItsByteBoundWhateverTheScale) {
    HandStore hs;
    for (int i = 0; i < 600; ++i) hs.Add(i % 9, {100 + 50 * i, G, "8 "});
    ScoreSurface surface;
    RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
    const std::size_t coarseTile = std::size_t{ScoreSurface::TileWidth} * ScoreSurface::Height * 4;
    std::size_t most = 0;
    for (int scale : {1, 2, 1, 2}) {
        for (int x = 0; x < surface.Width(); x += 700) {
            (void)surface.Image(QRect(x, 0, 700, ScoreSurface::Height), scale);
            most = std::max(most, surface.TileBytes());
            EXPECT_LE(surface.TileBytes(), ScoreSurface::CachedTileBytes);
        }
    }
    // Full at the end: sixteen tiles' worth, which at scale 2 is four tiles.
    EXPECT_EQ(most, ScoreSurface::CachedTileBytes);
    EXPECT_EQ(surface.TileBytes(), 4 * 4 * coarseTile);
    EXPECT_LE(surface.MemoryBytes(), ScoreSurface::CachedTileBytes + 600 * 64);
}

TEST(ScaledCanvas, ArcIsTwoDevicePixelsWideAlongTheOneTimesArc) {
    // The lower half of a tie arc, as the score draws one.
    QImage coarse(80, 30, QImage::Format_RGB32), fine(160, 60, QImage::Format_RGB32);
    fine.setDevicePixelRatio(2);
    for (QImage* image : {&coarse, &fine}) {
        image->fill(Qt::white);
        QPainter p(image);
        p.translate(5, 0);  // a tile's shift
        Canvas c(p);
        c.SetPenColor(Qt::black);
        c.Arc(5, 10, 60, 20, 5 - 1000, 15, 60 + 1000, 15);
    }
    for (int y = 0; y < fine.height(); ++y)
        for (int x = 0; x < fine.width(); ++x) {
            if (!IsBlack(fine, x, y)) continue;
            // Within a pixel of the 1x arc.
            bool near = false;
            for (int d = 0; d < 9 && !near; ++d) near = IsBlack(coarse, x / 2 - 1 + d % 3, y / 2 - 1 + d / 3);
            EXPECT_TRUE(near) << x << ", " << y;
        }
    // Two device pixels thick at its lowest point and at its ends.
    const int middle = 2 * (5 + (5 + 59) / 2);
    int bottomRun = 0;
    for (int y = 0; y < fine.height(); ++y) bottomRun += IsBlack(fine, middle, y);
    EXPECT_EQ(bottomRun, 2);
    int endRun = 0;
    for (int x = 0; x < fine.width() / 2; ++x) endRun += IsBlack(fine, x, 2 * 15);
    EXPECT_EQ(endRun, 2);
    EXPECT_TRUE(IsBlack(fine, 2 * 10, 2 * 15) && IsBlack(fine, 2 * 10 + 1, 2 * 15));
    // Nothing of the upper half.
    for (int x = 0; x < fine.width(); ++x) EXPECT_TRUE(IsWhite(fine, x, 2 * 10)) << x;
}

class ScaledHighlight : public testing::Test {
protected:
    HandStore hs;
    ScoreSurface surface;
    LiveHighlightLayer layer;
    struct Scroll : ScoreScroll {
        int position = 0;
        QRect invalidated;
        int Position() const override { return position; }
        void SetPosition(int p) override { position = p; }
        int BoxWidth() const override { return 691; }
        int RangeMax() const override { return 100000; }
        void Invalidate(const QRect& area) override { invalidated |= area; }
    } scroll;

    void Fire(int track, int index) {
        const NoteEvent event = hs.At(track, index);
        HighlightNote(event, event.IsNoteOn, hs.Store(), scroll, layer);
    }
    // The box as the window paints it: slice, then layer, on a DPR 2 image.
    QImage Screen(int scale) {
        QImage box(scale * 1000, scale * ScoreSurface::Height, QImage::Format_RGB32);
        box.setDevicePixelRatio(scale);
        box.fill(Qt::magenta);
        QPainter painter(&box);
        const QRect view(scroll.position, 0, 691, ScoreSurface::Height);
        SliceCache slices;
        slices.Paint(painter, surface, view, view);
        layer.Paint(painter, view);
        return box;
    }
};

TEST_F(ScaledHighlight, ColoursTheSoundingNoteInItsOwnPlaceAtTwiceTheResolution) {
    hs.Add(0, {200, C, "4 "});
    hs.Add(0, {300, C, "4 ", 0, true});
    hs.Add(0, {400, CSharp, "4 ", 0, false, true});
    hs.Add(1, {300, G, "8 "});
    RenderScore(hs.Store(), AllChecked(), 4, 4, surface);

    // The same highlights at 1x and 2x.
    QRect coarseInvalidated;
    QImage coarseScreen;
    for (int scale : {1, 2}) {
        layer.Clear(0, 691, scale);
        scroll.invalidated = QRect();
        EXPECT_EQ(layer.Scale(), scale);
        EXPECT_EQ(layer.Covered(), QRect(0, 0, 691, ScoreSurface::Height));
        EXPECT_EQ(layer.Pixels().size(), QSize(691, ScoreSurface::Height) * scale);
        Fire(0, 2);  // the tied note at 300 sounds
        Fire(0, 4);  // and the sharp one at 400, with the tie arc into it
        if (scale == 1) {
            coarseInvalidated = scroll.invalidated;
            coarseScreen = Screen(1);
            continue;
        }
        EXPECT_EQ(scroll.invalidated, coarseInvalidated);
        const QImage fine = Screen(2);
        EXPECT_LT(MeanDifference(Halved(fine).copy(0, 0, 691, 380), coarseScreen.copy(0, 0, 691, 380)), 3.0);
        // Red only inside the cells of the two sounding notes and their sharp.
        const QRect cells = QRect(300, 0, 19, 380) | QRect(392, 0, 27, 380);
        int red = 0;
        for (int y = 0; y < fine.height(); ++y)
            for (int x = 0; x < 2 * 691; ++x) {
                const QRgb p = fine.pixel(x, y);
                if (qRed(p) != 255 || qGreen(p) > 200 || qGreen(p) != qBlue(p)) continue;
                ++red;
                EXPECT_TRUE(cells.contains(x / 2, y / 2)) << x << ", " << y;
            }
        EXPECT_GT(red, 4 * 40);
        // The red head of the note at 300 is drawn from the 2x sheet, over
        // the black one of the score.
        const NotePlacement placed = *PlaceNote(hs.Store(), hs.At(0, 2));
        const GlyphSheet& redSigns = ImageList2(2);
        for (int row = 0; row < 2 * 48; ++row)
            for (int column = 0; column < 2 * 19; ++column)
                if (redSigns.Opaque(placed.Glyph, column, row)) {
                    ASSERT_EQ(fine.pixel(2 * placed.X + column, 2 * placed.Y + row),
                              redSigns.Cell(placed.Glyph).pixel(column, row))
                        << column << ", " << row;
                }
        // The note ends: the score's own black glyph is back, pixel for pixel.
        Fire(0, 3);
        Fire(0, 5);
        layer.Clear(0, 691);
        EXPECT_EQ(layer.Scale(), 2) << "a clear without a scale keeps the layer's";
    }
}

TEST_F(ScaledHighlight, AnEndedNoteRestoresTheScoreAtTwiceTheResolution) {
    hs.Add(0, {200, E, "4 "});
    RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
    layer.Clear(0, 691, 2);
    const QImage before = Screen(2);
    Fire(0, 0);
    EXPECT_NE(FirstDifference(Screen(2), before), "");
    Fire(0, 1);
    // The score's picture again, but where the staff line crosses the edge of
    // the head: the score draws its staff lines over the notes, the layer
    // draws the head's edge shade over the line (a device pixel or two; at
    // 1x the layer does the same wherever an edge shade meets a line).
    const QImage after = Screen(2);
    std::set<int> lineRows;
    for (int i = 0; i < 5; ++i) lineRows.insert({2 * (70 + 8 * i), 2 * (70 + 8 * i) + 1});
    int differ = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            if (after.pixel(x, y) == before.pixel(x, y)) continue;
            ++differ;
            EXPECT_TRUE(lineRows.count(y) && x / 2 >= 200 && x / 2 < 219 && IsBlack(before, x, y))
                << x << ", " << y;
        }
    EXPECT_LE(differ, 4);
}

}  // namespace
}  // namespace brimolet::test
