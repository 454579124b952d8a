// The paper layout's stages in order, and what several of them measure.
#include <algorithm>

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

double Layout::HeadWidth(const WrittenValue& v) const {
    const MusicSymbol head = v.Type == 0   ? MusicSymbol::WholeHead
                             : v.Type == 1 ? MusicSymbol::HalfHead
                                           : MusicSymbol::BlackHead;
    return G.Scaled(Glyph(head).Box.Right);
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
    return std::max(NumberWidth(Time.Beats), NumberWidth(Time.Unit)) + 0.8 * G.ss;
}

}  // namespace layout

PaperScore LayOutPaper(const PaperSong& song, PaperSize size) {
    layout::Layout l{song, layout::MeterOf(song), {}, {}, {}, 0, 0, {}, {}, {}, {}};
    l.Score.Size = size;
    PageSizeOf(size, l.Score.Width, l.Score.Height);
    l.Score.StaffSpace = l.G.ss;
    for (int t = 0; t < TrackCount; ++t) {
        if (!song.Played[static_cast<std::size_t>(t)]) continue;
        layout::TrackPieces pieces = layout::PiecesOf(song, t, l.Time);
        l.End = std::max(l.End, pieces.End);
        l.Tracks.push_back(std::move(pieces));
    }
    l.Measures = static_cast<std::size_t>((l.End + l.Time.Bar - 1) / l.Time.Bar);
    for (layout::TrackPieces& track : l.Tracks) {
        std::size_t i = 0;
        for (std::size_t bar = 0; bar <= l.Measures; ++bar) {
            while (i < track.Pieces.size() && track.Pieces[i].Measure < bar) ++i;
            track.BarStarts.push_back(i);
        }
    }
    // Tempo marks: where the top staff's notes change tempo.
    if (!l.Tracks.empty()) l.Tempos = layout::TempoChanges(song, l.Tracks[0].Track, l.Time);
    layout::BuildUnits(l);
    layout::BreakSystems(l);
    layout::StackPages(l);
    return std::move(l.Score);
}

}  // namespace brimolet
