// The window's calls into the score renderer, kept in a file of their own:
// the renderer's headers and the scheduler's declare different types under
// one name (TrackSwitches) and cannot meet in one translation unit.
#pragma once

#include <array>
#include <cstdint>

#include "score/ScoreSurface.h"
#include "song/TrackStore.h"

class QPainter;

namespace brimolet {

void RenderWindowScore(const TrackStore& store, const std::array<bool, TrackCount>& checked, std::uint8_t beatsPerBar,
                       std::uint8_t beatUnit, ScoreSurface& surface);
void PaintWindowSlice(QPainter& painter, const ScoreSurface& surface, int position, int boxWidth, int boxHeight);

}  // namespace brimolet
