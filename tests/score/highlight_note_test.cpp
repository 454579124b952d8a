// Live highlighting: note-on draws the highlighted glyph into the layer over
// the score, note-off restores the normal glyph, and the view pages forward.
#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "score/LiveHighlight.h"

namespace brimolet::test {
namespace {

class FakeScroll : public ScoreScroll {
public:
    int position = 0, boxWidth = 691, rangeMax = 100000;
    std::vector<int> moves;
    QRect invalidated;

    int Position() const override { return position; }
    void SetPosition(int p) override {
        position = p;
        moves.push_back(p);
    }
    int BoxWidth() const override { return boxWidth; }
    int RangeMax() const override { return rangeMax; }
    void Invalidate(const QRect& area) override { invalidated |= area; }
};

class HighlightTest : public testing::Test {
protected:
    HandStore hs;
    ScoreSurface surface;
    FakeScroll scroll;
    LiveHighlightLayer layer;

    void Render() {
        RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
        scroll.rangeMax = std::max(0, surface.Width() - scroll.boxWidth);
        layer.Clear(scroll.position, scroll.boxWidth);
    }
    void Fire(int track, int index) {
        const NoteEvent event = hs.At(track, index);  // the timer hands over a copy
        HighlightNote(event, event.IsNoteOn, hs.Store(), scroll, layer);
    }
    // What the paint box shows: the slice, then the layer.
    QImage Screen() const {
        QImage box(surface.Width(), ScoreSurface::Height, QImage::Format_RGB32);
        box.fill(Qt::magenta);
        QPainter painter(&box);
        const QRect visible(scroll.position, 0, scroll.boxWidth, ScoreSurface::Height);
        PaintVisibleSlice(painter, surface, scroll.position, scroll.boxWidth, ScoreSurface::Height);
        layer.Paint(painter, visible);
        return box;
    }
    // The screen as it would be with `sheet`'s cell drawn over the slice.
    QImage ScreenWith(std::initializer_list<std::tuple<const GlyphSheet*, int, int, int>> cells) const {
        QImage box(surface.Width(), ScoreSurface::Height, QImage::Format_RGB32);
        box.fill(Qt::magenta);
        QPainter painter(&box);
        PaintVisibleSlice(painter, surface, scroll.position, scroll.boxWidth, ScoreSurface::Height);
        painter.setClipRect(QRect(scroll.position, 0, scroll.boxWidth, ScoreSurface::Height));
        for (const auto& [sheet, x, y, index] : cells) sheet->Draw(painter, x, y, index, true);
        return box;
    }
};

TEST_F(HighlightTest, NoteOnHighlightsAndNoteOffRestores) {
    hs.Add(0, {200, E, "4 "});
    const int sharpNote = hs.Add(0, {260, CSharp, "8 "});
    Render();
    const QImage before = Screen();

    Fire(0, sharpNote);
    EXPECT_EQ(FirstDifference(Screen(), ScreenWith({{&ImageList2(), 260, 74, 6}, {&ImageList2(), 252, 73, 19}})), "");
    EXPECT_EQ(scroll.invalidated, QRect(252, 73, 27, 49));
    EXPECT_NE(FirstDifference(Screen(), before), "");

    Fire(0, sharpNote + 1);
    const QImage restored = Screen();
    EXPECT_EQ(FirstDifference(restored, ScreenWith({{&ImageList1(), 260, 74, 6}, {&ImageList1(), 252, 73, 19}})), "");
    // Back to the score's look: the sheets share their masks, so no red is left.
    for (int y = 0; y < restored.height(); ++y)
        for (int x = 240; x < 290; ++x) ASSERT_NE(restored.pixel(x, y), qRgb(255, 0, 0)) << x << "," << y;
    EXPECT_TRUE(scroll.moves.empty());
}

TEST_F(HighlightTest, RestIsHighlightedAndRestoredToTheSamePixels) {
    hs.Add(4, {300, RestNoteIndex, "4."});
    Render();
    const QImage before = Screen();
    Fire(4, 0);
    EXPECT_EQ(FirstDifference(Screen(), ScreenWith({{&ImageList2(), 300, 183, 14}})), "");
    Fire(4, 1);
    // A rest cell carries its own staff lines, so nothing of the score differs.
    EXPECT_EQ(FirstDifference(Screen(), before), "");
}

TEST_F(HighlightTest, StaffTopFollowsTheTrack) {
    struct Case {
        int track, top;
    };
    for (const Case& c : {Case{2, 70}, Case{3, 190}, Case{5, 190}, Case{6, 310}, Case{8, 310}}) {
        HighlightTest::hs = HandStore();
        hs.Add(c.track, {150, D, "2 "});
        Render();
        Fire(c.track, 0);
        SCOPED_TRACE(c.track);
        EXPECT_EQ(FirstDifference(Screen(), ScreenWith({{&ImageList2(), 150, c.top, 2}})), "");
    }
}

TEST_F(HighlightTest, ChordsAndRestsUseTheScoreRules) {
    hs.Add(0, {200, G, "8 "});
    hs.Add(1, {200, E, "8 "});              // the lower eighth of a chord
    hs.Add(1, {260, RestNoteIndex, "8 "});  // a rest under a note of track 2
    hs.Add(2, {260, C, "4 "});
    Render();
    Fire(1, 0);
    EXPECT_EQ(FirstDifference(Screen(), ScreenWith({{&ImageList2(), 200, 66, 4}})), "");
    layer.Clear(0, scroll.boxWidth);
    scroll.invalidated = QRect();
    Fire(1, 2);
    Fire(1, 3);
    EXPECT_TRUE(layer.IsEmpty());
    EXPECT_TRUE(scroll.invalidated.isNull());
}

TEST_F(HighlightTest, TieArcIsRedrawnAndLedgerLinesAreNot) {
    hs.Add(0, {200, C, "4 ", 0, true});
    hs.Add(0, {300, C, "4 ", 0, false, true});
    Render();
    const QImage score = Screen();
    for (int index : {0, 1, 2, 3}) {
        layer.Clear(0, scroll.boxWidth);
        Fire(0, index);
        const QImage& drawn = layer.Pixels();
        const int x = index < 2 ? 200 : 300;
        // No ledger line of the layer's own: its columns left of the glyph stay clear.
        EXPECT_EQ(qAlpha(drawn.pixel(x - 5, 74 + 35)), 0) << index;
        const bool arc = index >= 2;  // the first note of the track has none
        EXPECT_EQ(qAlpha(drawn.pixel(251, 74 + 51)), arc ? 255 : 0) << index;
        if (arc) {
            EXPECT_EQ(drawn.pixel(251, 74 + 51), qRgb(0, 0, 0));
        }
    }
    // The score's ledger line stays visible beside the highlighted head.
    EXPECT_EQ(Screen().pixel(295, 74 + 35), score.pixel(295, 74 + 35));
    EXPECT_TRUE(IsBlack(Screen(), 295, 74 + 35));
}

TEST_F(HighlightTest, PagingPutsTheNoteThatPassedTheEdgeInViewWithRoomAhead) {
    struct Case {
        int position, boxWidth, rangeMax, x;
        int expected;  // -1: no move
    };
    const Case cases[] = {
        {0, 691, 5000, 672, -1},   // the 19-pixel cell just fits: stays
        {0, 691, 5000, 673, 523},  // one pixel of it beyond the edge: pages, the note 150 from the left
        {0, 691, 5000, 691, 541},  // X = P + W would be out of sight
        {0, 691, 5000, 700, 550},
        {1000, 500, 5000, 1900, 1750},  // well past the edge: still the note's own column
        {1000, 500, 1400, 1850, 1400},  // clamped to the scroll range
        {1000, 500, 1000, 1485, -1},    // already at the end of the picture
        {0, 200, 5000, 250, 150},       // a box narrower than 300: the note in its middle
    };
    for (const Case& c : cases) {
        HighlightTest::hs = HandStore();
        hs.Add(0, {c.x, E, "4 "});
        RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
        scroll = FakeScroll();
        scroll.position = c.position, scroll.boxWidth = c.boxWidth, scroll.rangeMax = c.rangeMax;
        layer.Clear(c.position, c.boxWidth);
        Fire(0, 0);
        SCOPED_TRACE(c.x);
        if (c.expected < 0) {
            EXPECT_TRUE(scroll.moves.empty());
        } else {
            EXPECT_EQ(scroll.moves, std::vector<int>{c.expected});
            EXPECT_EQ(layer.Covered(), QRect(c.expected, 0, c.boxWidth, ScoreSurface::Height));
        }
        // The note is in view and drawn there.
        const QRect cell(c.x, 66, 19, 48);
        EXPECT_TRUE(layer.Covered().contains(c.x, 66)) << "the note left the view";
        EXPECT_FALSE(layer.IsEmpty());
        EXPECT_TRUE(layer.Covered().intersects(cell));
    }
}

TEST_F(HighlightTest, LayerLastsThroughExposesUntilCleared) {
    hs.Add(0, {200, E, "4 "});
    hs.Add(0, {800, G, "4 "});
    hs.Add(0, {2000, G, "4 "});
    Render();
    Fire(0, 0);
    const QImage lit = Screen();
    EXPECT_EQ(lit.pixel(200 + 4, 66 + 35), qRgb(255, 0, 0));
    // An expose repaints slice and layer: the sounding note stays red.
    EXPECT_EQ(FirstDifference(Screen(), lit), "");

    // Paging to the second note clears what was drawn before.
    Fire(0, 2);
    EXPECT_EQ(scroll.position, 650);
    EXPECT_EQ(qAlpha(layer.Pixels().pixel(0, 0)), 0);
    layer.Clear(0, scroll.boxWidth);
    scroll.position = 0;
    EXPECT_TRUE(layer.IsEmpty());
    EXPECT_EQ(FirstDifference(Screen(), ScreenWith({})), "");
}

}  // namespace
}  // namespace brimolet::test

