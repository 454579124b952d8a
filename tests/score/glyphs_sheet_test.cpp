// GlyphSheet on a tiny hand-made sheet: the one-bit mask, drawing in the own
// colours, the embossed disabled look and indices outside the sheet.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <tuple>
#include <utility>
#include <vector>

#include "score/GlyphSheet.h"

namespace brimolet {
namespace {

// Builds a two-cell sheet by hand, draws its cells onto small filled canvases and compares the
// pixels with positions worked out from the fixture. Cell 0 holds the mixed alpha values and cell
// 1 is solid black, so most expectations follow from adding the drawing origin to a pixel's place
// in cell 0. The shared image lists are used as well, for indices outside them and to compare two
// ways of drawing the same cell.
const QRgb Background = qRgb(10, 200, 30);

// A 4 x 3 cell: opaque red, a half-transparent blue (opaque after the mask
// is made), an opaque white, a fully transparent pixel that still carries a
// colour, and transparent elsewhere.
QImage Fixture() {
    QImage cell(4, 3, QImage::Format_ARGB32);
    // A QImage made from a size has uninitialised pixels, so the cell must be filled before single
    // pixels are set.
    cell.fill(qRgba(0, 0, 0, 0));
    cell.setPixel(0, 0, qRgba(255, 0, 0, 255));
    cell.setPixel(1, 1, qRgba(0, 0, 255, 128));
    cell.setPixel(2, 1, qRgba(255, 255, 255, 255));
    // Alpha alone must decide the mask: this grey has a colour but alpha 0, and the mask test
    // expects it to be clear.
    cell.setPixel(3, 2, qRgba(90, 90, 90, 0));
    return cell;
}

GlyphSheet FixtureSheet() {
    GlyphSheet sheet(4, 3);
    sheet.Add(Fixture());
    // A picture larger than the cell is cut to the cell.
    QImage large(6, 5, QImage::Format_ARGB32);
    large.fill(qRgba(0, 0, 0, 255));
    // The second Add gives index 1, so 2 is the first index past the end in the tests below.
    sheet.Add(large);
    return sheet;
}

QImage Canvas() {
    QImage canvas(10, 8, QImage::Format_RGB32);
    canvas.fill(Background);
    return canvas;
}

QImage DrawnAt(const GlyphSheet& sheet, int x, int y, int index, bool enabled,
               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver) {
    QImage canvas = Canvas();
    // Declared after the canvas, so it is destroyed first; a painter must not outlive the image it
    // paints on.
    QPainter painter(&canvas);
    painter.setCompositionMode(mode);
    sheet.Draw(painter, x, y, index, enabled);
    return canvas;
}

TEST(GlyphSheet, ReducesAlphaToAOneBitMask) {
    const GlyphSheet sheet = FixtureSheet();
    ASSERT_EQ(sheet.Count(), 2);
    // The table is indexed by row and then column, while Opaque takes the column first. The blue
    // pixel with alpha 128 is the first true in the middle row.
    const bool expected[3][4] = {{true, false, false, false}, {false, true, true, false}, {false, false, false, false}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(sheet.Opaque(0, column, row), expected[row][column]) << column << "," << row;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) EXPECT_TRUE(sheet.Opaque(1, column, row));
    EXPECT_EQ(sheet.Cell(1).size(), QSize(4, 3));
    // Each tuple steps just outside one bound: cell -1 or 2, column 4 or -1, row 3. The first
    // element names the type and the bare brace lists take it over.
    for (const auto& [index, column, row] : {std::tuple{-1, 0, 0}, {2, 0, 0}, {0, 4, 0}, {0, 0, 3}, {0, -1, 0}})
        EXPECT_FALSE(sheet.Opaque(index, column, row)) << index << " " << column << "," << row;
    EXPECT_TRUE(sheet.Cell(2).isNull());
}

TEST(GlyphSheet, DrawsOpaquePixelsInTheirOwnColourAndLeavesTheRestOfTheCanvas) {
    const GlyphSheet sheet = FixtureSheet();
    // Whatever mode the painter is in, transparent pixels stay transparent.
    for (auto mode : {QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Source}) {
        // With the origin at (3, 2), cell pixel (2, 1) lands on canvas pixel (5, 3). Source mode
        // replaces the destination even where the source is transparent, so an unmasked draw would
        // wipe the background around the glyph.
        const QImage canvas = DrawnAt(sheet, 3, 2, 0, true, mode);
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                QRgb expected = Background;
                if (x == 3 && y == 2) expected = qRgb(255, 0, 0);
                if (x == 4 && y == 3) expected = qRgb(0, 0, 255);
                if (x == 5 && y == 3) expected = qRgb(255, 255, 255);
                EXPECT_EQ(canvas.pixel(x, y), expected | 0xff000000u) << x << "," << y << " mode " << mode;
            }
        }
    }
}

