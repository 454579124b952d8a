/*
 * Passes both calls on with their arguments unchanged: the first draws the score into a surface,
 * the second paints from that surface without changing it.
 */
#include "app/ScoreView.h"

#include "score/ScoreRenderer.h"

namespace brimolet {

void RenderWindowScore(const TrackStore& store, const std::array<bool, TrackCount>& checked, std::uint8_t beatsPerBar,
                       std::uint8_t beatUnit, ScoreSurface& surface) {
    RenderScore(store, checked, beatsPerBar, beatUnit, surface);
}

void PaintWindowSlice(QPainter& painter, const ScoreSurface& surface, int position, int boxWidth, int boxHeight) {
    PaintVisibleSlice(painter, surface, position, boxWidth, boxHeight);
}

}  // namespace brimolet
