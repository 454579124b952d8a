#include "score/ScoreRenderer.h"

#include <QPainter>
#include <algorithm>
#include <climits>

#include "score/DurationGlyphs.h"
#include "score/NoteLayout.h"

namespace brimolet {

namespace {

using Step = ScoreSurface::Step;
using StepKind = ScoreSurface::StepKind;

// Glyph tops far outside the 380-pixel picture draw nothing anywhere; such
// notes (only a hand-made store has them) are left out so that the step's
// small fields hold every coordinate.
bool Drawable(int x, int y) { return y > -200 && y < 600 && PlaceableX(x); }

// The nested note drawer: places one glyph with its sharp, tie arc and
// ledger lines, reading the state of the render in progress.
struct RenderPass {
    const TrackStore& store;
    ScoreSurface& surface;
    int top = 0;
    int track = 0;
    int record = 0;
    bool disabled = false;

    void DrawNote(int x, int y, int glyph, bool sharp) {
        if (glyph >= FirstRestGlyph && OtherVoiceAt(store, track, x)) return;
        glyph = MergedGlyph(store, track, x, y, glyph);
        if (!Drawable(x, y)) return;
        Step s;
        s.X = x;
        s.Y = static_cast<std::int16_t>(y);
        s.Glyph = static_cast<std::uint8_t>(std::clamp(glyph, 0, 255));
        const NoteEvent& e = store.Tracks[track].Events[record];
        if (e.TiedIn && record >= 2) {
            const NoteEvent& previous = store.Tracks[track].Events[record - 2];
            const std::int64_t left = std::int64_t{previous.X} + 3;
            if (previous.Tied && std::int64_t{x} + 5 >= left && left > -OffPictureMargin) s.ArcLeft = static_cast<int>(left);
        }
        s.Bits = Step::MakeBits(StepKind::Note, sharp, disabled, LedgerRowOf(top, y));
        surface.Add(s);
    }

    void DrawClef() {
        Step s;
        s.X = ClefX;
        s.Y = static_cast<std::int16_t>(top - 7);
        s.Glyph = ClefGlyph;
        s.Bits = Step::MakeBits(StepKind::Note, false, false, 0);
        surface.Add(s);
    }

    void DrawNumeral(int y, int value) {
        // ImageList3 holds 1..16; anything else draws nothing.
        if (value < 1 || value > 16) return;
        Step s;
        s.X = TimeSignatureX;
        s.Y = static_cast<std::int16_t>(y);
        s.Glyph = static_cast<std::uint8_t>(value - 1);
        s.Bits = Step::MakeBits(StepKind::Numeral, false, false, 0);
        surface.Add(s);
    }

    void DrawBarLine(std::int64_t x) {
        if (!PlaceableX(x)) return;
        Step s;
        s.X = static_cast<std::int32_t>(x);
        s.Y = static_cast<std::int16_t>(top);
        s.Bits = Step::MakeBits(StepKind::BarLine, false, false, 0);
        surface.Add(s);
    }
};

}  // namespace

void RenderScore(const TrackStore& store, const CheckedTracks& checked, std::uint8_t beatsPerBar,
                 std::uint8_t beatUnit, ScoreSurface& surface) {
    surface.Clear();
    RenderPass pass{store, surface};
    std::int64_t widestX = 0;
    for (int staff = 0; staff < StaffCount; ++staff) {
        pass.top = StaffTopOfStaff(staff);
        pass.disabled = false;
        pass.DrawClef();
        pass.DrawNumeral(pass.top, beatsPerBar);
        pass.DrawNumeral(pass.top + 18, beatUnit);
        for (int track = 3 * staff; track < 3 * staff + 3; ++track) {
            const Track& t = store.Tracks[track];
            const int count = std::clamp(t.EventCount, 0, EventCapacity);
            pass.track = track;
            pass.disabled = !checked[track];
            int currentX = 50;
            double barSum = 0.0;
            for (int i = 0; i < count; i += 2) {
                const NoteEvent& e = t.Events[i];
                pass.record = i;
                currentX = e.X;
                const int glyph = RecordGlyph(e);
                barSum += BarIncrement(Trim(e.DurationText.View()));
                if (barSum >= 1.0) {
                    barSum = 0.0;
                    if (i + 2 < count) pass.DrawBarLine(std::int64_t{t.Events[i + 2].X} - 20);
                }
                if (e.NoteIndex == RestNoteIndex) {
                    pass.DrawNote(e.X, pass.top + RestOffset, glyph, false);
                } else if (const auto y = NoteY(pass.top, e.NoteIndex, e.OctaveShift)) {
                    pass.DrawNote(e.X, *y, glyph, PitchTable[e.NoteIndex].Sharp);
                }
            }
            widestX = std::max<std::int64_t>(widestX, currentX);
        }
        surface.AddStaffLines(pass.top);
    }
    surface.SetWidth(static_cast<int>(std::min<std::int64_t>(widestX + 50, INT_MAX)));
}

void PaintVisibleSlice(QPainter& painter, const ScoreSurface& surface, int position, int boxWidth, int boxHeight) {
    surface.Paint(painter, QRect(0, 0, boxWidth, boxHeight).translated(position, 0));
}

}  // namespace brimolet
