#include "score/SliceCache.h"

#include <QPainter>
#include <utility>

#include "score/ScoreSurface.h"

namespace brimolet {

void SliceCache::Clear() {
    slice_ = next_ = QImage();
    area_ = nextArea_ = QRect();
}

bool SliceCache::Paint(QPainter& painter, const ScoreSurface& surface, const QRect& view, const QRect& area) {
    bool taken = false;
    if (slice_.isNull() || area_ != view) {
        if (!next_.isNull() && nextArea_ == view) {
            std::swap(slice_, next_);
            next_ = QImage();
        } else {
            slice_ = surface.Image(view);
        }
        area_ = view;
        taken = true;
    }
    const QRect part = area & QRect(view.topLeft(), slice_.size());
    if (part != area) painter.fillRect(area, Qt::white);  // beyond the picture
    if (!part.isEmpty()) painter.drawImage(part.topLeft(), slice_, part.translated(-view.topLeft()));
    return taken;
}

void SliceCache::Prefetch(const ScoreSurface& surface, const QRect& area) {
    if (area == area_ || (area == nextArea_ && !next_.isNull())) return;
    nextArea_ = area;
    next_ = surface.Image(area);
}

}  // namespace brimolet
