// brimolet-glyphgen OUTDIR [--font EMMENTALER.otf] [--numeral-font SERIF-BOLD.ttf] [--contact PREVIEW.png]
//
// Draws the three glyph sheets of the score into OUTDIR/imagelist1.png,
// imagelist2.png and imagelist3.png: each a row of equal cells, alpha 0 for
// transparent and 255 for opaque pixels. imagelist1@2x.png and so on are the
// same sheets at twice the resolution, for screens with two device pixels
// per pixel: the same shapes filled on a grid twice as fine. Heads, flags, rests and the clef come
// from the Emmentaler music font, the numerals from a bold serif font, each
// fitted to the fixed cell geometry the renderer relies on; stems, staff
// lines, dots and the sharp are drawn as paths so that their rows and columns
// are exact. Edges are anti-aliased by 16 x 16 supersampling and quantised to
// a small fixed set of shades, so the output is the same on every run.
// --contact also writes the sheets magnified 8 times, for a person to judge.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTransform>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int Supersample = 16;
constexpr int NoteCellWidth = 19;
constexpr int NoteCellHeight = 48;
constexpr int NoteCellCount = 20;
constexpr int NumeralCellWidth = 20;
constexpr int NumeralCellHeight = 16;
constexpr int NumeralCellCount = 16;
constexpr std::array<int, 5> StaffRows = {7, 15, 23, 31, 39};

// Emmentaler's private-use code points.
constexpr char32_t RestQuarter = 0xE008, RestEighth = 0xE00B, RestSixteenth = 0xE00C, ClefG = 0xE085,
                   FlagEighth = 0xE0D2, FlagSixteenth = 0xE0D3, HeadWhole = 0xE0E8, HeadHalf = 0xE0E9,
                   HeadBlack = 0xE0EA;

class OutlineFont {
public:
    explicit OutlineFont(const QString& path) : font_(path, 1000.0), path_(path) {
        if (!font_.isValid()) throw std::runtime_error("cannot load the font " + path.toStdString());
    }
    QPainterPath Glyph(char32_t codePoint) const { return Text(QString::fromUcs4(&codePoint, 1)); }
    // The outlines of a short text, each glyph at its advance.
    QPainterPath Text(const QString& text) const {
        const QList<quint32> indexes = font_.glyphIndexesForString(text);
        const QList<QPointF> advances = font_.advancesForGlyphIndexes(indexes);
        QPainterPath path;
        QPointF pen;
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            if (indexes[i] == 0)
                throw std::runtime_error(path_.toStdString() + " has no glyph for \"" + text.toStdString() + "\"");
            path.addPath(font_.pathForGlyph(indexes[i]).translated(pen));
            pen += advances[i];
        }
        return path;
    }

private:
    QRawFont font_;
    QString path_;
};

// Maps the path's exact outline box onto `target` (cell pixels, continuous).
QPainterPath Fit(const QPainterPath& path, const QRectF& target) {
    const QRectF box = path.boundingRect();
    QTransform t;
    t.translate(target.left(), target.top());
    t.scale(target.width() / box.width(), target.height() / box.height());
    t.translate(-box.left(), -box.top());
    return t.map(path);
}

QPainterPath Rect(double x, double y, double w, double h) {
    QPainterPath p;
    p.addRect(x, y, w, h);
    return p;
}

