// The pieces of a track: its records as written values, split at bar lines
// and tied, with their accidentals and triplet groups.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numeric>
#include <optional>

#include "paper/LayoutParts.h"

namespace brimolet::layout {

namespace {

constexpr int Grid = GridPerWhole;

// Longest first: a split part is written with as few values as it can, and
// without triplets where plain values do.
constexpr WrittenValue WrittenValues[] = {
    {96, 0, false, false}, {72, 1, true, false}, {48, 1, false, false}, {36, 2, true, false},  {32, 1, false, true},
    {24, 2, false, false}, {18, 3, true, false}, {16, 2, false, true},  {12, 3, false, false}, {9, 4, true, false},
    {8, 3, false, true},   {6, 4, false, false}, {4, 4, false, true},   {3, 5, false, false},  {2, 5, false, true},
};

// Letters from C (0) to B (6) of the rows of NoteNames.
constexpr std::array<int, 12> LetterOfName = {5, 5, 6, 0, 0, 1, 1, 2, 3, 3, 4, 4};
constexpr std::array<bool, 12> SharpOfName = {false, true,  false, false, true,  false,
                                              true,  false, false, true,  false, true};
// Steps from C0 (7 a octave) of the bottom line of each clef: E4 and G2.
constexpr int TrebleBottomLine = 7 * 4 + 2;
constexpr int BassBottomLine = 7 * 2 + 4;

// Three triplet values of one kind in a row, from where three of them fill a
// plain value, show one 3 over the middle one; others show their own. A rest
// that is all its bar has is drawn as a bar's rest.
void MarkGroups(std::vector<Piece>& pieces, const Meter& meter) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.Rest && p.At % meter.Bar == 0 && (i + 1 == pieces.size() || pieces[i + 1].Measure != p.Measure) &&
            p.Value.Units * meter.PerUnit == meter.Bar)
            pieces[i].FillsBar = true;
        if (!p.Value.Triplet || i + 2 >= pieces.size() || p.At % (3 * p.Value.Units * meter.PerUnit) != 0) continue;
        const Ticks step = p.Value.Units * meter.PerUnit;
        bool group = true;
        for (std::size_t k = 1; k <= 2; ++k)
            group = group && pieces[i + k].Value.Units == p.Value.Units && pieces[i + k].Value.Triplet &&
                    pieces[i + k].At == p.At + Ticks(k) * step;
        if (!group) continue;
        pieces[i].ShowTriplet = pieces[i + 2].ShowTriplet = false;
        i += 2;
    }
}

// Sharps hold to the end of their bar; a natural note after a sharp one on
// the same line or space gets a natural. A tied-in part shows none.
void MarkAccidentals(std::vector<Piece>& pieces) {
    std::map<int, bool> sharpened;
    std::size_t measure = SIZE_MAX;
    for (Piece& p : pieces) {
        if (p.Measure != measure) {
            sharpened.clear();
            measure = p.Measure;
        }
        if (p.Rest || p.Hidden || p.TiedIn) continue;
        const bool was = sharpened[p.Position];
        if (p.Sharp != was) p.Accidental = p.Sharp ? 1 : 2;
        sharpened[p.Position] = p.Sharp;
    }
}

}  // namespace

const std::vector<WrittenValue>& Decomposition(int units) {
    static const std::array<std::vector<WrittenValue>, Grid + 1> table = [] {
        constexpr int Unreachable = INT_MAX / 2;
        std::array<int, Grid + 1> cost{};
        std::array<int, Grid + 1> choice{};
        cost.fill(Unreachable);
        choice.fill(-1);
        cost[0] = 0;
        for (int n = 1; n <= Grid; ++n)
            for (int v = 0; v < int(std::size(WrittenValues)); ++v) {
                const WrittenValue& value = WrittenValues[v];
                if (value.Units > n || cost[n - value.Units] == Unreachable) continue;
                const int c = cost[n - value.Units] + (value.Triplet ? 3 : 2);
                if (c < cost[n]) {
                    cost[n] = c;
                    choice[n] = v;
                }
            }
        std::array<std::vector<WrittenValue>, Grid + 1> lists;
        for (int n = 1; n <= Grid; ++n) {
            if (cost[n] == Unreachable) continue;
            for (int rest = n; rest > 0; rest -= WrittenValues[choice[rest]].Units)
                lists[n].push_back(WrittenValues[choice[rest]]);
            std::sort(lists[n].begin(), lists[n].end(),
                      [](const WrittenValue& a, const WrittenValue& b) { return a.Units > b.Units; });
        }
        return lists;
    }();
    return table[static_cast<std::size_t>(std::clamp(units, 0, Grid))];
}

// A time signature without a beat (0/4, 4/0), or with bars shorter than a
// sixteenth, which no note fits in, is written as 4/4.
Meter MeterOf(const PaperSong& song) {
    Meter m;
    if (song.BeatsPerBar > 0 && song.BeatUnit > 0 && song.BeatsPerBar * 16 >= song.BeatUnit) {
        m.Beats = song.BeatsPerBar;
        m.Unit = song.BeatUnit;
    }
    m.PerWhole = std::lcm<Ticks>(Grid, m.Unit);
    m.PerUnit = m.PerWhole / Grid;
    m.Bar = m.PerWhole / m.Unit * m.Beats;
    return m;
}

