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

GlyphSheet CutSheet(const QString& resource, int cellWidth, int cellHeight, int cellCount) {
    static const bool registered = (RegisterGlyphResources(), true);
    (void)registered;
    const QImage strip(resource);
    if (strip.isNull() || strip.width() != cellWidth * cellCount || strip.height() != cellHeight)
        throw BrimoletError("The built-in picture " + resource.toStdString() + " is missing or damaged");
    GlyphSheet sheet(cellWidth, cellHeight);
    for (int index = 0; index < cellCount; ++index) sheet.Add(strip.copy(index * cellWidth, 0, cellWidth, cellHeight));
    return sheet;
}

}  // namespace

const GlyphSheet& ImageList1() {
    static const GlyphSheet sheet = CutSheet(QStringLiteral(":/glyphs/imagelist1.png"), 19, 48, 20);
    return sheet;
}

const GlyphSheet& ImageList2() {
    static const GlyphSheet sheet = CutSheet(QStringLiteral(":/glyphs/imagelist2.png"), 19, 48, 20);
    return sheet;
}

const GlyphSheet& ImageList3() {
    static const GlyphSheet sheet = CutSheet(QStringLiteral(":/glyphs/imagelist3.png"), 20, 16, 16);
    return sheet;
}

}  // namespace brimolet
