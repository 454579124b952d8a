#include "app/ScoreView.h"

#include <limits>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "app/ErrorBox.h"
#include "score/GlyphSheet.h"
#include "score/ScoreColumns.h"

namespace brimolet {

QString EmptyScoreHint() {
    return QStringLiteral("No song is open.\nOpen one with Open (F3 or Ctrl+O), or drop a song file here.");
}

void PaintBox::paintEvent(QPaintEvent* event) {
    if (!OnPaint) return;
    QPainter painter(this);
    // Rectangle by rectangle: against a clip of one rectangle the raster
    // engine copies pixels straight, where a clip of many rectangles (a
    // scroll's strip and the highlights) sends it through span filling
    // handed to worker threads, slower and with wake-up delays.
    for (const QRect& area : event->region()) {
        painter.setClipRect(area);
        RunHandler([&] { OnPaint(painter, area); });
    }
}

void PaintBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !OnLeftPress) return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    RunHandler([&] { OnLeftPress(at); });
}

ScoreView::ScoreView(QWidget* parent) : QScrollArea(parent), box_(new PaintBox) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    // The staves scroll up and down when the window is too low for them.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    horizontalScrollBar()->setTracking(true);
    horizontalScrollBar()->setSingleStep(8);
    box_->setObjectName(QStringLiteral("pb"));
    box_->setFixedSize(100000, ScoreSurface::Height);
    box_->setAttribute(Qt::WA_OpaquePaintEvent);
    // The keyboard starts here and comes back with a click: a list or the
    // volume takes the wheel only once clicked or tabbed into.
    box_->setFocusPolicy(Qt::ClickFocus);
    setWidget(box_);
    setWidgetResizable(false);

    box_->OnPaint = [this](QPainter& painter, const QRect& area) { Paint(painter, area); };
    box_->OnLeftPress = [this](QPoint at) { Pressed(at); };
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int position) { layer_.Clear(position, viewport()->width(), Scale()); });
}

int ScoreView::Scale() const { return DrawingScale(box_); }

void ScoreView::ShowSong(const Song* song, const CheckedTracks& played, std::uint8_t beatsPerBar,
                         std::uint8_t beatUnit) {
    song_ = song;
    played_ = played;
    slices_.Clear();
    if (!song_) {
        FitEmpty();
        RepaintVisible();
        return;
    }
    try {
        RenderScore(*song_, played_, beatsPerBar, beatUnit, bitmap_);
    } catch (const NoGlyphError& e) {
        throw BrimoletError(e.what(), song_->Places.Of(e.Track, e.Slot));  // the box shows where
    }
    box_->setFixedWidth(bitmap_.Width());
    RepaintVisible();
}

void ScoreView::RepaintVisible() {
    layer_.Clear(Position(), viewport()->width(), Scale());
    box_->update(QRect(Position(), 0, viewport()->width(), box_->height()));
}

void ScoreView::Highlight(const NoteEvent& event, bool on) {
    if (song_) HighlightNote(event, on, *song_, *this, layer_);
}

void ScoreView::Paint(QPainter& painter, const QRect& area) {
    if (!song_) return PaintEmptyHint(painter, area);
    const QRect view(Position(), 0, viewport()->width(), std::min(box_->height(), ScoreSurface::Height));
    // On a screen of another resolution the highlights go, as at any repaint
    // of the view from the score picture.
    if (DrawingScale(painter) != layer_.Scale()) layer_.Clear(Position(), view.width(), DrawingScale(painter));
    if (slices_.Paint(painter, bitmap_, view, area) && playing_) PrefetchNextPage();
    PaintCursorNote(painter, area);
    if (startMark_) painter.fillRect(StartMarkRect() & area, QColor(0, 0, 255));
    layer_.Paint(painter, area);
}

void ScoreView::PaintEmptyHint(QPainter& painter, const QRect& area) {
    painter.fillRect(area, Qt::white);
    painter.setPen(QColor(96, 96, 96));
    painter.setFont(font());
    const QRect view(Position(), 0, viewport()->width(), std::min(box_->height(), viewport()->height()));
    painter.drawText(view, Qt::AlignCenter | Qt::TextWordWrap, EmptyScoreHint());
}

void ScoreView::FitEmpty() {
    if (!song_) box_->setFixedWidth(viewport()->width());
}

void ScoreView::PrefetchNextPage() {
    // The page that the highlighting turns to next is taken from the score
    // picture while the player waits, so that the batch that turns the page
    // only copies it.
    if (prefetchPending_) return;
    prefetchPending_ = true;
    QTimer::singleShot(0, this, [this] {
        RunHandler([this] {
            prefetchPending_ = false;
            if (!playing_ || !song_) return;
            const std::optional<int> next = NextPagePosition(*song_, played_, Position(), BoxWidth(), RangeMax());
            const QRect& view = slices_.ViewArea();
            if (next) slices_.Prefetch(bitmap_, QRect(*next, 0, view.width(), view.height()));
        });
    });
}

// ---- the start marker ----

QRect ScoreView::StartMarkRect() const {
    // A thin line just left of the column's glyphs and their sharps.
    return startMark_ ? QRect(startMark_->X - 10, 0, 1, ScoreSurface::Height) : QRect();
}

void ScoreView::SetStartMark(std::optional<ColumnPick> pick) {
    if (startMark_) box_->update(StartMarkRect());
    startMark_ = pick;
    if (startMark_) box_->update(StartMarkRect());
}

