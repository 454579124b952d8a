#include "score/LiveHighlight.h"

#include <QPainter>
#include <algorithm>
#include <climits>

#include "score/Canvas.h"
#include "score/GlyphSheet.h"
#include "score/NoteLayout.h"
#include "score/ScoreSurface.h"

namespace brimolet {

void LiveHighlightLayer::Clear(int position, int width) {
    const int w = std::max(width, 0);
    if (pixels_.width() != w || pixels_.height() != ScoreSurface::Height) {
        pixels_ = QImage(w, ScoreSurface::Height, QImage::Format_ARGB32_Premultiplied);
        pixels_.fill(Qt::transparent);
    } else if (!drawnArea_.isEmpty()) {
        // Everything drawn lies in drawnArea_: only that needs wiping.
        QPainter painter(&pixels_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(drawnArea_.translated(-origin_, 0), Qt::transparent);
    }
    origin_ = position;
    drawnArea_ = QRect();
}

void LiveHighlightLayer::Paint(QPainter& painter, const QRect& area) const {
    const QRect part = area.intersected(drawnArea_);
    if (part.isEmpty()) return;
    painter.drawImage(part.topLeft(), pixels_, part.translated(-origin_, 0));
}

namespace {

// The nested live drawer: one glyph with its sharp and tie arc, onto the layer.
struct LivePass {
    const TrackStore& store;
    const NoteEvent& event;
    const GlyphSheet& sheet;
    LiveHighlightLayer& layer;
    QRect drawn;

    void DrawLiveNote(int x, int y, int glyph, bool sharp) {
        if (glyph >= FirstRestGlyph && OtherVoiceAt(store, event.Track, x)) return;
        glyph = MergedGlyph(store, event.Track, x, y, glyph);
        if (layer.Pixels().isNull()) return;  // never cleared: nothing is visible
        QPainter painter(&layer.Pixels());
        painter.translate(-layer.Origin(), 0);
        sheet.Draw(painter, x, y, glyph, true);
        drawn |= QRect(x, y, 19, 48);
        if (sharp) {
            sheet.Draw(painter, x - 8, y - 1, SharpGlyph, true);
            drawn |= QRect(x - 8, y - 1, 19, 48);
        }
        const int index = event.Index;
        const Track& track = store.Tracks[event.Track];
        if (event.TiedIn && index >= 2 && index - 2 < EventCapacity) {
            const NoteEvent& previous = track.Events[index - 2];
            const std::int64_t left64 = std::int64_t{previous.X} + 3;
            if (previous.Tied && x + 5 >= left64 && left64 > -OffPictureMargin) {
                const int left = static_cast<int>(left64);
                Canvas canvas(painter);
                canvas.SetPenColor(Qt::black);
                canvas.Arc(left, y + 42, x + 5, y + 52, left - 1000, y + 47, x + 5 + 1000, y + 47);
                drawn |= QRect(QPoint(left, y + 42), QPoint(x + 5, y + 52));
            }
        }
        layer.MarkDrawn(drawn);
    }
};

bool Placeable(const NoteEvent& e) {
    return e.Track >= 0 && e.Track < TrackCount && PlaceableX(e.X) && e.OctaveShift > -100 &&
           e.OctaveShift < 100;
}

}  // namespace

bool PassesRightEdge(int x, int position, int boxWidth) {
    // The note's whole cell: a note at the very edge would show as a sliver,
    // or not at all.
    return std::int64_t{x} + ImageList1().CellWidth() > std::int64_t{position} + boxWidth;
}

int PageTarget(int x, int boxWidth, int rangeMax) {
    // The note that passed the edge stays in view with room ahead; a box
    // narrower than twice the lead keeps it in its middle.
    const std::int64_t lead = std::min<std::int64_t>(PageLead, std::max(boxWidth, 0) / 2);
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{x} - lead, 0, std::max(rangeMax, 0)));
}

void HighlightNote(const NoteEvent& event, bool highlight, const TrackStore& store, ScoreScroll& scroll,
                   LiveHighlightLayer& layer) {
    const GlyphSheet& sheet = highlight ? ImageList2() : ImageList1();
    const int top = StaffTop(event.Track);
    const int glyph = RecordGlyph(event);

    const std::int64_t position = scroll.Position(), width = scroll.BoxWidth();
    if (PassesRightEdge(event.X, scroll.Position(), scroll.BoxWidth())) {
        const int target = PageTarget(event.X, static_cast<int>(width), scroll.RangeMax());
        if (target != position) {
            scroll.SetPosition(target);
            layer.Clear(target, static_cast<int>(width));
        }
    }

    if (!Placeable(event)) return;
    LivePass pass{store, event, sheet, layer, {}};
    if (event.NoteIndex == RestNoteIndex) {
        pass.DrawLiveNote(event.X, top + RestOffset, glyph, false);
    } else if (const auto y = NoteY(top, event.NoteIndex, event.OctaveShift)) {
        pass.DrawLiveNote(event.X, *y, glyph, PitchTable[event.NoteIndex].Sharp);
    }
    if (!pass.drawn.isEmpty()) scroll.Invalidate(pass.drawn.intersected(layer.Covered()));
}

}  // namespace brimolet
