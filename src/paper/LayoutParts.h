// The stages of the paper layout and what they hand each other (inside the
// paper library only): the pieces of each track (Pieces.cpp), columns and
// systems (Spacing.cpp), a system's staves drawn (StaffDrawing.cpp) and the
// systems stacked on pages (Pages.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "paper/MusicGlyphs.h"
#include "paper/PaperItems.h"
#include "paper/PaperSong.h"

namespace brimolet::layout {

using Ticks = std::int64_t;

// A value as written: Type 0 whole, 1 half, 2 quarter, 3 eighth, 4 16th,
// 5 32nd; a triplet value is two thirds of its plain value.
struct WrittenValue {
    int Units = 0;  // grid units
    int Type = 0;
    bool Dotted = false;
    bool Triplet = false;
};

// The values that write `units` (0..GridPerWhole) tied, longest first; empty
// for a length no value sum makes (one unit).
const std::vector<WrittenValue>& Decomposition(int units);

struct Meter {
    int Beats = 4, Unit = 4;
    Ticks PerWhole = GridPerWhole;  // ticks of a whole note
    Ticks PerUnit = 1;              // ticks of a grid unit
    Ticks Bar = GridPerWhole;       // ticks of a bar
};
Meter MeterOf(const PaperSong& song);

// One written note or rest: a whole record, or the part of it in one bar.
struct Piece {
    int Track = 0;
    int Slot = 0;
    Ticks At = 0;  // ticks from the start of the song
    WrittenValue Value;
    bool Rest = false;
    bool Hidden = false;  // an unknown name: takes its time, draws nothing
    int Position = 0;     // staff position of the head, 0 the bottom line
    bool Sharp = false;
    bool TieToNext = false;
    bool TiedIn = false;      // continues the piece before
    int Accidental = 0;       // drawn before the head: 0 none, 1 sharp, 2 natural
    bool ShowTriplet = true;  // a triplet value shows its 3 (once for a group of three)
    bool FillsBar = false;    // a rest of the whole bar, drawn as a bar's rest
    std::size_t Measure = 0;
    // Where it was drawn: the system and the x of its head.
    std::size_t System = SIZE_MAX;
    double X = 0;
};

// The pieces of one track, in time order, and where the track ends.
struct TrackPieces {
    int Track = 0;
    bool Bass = false;  // in the bass clef
    std::vector<Piece> Pieces;
    Ticks End = 0;
    std::vector<std::size_t> BarStarts;  // index of the first piece of each bar, and the end

    std::span<Piece> InBar(std::size_t bar) {
        if (bar + 1 >= BarStarts.size()) return {};
        return std::span<Piece>(Pieces).subspan(BarStarts[bar], BarStarts[bar + 1] - BarStarts[bar]);
    }
};

// A track's pieces: split at bar lines and tied, accidentals by the bar's
// rule, triplet groups marked, in the clef its notes need.
TrackPieces PiecesOf(const PaperSong& song, int track, const Meter& meter);
// Where the tempo of a track's notes changes, in quarter notes per minute.
std::map<Ticks, double> TempoChanges(const PaperSong& song, int track, const Meter& meter);

// Staff geometry, in staff spaces scaled to points.
struct Geometry {
    double ss = PointsPerStaffSpace;
    double Em() const { return 4 * ss; }
    double StaffLine() const { return 0.1 * ss; }
    double StemWidth() const { return 0.13 * ss; }
    double LedgerWidth() const { return 0.16 * ss; }
    double BarWidth() const { return 0.16 * ss; }
    double ThickBar() const { return 0.5 * ss; }
    // y of a staff position below the staff's top line.
    double Y(int position) const { return (8 - position) * ss / 2; }
    double Scaled(double fontUnits) const { return fontUnits * Em() / 1000.0; }
};

// One column: the pieces of every track that start at one moment.
struct Column {
    Ticks At = 0;
    Ticks Length = 0;  // to the next column or the bar's end
    double Lead = 0;   // room for accidentals before the heads
    double Body = 0;   // from the heads to the next column
    double X = 0;      // of the heads
};

// A bar, or the part of one too wide for a line.
struct Unit {
    std::size_t Measure = 0;
    std::vector<Column> Columns;
    double Pad = 0;  // after the bar line before it
    bool EndsBar = true;
    bool Last = false;  // ends the song: a final bar line
    double Start = 0, End = 0;
    double Natural() const {
        double w = Pad;
        for (const Column& c : Columns) w += c.Lead + c.Body;
        return w;
    }
};

struct System {
    std::vector<Unit> Units;
    double Left = 0;    // of the staves
    double Header = 0;  // clef (and time signature) width after Left
    bool First = false;
};

struct TempoMark {
    std::size_t System;
    double X;
    double PerMinute;
};

// Everything of one staff of a system, y from its top line.
struct StaffDraft {
    int Track = 0;
    PaperPage Items;  // only the item lists are used
    double Left = 0, Right = 0;
    double Above = 0, Below = 0;  // reach beyond the top and bottom lines

    void Glyph(MusicSymbol s, double x, double y, double em) { Items.Glyphs.push_back({s, {x, y}, em}); }
    void Line(LineKind kind, double x1, double y1, double x2, double y2, double width) {
        Items.Lines.push_back({kind, {x1, y1}, {x2, y2}, width});
    }
};

inline constexpr double NameSize = 10.0;
inline constexpr double TitleSize = 18.0;
inline constexpr double TempoSize = 11.0;
inline constexpr double NumberSize = 9.0;
inline constexpr double MarginSide = 15.0 / 25.4 * 72.0;
inline constexpr double MarginTop = 12.0 / 25.4 * 72.0;
inline constexpr double MarginBottom = 18.0 / 25.4 * 72.0;

// The whole layout's state, each stage filling its part.
struct Layout {
    const PaperSong& Song;
    Meter Time;
    Geometry G;
    PaperScore Score;
    std::vector<TrackPieces> Tracks;
    Ticks End = 0;
    std::size_t Measures = 0;
    std::map<Ticks, double> Tempos;
    std::vector<Unit> Units;
    std::vector<System> Systems;
    std::vector<TempoMark> TempoMarks;

    std::string TrackName(int track) const;
    bool ShowNames() const;
    double HeadWidth(const WrittenValue& v) const;
    double ClefWidth() const;
    double NumberWidth(int value) const;
    double TimeSignatureWidth() const;
};

// Spacing.cpp: the columns of every bar, then systems filled to the width.
void BuildUnits(Layout& layout);
void BreakSystems(Layout& layout);
// StaffDrawing.cpp: the staves of system `index`; the pieces drawn learn
// their place, for the ties.
std::vector<StaffDraft> DraftSystem(Layout& layout, std::size_t index);
// Pages.cpp: the systems stacked on numbered pages under the title.
void StackPages(Layout& layout);

// UTF-8 for the song's bytes (valid UTF-8 stays, else Latin-1), without
// surrounding white space.
std::string TextOfSong(const std::string& bytes);

}  // namespace brimolet::layout
