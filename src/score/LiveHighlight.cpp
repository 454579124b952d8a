#include "score/LiveHighlight.h"

#include <QPainter>
#include <algorithm>
#include <climits>

#include "score/Canvas.h"
#include "score/GlyphSheet.h"
#include "score/NoteLayout.h"
#include "score/ScoreColumns.h"
#include "score/ScoreSurface.h"

namespace brimolet {

void LiveHighlightLayer::Clear(int position, int width, int scale) {
    const int w = std::max(width, 0);
    scale = DrawingScale(scale);
    if (scale != scale_ || pixels_.width() != w * scale || pixels_.height() != ScoreSurface::Height * scale) {
        scale_ = scale;
        pixels_ = QImage(w * scale, ScoreSurface::Height * scale, QImage::Format_ARGB32_Premultiplied);
        pixels_.setDevicePixelRatio(scale);
        pixels_.fill(Qt::transparent);
    } else if (!drawnArea_.isEmpty()) {
        // Everything drawn lies in drawnArea_: only that needs wiping.
        QPainter painter(&pixels_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(drawnArea_.translated(-origin_, 0), Qt::transparent);
    }
    origin_ = position;
    drawnArea_ = QRect();
    sounding_.clear();
}

void LiveHighlightLayer::Paint(QPainter& painter, const QRect& area) const {
    const QRect part = area.intersected(drawnArea_);
    if (part.isEmpty()) return;
    const QRect source = part.translated(-origin_, 0);
    if (scale_ == 1) return painter.drawImage(part.topLeft(), pixels_, source);
    // The source in the layer's device pixels.
    painter.drawImage(QRectF(part), pixels_,
                      QRectF(source.x() * scale_, source.y() * scale_, source.width() * scale_,
                             source.height() * scale_));
}

namespace {

// One glyph with its sharp and tie arc, onto the layer, red or black;
// returns what it drew.
QRect DrawLiveNote(const NotePlacement& p, bool highlight, LiveHighlightLayer& layer) {
    if (layer.Pixels().isNull()) return {};  // never cleared: nothing is visible
    const GlyphSheet& sheet = highlight ? ImageList2(layer.Scale()) : ImageList1(layer.Scale());
    QPainter painter(&layer.Pixels());
    painter.translate(-layer.Origin(), 0);
    const int x = p.X, y = p.Y;
    sheet.Draw(painter, x, y, p.Glyph, true);
    QRect drawn(x, y, 19, 48);
    if (p.Sharp) {
        sheet.Draw(painter, x - 8, y - 1, SharpGlyph, true);
        drawn |= QRect(x - 8, y - 1, 19, 48);
    }
    if (p.ArcLeft) {
        const int left = *p.ArcLeft;
        Canvas canvas(painter);
        canvas.SetPenColor(Qt::black);
        canvas.Arc(left, y + 42, x + 5, y + 52, left - 1000, y + 47, x + 5 + 1000, y + 47);
        drawn |= QRect(QPoint(left, y + 42), QPoint(x + 5, y + 52));
    }
    layer.MarkDrawn(drawn);
    return drawn;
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

std::optional<int> NextPagePosition(const TrackStore& store, const std::array<bool, TrackCount>& checked, int position,
                                    int boxWidth, int rangeMax) {
    // PassesRightEdge(x, position, boxWidth) holds from this column on.
    const std::int64_t firstPassing = std::int64_t{position} + boxWidth - ImageList1().CellWidth() + 1;
    std::optional<int> beyond;
    for (int t = 0; t < TrackCount; ++t) {
        if (!checked[static_cast<std::size_t>(t)]) continue;
        const Track& track = store.Tracks[static_cast<std::size_t>(t)];
        const int first = FirstNoteFrom(track, firstPassing);
        if (first >= track.EventCount()) continue;
        const int column = RecordColumn(track, first);
        if (!beyond || column < *beyond) beyond = column;
    }
    if (!beyond) return std::nullopt;
    return PageTarget(*beyond, boxWidth, rangeMax);
}

void HighlightNote(const NoteEvent& event, bool highlight, const TrackStore& store, ScoreScroll& scroll,
                   LiveHighlightLayer& layer) {
    // Placed before paging: a duration without a glyph fails first.
    const std::optional<int> column = EventColumn(store, event);
    const std::optional<NotePlacement> placed = PlaceNote(store, event, column);
    if (!column) return;  // a note-off the store does not hold: nowhere to show it

    const int position = scroll.Position(), width = scroll.BoxWidth();
    if (PassesRightEdge(*column, position, width)) {
        const int target = PageTarget(*column, width, scroll.RangeMax());
        if (target != position) {
            scroll.SetPosition(target);
            layer.Clear(target, width);
        }
    }

    if (!highlight) layer.NoteEnded(event.Track, *column);
    if (!placed) return;
    const QRect drawn = DrawLiveNote(*placed, highlight, layer);
    if (!drawn.isEmpty()) scroll.Invalidate(drawn.intersected(layer.Covered()));
    if (highlight) {
        if (!drawn.isEmpty()) layer.NoteSounding({event.Track, *column, *placed, drawn});
        return;
    }
    // Another voice's note under the ended one still sounds: red on top.
    for (const LiveHighlightLayer::Sounding& other : layer.SoundingNotes())
        if (other.Drawn.intersects(drawn)) DrawLiveNote(other.Placed, true, layer);
}

}  // namespace brimolet