namespace brimolet::test {
namespace {

TEST_F(HighlightTest, EventsNoStoreHoldsDrawNothingAndReadNothingOutside) {
    hs.Add(0, {200, E, "4 "});
    Render();
    NoteEvent event = hs.At(0, 0);
    event.Track = 12;
    HighlightNote(event, true, hs.Store(), scroll, layer);
    event = hs.At(0, 0);
    event.Index = EventCapacity + 4;
    event.TiedIn = true;
    HighlightNote(event, true, hs.Store(), scroll, layer);  // the glyph, but no neighbour to tie from
    EXPECT_EQ(FirstDifference(Screen(), ScreenWith({{&ImageList2(), 200, 66, 4}})), "");
}

}  // namespace
}  // namespace brimolet::test

namespace brimolet::test {
namespace {

// Two voices of one staff in one column: when the shorter one ends, its
// glyph goes back to black without covering the other, which still sounds.
TEST_F(HighlightTest, AnEndedNoteLeavesTheOtherVoiceOfItsColumnRed) {
    const int shorter = hs.Add(0, {200, E, "4 "});
    const int longer = hs.Add(1, {200, G, "2 "});
    Render();
    Fire(1, longer);
    const QImage longerAlone = Screen();
    Fire(0, shorter);
    Fire(0, shorter + 1);
    const QImage after = Screen();
    int red = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 180; x < 240; ++x) {
            if (longerAlone.pixel(x, y) != qRgb(255, 0, 0)) continue;
            ++red;
            ASSERT_EQ(after.pixel(x, y), qRgb(255, 0, 0)) << "drawn over at " << x << "," << y;
        }
    EXPECT_GT(red, 20);
    // When it ends too, nothing red is left.
    Fire(1, longer + 1);
    const QImage ended = Screen();
    for (int y = 0; y < ended.height(); ++y)
        for (int x = 180; x < 240; ++x) ASSERT_NE(ended.pixel(x, y), qRgb(255, 0, 0)) << x << "," << y;
}

}  // namespace
}  // namespace brimolet::test
