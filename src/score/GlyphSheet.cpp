/*
 * Keeps each glyph in a normal and a disabled look and paints it at whole-pixel positions. Add
 * does the costly work once: both images and, for each, a list of its opaque runs. Draw first
 * tries DrawDirect, which copies those runs into the target image's memory, and falls back to the
 * painter when a condition for copying is not met. The two image lists and two run lists grow
 * together in Add, so one index serves all four. Positions and cell sizes are in pixels; the
 * images, runs and Opaque count device pixels, scale_ to a pixel.
 */
#include "score/GlyphSheet.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace brimolet {

GlyphSheet::GlyphSheet(int cellWidth, int cellHeight, int scale)
    : cellWidth_(cellWidth), cellHeight_(cellHeight), scale_(std::max(scale, 1)) {}

void GlyphSheet::Add(const QImage& picture) {
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    // Device pixels of a cell.
    const int cellWidth = cellWidth_ * scale_, cellHeight = cellHeight_ * scale_;
    QImage cell(cellWidth, cellHeight, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    // A larger picture is cropped at the right and bottom; a smaller one leaves the rest of the
    // cell transparent.
    const int width = std::min(cellWidth, source.width());
    const int height = std::min(cellHeight, source.height());
    for (int row = 0; row < height; ++row) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(row));
        QRgb* out = reinterpret_cast<QRgb*>(cell.scanLine(row));
        // Alpha becomes all or nothing: 0x01112233 is stored as 0xff112233, alpha 0 stays
        // transparent. DrawDirect depends on this, as it copies without blending.
        for (int column = 0; column < width; ++column)
            if (qAlpha(in[column]) != 0) out[column] = in[column] | 0xff000000u;
    }

    // The disabled look: the highlight copy one pixel right of and below the
    // shadow copy, both flat, precomputed so that drawing is one blit.
    const int offset = scale_;
    // The extra offset makes room for the shifted highlight: a 10 x 10 cell at scale 2 gives a 22
    // x 22 image.
    QImage disabled(cellWidth + offset, cellHeight + offset, QImage::Format_ARGB32_Premultiplied);
    disabled.fill(Qt::transparent);
    const QRgb highlight = DisabledHighlightColor.rgb() | 0xff000000u;
    const QRgb shadow = DisabledShadowColor.rgb() | 0xff000000u;
    auto silhouette = [&](int column, int row) {
        const QRgb pixel = reinterpret_cast<const QRgb*>(cell.constScanLine(row))[column];
        // Pure white counts as background here, so white parts of a glyph vanish in the disabled
        // look.
        return qAlpha(pixel) != 0 && (pixel & 0x00ffffffu) != 0x00ffffffu;
    };
    for (int row = 0; row < cellHeight; ++row)
        for (int column = 0; column < cellWidth; ++column)
            if (silhouette(column, row))
                reinterpret_cast<QRgb*>(disabled.scanLine(row + offset))[column + offset] = highlight;
    // The shadow goes second so that it covers the highlight where the two overlap.
    for (int row = 0; row < cellHeight; ++row)
        for (int column = 0; column < cellWidth; ++column)
            if (silhouette(column, row)) reinterpret_cast<QRgb*>(disabled.scanLine(row))[column] = shadow;
    // With this ratio drawImage maps scale_ image pixels to one painter pixel, so the fallback
    // draws at the same size as the direct copy.
    cell.setDevicePixelRatio(scale_);
    disabled.setDevicePixelRatio(scale_);

    cellRuns_.push_back(OpaqueRuns(cell));
    disabledRuns_.push_back(OpaqueRuns(disabled));
    cells_.push_back(std::move(cell));
    disabled_.push_back(std::move(disabled));
}

std::vector<GlyphSheet::Run> GlyphSheet::OpaqueRuns(const QImage& picture) {
    std::vector<Run> runs;
    for (int row = 0; row < picture.height(); ++row) {
        const QRgb* line = reinterpret_cast<const QRgb*>(picture.constScanLine(row));
        // No step in the loop head: both branches move column on. Alphas 0, 255, 255, 0, 255 give
        // runs at column 1 of length 2 and at column 4 of length 1.
        for (int column = 0; column < picture.width();) {
            if (qAlpha(line[column]) == 0) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < picture.width() && qAlpha(line[column]) != 0) ++column;
            runs.push_back({row, start, column - start});
        }
    }
    return runs;
}

