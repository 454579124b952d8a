// Pixel-exact drawing primitives of the score, over a QPainter (normally on a
// QImage). The score's geometry is worked out in whole pixels against these
// rules, so they are ours rather than whatever the paint engine rasterises:
//   FillRect  fills left <= x < right, top <= y < bottom;
//   LineTo    draws from the pen position up to, but not including, the end
//             point, then moves the pen there;
//   Arc       strokes (never fills) the part of the ellipse inscribed in
//             (x1, y1)-(x2, y2) that runs counter-clockwise, as seen on the
//             screen, from the ray towards (x3, y3) to the ray towards (x4, y4).
// Pen width is always 1 and nothing is anti-aliased. The painter's transform
// (a translation, when drawing one tile of a larger picture) and clipping apply.
// On a device of two device pixels per pixel (DrawingScale 2) lines and fills
// cover whole 2 x 2 blocks, and the arc is worked out in device pixels: a
// stroke two device pixels wide along the same ellipse.
#pragma once

#include <QColor>

class QPainter;

namespace brimolet {

class Canvas {
public:
    explicit Canvas(QPainter& painter);

    QPainter& Painter() { return painter_; }

    void SetBrushColor(const QColor& color) { brush_ = color; }
    void SetPenColor(const QColor& color) { pen_ = color; }

    void FillRect(int left, int top, int right, int bottom);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);

private:
    void Plot(int x, int y);
    // The arc in device pixels, on a device of more than one to a pixel.
    void FineArc(int x1, int y1, int right, int bottom, int x3, int y3, int x4, int y4);

    QPainter& painter_;
    int scale_;
    QColor brush_{255, 255, 255};
    QColor pen_{0, 0, 0};
    int penX_ = 0;
    int penY_ = 0;
};

}  // namespace brimolet
