#include "score/NoteLayout.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <string>

#include "score/DurationGlyphs.h"
#include "song/PlainText.h"
#include "song/BrimoletError.h"

namespace brimolet {

std::optional<int> NoteY(int top, std::int32_t noteIndex, std::int32_t octaveShift) {
    if (noteIndex < 0 || noteIndex > 11) return std::nullopt;
    // Wide: a hand-made store may hold any octave shift.
    const std::int64_t y = std::int64_t{top} + PitchTable[noteIndex].Offset - std::int64_t{OctavePixels} * octaveShift;
    if (y < INT_MIN || y > INT_MAX) return std::nullopt;
    return static_cast<int>(y);
}

std::optional<ColumnPick> PickColumn(const TrackStore& store, const std::array<bool, TrackCount>& checked, int x) {
    std::optional<ColumnPick> pick;
    for (int t = 0; t < TrackCount; ++t) {
        if (!checked[static_cast<std::size_t>(t)]) continue;
        const Track& track = store.Tracks[static_cast<std::size_t>(t)];
        const NoteEvent* first = track.Events.data();
        const NoteEvent* end = first + track.EventCount();
        // Records are in increasing X order; a note's two records share it.
        const NoteEvent* after = std::partition_point(first, end, [&](const NoteEvent& e) { return e.X <= x; });
        if (after == first) continue;
        const NoteEvent* last = after - 1;
        if (!last->IsNoteOn && last > first) --last;  // the note-off's own note
        if (!pick || last->StartTime > pick->TimeMs) pick = ColumnPick{last->StartTime, last->X};
    }
    return pick;
}

std::optional<int> NeighbourColumn(const TrackStore& store, const std::array<bool, TrackCount>& checked, int x,
                                   bool forward) {
    std::optional<int> nearest;
    for (int t = 0; t < TrackCount; ++t) {
        if (!checked[static_cast<std::size_t>(t)]) continue;
        const Track& track = store.Tracks[static_cast<std::size_t>(t)];
        const NoteEvent* first = track.Events.data();
        const NoteEvent* end = first + track.EventCount();
        if (forward) {
            const NoteEvent* after = std::partition_point(first, end, [&](const NoteEvent& e) { return e.X <= x; });
            if (after != end && (!nearest || after->X < *nearest)) nearest = after->X;
        } else {
            const NoteEvent* at = std::partition_point(first, end, [&](const NoteEvent& e) { return e.X < x; });
            if (at != first && (!nearest || (at - 1)->X > *nearest)) nearest = (at - 1)->X;
        }
    }
    return nearest;
}

std::optional<NotePlacement> PlaceNote(const TrackStore& store, const NoteEvent& event) {
    if (event.Track < 0 || event.Track >= TrackCount) return std::nullopt;
    const int top = StaffTop(event.Track);
    NotePlacement p;
    p.X = event.X;
    p.Glyph = RecordGlyph(event);
    if (event.NoteIndex == RestNoteIndex) {
        p.Y = top + RestOffset;
    } else if (const auto y = NoteY(top, event.NoteIndex, event.OctaveShift)) {
        p.Y = *y;
        p.Sharp = PitchTable[static_cast<std::size_t>(event.NoteIndex)].Sharp;
    } else {
        return std::nullopt;  // an unknown name draws nothing
    }
    // A rest gives way to another voice of its staff at the same place.
    if (p.Glyph >= FirstRestGlyph && OtherVoiceAt(store, event.Track, p.X)) return std::nullopt;
    p.Glyph = MergedGlyph(store, event.Track, p.X, p.Y, p.Glyph);
    if (!PlaceableX(p.X) || p.Y <= LowestGlyphTop || p.Y >= HighestGlyphTop) return std::nullopt;
    // The arc from the note this one continues: both records of a note
    // carry its X and marks, so the one two records back is that note's.
    const int index = event.Index;
    if (event.TiedIn && index >= 2 && index - 2 < store.Tracks[static_cast<std::size_t>(event.Track)].EventCount()) {
        const NoteEvent& previous = store.Tracks[static_cast<std::size_t>(event.Track)].Events[index - 2];
        const std::int64_t left = std::int64_t{previous.X} + 3;
        if (previous.Tied && std::int64_t{p.X} + 5 >= left && left > -OffPictureMargin)
            p.ArcLeft = static_cast<int>(left);
    }
    return p;
}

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

int FirstTrackOfStaff(int track) { return track / 3 * 3; }

}  // namespace

bool OtherVoiceAt(const TrackStore& store, int track, int x) {
    const int first = FirstTrackOfStaff(track);
    for (int other = first; other < first + 3; ++other) {
        if (other == track) continue;
        const Track& t = store.Tracks[other];
        const auto begin = t.Events.begin(), end = begin + t.EventCount();
        const auto at = std::lower_bound(begin, end, x, [](const NoteEvent& e, int v) { return e.X < v; });
        if (at != end && at->X == x) return true;
    }
    return false;
}

int MergedGlyph(const TrackStore& store, int track, int x, int y, int glyph) {
    if (glyph != 6 && glyph != 7 && glyph != 9) return glyph;
    const int merged = glyph == 7 ? 5 : 4;
    const int first = FirstTrackOfStaff(track);
    const int top = StaffTop(track);
    for (int other = first; other < first + 3; ++other) {
        if (other == track) continue;
        const Track& t = store.Tracks[other];
        // Note-on records sit at the even slots.
        const int noteOns = (t.EventCount() + 1) / 2;
        int lo = 0, hi = noteOns;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (t.Events[2 * mid].X < x) lo = mid + 1;
            else hi = mid;
        }
        for (int k = lo; k < noteOns && t.Events[2 * k].X == x; ++k) {
            const NoteEvent& e = t.Events[2 * k];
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
