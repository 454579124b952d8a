// Live note highlighting while a song plays.
//
// A Qt widget may draw only in its paint event, so the highlights go into a
// layer that the window paints over the score slice. The layer holds what was drawn
// onto the screen since it was last cleared, pixel for pixel, so an expose
// from the window system repaints a highlight that is still sounding.
//
// The window clears the layer (Clear(position, boxWidth)) exactly where the
// view is repainted from the score picture: at the Play/Stop toggle, at a
// click on a track switch, whenever the scroll position changes (including the
// restart at the end of the song) and when the scroll box is resized.
// HighlightNote clears it itself when it pages the view.
#pragma once

#include <QImage>
#include <array>
#include <optional>
#include <QRect>

#include <vector>

#include "score/NoteLayout.h"
#include "song/TrackStore.h"

class QPainter;

namespace brimolet {

// What the highlighting needs of the scroll box around the paint box.
class ScoreScroll {
public:
    virtual ~ScoreScroll() = default;
    virtual int Position() const = 0;            // horizontal scroll bar position
    virtual void SetPosition(int position) = 0;  // already clamped to 0..RangeMax()
    virtual int BoxWidth() const = 0;            // outer width of the scroll box
    virtual int RangeMax() const = 0;            // largest scroll position
    // Pixels of the layer changed in `area` (paint box coordinates): the
    // window schedules a repaint of that area.
    virtual void Invalidate(const QRect& area) = 0;
};

class LiveHighlightLayer {
public:
    // Forgets every highlight; from now on the layer covers the visible box
    // (position, 0)-(position + width, 380). Drawing outside it is lost, as
    // drawing outside the visible part of a window is. The layer is drawn at
    // `scale` (DrawingScale of the screen; without it, the scale it had), so
    // that on a screen of two device pixels per pixel its glyphs and arcs are
    // as sharp as the score's.
    void Clear(int position, int width, int scale);
    void Clear(int position, int width) { Clear(position, width, scale_); }
    int Scale() const { return scale_; }

    // Paints the layer's drawn pixels inside `area` (paint box coordinates)
    // over what the painter already shows.
    void Paint(QPainter& painter, const QRect& area) const;

    QRect Covered() const { return {origin_, 0, pixels_.width() / scale_, pixels_.height() / scale_}; }
    bool IsEmpty() const { return drawnArea_.isEmpty(); }

    // The layer as drawn: ARGB32 premultiplied, transparent where nothing was
    // drawn, with Scale() device pixels to a pixel; its top-left pixel is
    // (Covered().left(), 0).
    const QImage& Pixels() const { return pixels_; }
    QImage& Pixels() { return pixels_; }
    int Origin() const { return origin_; }
    // Paint copies only what was drawn: after a page turn the layer holds a
    // glyph or two, not a box of transparent pixels to blend.
    void MarkDrawn(const QRect& area) { drawnArea_ |= area.intersected(Covered()); }

    // The notes drawn highlighted since the last Clear that have not ended:
    // an ended note drawn over one of them is drawn again under it.
    struct Sounding {
        int Track;
        int X;
        NotePlacement Placed;
        QRect Drawn;
    };
    const std::vector<Sounding>& SoundingNotes() const { return sounding_; }
    void NoteSounding(const Sounding& note) { sounding_.push_back(note); }
    void NoteEnded(int track, int x) {
        std::erase_if(sounding_, [&](const Sounding& s) { return s.Track == track && s.X == x; });
    }

private:
    int origin_ = 0;
    int scale_ = 1;
    QImage pixels_;
    QRect drawnArea_;  // paint box coordinates
    std::vector<Sounding> sounding_;
};

// How far from the left edge a paged-to note stands.
inline constexpr int PageLead = 150;
// True when a note at `x` does not fit in the view: its 19-pixel cell
// reaches past position + boxWidth.
bool PassesRightEdge(int x, int position, int boxWidth);
// Where the view pages to when a note at `x` passes its right edge: the note
// PageLead pixels from the left edge (half the box, when narrower), within
// 0..rangeMax.
int PageTarget(int x, int boxWidth, int rangeMax);

// Where the view pages to next from `position`: PageTarget of the first
// record of a checked track that passes the right edge; nullopt when none
// does. The window takes that page ahead while the player waits.
std::optional<int> NextPagePosition(const TrackStore& store, const std::array<bool, TrackCount>& checked, int position,
                                    int boxWidth, int rangeMax);

// The playback timer calls this for every event it fires, before sending
// it, with highlight = event.IsNoteOn. At a note-on the note's glyph (with
// its sharp and tie arc) is drawn from ImageList2, at the note-off from
// ImageList1, placed by PlaceNote as the renderer places it, but without
// ledger lines. When the note's cell reaches past the right edge (its column
// + 19 > position + box width), the view first pages to PageTarget(column,
// ...), so that the sounding note stays in view.
// Throws BrimoletError for a duration without a glyph (a rendered song has
// none).
void HighlightNote(const NoteEvent& event, bool highlight, const TrackStore& store, ScoreScroll& scroll,
                   LiveHighlightLayer& layer);

}  // namespace brimolet
