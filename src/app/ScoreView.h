// The score on the screen: the paint box in its scroll box, the score
// picture's tiles and the view's slice of them, the live highlights over it,
// the start marker, the box around the text cursor's note and the page
// turns. It shows a song value and answers clicks with the note under them;
// it keeps no song of its own and knows nothing of the window.
#pragma once

#include <QScrollArea>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "score/LiveHighlight.h"
#include "score/NoteLayout.h"
#include "score/ScoreRenderer.h"
#include "score/ScoreSurface.h"
#include "score/SliceCache.h"
#include "song/Song.h"

namespace brimolet {

// The paint box: paints only through its handler.
class PaintBox : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void(QPainter&, const QRect&)> OnPaint;
    // A press of the left button at that point of the paint box.
    std::function<void(QPoint at)> OnLeftPress;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// What the score says while no song is open.
QString EmptyScoreHint();

class ScoreView : public QScrollArea, public ScoreScroll {
public:
    explicit ScoreView(QWidget* parent);
    static constexpr int PixelsPerWheelLine = 20;

    // The song shown (it must outlive the showing; nullptr: none, and the
    // view says how to open one) and the tracks played. Draws the score
    // picture anew; throws BrimoletError at the place of a note that the
    // score has no glyph for.
    void ShowSong(const Song* song, const CheckedTracks& played, std::uint8_t beatsPerBar, std::uint8_t beatUnit);
    // The visible slice comes again from the score picture: highlights in
    // view are wiped.
    void RepaintVisible();
    // While playing, the page that the highlights turn to next is taken
    // from the score picture ahead of time.
    void SetPlaying(bool playing) { playing_ = playing; }
    // A fired note drawn red (on) or black again, the view paging along.
    void Highlight(const NoteEvent& event, bool on);

    // The column that Start plays from, marked by a thin blue line.
    const std::optional<ColumnPick>& StartMark() const { return startMark_; }
    void SetStartMark(std::optional<ColumnPick> pick);
    // A step of the start marker a column on (forward) or back among the
    // played notes: Moves false when it stays (no column that way, or no
    // marker to move back); To empty when it goes off (back from the first
    // column: from the top again).
    struct MarkStep {
        bool Moves = false;
        std::optional<ColumnPick> To;
    };
    MarkStep StepStartMark(bool forward) const;
    // The score shown anew by `show` (true when whole): the view stays where
    // it was. While an error cuts the score short, the place from before is
    // kept for the showing that makes it whole again.
    void KeepPlaceAcross(const std::function<bool()>& show);
    // Another song: no place is kept for it.
    void ForgetKeptPlace() { placeBeforeError_.reset(); }
    // Home, End, Page Up and Page Down move the view; false for other keys.
    bool MoveViewByKey(int key);
    // Where Start puts the view: the start of the score, or from a marker
    // the view as it stands when the marker is in it, else its page.
    int StartViewPosition() const;

    // The note that the text cursor stands on (track, note-on slot), boxed
    // in blue; brought into view when asked (while stopped).
    void SetCursorNote(std::optional<std::pair<int, int>> note, bool bringIntoView);

    // A left click: the column played from there (nothing left of every
    // played note) and, in that column, the note of the staff clicked
    // (its tracks first, then the others): track and note-on slot.
    struct Click {
        std::optional<ColumnPick> Column;
        std::optional<std::pair<int, int>> Note;
    };
    std::function<void(const Click&)> OnClick;

    const ScoreSurface& Bitmap() const { return bitmap_; }
    const LiveHighlightLayer& Layer() const { return layer_; }
    PaintBox* Box() const { return box_; }
    // The drawing scale of the screen the box is on (DrawingScale).
    int Scale() const;

    // ScoreScroll
    int Position() const override;
    void SetPosition(int position) override;
    int BoxWidth() const override;
    int RangeMax() const override;
    void Invalidate(const QRect& area) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Plain or with Shift, the wheel scrolls the score sideways.
    void wheelEvent(QWheelEvent* event) override;

private:
    void Paint(QPainter& painter, const QRect& area);
    void PaintEmptyHint(QPainter& painter, const QRect& area);
    void PaintCursorNote(QPainter& painter, const QRect& area);
    void PrefetchNextPage();
    void Pressed(QPoint at);
    // With no song the score is one view wide.
    void FitEmpty();
    QRect StartMarkRect() const;
    QRect CursorNoteRect() const;

    PaintBox* box_;
    const Song* song_ = nullptr;
    CheckedTracks played_{};
    ScoreSurface bitmap_;
    SliceCache slices_;
    LiveHighlightLayer layer_;
    std::optional<ColumnPick> startMark_;
    std::optional<std::pair<int, int>> cursorNote_;
    bool playing_ = false;
    bool prefetchPending_ = false;
    int wheelRemainder_ = 0;  // a pixel's 120ths not yet scrolled
    std::optional<int> placeBeforeError_;  // the view's place before an error cut the score short
};

}  // namespace brimolet