QPainterPath Dot(double cx, double cy, double r) {
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

// Fraction of each pixel covered by a shape, from a supersampled bilevel fill.
// Shapes are in cell pixels; at `scale` 2 each cell pixel is 2 x 2 pixels of
// the coverage.
class Coverage {
public:
    Coverage(int width, int height, int scale)
        : hi_(width * scale * Supersample, height * scale * Supersample, QImage::Format_Grayscale8), scale_(scale) {
        hi_.fill(0);
    }
    void Fill(const std::vector<QPainterPath>& shapes) {
        QPainter p(&hi_);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.scale(Supersample * scale_, Supersample * scale_);
        for (const QPainterPath& path : shapes) p.fillPath(path, Qt::white);
    }
    double At(int column, int row) const {
        int sum = 0;
        for (int y = 0; y < Supersample; ++y) {
            const uchar* line = hi_.constScanLine(row * Supersample + y) + column * Supersample;
            for (int x = 0; x < Supersample; ++x) sum += line[x] ? 1 : 0;
        }
        return double(sum) / (Supersample * Supersample);
    }

private:
    QImage hi_;
    int scale_;
};

// The shades an anti-aliased edge may take, as the grey it shows on white.
// Coverage below half the lightest shade's is left transparent.
struct Shades {
    std::vector<int> greys;  // darkest first, greys[0] == 0
    int Quantise(double coverage) const {
        const double grey = 255.0 * (1.0 - coverage);
        const double cutoff = (greys.back() + 255.0) / 2.0;
        if (grey >= cutoff) return -1;
        int best = 0;
        for (int i = 1; i < int(greys.size()); ++i)
            if (std::abs(greys[i] - grey) < std::abs(greys[best] - grey)) best = i;
        return greys[best];
    }
};

const Shades NoteShades{{0, 49, 57, 65, 131, 164, 197}};

// One cell of the note sheets: `plain` stays black in both sheets (staff
// lines, the clef), `ink` is black in the normal and red in the highlighted
// sheet, drawn over `plain`.
using Shapes = std::vector<QPainterPath>;
struct NoteCell {
    Shapes plain;
    Shapes ink;
};

Shapes operator+(Shapes a, const Shapes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Shapes Shifted(const Shapes& shapes, double dx) {
    Shapes out;
    for (const QPainterPath& p : shapes) out.push_back(p.translated(dx, 0));
    return out;
}

Shapes StaffLines() {
    Shapes lines;
    for (int row : StaffRows) lines.push_back(Rect(0, row, NoteCellWidth, 1));
    return lines;
}

// Two upright strokes on exact columns, crossed by two thick bars rising to
// the right.
Shapes Sharp() {
    Shapes sharp = {Rect(3, 33, 1, 9), Rect(6, 32, 1, 9)};
    for (double top : {34.5, 38.5}) {
        QPainterPath bar;
        bar.moveTo(1, top);
        bar.lineTo(9, top - 0.5);
        bar.lineTo(9, top + 1.0);
        bar.lineTo(1, top + 1.5);
        bar.closeSubpath();
        sharp.push_back(bar);
    }
    return sharp;
}

std::vector<NoteCell> NoteCells(const OutlineFont& font, const OutlineFont& numeralFont) {
    const Shapes staff = StaffLines();
    const Shapes stem = {Rect(7, 9, 1, 27)};
    const Shapes noteDot = {Dot(11, 34, 1.7)};
    const Shapes triplet = {Fit(numeralFont.Glyph(U'3'), QRectF(4, 41, 4, 7))};
    const Shapes whole = {Fit(font.Glyph(HeadWhole), QRectF(1, 32, 10, 7))};
    const Shapes half = Shapes{Fit(font.Glyph(HeadHalf), QRectF(1, 32, 7, 7))} + stem;
    const Shapes quarter = Shapes{Fit(font.Glyph(HeadBlack), QRectF(1, 32, 7, 7))} + stem;
    const Shapes eighth = quarter + Shapes{Fit(font.Glyph(FlagEighth), QRectF(7.5, 11, 8.5, 20))};
    const Shapes sixteenth = quarter + Shapes{Fit(font.Glyph(FlagSixteenth), QRectF(7.5, 11, 7.5, 20))};
    const Shapes wholeRest = {Rect(1, 16, 7, 3)};
    const Shapes halfRest = {Rect(1, 20, 7, 3)};
    const Shapes quarterRest = {Fit(font.Glyph(RestQuarter), QRectF(1, 11, 8, 25))};
    const Shapes eighthRest = {Fit(font.Glyph(RestEighth), QRectF(1, 17, 10, 14))};
    const Shapes sixteenthRest = {Fit(font.Glyph(RestSixteenth), QRectF(1, 17, 11, 22))};
    const Shapes clef = {Fit(font.Glyph(ClefG), QRectF(4, 0, 15, 47))};

    return {
        {staff + clef, {}},                                     // 0 treble clef
        {{}, whole},                                            // 1
        {{}, half},                                             // 2
        {{}, half + noteDot},                                   // 3 dotted half
        {{}, quarter},                                          // 4
        {{}, quarter + noteDot},                                // 5 dotted quarter
        {{}, eighth},                                           // 6
        {{}, eighth + noteDot},                                 // 7 dotted eighth
        {{}, Shifted(eighth, 1) + triplet},                     // 8 triplet eighth
        {{}, sixteenth},                                        // 9
        {staff, wholeRest},                                     // 10
        {staff, halfRest},                                      // 11
        {staff, halfRest + Shapes{Dot(12, 20, 1.7)}},           // 12 dotted half rest
        {staff, quarterRest},                                   // 13
        {staff, quarterRest + Shapes{Dot(13, 17.5, 1.6)}},      // 14 dotted quarter rest
        {staff, eighthRest},                                    // 15
        {staff, eighthRest + Shapes{Dot(14, 21.5, 1.6)}},       // 16 dotted eighth rest
        {staff, Shifted(eighthRest, 2) + Shifted(triplet, 3)},  // 17 triplet eighth rest
        {staff, sixteenthRest},                                 // 18
        {{}, Sharp()},                                          // 19 sharp
    };
}

QRgb Transparent() { return qRgba(0, 0, 0, 0); }

// Both note sheets from the same coverage, so their masks are identical.
void DrawNoteSheets(const OutlineFont& font, const OutlineFont& numeralFont, int scale, QImage& normal,
                    QImage& highlighted) {
    const int cellWidth = NoteCellWidth * scale, cellHeight = NoteCellHeight * scale;
    normal = QImage(cellWidth * NoteCellCount, cellHeight, QImage::Format_ARGB32);
    highlighted = normal;
    const std::vector<NoteCell> cells = NoteCells(font, numeralFont);
    for (int index = 0; index < NoteCellCount; ++index) {
        Coverage plain(NoteCellWidth, NoteCellHeight, scale), ink(NoteCellWidth, NoteCellHeight, scale);
        plain.Fill(cells[index].plain);
        ink.Fill(cells[index].ink);
        for (int row = 0; row < cellHeight; ++row) {
            for (int column = 0; column < cellWidth; ++column) {
                const int plainGrey = NoteShades.Quantise(plain.At(column, row));
                const int inkGrey = NoteShades.Quantise(ink.At(column, row));
                QRgb one = Transparent(), two = Transparent();
                if (plainGrey >= 0 || inkGrey >= 0) {
                    // Layers over white: the darker shade wins in the normal
                    // sheet; in the highlighted sheet red ink lies over black.
                    const int grey = plainGrey < 0 ? inkGrey : inkGrey < 0 ? plainGrey : std::min(plainGrey, inkGrey);
                    one = qRgba(grey, grey, grey, 255);
                    if (inkGrey < 0) {
                        two = one;
                    } else if (plainGrey < 0) {
                        two = qRgba(255, inkGrey, inkGrey, 255);  // red shaded towards white
                    } else {
                        // red shaded towards the grey beneath
                        const double c = 1.0 - inkGrey / 255.0;
                        const int r = int(std::lround(255.0 * c + plainGrey * (1.0 - c)));
                        const int gb = int(std::lround(plainGrey * (1.0 - c)));
                        two = qRgba(r, gb, gb, 255);
                    }
                }
                normal.setPixel(index * cellWidth + column, row, one);
                highlighted.setPixel(index * cellWidth + column, row, two);
            }
        }
    }
}

// Numerals of the time signature: black, one neutral grey edge shade and two
// lighter greenish-grey ones.
QRgb NumeralColour(double coverage) {
    if (coverage < 0.10) return Transparent();
    if (coverage < 0.25) return qRgba(197, 222, 197, 255);
    if (coverage < 0.40) return qRgba(172, 189, 172, 255);
    if (coverage < 0.70) return qRgba(131, 131, 131, 255);
    return qRgba(0, 0, 0, 255);
}

// Bold serif numerals standing on rows 1..14: one digit centred on column
// 9.5 at its own proportions, two digits filling columns 1..18.
QImage DrawNumeralSheet(const OutlineFont& font, int scale) {
    const int cellWidth = NumeralCellWidth * scale, cellHeight = NumeralCellHeight * scale;
    QImage sheet(cellWidth * NumeralCellCount, cellHeight, QImage::Format_ARGB32);
    for (int n = 1; n <= NumeralCellCount; ++n) {
        const QPainterPath number = font.Text(QString::number(n));
        const QRectF box = number.boundingRect();
        const double height = 14.0;
        const double width = n < 10 ? std::min(11.0, box.width() * height / box.height()) : 18.0;
        const double left = n < 10 ? 9.5 - width / 2 : 1.0;
        Coverage coverage(NumeralCellWidth, NumeralCellHeight, scale);
        coverage.Fill({Fit(number, QRectF(left, 1, width, height))});
        for (int row = 0; row < cellHeight; ++row)
            for (int column = 0; column < cellWidth; ++column)
                sheet.setPixel((n - 1) * cellWidth + column, row, NumeralColour(coverage.At(column, row)));
    }
    return sheet;
}

// The sheets cell by cell on white, magnified `scale` times over their
// pixels, for a person to judge; sheets drawn at 2x are magnified half as
// much so that they stand at the size of the others.
struct ContactRow {
    QImage sheet;
    int resolution;
};
QImage ContactSheet(const std::vector<ContactRow>& rows, int scale) {
    int width = 0, height = 0;
    for (const ContactRow& r : rows) {
        width = std::max(width, r.sheet.width() / r.resolution);
        height += r.sheet.height() / r.resolution + 4;
    }
    QImage out(width * scale, height * scale, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    int top = 0;
    for (const ContactRow& r : rows) {
        const int w = r.sheet.width() / r.resolution, h = r.sheet.height() / r.resolution;
        p.drawImage(QRect(0, top * scale, w * scale, h * scale), r.sheet);
        top += h + 4;
    }
    return out;
}

void Save(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) throw std::runtime_error("cannot write " + path.toStdString());
}

}  // namespace

const char Usage[] =
    "usage: brimolet-glyphgen OUTDIR [--font EMMENTALER.otf] [--numeral-font SERIF-BOLD.ttf] [--contact PREVIEW.png]\n";

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    QString outDir, contact, fontPath = QStringLiteral(BRIMOLET_EMMENTALER),
                             numeralFontPath = QStringLiteral(BRIMOLET_NUMERAL_FONT);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--font" && i + 1 < args.size()) fontPath = args[++i];
        else if (args[i] == "--numeral-font" && i + 1 < args.size()) numeralFontPath = args[++i];
        else if (args[i] == "--contact" && i + 1 < args.size()) contact = args[++i];
        else if (outDir.isEmpty() && !args[i].startsWith("--")) outDir = args[i];
        else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    if (outDir.isEmpty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    try {
        const OutlineFont font(fontPath), numeralFont(numeralFontPath);
        const QDir dir(outDir);
        std::vector<ContactRow> rows;
        for (const int scale : {1, 2}) {
            QImage one, two;
            DrawNoteSheets(font, numeralFont, scale, one, two);
            const QImage three = DrawNumeralSheet(numeralFont, scale);
            const QString suffix = scale == 1 ? QStringLiteral(".png") : QStringLiteral("@%1x.png").arg(scale);
            Save(one, dir.filePath("imagelist1" + suffix));
            Save(two, dir.filePath("imagelist2" + suffix));
            Save(three, dir.filePath("imagelist3" + suffix));
            rows.insert(rows.end(), {{one, scale}, {two, scale}, {three, scale}});
        }
        if (!contact.isEmpty()) Save(ContactSheet(rows, 8), contact);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brimolet-glyphgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
