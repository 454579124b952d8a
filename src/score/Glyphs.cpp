// The program's three glyph sheets, cut from the pictures that
// resources/glyphs/brimolet-glyphgen draws and the library embeds.
#include <QImage>
#include <QString>

#include "score/GlyphSheet.h"
#include "song/BrimoletError.h"

// Q_INIT_RESOURCE may not stand inside a namespace; the library is static, so
// its resources must be registered explicitly.
static void RegisterGlyphResources() { Q_INIT_RESOURCE(glyphs); }

namespace brimolet {

namespace {

// The sheet `name` at `scale` (1: name.png, 2: name@2x.png).
GlyphSheet CutSheet(const char* name, int scale, int cellWidth, int cellHeight, int cellCount) {
    static const bool registered = (RegisterGlyphResources(), true);
    (void)registered;
    const QString resource =
        QStringLiteral(":/glyphs/%1%2.png").arg(QString::fromLatin1(name), scale == 1 ? QString() : "@2x");
    const QImage strip(resource);
    const int width = cellWidth * scale, height = cellHeight * scale;
    if (strip.isNull() || strip.width() != width * cellCount || strip.height() != height)
        throw BrimoletError("The built-in picture " + resource.toStdString() + " is missing or damaged");
    GlyphSheet sheet(cellWidth, cellHeight, scale);
    for (int index = 0; index < cellCount; ++index) sheet.Add(strip.copy(index * width, 0, width, height));
    return sheet;
}

}  // namespace

const GlyphSheet& ImageList1(int scale) {
    static const GlyphSheet one = CutSheet("imagelist1", 1, 19, 48, 20);
    static const GlyphSheet two = CutSheet("imagelist1", 2, 19, 48, 20);
    return scale >= 2 ? two : one;
}

const GlyphSheet& ImageList2(int scale) {
    static const GlyphSheet one = CutSheet("imagelist2", 1, 19, 48, 20);
    static const GlyphSheet two = CutSheet("imagelist2", 2, 19, 48, 20);
    return scale >= 2 ? two : one;
}

const GlyphSheet& ImageList3(int scale) {
    static const GlyphSheet one = CutSheet("imagelist3", 1, 20, 16, 16);
    static const GlyphSheet two = CutSheet("imagelist3", 2, 20, 16, 16);
    return scale >= 2 ? two : one;
}

}  // namespace brimolet
