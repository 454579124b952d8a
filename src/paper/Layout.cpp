// The paper layout's stages in order, and what several of them measure.
#include <algorithm>
#include <cmath>

#include "paper/LayoutParts.h"
#include "paper/PaperLayout.h"

namespace brimolet {

namespace layout {

std::string Layout::TrackName(int track) const {
    const std::string name = TextOfSong(Song.TrackNames[static_cast<std::size_t>(track)]);
    return name.empty() ? "Track " + std::to_string(track + 1) : name;
}

// Names stand before the first system when there is more than one staff or
// a track has a name of its own.
bool Layout::ShowNames() const {
    if (Tracks.size() > 1) return true;
    return !Tracks.empty() && !TextOfSong(Song.TrackNames[static_cast<std::size_t>(Tracks[0].Track)]).empty();
}

double Layout::HeadWidth(int type) const {
    const MusicSymbol head = type <= 0 ? MusicSymbol::WholeHead : type == 1 ? MusicSymbol::HalfHead : MusicSymbol::BlackHead;
    return G.Scaled(Glyph(head).Box.Right);
}

MusicSymbol SignOf(notation::Accidental a) {
    switch (a) {
        case notation::Accidental::Sharp:
        case notation::Accidental::DoubleSharp: return MusicSymbol::Sharp;
        case notation::Accidental::Flat:
        case notation::Accidental::DoubleFlat: return MusicSymbol::Flat;
        default: return MusicSymbol::Natural;
    }
}

// The signs drawn before a head (twice for a double one), from the head's
// left edge: 0.25 spaces apart from it and 0.1 apart from each other.
double Layout::AccidentalWidth(notation::Accidental a) const {
    if (a == notation::Accidental::None) return 0;
    const double width = G.Scaled(Glyph(SignOf(a)).Box.Right);
    const bool twice = a == notation::Accidental::DoubleSharp || a == notation::Accidental::DoubleFlat;
    return 0.25 * G.ss + (twice ? 2 * width + 0.1 * G.ss : width);
}

// A sharp or flat a space apart for each of the key's, and room after them.
double Layout::KeyWidth() const {
    const int count = std::abs(Song.Music.Key.Fifths);
    return count == 0 ? 0.0 : count * 1.05 * G.ss + 0.6 * G.ss;
}

double Layout::ClefWidth() const {
    const double clef = std::max(Glyph(MusicSymbol::TrebleClef).Advance, Glyph(MusicSymbol::BassClef).Advance);
    return 0.6 * G.ss + G.Scaled(clef) + 0.8 * G.ss;
}

double Layout::NumberWidth(int value) const {
    double w = 0;
    for (const char c : std::to_string(value)) w += G.Scaled(Glyph(DigitSymbol(c - '0')).Advance);
    return w;
}

double Layout::TimeSignatureWidth() const {
    return std::max(NumberWidth(Song.Music.Time.Beats), NumberWidth(Song.Music.Time.Unit)) + 0.8 * G.ss;
}

}  // namespace layout

PaperScore LayOutPaper(const PaperSong& song, PaperSize size,
                       const std::function<void(std::size_t done, std::size_t systems)>& systemLaidOut) {
    layout::Layout l{song, layout::GridOf(song.Music), {}, {}, {}, {}, {}, {}, {}, {}};
    l.Score.Size = size;
    PageSizeOf(size, l.Score.Width, l.Score.Height);
    l.Score.StaffSpace = l.G.ss;
    l.Tracks = layout::PiecesOf(song.Music, l.Time);
    if (!song.Music.Parts.empty())
        for (const notation::Measure& m : song.Music.Parts.front().Measures)
            l.Bars.emplace_back(l.Time.Of(m.Start), l.Time.Of(m.Length));
    // The tempo mark: the song's one tempo, in quarter notes per minute.
    if (!l.Tracks.empty() && song.Music.QuarterMs > 0) l.Tempos[0] = 60000.0 / song.Music.QuarterMs;
    layout::BuildUnits(l);
    layout::BreakSystems(l);
    layout::StackPages(l, systemLaidOut);
    return std::move(l.Score);
}

}  // namespace brimolet
