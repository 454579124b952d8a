// A whole example song played through the highlighter in time order: every
// note lights up red where the score shows it, the view pages along, and
// after the last note-off no highlight is left.
#include <QDir>
#include <algorithm>
#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "score/LiveHighlight.h"
#include "score/ScoreColumns.h"
#include "song/SongLoader.h"

namespace brimolet::test {
namespace {

// The view is a fixed 691 pixels wide, the same number the test below uses for the layer and the
// scroll range. Repaint requests are dropped because the test reads the layer's pixels directly.
class PagingScroll : public ScoreScroll {
public:
    int position = 0, rangeMax = 0;
    std::vector<std::pair<int, int>> moves;  // from, to
    int Position() const override { return position; }
    void SetPosition(int p) override {
        // The pair must be stored before the position is overwritten, or both halves would hold
        // the new value.
        moves.emplace_back(position, p);
        position = p;
    }
    int BoxWidth() const override { return 691; }
    int RangeMax() const override { return rangeMax; }
    void Invalidate(const QRect&) override {}
};

bool HasRed(const QImage& image, const QRect& area) {
    // Clipping keeps the pixel reads inside the image. An area wholly outside it becomes an empty
    // rectangle, so the loops do not run and the answer is false.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixel(x, y) == qRgb(255, 0, 0)) return true;
    return false;
}

// A long song of its own: two tracks of mixed durations, sharps and rests,
// many pages wide.
std::string LongSong() {
    std::string song = "{\nRhythm: 4/4\nSpeed: 6\n}\n@1 V:0\n";
    // Each token is exactly 8 characters wide, blanks included, so they can be joined without a
    // separator. 420 of them make 60 rounds of the seven.
    const char* tokens[] = {"  C  8  ", "  D# 16 ", "  E  4  ", "> G  8. ", "  R  8  ", "  A  2  ", "  F# 8  "};
    for (int i = 0; i < 420; ++i) song += tokens[i % 7];
    song += "\n@4 V:0\n";
    for (int i = 0; i < 160; ++i) song += i % 5 == 4 ? "  R  4  " : "< C  4  ";
    return song + "\n";
}

TEST(HighlightSongTest, SongsLightUpEveryNoteInViewAndLeaveNoHighlight) {
    const std::string longSong = LongSong();
    // "(long)" is no file name but selects the song built in memory.
    for (const char* name : {"when-the-saints.sng", "frere-jacques-canon.sng", "(long)"}) {
        SCOPED_TRACE(name);
        HandStore hs;
        SongState window;
        const Song loaded = std::string(name) == "(long)"
                                ? ReadSong(longSong, 50)
                                : LoadSong(std::string(BRIMOLET_SOURCE_DIR) + "/examples/" + name, 50);
        window.Apply(loaded, true);
        hs.Store() = loaded;
        ScoreSurface surface;
        RenderScore(hs.Store(), AllChecked(), window.BeatsPerBar, window.BeatUnit, surface);

        PagingScroll scroll;
        scroll.rangeMax = std::max(0, surface.Width() - 691);
        LiveHighlightLayer layer;
        layer.Clear(0, 691);

        // The pointers lead into the store's own tracks, so the store must not change while they
        // are in use.
        std::vector<const NoteEvent*> events;
        for (const Track& t : hs.Store().Tracks)
            for (int i = 0; i < t.EventCount(); ++i) events.push_back(&t.Events[i]);
        // Time order; at one moment the note-offs go first, as they end earlier notes.
        std::stable_sort(events.begin(), events.end(), [](const NoteEvent* a, const NoteEvent* b) {
            // False sorts before true, which puts note-offs first. Events equal in both time and
            // kind keep their track order because the sort is stable.
            return a->StartTime != b->StartTime ? a->StartTime < b->StartTime : a->IsNoteOn < b->IsNoteOn;
        });
        ASSERT_GT(events.size(), 40u);

        const auto column = [&](const NoteEvent* e) { return RecordColumn(hs.Store().Tracks[e->Track], e->Index); };
        int lit = 0, moments = 0;
        std::vector<const NoteEvent*> sounding;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const NoteEvent* e = events[i];
            const int before = scroll.position;
            HighlightNote(*e, e->IsNoteOn, hs.Store(), scroll, layer);
            if (scroll.position != before) {
                // A page turn puts the note 150 pixels from the left edge unless the scroll range
                // ends sooner: X 700 gives 550, or 400 if the range stops there.
                EXPECT_EQ(scroll.position, std::min(column(e) - 150, scroll.rangeMax)) << "paged by X " << column(e);
            }
            if (e->NoteIndex > 11) continue;  // rests may be hidden under another voice
            if (e->IsNoteOn) {
                sounding.push_back(e);
                // Columns count from the start of the score but the layer's pixels from its
                // origin, hence the subtraction. The cell spans the full height, so the staff does
                // not matter.
                const QRect cell(column(e) - layer.Origin(), 0, 19, ScoreSurface::Height);
                // Covered() is in score coordinates, so no origin is subtracted; 9 is the middle
                // of the 19-pixel cell.
                EXPECT_TRUE(layer.Covered().contains(column(e) + 9, 0)) << "note at X " << column(e) << " not in view";
                EXPECT_TRUE(HasRed(layer.Pixels(), cell)) << "note at X " << column(e);
                ++lit;
            } else {
                // A track is taken to sound one note at a time, so a note-off drops whatever its
                // track had.
                std::erase_if(sounding, [&](const NoteEvent* on) { return on->Track == e->Track; });
            }
            // After each moment's batch: whatever sounds is in view.
            const bool endOfBatch = i + 1 == events.size() || events[i + 1]->StartTime != e->StartTime;
            if (endOfBatch && !sounding.empty()) {
                ++moments;
                // One note in view is enough, since paging for a new note may leave a long held
                // one behind.
                const bool inView = std::any_of(sounding.begin(), sounding.end(), [&](const NoteEvent* on) {
                    return layer.Covered().contains(column(on) + 9, 0);
                });
                EXPECT_TRUE(inView) << "no sounding note in view at " << e->StartTime << " ms";
            }
        }
        // These minimums keep the test from passing on a song that hardly exercised the checks
        // above.
        EXPECT_GT(lit, 20);
        EXPECT_GT(moments, 20);
        ASSERT_FALSE(scroll.moves.empty());
        EXPECT_FALSE(HasRed(layer.Pixels(), layer.Pixels().rect()));
    }
}

}  // namespace
}  // namespace brimolet::test
