// A glyph sheet: an ordered list of equal cells, each a colour picture with a
// one-bit mask, drawn by its top-left corner.
#pragma once

#include <QColor>
#include <QImage>
#include <vector>

class QPainter;

namespace brimolet {

class GlyphSheet {
public:
    GlyphSheet(int cellWidth, int cellHeight);

    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    int Count() const { return static_cast<int>(cells_.size()); }

    // Adds a cell; pixels of `picture` with alpha 0 are transparent, all others
    // opaque (the alpha channel is reduced to the one-bit mask).
    void Add(const QImage& picture);

    // Draws cell `index` with its top-left pixel at (x, y). Enabled: opaque
    // pixels in their own colour. Disabled: the embossed grey silhouette.
    // An index outside the sheet draws nothing. On a 32-bit QImage with no
    // clipping, opacity or scaling the pixels are copied straight into the
    // image, otherwise the painter draws them; the result is the same.
    void Draw(QPainter& painter, int x, int y, int index, bool enabled) const;

    // The cell as stored (ARGB32_Premultiplied, alpha 0 or 255; a null image
    // for an index outside the sheet) and its mask.
    const QImage& Cell(int index) const;
    bool Opaque(int index, int column, int row) const;

private:
    // A horizontal stretch of opaque pixels of a picture.
    struct Run {
        int row, column, length;
    };
    static std::vector<Run> OpaqueRuns(const QImage& picture);
    static bool DrawDirect(QPainter& painter, int x, int y, const QImage& picture, const std::vector<Run>& runs);

    int cellWidth_;
    int cellHeight_;
    std::vector<QImage> cells_;     // ARGB32_Premultiplied, alpha 0 or 255
    std::vector<QImage> disabled_;  // the disabled look, drawn in one pass
    std::vector<std::vector<Run>> cellRuns_;
    std::vector<std::vector<Run>> disabledRuns_;
};

// Colours of the disabled look (the platform's button highlight and shadow).
inline const QColor DisabledHighlightColor{255, 255, 255};
inline const QColor DisabledShadowColor{160, 160, 160};

// The three sheets of the program, built once.
const GlyphSheet& ImageList1();  // normal signs, 19 x 48, indices 0..19
const GlyphSheet& ImageList2();  // highlighted signs, same shapes and masks
const GlyphSheet& ImageList3();  // time-signature numerals 1..16, 20 x 16

}  // namespace brimolet
