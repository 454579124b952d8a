// Draws the whole song as three five-line staves onto a ScoreSurface, and
// shows the visible slice of it.
//
// Use from the main window:
//   ScoreSurface surface;                     // owned by the window
//   RenderScore(store, checked, bpb, unit, surface);  // at the end of a load
//   paintBox->setFixedWidth(surface.Width()); // only when RenderScore returned
//   paintBox->update();
//   // in the paint box's paintEvent, through the window's SliceCache:
//   slices.Paint(painter, surface, visibleBox, paintArea);
//   layer.Paint(painter, event->rect());      // live highlights (LiveHighlight.h)
#pragma once

#include <array>
#include <cstdint>

#include "score/NoteLayout.h"  // NoGlyphError
#include "score/ScoreSurface.h"
#include "song/BrimoletError.h"
#include "song/TrackStore.h"

class QPainter;

namespace brimolet {

// Checked states of the track switches cb1..cb9 (index = track).
using CheckedTracks = std::array<bool, TrackCount>;


// Redraws `surface` from the store: per staff the clef at x 5, the time
// signature digits BeatsPerBar over BeatUnit at x 25 (0 or above 16: no
// digit), then the notes and rests of its three tracks with sharps, tie arcs,
// ledger lines and bar lines, then the staff lines over them. Glyphs of
// unchecked tracks are greyed. On success the width becomes the widest column +
// 50 (at least 100).
//
// Throws NoGlyphError "'%s' is not a valid integer value: no glyph for the
// duration 'D' of the note at T ms in track N" for a duration without a
// glyph (a rest says "rest"); the surface then keeps the picture drawn up to that record
// (the staff lines of its staff and everything after are missing) and its
// previous width. The caller must then leave the paint box as it is.
void RenderScore(const TrackStore& store, const CheckedTracks& checked, std::uint8_t beatsPerBar, std::uint8_t beatUnit,
                 ScoreSurface& surface);

// Copies the part of the surface under the visible box, (position, 0)-
// (position + boxWidth, boxHeight), to the same coordinates of the painter
// (paint box coordinates are surface coordinates), without a cache. The
// tests and the drawing benchmarks paint the view with it; the window paints
// through SliceCache, which gives the same pixels.
void PaintVisibleSlice(QPainter& painter, const ScoreSurface& surface, int position, int boxWidth, int boxHeight);

}  // namespace brimolet