TEST(GlyphSheet, DisabledLookIsTheShadowOverTheHighlightShiftedOneRightAndDown) {
    const GlyphSheet sheet = FixtureSheet();
    const QImage canvas = DrawnAt(sheet, 3, 2, 0, false);
    // Red at (0,0) and blue at (1,1) take part, the white pixel does not:
    // highlight at (1,1)+origin is covered by the blue pixel's shadow.
    const QRgb shadow = DisabledShadowColor.rgb(), highlight = DisabledHighlightColor.rgb();
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            QRgb expected = Background;
            // The shadow is tested first because it wins where both fall: red's highlight would
            // land on (4, 3), which is blue's shadow. Blue's own highlight at (5, 4) stays
            // visible, and the white pixel's place at (5, 3) keeps the background.
            if ((x == 3 && y == 2) || (x == 4 && y == 3)) expected = shadow;
            else if (x == 5 && y == 4) expected = highlight;
            EXPECT_EQ(canvas.pixel(x, y), expected | 0xff000000u) << x << "," << y;
        }
    }
}

TEST(GlyphSheet, AnIndexOutsideTheSheetDrawsNothing) {
    const GlyphSheet sheet = FixtureSheet();
    for (int index : {-1, 2, 1000}) {
        for (bool enabled : {true, false})
            EXPECT_EQ(DrawnAt(sheet, 1, 1, index, enabled), Canvas()) << index << " " << enabled;
    }
    // A time signature of 0 asks for numeral cell -1, one of 17 for cell 16.
    for (const auto& [real, index] :
         {std::pair{&ImageList3(), -1}, {&ImageList3(), 16}, {&ImageList1(), 20}, {&ImageList2(), -1}})
        for (bool enabled : {true, false})
            EXPECT_EQ(DrawnAt(*real, 0, 0, index, enabled), Canvas()) << index << " " << enabled;
}

TEST(GlyphSheet, ACellPartlyOffTheCanvasIsClipped) {
    const GlyphSheet sheet = FixtureSheet();
    // The origin (-1, -1) cuts off the cell's first row and column, so cell pixel (1, 1) appears
    // at (0, 0) and (2, 1) at (1, 0).
    const QImage canvas = DrawnAt(sheet, -1, -1, 0, true);
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(0, 0, 255) | 0xff000000u);
    EXPECT_EQ(canvas.pixel(1, 0), qRgb(255, 255, 255) | 0xff000000u);
    // On the 10 x 8 canvas only the cell's top left pixel fits at (9, 7).
    const QImage right = DrawnAt(sheet, 9, 7, 1, true);
    EXPECT_EQ(right.pixel(9, 7), qRgb(0, 0, 0) | 0xff000000u);
    EXPECT_EQ(right.pixel(8, 7), Background | 0xff000000u);
}

// Drawing straight into a 32-bit image must give exactly what the painter
// gives; a clip covering the whole canvas makes the painter do the drawing.
TEST(GlyphSheet, CopiesIntoImagesExactlyAsThePainterDraws) {
    struct Place {
        int x, y;
    };
    // The last two places lie far outside the 45 x 60 image, where neither way of drawing may
    // leave a mark.
    const std::vector<Place> places = {{0, 0}, {7, 3}, {-6, -9}, {30, 40}, {-100, 5}, {5, 1000}};
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const GlyphSheet* sheet : {&ImageList1(), &ImageList2(), &ImageList3()}) {
            for (bool enabled : {true, false}) {
                for (int index = 0; index < sheet->Count(); ++index) {
                    for (const Place& place : places) {
                        QImage direct(45, 60, format), painted(45, 60, format);
                        direct.fill(qRgba(200, 220, 240, 255));
                        painted.fill(qRgba(200, 220, 240, 255));
                        QPainter toDirect(&direct), toPainted(&painted);
                        toDirect.translate(2, -1);
                        toPainted.translate(2, -1);
                        // The clip is given in translated coordinates, so it must follow the
                        // translate: (-2, 1) moved by (2, -1) is (0, 0), and the rectangle covers
                        // exactly the image.
                        toPainted.setClipRect(QRect(-2, 1, 45, 60));
                        sheet->Draw(toDirect, place.x, place.y, index, enabled);
                        sheet->Draw(toPainted, place.x, place.y, index, enabled);
                        // Both painters are ended before their images are compared.
                        toDirect.end();
                        toPainted.end();
                        ASSERT_EQ(direct, painted) << "format " << format << " enabled " << enabled << " index "
                                                   << index << " at " << place.x << "," << place.y;
                    }
                }
            }
        }
    }
}

TEST(GlyphSheet, HonoursTheClipAndTheScaleOfThePainter) {
    const GlyphSheet sheet = FixtureSheet();
    QImage clipped = Canvas();
    {
        QPainter painter(&clipped);
        // The clip keeps columns 0 to 3, which splits the glyph: red at x 3 is drawn, blue at x 4
        // is not.
        painter.setClipRect(QRect(0, 0, 4, 8));
        sheet.Draw(painter, 3, 2, 0, true);
    }
    EXPECT_EQ(clipped.pixel(3, 2), qRgb(255, 0, 0) | 0xff000000u);
    EXPECT_EQ(clipped.pixel(4, 3), Background | 0xff000000u) << "outside the clip";

    QImage scaled = Canvas();
    {
        QPainter painter(&scaled);
        // Scaling by 2 moves the origin (1, 1) to (2, 2) and widens the red pixel to a 2 x 2
        // block, the four points checked below.
        painter.scale(2, 2);
        sheet.Draw(painter, 1, 1, 0, true);
    }
    for (auto [x, y] : {std::pair{2, 2}, {3, 2}, {2, 3}, {3, 3}})
        EXPECT_EQ(scaled.pixel(x, y), qRgb(255, 0, 0) | 0xff000000u);
}

}  // namespace
}  // namespace brimolet