ScoreView::MarkStep ScoreView::StepStartMark(bool forward) const {
    if (!song_ || (!startMark_ && !forward)) return {};
    const int from = startMark_ ? startMark_->X : std::numeric_limits<int>::min();
    const std::optional<int> next = NeighbourColumn(*song_, played_, from, forward);
    if (!next) return forward ? MarkStep{} : MarkStep{true, std::nullopt};
    return {true, PickColumn(*song_, played_, *next)};
}

void ScoreView::KeepPlaceAcross(const std::function<bool()>& show) {
    const int position = placeBeforeError_ ? *placeBeforeError_ : Position();
    const bool whole = show();
    SetPosition(position);
    if (!whole && Position() != position) placeBeforeError_ = position;
    else if (whole) placeBeforeError_.reset();
}

bool ScoreView::MoveViewByKey(int key) {
    switch (key) {
        case Qt::Key_Home: SetPosition(0); return true;
        case Qt::Key_End: SetPosition(RangeMax()); return true;
        case Qt::Key_PageUp: SetPosition(Position() - BoxWidth()); return true;
        case Qt::Key_PageDown: SetPosition(Position() + BoxWidth()); return true;
        default: return false;
    }
}

int ScoreView::StartViewPosition() const {
    if (!startMark_) return 0;
    const int x = startMark_->X;
    if (x - 10 >= Position() && !PassesRightEdge(x, Position(), BoxWidth())) return Position();
    return PageTarget(x, BoxWidth(), RangeMax());
}

// ---- the cursor's note ----

QRect ScoreView::CursorNoteRect() const {
    if (!cursorNote_ || !song_) return {};
    const Track& track = song_->Tracks[static_cast<std::size_t>(cursorNote_->first)];
    if (cursorNote_->second >= track.EventCount()) return {};
    const int x = RecordColumn(track, cursorNote_->second);
    // The note's column on its staff, with room for its sharp and an octave.
    return QRect(x - 12, StaffTop(cursorNote_->first) - 36, 30, 104);
}

void ScoreView::SetCursorNote(std::optional<std::pair<int, int>> note, bool bringIntoView) {
    if (note == cursorNote_) return;
    if (cursorNote_) box_->update(CursorNoteRect());
    cursorNote_ = note;
    if (!cursorNote_) return;
    const QRect mark = CursorNoteRect();
    box_->update(mark);
    // A note out of view comes into it, where a page turn puts the sounding note.
    if (bringIntoView && (mark.left() < Position() || mark.right() >= Position() + viewport()->width()))
        SetPosition(std::max(0, mark.left() + 12 - 150));
}

void ScoreView::PaintCursorNote(QPainter& painter, const QRect& area) {
    const QRect mark = CursorNoteRect();
    if (mark.isEmpty() || !mark.intersects(area)) return;
    painter.fillRect(mark & area, QColor(0, 100, 255, 40));
    painter.setPen(QColor(0, 90, 255));
    painter.drawRect(mark.adjusted(0, 0, -1, -1));
}

// ---- clicks ----

void ScoreView::Pressed(QPoint at) {
    if (!song_ || !OnClick) return;
    Click click;
    click.Column = PickColumn(*song_, played_, at.x());
    if (click.Column) {
        // The tracks of the staff clicked first (staff s stands from
        // 120 s + 20 to 120 s + 140), then the others.
        const int staff = std::clamp((at.y() - 20) / 120, 0, StaffCount - 1);
        for (int i = 0; i < TrackCount && !click.Note; ++i) {
            const int t = (staff * 3 + i) % TrackCount;
            if (!played_[static_cast<std::size_t>(t)]) continue;
            const Track& track = song_->Tracks[static_cast<std::size_t>(t)];
            const int note = FirstNoteFrom(track, click.Column->X);
            if (note < track.EventCount() && RecordColumn(track, note) == click.Column->X) click.Note = {{t, note}};
        }
    }
    OnClick(click);
}

// ---- scrolling ----

int ScoreView::Position() const { return horizontalScrollBar()->value(); }
void ScoreView::SetPosition(int position) { horizontalScrollBar()->setValue(position); }
int ScoreView::BoxWidth() const { return width(); }
int ScoreView::RangeMax() const { return horizontalScrollBar()->maximum(); }
void ScoreView::Invalidate(const QRect& area) { box_->update(area); }

void ScoreView::wheelEvent(QWheelEvent* event) {
    // The score is one long row: any wheel turn moves along it, down or
    // right meaning later in the song.
    QScrollBar* bar = horizontalScrollBar();
    const QPoint pixels = event->pixelDelta();
    int move = 0;
    if (!pixels.isNull()) {
        move = -(std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y());
    } else {
        // One notch is 120 eighths of a degree; a fine wheel's partial
        // turns add up.
        const QPoint angle = event->angleDelta();
        const int eighths = -(std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y());
        wheelRemainder_ += eighths * QApplication::wheelScrollLines() * PixelsPerWheelLine;
        move = wheelRemainder_ / 120;
        wheelRemainder_ -= move * 120;
    }
    bar->setValue(bar->value() + move);
    event->accept();
}

void ScoreView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    RunHandler([this] {
        box_->setFixedHeight(std::max(viewport()->height(), ScoreSurface::Height));
        FitEmpty();
        layer_.Clear(Position(), viewport()->width(), Scale());
    });
}

}  // namespace brimolet
