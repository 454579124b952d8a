// A glyph sheet: an ordered list of equal cells, each a colour picture with a
// one-bit mask, drawn by its top-left corner.
//
// A sheet has a resolution: at scale 2 a cell of 19 x 48 pixels holds 38 x 96
// device pixels, for screens with two device pixels per pixel. Positions are
// always in pixels; the cell's own pixels (Cell, Opaque) are device pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <vector>

class QPainter;
class QPaintDevice;

namespace brimolet {

class GlyphSheet {
public:
    GlyphSheet(int cellWidth, int cellHeight, int scale = 1);

    int CellWidth() const { return cellWidth_; }    // in pixels
    int CellHeight() const { return cellHeight_; }  // in pixels
    int Scale() const { return scale_; }            // device pixels per pixel
    int Count() const { return static_cast<int>(cells_.size()); }

    // Adds a cell of CellWidth() x CellHeight() times Scale() device pixels;
    // pixels of `picture` with alpha 0 are transparent, all others opaque (the
    // alpha channel is reduced to the one-bit mask).
    void Add(const QImage& picture);

    // Draws cell `index` with its top-left pixel at (x, y). Enabled: opaque
    // pixels in their own colour. Disabled: the embossed grey silhouette.
    // An index outside the sheet draws nothing. On a 32-bit QImage with no
    // clipping or opacity, whose device pixels are Scale() to a pixel, the
    // pixels are copied straight into the image, otherwise the painter draws
    // them; the result is the same.
    void Draw(QPainter& painter, int x, int y, int index, bool enabled) const;

    // The cell as stored (ARGB32_Premultiplied, alpha 0 or 255, its device
    // pixel ratio the sheet's scale; a null image for an index outside the
    // sheet) and its mask, by device pixel.
    const QImage& Cell(int index) const;
    bool Opaque(int index, int column, int row) const;

private:
    // A horizontal stretch of opaque pixels of a picture.
    struct Run {
        int row, column, length;
    };
    static std::vector<Run> OpaqueRuns(const QImage& picture);
    bool DrawDirect(QPainter& painter, int x, int y, const QImage& picture, const std::vector<Run>& runs) const;

    int cellWidth_;
    int cellHeight_;
    int scale_;
    std::vector<QImage> cells_;     // ARGB32_Premultiplied, alpha 0 or 255
    std::vector<QImage> disabled_;  // the disabled look, drawn in one pass
    std::vector<std::vector<Run>> cellRuns_;
    std::vector<std::vector<Run>> disabledRuns_;
};

// Colours of the disabled look (the platform's button highlight and shadow).
inline const QColor DisabledHighlightColor{255, 255, 255};
inline const QColor DisabledShadowColor{160, 160, 160};

// The three sheets of the program, built once, at scale 1 or 2 (a scale
// above 2 gets the sheets at 2).
const GlyphSheet& ImageList1(int scale = 1);  // normal signs, 19 x 48, indices 0..19
const GlyphSheet& ImageList2(int scale = 1);  // highlighted signs, same shapes and masks
const GlyphSheet& ImageList3(int scale = 1);  // time-signature numerals 1..16, 20 x 16

// The scale the score is drawn at on a device of `devicePixelRatio`: 1 on a
// device of one device pixel per pixel (or fewer), else 2, whose pictures the
// painter brings to the device's own ratio when that is not 2.
int DrawingScale(double devicePixelRatio);
int DrawingScale(const QPaintDevice* device);
int DrawingScale(const QPainter& painter);

}  // namespace brimolet
