// The music font of the score on paper: Emmentaler of Debian's
// lilypond-fonts, read at run time and drawn as outlines. Its em is four
// staff spaces; a glyph's origin is where it sits on the staff (a note head
// centred on its line, a clef on its line, a flag at the end of its stem).
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <array>
#include <cstddef>

namespace brimolet {

enum class MusicSymbol : std::size_t {
    WholeHead,
    HalfHead,
    BlackHead,
    FlagUp8,
    FlagUp16,
    FlagUp32,
    FlagDown8,
    FlagDown16,
    FlagDown32,
    WholeRest,
    HalfRest,
    QuarterRest,
    EighthRest,
    SixteenthRest,
    ThirtySecondRest,
    Sharp,
    Natural,
    Dot,
    TrebleClef,
    BassClef,
    Digit0,  // Digit0 + n is the time signature digit n
    Digit9 = Digit0 + 9,
    Count
};

inline MusicSymbol DigitSymbol(int digit) {
    return static_cast<MusicSymbol>(static_cast<std::size_t>(MusicSymbol::Digit0) + static_cast<std::size_t>(digit));
}

class MusicFont {
public:
    // Loads the font file; throws BrimoletError when it is not a font or
    // lacks one of the symbols.
    explicit MusicFont(const QString& path);

    // Outline and outline box of a symbol at an em of 1000 units (a staff
    // space is 250), y downwards.
    const QPainterPath& Outline(MusicSymbol symbol) const { return outlines_[static_cast<std::size_t>(symbol)]; }
    QRectF Box(MusicSymbol symbol) const { return boxes_[static_cast<std::size_t>(symbol)]; }
    double Advance(MusicSymbol symbol) const { return advances_[static_cast<std::size_t>(symbol)]; }
    const QString& Path() const { return path_; }

    // The font of the installed lilypond-fonts, loaded once (a QGuiApplication
    // must exist). Throws BrimoletError naming the package when it is missing.
    static const MusicFont& Installed();

private:
    static constexpr std::size_t Count = static_cast<std::size_t>(MusicSymbol::Count);
    QString path_;
    std::array<QPainterPath, Count> outlines_;
    std::array<QRectF, Count> boxes_{};
    std::array<double, Count> advances_{};
};

// Where the font lies under `root` (lilypond-fonts puts it in
// ROOT/VERSION/fonts/otf/, the newest version wins); empty when nowhere.
QString FindMusicFont(const QString& root = QStringLiteral("/usr/share/lilypond"));

}  // namespace brimolet
