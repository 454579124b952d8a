#include "score/GlyphSheet.h"

#include <QPainter>
#include <algorithm>

namespace brimolet {

GlyphSheet::GlyphSheet(int cellWidth, int cellHeight) : cellWidth_(cellWidth), cellHeight_(cellHeight) {}

void GlyphSheet::Add(const QImage& picture) {
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage cell(cellWidth_, cellHeight_, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    const int width = std::min(cellWidth_, source.width());
    const int height = std::min(cellHeight_, source.height());
    for (int row = 0; row < height; ++row) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(row));
        QRgb* out = reinterpret_cast<QRgb*>(cell.scanLine(row));
        for (int column = 0; column < width; ++column)
            if (qAlpha(in[column]) != 0) out[column] = in[column] | 0xff000000u;
    }

    // The disabled look: the highlight copy one pixel right of and below the
    // shadow copy, both flat, precomputed so that drawing is one blit.
    QImage disabled(cellWidth_ + 1, cellHeight_ + 1, QImage::Format_ARGB32_Premultiplied);
    disabled.fill(Qt::transparent);
    const QRgb highlight = DisabledHighlightColor.rgb() | 0xff000000u;
    const QRgb shadow = DisabledShadowColor.rgb() | 0xff000000u;
    auto silhouette = [&](int column, int row) {
        const QRgb pixel = reinterpret_cast<const QRgb*>(cell.constScanLine(row))[column];
        return qAlpha(pixel) != 0 && (pixel & 0x00ffffffu) != 0x00ffffffu;
    };
    for (int row = 0; row < cellHeight_; ++row)
        for (int column = 0; column < cellWidth_; ++column)
            if (silhouette(column, row)) reinterpret_cast<QRgb*>(disabled.scanLine(row + 1))[column + 1] = highlight;
    for (int row = 0; row < cellHeight_; ++row)
        for (int column = 0; column < cellWidth_; ++column)
            if (silhouette(column, row)) reinterpret_cast<QRgb*>(disabled.scanLine(row))[column] = shadow;

    cells_.push_back(std::move(cell));
    disabled_.push_back(std::move(disabled));
}

void GlyphSheet::Draw(QPainter& painter, int x, int y, int index, bool enabled) const {
    if (index < 0 || index >= Count()) return;
    // Transparent pixels must leave the canvas as it is, whatever mode the
    // caller left the painter in.
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver) painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(x, y), enabled ? cells_[index] : disabled_[index]);
    if (mode != QPainter::CompositionMode_SourceOver) painter.setCompositionMode(mode);
}

const QImage& GlyphSheet::Cell(int index) const {
    static const QImage none;
    if (index < 0 || index >= Count()) return none;
    return cells_[index];
}

bool GlyphSheet::Opaque(int index, int column, int row) const {
    if (index < 0 || index >= Count() || column < 0 || column >= cellWidth_ || row < 0 || row >= cellHeight_)
        return false;
    return qAlpha(cells_[index].pixel(column, row)) != 0;
}

}  // namespace brimolet
