#include "score/ScoreRenderer.h"

#include <QPainter>
#include <algorithm>
#include <charconv>
#include <climits>
#include <string>

#include "score/DurationGlyphs.h"
#include "score/NoteLayout.h"
#include "score/ScoreColumns.h"
#include "song/BrimoletError.h"

namespace brimolet {

namespace {

using Step = ScoreSurface::Step;
using StepKind = ScoreSurface::StepKind;

// The nested note drawer: places one glyph with its sharp, tie arc and
// ledger lines, reading the state of the render in progress.
struct RenderPass {
    const TrackStore& store;
    ScoreSurface& surface;
    int top = 0;
    bool disabled = false;

    void DrawNote(const std::optional<NotePlacement>& p) {
        if (!p) return;
        Step s;
        s.X = p->X;
        // PlaceNote keeps Y within the small field.
        s.Y = static_cast<std::int16_t>(p->Y);
        // Clamped before the cast to 8 bits, where 256 would wrap round to glyph 0.
        s.Glyph = static_cast<std::uint8_t>(std::clamp(p->Glyph, 0, 255));
        if (p->ArcLeft) s.ArcLeft = *p->ArcLeft;
        s.Bits = Step::MakeBits(StepKind::Note, p->Sharp, disabled, LedgerRowOf(top, p->Y));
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
        // Tested while still 64 bits wide, because the caller subtracts 20 from a note's X and the
        // result may not fit the step's 32-bit field.
        if (!PlaceableX(x)) return;
        Step s;
        s.X = static_cast<std::int32_t>(x);
        s.Y = static_cast<std::int16_t>(top);
        s.Bits = Step::MakeBits(StepKind::BarLine, false, false, 0);
        surface.Add(s);
    }
};

// Where a record goes; a duration without a glyph fails with what and where it is.
std::optional<NotePlacement> PlaceOrExplain(const TrackStore& store, const NoteEvent& e, int track) {
    try {
        return PlaceNote(store, e);
    } catch (const BrimoletError& error) {
        throw ExplainNoGlyph(error, e, track);
    }
}

}  // namespace

void RenderScore(const TrackStore& store, const CheckedTracks& checked, std::uint8_t beatsPerBar, std::uint8_t beatUnit,
                 ScoreSurface& surface) {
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
            const int count = t.EventCount();
            pass.disabled = !checked[track];
            double barSum = 0.0;
            for (int i = 0; i < count; i += 2) {
                const NoteEvent& e = t.Events[i];
                // Placed first: a duration without a glyph fails before its bar line.
                const std::optional<NotePlacement> placed = PlaceOrExplain(store, e, track);
                barSum += BarIncrement(e.Value);
                if (barSum >= 1.0) {
                    barSum = 0.0;
                    if (i + 2 < count) pass.DrawBarLine(std::int64_t{RecordColumn(t, i + 2)} - 20);
                }
                pass.DrawNote(placed);
            }
            // The track's last note stands furthest right; an empty track counts 50.
            const int lastX = count > 0 ? RecordColumn(t, count - 1) : 50;
            widestX = std::max<std::int64_t>(widestX, lastX);
        }
        surface.AddStaffLines(pass.top);
    }
    surface.SetWidth(static_cast<int>(std::min<std::int64_t>(widestX + 50, INT_MAX)));
}

void PaintVisibleSlice(QPainter& painter, const ScoreSurface& surface, int position, int boxWidth, int boxHeight) {
    surface.Paint(painter, QRect(0, 0, boxWidth, boxHeight).translated(position, 0));
}

}  // namespace brimolet
