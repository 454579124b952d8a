// Where the signs of a note go on the score, shared by the renderer and the
// live highlighting so that both draw a note at exactly the same pixels.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "score/ScoreColumns.h"
#include "song/BrimoletError.h"
#include "song/TrackStore.h"

namespace brimolet {

// A duration without a glyph, with the record it stands in (the converter
// tells from it where the token stands in the file).
class NoGlyphError : public BrimoletError {
public:
    NoGlyphError(const std::string& message, int track, int slot) : BrimoletError(message), Track(track), Slot(slot) {}
    int Track;  // 0..8
    int Slot;   // the note-on record's slot in the track
};

// The error of a failed glyph lookup for the note-on `e` of `track`: the
// lookup's own message followed by what and where the note is, so that the
// user can find it.
NoGlyphError ExplainNoGlyph(const BrimoletError& lookup, const NoteEvent& e, int track);

// Staff s (0..2) carries tracks 3s..3s+2; its top line is at 70 + 120 s and
// its five lines are 8 px apart.
inline constexpr int StaffCount = 3;
inline constexpr int StaffLineGap = 8;
inline int StaffTopOfStaff(int staff) { return 70 + 120 * staff; }
inline int StaffTop(int track) { return track <= 2 ? 70 : track <= 5 ? 190 : 310; }

// An X this far outside the picture on either side draws nothing anywhere;
// notes there (only a hand-made store has them) are left out so that the
// pixel arithmetic around a glyph never overflows.
inline constexpr int OffPictureMargin = 2000;
inline constexpr bool PlaceableX(std::int64_t x) { return x > -OffPictureMargin && x < INT_MAX - OffPictureMargin; }
// Glyph tops outside this range draw nothing in the 380-pixel picture; they
// are left out so that a drawing step's 16-bit Y holds every top.
inline constexpr int LowestGlyphTop = -200;
inline constexpr int HighestGlyphTop = 600;

inline constexpr int ClefGlyph = 0;
inline constexpr int SharpGlyph = 19;
inline constexpr int ClefX = 5;
inline constexpr int TimeSignatureX = 25;
inline constexpr int FirstRestGlyph = 10;  // glyphs above 9 are rests

// Glyph top of a note relative to its staff top: offset - 27 * OctaveShift.
struct Pitch {
    int Offset;
    bool Sharp;
};
inline constexpr std::array<Pitch, 12> PitchTable = {{{-15, false},
                                                      {-15, true},
                                                      {-19, false},
                                                      {4, false},
                                                      {4, true},
                                                      {0, false},
                                                      {0, true},
                                                      {-4, false},
                                                      {-7, false},
                                                      {-7, true},
                                                      {-11, false},
                                                      {-11, true}}};
inline constexpr int OctavePixels = 27;
inline constexpr int RestOffset = -7;

// Top of the glyph of a note 0..11 at its staff top; nullopt for any other
// NoteIndex (rests are placed at top - 7 by the caller).
std::optional<int> NoteY(int top, std::int32_t noteIndex, std::int32_t octaveShift);

// How a record's glyph is drawn, the same for the renderer and the live
// highlighting: X is its column (ScoreColumns.h); a rest at its staff top +
// RestOffset, a note at NoteY with its sharp; the flag merged; the tie arc
// from the note it continues from ArcLeft to X + 5.
struct NotePlacement {
    int X = 0;
    int Y = 0;
    int Glyph = 0;
    bool Sharp = false;
    std::optional<int> ArcLeft;
};

// The placement of a note-on or note-off record; nullopt when it draws
// nothing: an unknown name, a rest where another voice of its staff has a
// record, or a place outside the drawable range (only a hand-made store has
// those, as it may a note-off without its note-on in the store). Throws
// BrimoletError for an unlisted duration (RecordGlyph).
std::optional<NotePlacement> PlaceNote(const TrackStore& store, const NoteEvent& event);
// The same for a caller that needs the column as well: `column` is
// EventColumn(store, event).
std::optional<NotePlacement> PlaceNote(const TrackStore& store, const NoteEvent& event, std::optional<int> column);

// The column of a record handed over as a copy (as the player fires them):
// a note-on's from its own time, a note-off's from its note-on, the record
// before it in the store; nullopt when the store has no such record.
inline std::optional<int> EventColumn(const TrackStore& store, const NoteEvent& event) {
    if (event.IsNoteOn) return ColumnOfTime(event.StartTime);
    if (event.Track < 0 || event.Track >= TrackCount) return std::nullopt;
    const Track& track = store.Tracks[static_cast<std::size_t>(event.Track)];
    if (event.Index < 1 || event.Index >= track.EventCount()) return std::nullopt;
    return RecordColumn(track, event.Index);
}

// The first note-on slot of `track` whose column is `column` or more (past
// the last record when none is). Binary search on the start times: columns
// never decrease along a track.
int FirstNoteFrom(const Track& track, std::int64_t column);

// The column a click at `x` (paint box coordinates) picks: the latest note
// or rest of a checked track whose column is at or left of x. Time is its
// StartTime, X its column; nullopt when no record lies there.
struct ColumnPick {
    double TimeMs = 0.0;
    int X = 0;
};
std::optional<ColumnPick> PickColumn(const TrackStore& store, const std::array<bool, TrackCount>& checked, int x);
// The nearest column of a record of a checked track right of x (forward)
// or left of it; nullopt when there is none.
std::optional<int> NeighbourColumn(const TrackStore& store, const std::array<bool, TrackCount>& checked, int x,
                                   bool forward);

// Ledger lines: the rows below match Y - top; each lists the offsets d of the
// lines at Y + d, drawn from X - 5 to X + 13 (end exclusive).
struct LedgerRow {
    int YFromTop;
    std::array<int, 5> Offsets;
    int Count;
};
extern const std::array<LedgerRow, 12> LedgerRows;
// Index + 1 of the first row matching Y at the staff top, 0 for none.
int LedgerRowOf(int top, int y);

// Glyph of a record as the renderer draws it before any merge: the note
// glyph of its duration, or for a rest (NoteIndex 255) the rest glyph.
// Throws BrimoletError "'%s' is not a valid integer value" for an unlisted
// duration.
int NoteGlyphOf(const NoteEvent& event);
int RestGlyphOf(const NoteEvent& event);
int RecordGlyph(const NoteEvent& event);

// Bar-line accounting: what the note's value adds to the bar sum, 1/N and
// 1/(2N) more when dotted, in doubles as the bar sum adds them. Throws
// BrimoletError for a record without a value (no reader makes one).
double BarIncrement(const notation::NoteValue& value);

// Rest suppression: whether a track other than `track` on its staff holds a
// record (note-on or note-off) in exactly column `x`. Binary search: records
// are in increasing time order.
bool OtherVoiceAt(const TrackStore& store, int track, int x);

// Flag merge in chords: glyph 6 or 9 becomes 4, glyph 7 becomes 5, when
// another track of the staff has a note-on at `x` with the same glyph that
// stands higher than `y`. Other glyphs are returned unchanged.
int MergedGlyph(const TrackStore& store, int track, int x, int y, int glyph);

}  // namespace brimolet