// Opaque pixels over anything are themselves, and an opaque 0xffRRGGBB has
// the same bits in RGB32, ARGB32 and ARGB32_Premultiplied; so where the
// painter would only blend them in, they can be copied.
bool GlyphSheet::DrawDirect(QPainter& painter, int x, int y, const QImage& picture,
                            const std::vector<Run>& runs) const {
    QPaintDevice* device = painter.device();
    // The cast below is valid only for a device that is a QImage.
    if (!device || device->devType() != QInternal::Image) return false;
    QImage& target = *static_cast<QImage*>(device);
    const QImage::Format format = target.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    // A shared image would detach on writing, away from the painter's buffer.
    if (!target.isDetached() || painter.hasClipping() || painter.opacity() != 1.0) return false;
    // Pixels to device pixels: the sheet's scale and a whole-pixel shift.
    const QTransform transform = painter.deviceTransform();
    // Rotation, shear, mirroring or another scale would need resampling, which is left to the
    // painter.
    if (transform.type() > QTransform::TxScale || transform.m11() != scale_ || transform.m22() != scale_) return false;
    const double dx = transform.dx(), dy = transform.dy();
    // Fractional shifts go to the painter too, and the bound keeps the conversions to integers in
    // range.
    if (dx != std::floor(dx) || dy != std::floor(dy) || std::abs(dx) > 1e9 || std::abs(dy) > 1e9) return false;
    const long long left = static_cast<long long>(x) * scale_ + static_cast<long long>(dx),
                    top = static_cast<long long>(y) * scale_ + static_cast<long long>(dy);

    const int width = target.width(), height = target.height();
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const uchar* pictureBits = picture.constBits();
    const qsizetype pictureStride = picture.bytesPerLine();
    for (const Run& run : runs) {
        const long long row = top + run.row;
        if (row < 0 || row >= height) continue;
        long long from = left + run.column, to = from + run.length;
        // With left at -3, a run at column 1 of length 5 spans -2 to 3: skip is 2, and three
        // pixels are copied from picture column 3 to target column 0.
        const int skip = from < 0 ? int(-from) : 0;
        from = std::max(from, 0LL);
        to = std::min(to, static_cast<long long>(width));
        if (from >= to) continue;
        const QRgb* source = reinterpret_cast<const QRgb*>(pictureBits + run.row * pictureStride) + run.column + skip;
        QRgb* out = reinterpret_cast<QRgb*>(bits + row * stride) + from;
        // Runs are short: a plain loop beats a library call.
        for (long long i = 0, n = to - from; i < n; ++i) out[i] = source[i];
    }
    return true;
}

void GlyphSheet::Draw(QPainter& painter, int x, int y, int index, bool enabled) const {
    if (index < 0 || index >= Count()) return;
    // The direct copy takes no notice of the composition mode; its result equals SourceOver, which
    // the fallback sets for itself and then undoes.
    if (DrawDirect(painter, x, y, enabled ? cells_[index] : disabled_[index],
                   enabled ? cellRuns_[index] : disabledRuns_[index]))
        return;
    // Transparent pixels must leave the canvas as it is, whatever mode the
    // caller left the painter in.
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver) painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPoint(x, y), enabled ? cells_[index] : disabled_[index]);
    if (mode != QPainter::CompositionMode_SourceOver) painter.setCompositionMode(mode);
}

const QImage& GlyphSheet::Cell(int index) const {
    // Static, so the reference returned for a bad index stays valid after the call.
    static const QImage none;
    if (index < 0 || index >= Count()) return none;
    return cells_[index];
}

bool GlyphSheet::Opaque(int index, int column, int row) const {
    if (index < 0 || index >= Count() || column < 0 || column >= cellWidth_ * scale_ || row < 0 ||
        row >= cellHeight_ * scale_)
        return false;
    // column and row are device pixels of the cell: at scale 2 they run to twice the cell size.
    return qAlpha(cells_[index].pixel(column, row)) != 0;
}

// There are just two scales: ratios of 1.25 and 3.0 both give 2.
int DrawingScale(double devicePixelRatio) { return devicePixelRatio > 1.0 ? 2 : 1; }

int DrawingScale(const QPaintDevice* device) { return device ? DrawingScale(device->devicePixelRatio()) : 1; }

int DrawingScale(const QPainter& painter) { return DrawingScale(painter.device()); }

}  // namespace brimolet
