// A whole example song played through the highlighter in time order: every
// note lights up red where the score shows it, the view pages along, and
// after the last note-off no highlight is left.
#include <QDir>
#include <algorithm>
#include <gtest/gtest.h>

#include "render_fixture.h"
#include "score/LiveHighlight.h"
#include "song/SongLoader.h"

namespace brimolet::test {
namespace {

class PagingScroll : public ScoreScroll {
public:
    int position = 0, rangeMax = 0;
    std::vector<std::pair<int, int>> moves;  // from, to
    int Position() const override { return position; }
    void SetPosition(int p) override {
        moves.emplace_back(position, p);
        position = p;
    }
    int BoxWidth() const override { return 691; }
    int RangeMax() const override { return rangeMax; }
    void Invalidate(const QRect&) override {}
};

bool HasRed(const QImage& image, const QRect& area) {
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixel(x, y) == qRgb(255, 0, 0)) return true;
    return false;
}

TEST(HighlightSongTest, ExampleSongsLightUpAndLeaveNoHighlight) {
    for (const char* name : {"when-the-saints.sng", "frere-jacques-canon.sng"}) {
        SCOPED_TRACE(name);
        HandStore hs;
        SongState window;
        LoadSong(std::string(BRIMOLET_SOURCE_DIR) + "/examples/" + name, true, 50, window, hs.Store());
        ScoreSurface surface;
        RenderScore(hs.Store(), AllChecked(), window.BeatsPerBar, window.BeatUnit, surface);

        PagingScroll scroll;
        scroll.rangeMax = std::max(0, surface.Width() - 691);
        LiveHighlightLayer layer;
        layer.Clear(0, 691);

        std::vector<const NoteEvent*> events;
        for (const Track& t : hs.Store().Tracks)
            for (int i = 0; i < t.EventCount; ++i) events.push_back(&t.Events[i]);
        // Time order; at one moment the note-offs go first, as they end earlier notes.
        std::stable_sort(events.begin(), events.end(), [](const NoteEvent* a, const NoteEvent* b) {
            return a->StartTime != b->StartTime ? a->StartTime < b->StartTime : a->IsNoteOn < b->IsNoteOn;
        });
        ASSERT_GT(events.size(), 40u);

        int lit = 0;
        for (const NoteEvent* e : events) {
            HighlightNote(*e, e->IsNoteOn, hs.Store(), scroll, layer);
            if (e->IsNoteOn && e->NoteIndex <= 11 && layer.Covered().contains(e->X + 9, 0)) {
                const QRect cell(e->X - layer.Origin(), 0, 19, ScoreSurface::Height);
                EXPECT_TRUE(HasRed(layer.Pixels(), cell)) << "note at X " << e->X;
                ++lit;
            }
        }
        EXPECT_GT(lit, 20);
        ASSERT_FALSE(scroll.moves.empty());
        for (const auto& [from, to] : scroll.moves) EXPECT_EQ(to, std::min(from + 691 + 150, scroll.rangeMax));
        EXPECT_FALSE(HasRed(layer.Pixels(), layer.Pixels().rect()));
    }
}

}  // namespace
}  // namespace brimolet::test
