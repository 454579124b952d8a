/*
 * Keeps the visible part of the score as one image, so that repeated paints of the same view only
 * copy pixels. Prefetch renders an expected view ahead, and Paint swaps it in when that view
 * arrives. Slices are matched by view and scale alone, so Clear is needed after the surface is
 * redrawn.
 */
#include "score/SliceCache.h"

#include <QPainter>
#include <utility>

#include "score/GlyphSheet.h"
#include "score/ScoreSurface.h"

namespace brimolet {

void SliceCache::Clear() {
    slice_ = next_ = QImage();
    area_ = nextArea_ = QRect();
}

bool SliceCache::Paint(QPainter& painter, const ScoreSurface& surface, const QRect& view, const QRect& area) {
    bool taken = false;
    const int scale = DrawingScale(painter);
    if (scale != scale_) {
        // The window went to a screen of another resolution.
        slice_ = next_ = QImage();
        nextArea_ = QRect();
        scale_ = scale;
    }
    if (slice_.isNull() || area_ != view) {
        if (!next_.isNull() && nextArea_ == view) {
            std::swap(slice_, next_);
            next_ = QImage();
        } else {
            slice_ = surface.Image(view, scale);
        }
        area_ = view;
        taken = true;
    }
    // Near the end of the score the slice is narrower than the view, and its size counts device
    // pixels, hence the division.
    const QRect part = area & QRect(view.topLeft(), slice_.size() / scale);
    if (part != area) painter.fillRect(area, Qt::white);  // beyond the picture
    if (part.isEmpty()) return taken;
    const QRect source = part.translated(-view.topLeft());
    if (scale == 1) {
        painter.drawImage(part.topLeft(), slice_, source);
    } else {
        // The source in the slice's device pixels.
        painter.drawImage(QRectF(part), slice_,
                          QRectF(source.x() * scale, source.y() * scale, source.width() * scale,
                                 source.height() * scale));
    }
    return taken;
}

void SliceCache::Prefetch(const ScoreSurface& surface, const QRect& area) {
    // After a swap nextArea_ keeps its value while next_ is empty, so the rectangle alone does not
    // prove that a slice is ready.
    if (area == area_ || (area == nextArea_ && !next_.isNull())) return;
    nextArea_ = area;
    next_ = surface.Image(area, scale_);
}

}  // namespace brimolet