TrackPieces PiecesOf(const PaperSong& song, int track, const Meter& meter) {
    TrackPieces out;
    out.Track = track;
    const std::span<const NoteEvent> records = song.Records[static_cast<std::size_t>(track)];
    const std::vector<int>& values = song.Values[static_cast<std::size_t>(track)];
    Ticks at = 0;
    for (std::size_t i = 0; i < records.size(); i += 2) {
        const NoteEvent& on = records[i];
        const Ticks length = Ticks{i / 2 < values.size() ? values[i / 2] : 0} * meter.PerUnit;
        Piece base;
        base.Track = track;
        base.Slot = on.Index;
        base.Rest = on.NoteIndex == RestNoteIndex;
        base.Hidden = !base.Rest && (on.NoteIndex < 0 || on.NoteIndex >= 12);
        if (!base.Rest && !base.Hidden) {
            const int octave = 4 + std::clamp(on.OctaveShift, -4, 4);
            base.Position = 7 * octave + LetterOfName[static_cast<std::size_t>(on.NoteIndex)] - TrebleBottomLine;
            base.Sharp = SharpOfName[static_cast<std::size_t>(on.NoteIndex)];
        }
        const bool tiedOn = !base.Rest && !base.Hidden && on.Tied && i + 2 < records.size() && records[i + 2].TiedIn &&
                            records[i + 2].NoteIndex != RestNoteIndex;
        const bool tiedIn =
            !base.Rest && !base.Hidden && on.TiedIn && !out.Pieces.empty() && out.Pieces.back().TieToNext;
        // Split at every bar line the note crosses, each part tied on.
        const Ticks end = at + length;
        bool first = true;
        for (Ticks from = at; from < end;) {
            const Ticks barEnd = (from / meter.Bar + 1) * meter.Bar;
            const Ticks to = std::min(end, barEnd);
            Ticks piece = from;
            for (const WrittenValue& value : Decomposition(int((to - from) / meter.PerUnit))) {
                Piece p = base;
                p.At = piece;
                p.Value = value;
                p.Measure = static_cast<std::size_t>(piece / meter.Bar);
                p.TiedIn = first ? tiedIn : !p.Rest && !p.Hidden;
                p.TieToNext = !p.Rest && !p.Hidden;  // the last one is set below
                first = false;
                out.Pieces.push_back(p);
                piece += value.Units * meter.PerUnit;
            }
            from = to;
        }
        if (!first) out.Pieces.back().TieToNext = tiedOn;
        at = end;
    }
    out.End = at;
    // A track whose notes lie mostly below middle C is written in the bass clef.
    int low = 0, notes = 0;
    for (const Piece& p : out.Pieces)
        if (!p.Rest && !p.Hidden && !p.TiedIn) {
            ++notes;
            low += p.Position < -2;
        }
    out.Bass = 2 * low > notes;
    if (out.Bass)
        for (Piece& p : out.Pieces) p.Position += TrebleBottomLine - BassBottomLine;
    MarkAccidentals(out.Pieces);
    MarkGroups(out.Pieces, meter);
    return out;
}

// The tempo a record sounds at is its time over its value.
std::map<Ticks, double> TempoChanges(const PaperSong& song, int track, const Meter& meter) {
    std::map<Ticks, double> changes;
    const std::span<const NoteEvent> records = song.Records[static_cast<std::size_t>(track)];
    const std::vector<int>& values = song.Values[static_cast<std::size_t>(track)];
    std::optional<double> current;
    Ticks at = 0;
    for (std::size_t i = 0; i + 1 < records.size() && i / 2 < values.size(); i += 2) {
        const double ms = records[i + 1].StartTime - records[i].StartTime;
        const double quarters = values[i / 2] * 4.0 / Grid;
        if (ms > 0 && quarters > 0) {
            const double tempo = 60000.0 * quarters / ms;
            if (!current || std::abs(tempo - *current) > 1e-9 * *current) {
                changes[at] = tempo;
                current = tempo;
            }
        }
        at += Ticks{values[i / 2]} * meter.PerUnit;
    }
    return changes;
}

std::string TextOfSong(const std::string& bytes) {
    // Valid UTF-8 stays (lead bytes and their continuations checked).
    bool utf8 = true;
    for (std::size_t i = 0; i < bytes.size() && utf8; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t more = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 4;
        utf8 = more < 4 && i + more < bytes.size();
        for (std::size_t k = 1; k <= more && utf8; ++k) utf8 = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
        i += more;
    }
    std::string text;
    if (utf8) {
        text = bytes;
    } else {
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
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    std::size_t from = 0, to = text.size();
    while (from < to && space(text[from])) ++from;
    while (to > from && space(text[to - 1])) --to;
    return text.substr(from, to - from);
}

}  // namespace brimolet::layout
