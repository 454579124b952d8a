// The part of the score picture under the view, kept between repaints: the
// window's paint box paints through it, so that a highlight's repaint copies
// only its own rectangle and a page turn only swaps in the page taken ahead.
#pragma once

#include <QImage>
#include <QRect>

class QPainter;

namespace brimolet {

class ScoreSurface;

class SliceCache {
public:
    // Forgets every slice: the score picture was drawn again.
    void Clear();

    // Paints `area` (paint box coordinates) of the picture under `view`:
    // the slice under the view is taken from the surface once per view and
    // drawing scale (the page taken ahead, when it is that one), at the scale
    // of the painter's device; beyond the picture is white. Returns true when
    // the view's slice was newly taken.
    bool Paint(QPainter& painter, const ScoreSurface& surface, const QRect& view, const QRect& area);

    // Takes `area` from the surface ahead of time, at the scale of the last
    // paint, unless it is the view's slice or held already.
    void Prefetch(const ScoreSurface& surface, const QRect& area);

    // The view of the slice held, empty before the first paint.
    const QRect& ViewArea() const { return area_; }

private:
    QImage slice_;  // the score picture under the view, at area_
    QRect area_;
    QImage next_;  // the page the view turns to next, at nextArea_
    QRect nextArea_;
    int scale_ = 1;  // of slice_ and next_
};

}  // namespace brimolet
