#include "score/NoteLayout.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <string>

#include "score/DurationGlyphs.h"
#include "score/ScoreColumns.h"
#include "song/PlainText.h"
#include "song/BrimoletError.h"

namespace brimolet {

std::optional<int> NoteY(int top, std::int32_t noteIndex, std::int32_t octaveShift) {
    // Also guards the PitchTable lookup below, which has no range check of its own.
    if (noteIndex < 0 || noteIndex > 11) return std::nullopt;
    // Wide: a hand-made store may hold any octave shift.
    const std::int64_t y = std::int64_t{top} + PitchTable[noteIndex].Offset - std::int64_t{OctavePixels} * octaveShift;
    if (y < INT_MIN || y > INT_MAX) return std::nullopt;
    return static_cast<int>(y);
}

namespace {

// The first note-on slot of `track` that starts at `time` or later.
int FirstNoteStartingFrom(const Track& track, double time) {
    // Note-on records sit at the even slots, in increasing StartTime order.
    int lo = 0, hi = (track.EventCount() + 1) / 2;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (track.Events[static_cast<std::size_t>(2 * mid)].StartTime < time) lo = mid + 1;
        else hi = mid;
    }
    return 2 * lo;
}

// The start times in column x: From <= t < Until. Worked out once for a
// lookup, so that the searches compare times alone.
struct ColumnSpan {
    double From, Until;
};
ColumnSpan SpanOf(int x) { return {ColumnStartTime(x), ColumnStartTime(std::int64_t{x} + 1)}; }

}  // namespace

int FirstNoteFrom(const Track& track, std::int64_t column) {
    return FirstNoteStartingFrom(track, ColumnStartTime(column));
}

std::optional<ColumnPick> PickColumn(const TrackStore& store, const std::array<bool, TrackCount>& checked, int x) {
    std::optional<ColumnPick> pick;
    for (int t = 0; t < TrackCount; ++t) {
        if (!checked[static_cast<std::size_t>(t)]) continue;
        const Track& track = store.Tracks[static_cast<std::size_t>(t)];
        const int after = FirstNoteFrom(track, std::int64_t{x} + 1);
        if (after == 0) continue;
        const NoteEvent& last = track.Events[static_cast<std::size_t>(after - 2)];
        if (!pick || last.StartTime > pick->TimeMs) pick = ColumnPick{last.StartTime, ColumnOfTime(last.StartTime)};
    }
    return pick;
}

std::optional<int> NeighbourColumn(const TrackStore& store, const std::array<bool, TrackCount>& checked, int x,
                                   bool forward) {
    std::optional<int> nearest;
    for (int t = 0; t < TrackCount; ++t) {
        if (!checked[static_cast<std::size_t>(t)]) continue;
        const Track& track = store.Tracks[static_cast<std::size_t>(t)];
        if (forward) {
            const int after = FirstNoteFrom(track, std::int64_t{x} + 1);
            if (after >= track.EventCount()) continue;
            const int column = RecordColumn(track, after);
            if (!nearest || column < *nearest) nearest = column;
        } else {
            const int at = FirstNoteFrom(track, x);
            if (at == 0) continue;
            const int column = RecordColumn(track, at - 2);
            if (!nearest || column > *nearest) nearest = column;
        }
    }
    return nearest;
}

std::optional<NotePlacement> PlaceNote(const TrackStore& store, const NoteEvent& event) {
    // The column first, so that its division runs while the glyph is looked up.
    return PlaceNote(store, event, EventColumn(store, event));
}

std::optional<NotePlacement> PlaceNote(const TrackStore& store, const NoteEvent& event, std::optional<int> column) {
    if (event.Track < 0 || event.Track >= TrackCount) return std::nullopt;
    const int top = StaffTop(event.Track);
    NotePlacement p;
    p.Glyph = RecordGlyph(event);
    if (event.NoteIndex == RestNoteIndex) {
        p.Y = top + RestOffset;
    } else if (const auto y = NoteY(top, event.NoteIndex, event.OctaveShift)) {
        p.Y = *y;
        p.Sharp = PitchTable[static_cast<std::size_t>(event.NoteIndex)].Sharp;
    } else {
        return std::nullopt;  // an unknown name draws nothing
    }
    if (!column) return std::nullopt;
    p.X = *column;
    // A rest gives way to another voice of its staff at the same place.
    if (p.Glyph >= FirstRestGlyph && OtherVoiceAt(store, event.Track, p.X)) return std::nullopt;
    p.Glyph = MergedGlyph(store, event.Track, p.X, p.Y, p.Glyph);
    if (!PlaceableX(p.X) || p.Y <= LowestGlyphTop || p.Y >= HighestGlyphTop) return std::nullopt;
    // The arc from the note this one continues: both records of a note
    // carry its marks and stand in its column, so the one two records back
    // is that note's.
    const int index = event.Index;
    const Track& track = store.Tracks[static_cast<std::size_t>(event.Track)];
    if (event.TiedIn && index >= 2 && index - 2 < track.EventCount()) {
        const NoteEvent& previous = track.Events[static_cast<std::size_t>(index - 2)];
        const std::int64_t left = std::int64_t{RecordColumn(track, index - 2)} + 3;
        if (previous.Tied && std::int64_t{p.X} + 5 >= left && left > -OffPictureMargin)
            p.ArcLeft = static_cast<int>(left);
    }
    return p;
}

