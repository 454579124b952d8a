/*
 * Draws a finished page layout with QPainter, taking positions and sizes as given and measuring
 * only text, to align it. PaintPaperPages runs the painter over the whole device and sets the
 * scale to points before it hands each page to PaintPaperPage. That one strokes the lines, then
 * fills glyphs and shapes, then writes the texts, switching pen and brush between these steps, so
 * their order matters. Glyph outlines come from a table shared by all pages.
 */
#include "score/PaperPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>

#include "paper/MusicGlyphs.h"
#include "score/NoteLayout.h"
#include "score/ScoreRenderer.h"
#include "song/BrimoletError.h"

namespace brimolet {

namespace {

QPainterPath QtPath(const Path& path) {
    QPainterPath out;
    // Contours that overlap in the same direction stay solid; Qt's default odd-even rule would
    // leave holes there.
    out.setFillRule(Qt::WindingFill);
    for (const PathStep& step : path.Steps) {
        switch (step.Op) {
            case PathStep::Move: out.moveTo(step.P[0].X, step.P[0].Y); break;
            case PathStep::Line: out.lineTo(step.P[0].X, step.P[0].Y); break;
            case PathStep::Cubic:
                out.cubicTo(step.P[0].X, step.P[0].Y, step.P[1].X, step.P[1].Y, step.P[2].X, step.P[2].Y);
                break;
            case PathStep::Close: out.closeSubpath(); break;
        }
    }
    return out;
}

// The symbols' outlines as painter paths, made once.
const std::array<QPainterPath, SymbolCount>& SymbolPaths() {
    // Built on the first call; the index is the MusicSymbol's value, which PaintPaperPage relies
    // on.
    static const std::array<QPainterPath, SymbolCount> paths = [] {
        std::array<QPainterPath, SymbolCount> made;
        for (std::size_t i = 0; i < SymbolCount; ++i) made[i] = QtPath(OutlineOf(static_cast<MusicSymbol>(i)));
        return made;
    }();
    return paths;
}

// Text is measured and drawn at 100 pixels and scaled, so its size in
// points holds on every device.
constexpr int TextPixels = 100;
QFont TextFont(bool bold) {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(TextPixels);
    font.setBold(bold);
    return font;
}

}  // namespace

void PaintPaperPage(QPainter& painter, const PaperScore& score, std::size_t index) {
    // An index past the last page throws std::out_of_range before the painter is touched.
    const PaperPage& page = score.Pages.at(index);
    const auto& symbols = SymbolPaths();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const PaperLine& line : page.Lines) {
        painter.setPen(QPen(Qt::black, line.Width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(line.From.X, line.From.Y), QPointF(line.To.X, line.To.Y));
    }
    // A pen would stroke the outlines as well and make them fatter.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const PaperGlyph& glyph : page.Glyphs) {
        QTransform place;
        place.translate(glyph.At.X, glyph.At.Y);
        // Em 20 gives a scale of 0.02, so 250 outline units become 5 points.
        place.scale(glyph.Em / 1000, glyph.Em / 1000);
        painter.drawPath(place.map(symbols[static_cast<std::size_t>(glyph.Symbol)]));
    }
    for (const PaperShape& shape : page.Shapes) painter.drawPath(QtPath(shape.Outline));
    // drawText uses the pen, so NoPen must go first.
    painter.setPen(Qt::black);
    for (const PaperText& text : page.Texts) {
        const QFont f = TextFont(text.Bold);
        const QString string = QString::fromStdString(text.Text);
        // Size 10 gives 0.1: an advance of 600 pixels is 60 points wide, and centred text starts
        // 30 left of At.X.
        const double scale = text.Size / TextPixels;
        const double width = QFontMetricsF(f).horizontalAdvance(string) * scale;
        const double left = text.Align < 0    ? text.At.X
                            : text.Align == 0 ? text.At.X - width / 2
                                              : text.At.X - width;
        painter.save();
        painter.translate(left, text.At.Y);
        painter.scale(scale, scale);
        painter.setFont(f);
        painter.drawText(QPointF(0, 0), string);
        painter.restore();
    }
    painter.restore();
}

void PaintPaperPages(const PaperScore& score, QPagedPaintDevice& device) {
    QPainter painter;
    if (!painter.begin(&device)) throw BrimoletError("Unable to draw the score on the page");
    for (std::size_t i = 0; i < score.Pages.size(); ++i) {
        if (i > 0 && !device.newPage()) throw BrimoletError("Unable to start a new page");
        // scale() multiplies into the current transform: at 144 dpi the second page would
        // otherwise be drawn at 4 instead of 2.
        painter.resetTransform();
        painter.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
        PaintPaperPage(painter, score, i);
    }
    if (!painter.end()) throw BrimoletError("Unable to finish the score on the page");
}

}  // namespace brimolet
