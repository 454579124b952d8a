// The stages of the paper layout and what they hand each other (inside the
// paper library only): the pieces of each track (Pieces.cpp), columns and
// systems (Spacing.cpp), a system's staves drawn (StaffDrawing.cpp) and the
// systems stacked on pages (Pages.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "paper/MusicGlyphs.h"
#include "paper/PaperItems.h"
#include "notation/Score.h"
#include "paper/PaperSong.h"

namespace brimolet::layout {

using Ticks = std::int64_t;

// One written note or rest of the notation model, as the page places it.
struct Piece {
    int Track = 0;
    int Slot = 0;      // the note-on record's slot in its track
    Ticks At = 0;      // ticks from the start of the song
    Ticks Length = 0;  // as it sounds
    int Type = 2;      // 0 whole, 1 half, 2 quarter, 3 eighth ...
    int Dots = 0;
    bool Rest = false;
    int Position = 0;  // staff position of the head, 0 the bottom line
    notation::Accidental Shown = notation::Accidental::None;
    bool TieToNext = false;
    bool TiedIn = false;    // continues the piece before
    bool FillsBar = false;  // a rest of the whole bar, drawn as a bar's rest
    bool StemUp = true;
    int Beam = -1;    // index into the track's beams; -1 a lone note (a flag when Type >= 3)
    std::size_t Measure = 0;
    // Where it was drawn: the system, the x of its head, its stem's x.
    std::size_t System = SIZE_MAX;
    double X = 0, StemX = 0;
};

// Pieces First..Last (indices in the track) under one beam, or in one tuplet.
struct Group {
    std::size_t First = 0, Last = 0;
    bool Up = true;
    int Number = 0;        // a tuplet's number
    bool Bracket = false;  // a tuplet's bracket (none where one beam joins exactly its notes)
};

// The pieces of one track, in time order.
struct TrackPieces {
    int Track = 0;
    bool Bass = false;  // in the bass clef
    std::vector<Piece> Pieces;
    std::vector<Group> Beams, Tuplets;
    std::vector<std::size_t> BarStarts;  // index of the first piece of each bar, and the end

    std::span<Piece> InBar(std::size_t bar) {
        if (bar + 1 >= BarStarts.size()) return {};
        return std::span<Piece>(Pieces).subspan(BarStarts[bar], BarStarts[bar + 1] - BarStarts[bar]);
    }
};

// Ticks of the model's times: a whole note is PerWhole of them, enough for
// every start and length to be whole.
struct TimeGrid {
    Ticks PerWhole = 1;
    Ticks Of(const notation::Fraction& f) const { return f.Num * (PerWhole / f.Den); }
};
TimeGrid GridOf(const notation::Score& score);

// The model's parts as pieces on their staves.
std::vector<TrackPieces> PiecesOf(const notation::Score& score, const TimeGrid& grid);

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
    double Header = 0;  // clef, key (and time signature) width after Left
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
    TimeGrid Time;
    Geometry G;
    PaperScore Score;
    std::vector<TrackPieces> Tracks;
    std::vector<std::pair<Ticks, Ticks>> Bars;  // start and length of each measure
    std::map<Ticks, double> Tempos;
    std::vector<Unit> Units;
    std::vector<System> Systems;
    std::vector<TempoMark> TempoMarks;

    std::string TrackName(int track) const;
    bool ShowNames() const;
    double HeadWidth(int type) const;
    double AccidentalWidth(notation::Accidental a) const;
    double ClefWidth() const;
    double KeyWidth() const;
    double NumberWidth(int value) const;
    double TimeSignatureWidth() const;
};

// The sign of an accidental (a double one is drawn twice).
MusicSymbol SignOf(notation::Accidental a);

// Spacing.cpp: the columns of every bar, then systems filled to the width.
void BuildUnits(Layout& layout);
void BreakSystems(Layout& layout);
// StaffDrawing.cpp: the staves of system `index`; the pieces drawn learn
// their place, for the ties.
std::vector<StaffDraft> DraftSystem(Layout& layout, std::size_t index);
// Pages.cpp: the systems stacked on numbered pages under the title, each
// told to `systemDone` when given.
void StackPages(Layout& layout, const std::function<void(std::size_t done, std::size_t systems)>& systemDone = {});

// UTF-8 for the song's bytes (valid UTF-8 stays, else Latin-1), without
// surrounding white space.
std::string TextOfSong(const std::string& bytes);

}  // namespace brimolet::layout