// The last number of a row is the count of entries in its list, so change both together.
// LedgerRowOf returns a row's place in this table, so the order matters too.
const std::array<LedgerRow, 12> LedgerRows = {{{12, {35, 27}, 2},
                                               {8, {31}, 1},
                                               {4, {35}, 1},
                                               {-42, {35}, 1},
                                               {-46, {39}, 1},
                                               {-50, {35, 43}, 2},
                                               {-54, {39, 47}, 2},
                                               {-58, {35, 42, 50}, 3},
                                               {-61, {39, 46, 54}, 3},
                                               {-65, {35, 43, 50, 58}, 4},
                                               {-69, {39, 46, 54, 62}, 4},
                                               {-73, {35, 43, 50, 58, 66}, 5}}};

// Rows count from 1, leaving 0 for "no ledger lines". The match is exact: with top 100, y 108
// gives 2 and y 109 gives 0.
int LedgerRowOf(int top, int y) {
    for (std::size_t i = 0; i < LedgerRows.size(); ++i)
        if (y == top + LedgerRows[i].YFromTop) return static_cast<int>(i) + 1;
    return 0;
}

int NoteGlyphOf(const NoteEvent& event) { return DurationGlyphs().Glyph(event.DurationText.View()); }
int RestGlyphOf(const NoteEvent& event) { return RestGlyphs().Glyph(event.DurationText.View()); }

int RecordGlyph(const NoteEvent& event) {
    // The note glyph is looked up even for a rest, so its error comes first.
    const int glyph = NoteGlyphOf(event);
    return event.NoteIndex == RestNoteIndex ? RestGlyphOf(event) : glyph;
}

namespace {

// A time as std::to_chars(value) writes it: the fewest significant digits
// that read back as the value, fixed or scientific whichever is shorter
// (fixed on a tie), with a point whatever the locale's decimal separator.
// Not <charconv>: the browser's C++ library has no floating-point to_chars.
std::string ShortestText(double value) {
    if (value == 0 || !std::isfinite(value)) return value == 0 ? "0" : std::to_string(value);
    const auto write = [&](const char* format, int precision) {
        char text[64];
        const int n = std::snprintf(text, sizeof text, format, precision, value);
        return std::string(text, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1)));
    };
    int digits = 1;
    while (digits < 17 && std::strtod(write("%.*e", digits - 1).c_str(), nullptr) != value) ++digits;
    const std::string scientific = write("%.*e", digits - 1);
    const int exponent = std::atoi(scientific.c_str() + scientific.find('e') + 1);
    std::string shortest = write("%.*f", std::max(0, digits - 1 - exponent));
    if (scientific.size() < shortest.size()) shortest = scientific;
    // The C library writes the locale's separator (a desktop's may be a comma).
    const std::string separator = std::localeconv()->decimal_point;
    if (const auto at = shortest.find(separator); at != std::string::npos && separator != ".")
        shortest.replace(at, separator.size(), ".");
    return shortest;
}

}  // namespace

double BarIncrement(const notation::NoteValue& value) {
    if (!value.Known()) throw BrimoletError("A note has no value");
    const double number = value.Number;
    double increment = 1.0 / number;
    if (value.Dotted) increment = increment + 1.0 / (2.0 * number);
    return increment;
}

namespace {

// Integer division groups the tracks in threes: 3, 4 and 5 all give 3.
int FirstTrackOfStaff(int track) { return track / 3 * 3; }

}  // namespace

bool OtherVoiceAt(const TrackStore& store, int track, int x) {
    const int first = FirstTrackOfStaff(track);
    const ColumnSpan column = SpanOf(x);
    for (int other = first; other < first + 3; ++other) {
        if (other == track) continue;
        const Track& t = store.Tracks[other];
        // A note's note-off stands in its note-on's column: the note-ons tell.
        const int at = FirstNoteStartingFrom(t, column.From);
        if (at < t.EventCount() && t.Events[static_cast<std::size_t>(at)].StartTime < column.Until) return true;
    }
    return false;
}

int MergedGlyph(const TrackStore& store, int track, int x, int y, int glyph) {
    if (glyph != 6 && glyph != 7 && glyph != 9) return glyph;
    const int merged = glyph == 7 ? 5 : 4;
    const int first = FirstTrackOfStaff(track);
    const int top = StaffTop(track);
    const ColumnSpan column = SpanOf(x);
    for (int other = first; other < first + 3; ++other) {
        if (other == track) continue;
        const Track& t = store.Tracks[other];
        for (int k = FirstNoteStartingFrom(t, column.From);
             k < t.EventCount() && t.Events[static_cast<std::size_t>(k)].StartTime < column.Until; k += 2) {
            const NoteEvent& e = t.Events[static_cast<std::size_t>(k)];
            int otherGlyph = glyph;  // a failed lookup counts as the same glyph
            try {
                otherGlyph = NoteGlyphOf(e);
            } catch (const std::exception&) {}
            if (otherGlyph != glyph) break;
            const int otherY = NoteY(top, e.NoteIndex, e.OctaveShift).value_or(65536);
            if (otherY < y) glyph = merged;
        }
    }
    return glyph;
}

NoGlyphError ExplainNoGlyph(const BrimoletError& lookup, const NoteEvent& e, int track) {
    return NoGlyphError(std::string(lookup.what()) + ": no glyph for the duration '" +
                            std::string(Trim(e.DurationText.View())) + "' of the " +
                            (e.NoteIndex == RestNoteIndex ? "rest" : "note") + " at " + ShortestText(e.StartTime) +
                            " ms in track " + std::to_string(track + 1),
                        track, e.Index);
}

}  // namespace brimolet
