// The notation model's parts as pieces on their staves: times as ticks,
// pitches as staff positions in their clef, beams and tuplets as groups of
// pieces.
#include <algorithm>
#include <numeric>

#include "paper/LayoutParts.h"

namespace brimolet::layout {

namespace {

// Lines and spaces from C0 (7 an octave) of the bottom line of each clef: E4 and G2.
constexpr int TrebleBottomLine = 7 * 4 + 2;
constexpr int BassBottomLine = 7 * 2 + 4;

}  // namespace

// Folds the denominators of the starts and lengths of measures and symbols into one least common
// multiple, so that these times fall on whole ticks. From 8, a denominator of 12 makes it 24.
// PiecesOf needs the grid of the same score.
TimeGrid GridOf(const notation::Score& score) {
    TimeGrid grid;
    auto take = [&](const notation::Fraction& f) { grid.PerWhole = std::lcm(grid.PerWhole, f.Den); };
    for (const notation::Part& part : score.Parts)
        for (const notation::Measure& m : part.Measures) {
            take(m.Start);
            take(m.Length);
            for (const notation::Symbol& s : m.Symbols) {
                take(s.Start);
                take(s.Length);
            }
        }
    return grid;
}

// Gives one TrackPieces per part, in the score's order, with its pieces end to end across the
// bars. BarStarts gets one entry more than there are measures: bar m runs from BarStarts[m] up to,
// not including, BarStarts[m + 1], and an empty bar has two equal entries.
std::vector<TrackPieces> PiecesOf(const notation::Score& score, const TimeGrid& grid) {
    std::vector<TrackPieces> tracks;
    for (const notation::Part& part : score.Parts) {
        TrackPieces& out = tracks.emplace_back();
        out.Track = part.Track;
        out.Bass = part.StaffClef == notation::Clef::Bass;
        const int bottom = out.Bass ? BassBottomLine : TrebleBottomLine;
        for (std::size_t m = 0; m < part.Measures.size(); ++m) {
            const notation::Measure& measure = part.Measures[m];
            // Each symbol adds exactly one piece, so symbol i of this measure is piece base + i.
            // The beams and tuplets below rely on this.
            const std::size_t base = out.Pieces.size();
            out.BarStarts.push_back(base);
            for (const notation::Symbol& s : measure.Symbols) {
                Piece& p = out.Pieces.emplace_back();
                p.Track = part.Track;
                p.Slot = 2 * s.Source;
                p.At = grid.Of(s.Start);
                p.Length = grid.Of(s.Length);
                p.Type = std::clamp(s.Type, 0, 10);
                p.Dots = std::clamp(s.Dots, 0, 3);
                p.Rest = s.Rest;
                p.FillsBar = s.WholeBarRest;
                if (!s.Rest) {
                    // Counts up from the bottom line: in treble, G4 is 32 - 30 = 2, the second
                    // line; in bass, C4 is 28 - 18 = 10, the first ledger line above the staff.
                    p.Position = s.Pitch.Diatonic() - bottom;
                    p.Shown = s.Shown;
                    p.TieToNext = s.TieStart;
                    p.TiedIn = s.TieStop;
                }
                p.StemUp = s.Stem == notation::StemDirection::Up;
                p.Measure = m;
            }
            for (const notation::Beam& beam : measure.Beams) {
                // A beam with a negative, reversed or overlong range is dropped, since its indices
                // would reach outside this measure's pieces.
                if (beam.First < 0 || beam.Last < beam.First || std::size_t(beam.Last) >= measure.Symbols.size()) continue;
                int notes = 0;
                for (int i = beam.First; i <= beam.Last; ++i) notes += !measure.Symbols[std::size_t(i)].Rest;
                if (notes < 2) continue;  // a lone note keeps its flag
                const int index = int(out.Beams.size());
                out.Beams.push_back({base + std::size_t(beam.First), base + std::size_t(beam.Last),
                                     beam.Stem == notation::StemDirection::Up, 0, false});
                // Rests under the beam lie within its range but get no beam index and keep their
                // own stem direction.
                for (std::size_t i = base + std::size_t(beam.First); i <= base + std::size_t(beam.Last); ++i)
                    if (!out.Pieces[i].Rest) {
                        out.Pieces[i].Beam = index;
                        out.Pieces[i].StemUp = out.Beams.back().Up;  // one direction for the group
                    }
            }
            for (const notation::Tuplet& tuplet : measure.Tuplets) {
                if (tuplet.First < 0 || tuplet.Last < tuplet.First ||
                    std::size_t(tuplet.Last) >= measure.Symbols.size())
                    continue;
                out.Tuplets.push_back({base + std::size_t(tuplet.First), base + std::size_t(tuplet.Last), true,
                                       tuplet.Actual, tuplet.Bracket});
            }
        }
        out.BarStarts.push_back(out.Pieces.size());
    }
    return tracks;
}

std::string TextOfSong(const std::string& bytes) {
    // Valid UTF-8 stays (lead bytes and their continuations checked).
    bool utf8 = true;
    for (std::size_t i = 0; i < bytes.size() && utf8; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The number of continuation bytes due. 4 marks a byte that cannot start a character: a
        // stray continuation, C0 or C1 (overlong forms), or one above F4 (past U+10FFFF).
        const std::size_t more = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 4;
        // A sequence cut off by the end of the text fails here, before the inner loop could read
        // past it.
        utf8 = more < 4 && i + more < bytes.size();
        for (std::size_t k = 1; k <= more && utf8; ++k) utf8 = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
        i += more;
    }
    std::string text;
    if (utf8) {
        text = bytes;
    } else {
        // One bad byte sends the whole text this way. Latin-1 codes equal the first 256 of
        // Unicode, so a high byte becomes two: E9 gives C3 A9.
        for (const char ch : bytes) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                text += ch;
            } else {
                text += char(0xC0 | (c >> 6));
                text += char(0x80 | (c & 0x3F));
            }
        }
    }
    // These ASCII bytes do not occur inside a multi-byte character, so trimming cannot split one.
    // A text of blanks alone becomes empty.
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    std::size_t from = 0, to = text.size();
    while (from < to && space(text[from])) ++from;
    while (to > from && space(text[to - 1])) --to;
    return text.substr(from, to - from);
}

}  // namespace brimolet::layout
