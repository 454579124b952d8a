#include "score/MusicFont.h"

#include <QDir>
#include <QFileInfo>
#include <QRawFont>
#include <QVersionNumber>
#include <memory>
#include <mutex>

#include "song/BrimoletError.h"

namespace brimolet {

namespace {

// The staff size the printed score is drawn at (a 20 pt staff) has its own
// optical size in the font.
constexpr char FontFile[] = "emmentaler-20.otf";

// Emmentaler's code points, in the order of MusicSymbol.
constexpr std::array<char32_t, static_cast<std::size_t>(MusicSymbol::Count)> CodePoints = {
    0xE0E8, 0xE0E9, 0xE0EA,                          // heads: whole, half, black
    0xE0D2, 0xE0D3, 0xE0D4,                          // flags up: 8th, 16th, 32nd
    0xE0DA, 0xE0DB, 0xE0DC,                          // flags down
    0xE000, 0xE001, 0xE008, 0xE00B, 0xE00C, 0xE00D,  // rests: whole .. 32nd
    0xE013, 0xE01D,                                  // sharp, natural
    0xE09D,                                          // augmentation dot
    0xE085, 0xE083,                                  // G clef, F clef
    U'0',   U'1',   U'2',   U'3',   U'4',   U'5',   U'6', U'7', U'8', U'9',
};

}  // namespace

MusicFont::MusicFont(const QString& path) : path_(path) {
    const QRawFont font(path, 1000.0);
    if (!font.isValid()) throw BrimoletError("Unable to read the music font " + path.toStdString());
    for (std::size_t i = 0; i < Count; ++i) {
        const char32_t code = CodePoints[i];
        const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&code, 1));
        if (glyphs.size() != 1 || glyphs[0] == 0)
            throw BrimoletError("The music font " + path.toStdString() + " lacks a symbol the score needs");
        outlines_[i] = font.pathForGlyph(glyphs[0]);
        boxes_[i] = outlines_[i].boundingRect();
        advances_[i] = font.advancesForGlyphIndexes(glyphs).value(0).x();
    }
}

const MusicFont& MusicFont::Installed() {
    // Loaded on first use, also when that use fails: a later call tries again.
    static std::mutex mutex;
    static std::unique_ptr<MusicFont> font;
    const std::lock_guard lock(mutex);
    if (!font) {
        const QString path = FindMusicFont();
        if (path.isEmpty())
            throw BrimoletError(std::string("The music font ") + FontFile +
                                " is not installed: the score on paper needs the package lilypond-fonts");
        font = std::make_unique<MusicFont>(path);
    }
    return *font;
}

QString FindMusicFont(const QString& root) {
    QString best;
    QVersionNumber bestVersion;
    for (const QString& version : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = root + "/" + version + "/fonts/otf/" + FontFile;
        const QVersionNumber number = QVersionNumber::fromString(version);
        if (QFileInfo(path).isFile() && (best.isEmpty() || number > bestVersion)) {
            best = path;
            bestVersion = number;
        }
    }
    return best;
}

}  // namespace brimolet
