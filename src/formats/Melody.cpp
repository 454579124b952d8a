/*
 * Fits tracks of notes and rests to the lengths a target format can hold, and puts into words what
 * was lost on the way. The snapping functions look at where notes end: each works out new places
 * for the ends and passes them to SnapBoundaries, which rebuilds the track and counts moved and
 * dropped notes in the report. NoteValues holds the table of reachable lengths that
 * SnapToNoteValues searches with. The report gathers counts until Lines turns them into text, so
 * the key range and target name must be set before that call.
 */
#include "formats/Melody.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <numeric>

namespace brimolet {

bool MelodyTrack::HasNotes() const {
    return std::any_of(Notes.begin(), Notes.end(), [](const MelodyNote& n) { return !n.IsRest(); });
}

std::int64_t MelodyTrack::Length() const {
    std::int64_t length = 0;
    for (const MelodyNote& note : Notes) length += note.Length;
    return length;
}

void ConversionReport::NoteMoved(double ms) {
    ++movedNotes_;
    maxMoveMs_ = std::max(maxMoveMs_, ms);
}

void ConversionReport::VoiceDropped(int notes) {
    ++droppedVoices_;
    droppedVoiceNotes_ += notes;
}

// A track cut twice is listed once. One count serves all the tracks: the last one passed in is
// what Lines prints.
void ConversionReport::TrackCut(int number, int notes) {
    if (std::find(cutTracks_.begin(), cutTracks_.end(), number) == cutTracks_.end()) cutTracks_.push_back(number);
    cutAfter_ = notes;
}

// Whole texts are compared, so two lines that differ only in a number both stay, in the order they
// came.
void ConversionReport::Note(const std::string& line) {
    if (std::find(other_.begin(), other_.end(), line) == other_.end()) other_.push_back(line);
}

namespace {

std::string Count(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

std::string Ms(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

}  // namespace

// The text is built anew from the counters on each call. A kind that was not reported adds no
// line, which is what lets Empty() ask for the lines and test for none.
std::vector<std::string> ConversionReport::Lines() const {
    std::vector<std::string> lines;
    if (movedNotes_)
        lines.push_back(Count(movedNotes_, "note", "notes") + " moved onto the note values of " + target_ +
                        ", by up to " + Ms(maxMoveMs_) + " ms");
    if (droppedNotes_)
        lines.push_back(Count(droppedNotes_, "note", "notes") + " too short for the note values of " + target_ +
                        " left out");
    if (splitNotes_)
        lines.push_back(Count(splitNotes_, "note", "notes") +
                        " of chords or overlapping notes moved to voices of their own, the highest first");
    if (tempoChanges_)
        lines.push_back(Count(tempoChanges_, "tempo change", "tempo changes") +
                        " dropped: the song keeps its first tempo");
    if (droppedVoices_)
        lines.push_back(Count(droppedVoices_, "voice", "voices") + " over nine left out (" +
                        Count(droppedVoiceNotes_, "note", "notes") + ")");
    if (octaveMoves_)
        lines.push_back(Count(octaveMoves_, "note", "notes") + " outside keys " + std::to_string(lowKey_) + " to " +
                        std::to_string(highKey_) + " moved by octaves");
    // This count has 64 bits and Count takes an int, so the plural is chosen here.
    if (drumNotes_)
        lines.push_back("the drum channel left out (" + std::to_string(drumNotes_) +
                        (drumNotes_ == 1 ? " note)" : " notes)"));
    if (!cutTracks_.empty()) {
        std::string tracks = cutTracks_.size() == 1 ? "track " : "tracks ";
        // Three cut tracks read "tracks 1, 2 and 3": nothing before the first, " and " before the
        // last, a comma before the others.
        for (std::size_t i = 0; i < cutTracks_.size(); ++i)
            tracks += (i == 0 ? "" : i + 1 == cutTracks_.size() ? " and " : ", ") + std::to_string(cutTracks_[i]);
        lines.push_back(tracks + " cut after " + std::to_string(cutAfter_) + " notes and rests");
    }
    if (restruck_)
        lines.push_back(Count(restruck_, "note", "notes") + " longer than one note value of " + target_ +
                        " split into notes struck again");
    lines.insert(lines.end(), other_.begin(), other_.end());
    return lines;
}

// The values must be above 0 and at least one must be given, since the largest is read and the
// divisor divides. For 96, 48 and 24 the divisor is 24 and the table has 96 * (4 + 2) = 576
// entries, for lengths 0 to 575.
NoteValues::NoteValues(std::vector<std::int64_t> values) : values_(std::move(values)) {
    std::sort(values_.begin(), values_.end(), std::greater<>());
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
    // Beyond the table every multiple of the values' common divisor is a sum
    // of them, so a long length first takes as many of the largest as it needs.
    std::int64_t divisor = 0;
    for (std::int64_t v : values_) divisor = std::gcd(divisor, v);
    grid_ = divisor;
    const std::int64_t largest = values_.front();
    const std::int64_t end = largest * (largest / divisor + 2);
    fewest_.assign(static_cast<std::size_t>(end), -1);
    fewest_[0] = 0;
    // Goes upwards so that each shorter length is already solved. With 96, 48 and 24, length 72
    // gets 2 (48 + 24), while 100 keeps -1, as no value leaves a reachable rest.
    for (std::int64_t length = 1; length < end; ++length) {
        std::int32_t best = -1;
        for (std::int64_t v : values_) {
            if (v > length) continue;
            const std::int32_t rest = fewest_[static_cast<std::size_t>(length - v)];
            if (rest >= 0 && (best < 0 || rest + 1 < best)) best = rest + 1;
        }
        fewest_[static_cast<std::size_t>(length)] = best;
    }
}

std::vector<std::int64_t> NoteValues::Split(std::int64_t length) const {
    std::vector<std::int64_t> pieces;
    if (length <= 0) return pieces;
    const auto end = static_cast<std::int64_t>(fewest_.size());
    const std::int64_t largest = values_.front();
    // Takes just enough of the largest value to land in the table's last stretch. With 576 entries
    // and a largest value of 96, length 600 gives (600 - 576) / 96 + 1 = 1 piece and leaves 504.
    if (length >= end) {
        const std::int64_t count = (length - end) / largest + 1;
        pieces.assign(static_cast<std::size_t>(count), largest);
        length -= count * largest;
    }
    // If the rest cannot be made, neither can the whole, so the pieces taken above are given up
    // too.
    if (fewest_[static_cast<std::size_t>(length)] < 0) return {};
    while (length > 0) {
        const std::int32_t need = fewest_[static_cast<std::size_t>(length)];
        // Follows the table instead of just taking the largest value that fits. With values 4, 3
        // and 1, length 6 needs 2 pieces: 4 would leave 2, which needs two more, so 3 is taken
        // twice.
        for (std::int64_t v : values_) {
            if (v <= length && fewest_[static_cast<std::size_t>(length - v)] == need - 1) {
                pieces.push_back(v);
                length -= v;
                break;
            }
        }
    }
    return pieces;
}

bool NoteValues::Holds(std::int64_t length) const {
    if (length < 0) return false;
    const auto end = static_cast<std::int64_t>(fewest_.size());
    // The same reduction as in Split, so that both give the same answer for a length beyond the
    // table.
    if (length >= end) length -= ((length - end) / values_.front() + 1) * values_.front();
    return fewest_[static_cast<std::size_t>(length)] >= 0;
}

// Lengths of 0 or less are ignored, which SnapBoundaries relies on for notes that vanish. Two
// notes of the same key stay apart, because the second is struck again; only rests join.
void AppendNote(MelodyTrack& track, MelodyNote note) {
    if (note.Length <= 0) return;
    if (note.IsRest() && !track.Notes.empty() && track.Notes.back().IsRest()) track.Notes.back().Length += note.Length;
    else track.Notes.push_back(note);
}

namespace {

// Rebuilds track with the end b of its note i moved to snap(i, b).
void SnapBoundaries(MelodyTrack& track, const std::function<std::int64_t(std::size_t, std::int64_t)>& snap,
                    double quarterMs, ConversionReport& report) {
    // The places that snap returns must not fall from one end to the next. Each new note starts
    // where the one before it was made to end, so the track stays without gaps.
    MelodyTrack snapped;
    snapped.Name = track.Name;
    snapped.Velocity = track.Velocity;
    const double msPerUnit = quarterMs / UnitsPerQuarter;
    std::int64_t start = 0;
    std::int64_t snappedStart = 0;
    for (std::size_t i = 0; i < track.Notes.size(); ++i) {
        const MelodyNote& note = track.Notes[i];
        const std::int64_t end = start + note.Length;
        const std::int64_t snappedEnd = snap(i, end);
        // Rests change unreported. A note counts once, by the larger move of its two ends: at 500
        // ms a quarter, 6 units are 6 * 500 / 96 = 31.25 ms.
        if (!note.IsRest()) {
            if (snappedEnd <= snappedStart) report.NoteDropped();
            else if (snappedStart != start || snappedEnd != end)
                report.NoteMoved(
                    static_cast<double>(std::max(std::llabs(snappedStart - start), std::llabs(snappedEnd - end))) *
                    msPerUnit);
        }
        AppendNote(snapped, {snappedEnd > snappedStart ? note.Key : RestKey, snappedEnd - snappedStart});
        start = end;
        snappedStart = snappedEnd;
    }
    track = std::move(snapped);
}

// For values of 0 and up; a half goes up. On a grid of 24, 11 becomes 0 and 12 becomes 24.
std::int64_t Nearest(std::int64_t value, std::int64_t grid) { return (value + grid / 2) / grid * grid; }

}  // namespace

// Ends are rounded, not lengths, so errors do not add up along the track. On a grid of 24, notes
// of 10 and 38 units end at 10 and 48, which become 0 and 48: the first is dropped and the second
// starts at 0.
void SnapToGrid(MelodyTrack& track, std::int64_t grid, double quarterMs, ConversionReport& report) {
    SnapBoundaries(
        track, [grid](std::size_t, std::int64_t b) { return Nearest(b, grid); }, quarterMs, report);
}

void SnapToBeatGrids(MelodyTrack& track, double quarterMs, ConversionReport& report) {
    constexpr std::int64_t Sixteenth = UnitsPerWhole / 16, EighthTriplet = UnitsPerWhole / 12;
    std::vector<std::int64_t> boundaries{0};
    for (const MelodyNote& note : track.Notes) boundaries.push_back(boundaries.back() + note.Length);
    // Per quarter with boundaries inside it, the grid that moves them least
    // without letting two of them meet (which would leave a note out).
    std::map<std::int64_t, std::int64_t> grids;
    // Points must come in rising order, as only neighbours are compared to see whether two have
    // met.
    auto cost = [](std::span<const std::int64_t> points, std::int64_t beatStart, std::int64_t grid) {
        std::int64_t moved = 0, met = 0, previous = -1;
        for (std::int64_t p : points) {
            const std::int64_t snapped = beatStart + Nearest(p - beatStart, grid);
            moved += std::llabs(snapped - p);
            if (snapped == previous) ++met;
            previous = snapped;
        }
        // A point moves by half a grid at most, 16 units, so one meeting outweighs all the moves
        // of the quarter together.
        return met * UnitsPerWhole * static_cast<std::int64_t>(points.size()) + moved;
    };
    for (std::size_t i = 0; i < boundaries.size();) {
        const std::int64_t b = boundaries[i];
        // An end on a quarter stays put under either grid and needs no choice.
        if (b % UnitsPerQuarter == 0) {
            ++i;
            continue;
        }
        const std::int64_t beat = b / UnitsPerQuarter;
        const std::int64_t beatStart = beat * UnitsPerQuarter;
        // The points of this quarter, its own ends included.
        const auto first = std::lower_bound(boundaries.begin(), boundaries.end(), beatStart);
        const auto last = std::upper_bound(boundaries.begin(), boundaries.end(), beatStart + UnitsPerQuarter);
        const std::span<const std::int64_t> points(&*first, static_cast<std::size_t>(last - first));
        // A tie goes to sixteenths. With points 0, 30, 62 and 96, triplets move them by 2 + 2 = 4
        // units and sixteenths by 6 + 10 = 16, so this quarter takes triplets.
        grids[beat] =
            cost(points, beatStart, EighthTriplet) < cost(points, beatStart, Sixteenth) ? EighthTriplet : Sixteenth;
        // Goes on at the first boundary at or after the next quarter, so each quarter is judged
        // once.
        i = static_cast<std::size_t>(
            std::upper_bound(boundaries.begin(), boundaries.end(), beatStart + UnitsPerQuarter - 1) -
            boundaries.begin());
    }
    SnapBoundaries(
        track,
        [&](std::size_t, std::int64_t b) {
            // These are the same ends as in boundaries, so every one off the quarter finds its
            // grid in the map. A missing entry would come back as 0 and be divided by.
            const std::int64_t offset = b % UnitsPerQuarter;
            if (offset == 0) return b;
            const std::int64_t beat = b / UnitsPerQuarter;
            return beat * UnitsPerQuarter + Nearest(offset, grids[beat]);
        },
        quarterMs, report);
}

// Works forward through the ends, keeping for each place the cheapest way to reach it by lengths
// that the values hold, then walks back from the cheapest last place to read off the others.
// Choosing each end alone could leave the next one no length that holds.
void SnapToNoteValues(MelodyTrack& track, const NoteValues& values, double quarterMs, ConversionReport& report) {
    const std::int64_t grid = values.Grid();
    const std::int64_t reach = values.Smallest();
    // The least sum of the squared moves (several small ones before one
    // large), where leaving a note out weighs as much as moving four ends by
    // the whole reach: a 32nd among sixteenths stays by moving a neighbour
    // a little, but of a run of them, which the values cannot all hold, some
    // are left out.
    const std::int64_t leftOut = 4 * reach * reach;
    constexpr std::int64_t Unreached = std::numeric_limits<std::int64_t>::max();
    // Each end's places: the grid's multiples within reach of it, at most
    // `places` of them, the first at first[i].
    const auto places = static_cast<std::size_t>(2 * (reach / grid) + 1);
    const std::size_t n = track.Notes.size();
    std::vector<std::int64_t> ends(n), first(n);
    std::int64_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        at += track.Notes[i].Length;
        ends[i] = at;
        // Rounds up to the grid, and not below the track's start. With reach 24 and grid 8, an end
        // at 100 gets 80 as its first place; one at 96 gets 72.
        first[i] = std::max<std::int64_t>(0, (at - reach + grid - 1) / grid * grid);
    }
    // The least cost of each place of the current end, and the place of the
    // previous end it came from.
    std::vector<std::int64_t> before{0}, now(places);
    // One byte for each place's index, which is enough while reach / grid is at most 127.
    std::vector<std::uint8_t> from(n * places);
    std::int64_t beforeFirst = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool isNote = !track.Notes[i].IsRest();
        for (std::size_t k = 0; k < places; ++k) {
            const std::int64_t place = first[i] + static_cast<std::int64_t>(k) * grid;
            now[k] = Unreached;
            // An end off the grid has one place fewer within reach than the row has room for: for
            // 100, the seventh would be 128, past 124.
            if (place > ends[i] + reach) continue;
            const std::int64_t moved = (place - ends[i]) * (place - ends[i]);
            for (std::size_t j = 0; j < before.size(); ++j) {
                if (before[j] == Unreached) continue;
                const std::int64_t length = place - (beforeFirst + static_cast<std::int64_t>(j) * grid);
                if (length < 0 || !values.Holds(length)) continue;
                // A length of 0 is allowed, but only a note pays for it; a rest may vanish for the
                // cost of the moves alone.
                const std::int64_t cost = before[j] + moved + (length == 0 && isNote ? leftOut : 0);
                if (cost < now[k]) {
                    now[k] = cost;
                    from[i * places + k] = static_cast<std::uint8_t>(j);
                }
            }
        }
        // The first row had a single entry, the track's start, so the swapped vector has to grow
        // to a full row before it is written.
        before.swap(now);
        now.resize(places);
        beforeFirst = first[i];
    }
    if (n == 0) return;
    // With the song's values every end has a place: the previous end's own
    // when that is within reach, else one of six lengths in a row on the
    // grid, which are never all unheld. Values with wider gaps may leave
    // none: then the smallest value's multiples, which always hold.
    std::size_t k = static_cast<std::size_t>(std::min_element(before.begin(), before.end()) - before.begin());
    // This has to come before the walk back, which would otherwise follow entries of from that
    // were not set.
    if (before[k] == Unreached) {
        SnapToGrid(track, reach, quarterMs, report);
        return;
    }
    std::vector<std::int64_t> snapped(n);
    // At each step k is the place of end i, and from gives the place of the end before it.
    for (std::size_t i = n; i-- > 0;) {
        snapped[i] = first[i] + static_cast<std::int64_t>(k) * grid;
        k = from[i * places + k];
    }
    SnapBoundaries(
        track, [&](std::size_t i, std::int64_t) { return snapped[i]; }, quarterMs, report);
}

void CutTrack(MelodyTrack& track, std::int64_t length) {
    std::int64_t at = 0;
    for (std::size_t i = 0; i < track.Notes.size(); ++i) {
        // The earlier notes fit, so what is left here is 0 or more for a length of 0 or more.
        // Cutting notes of 96 and 96 at 120 leaves 96 and 24; cutting at 96 leaves 0 for the
        // second, which is removed. A shorter track is not padded.
        if (at + track.Notes[i].Length > length) {
            track.Notes[i].Length = length - at;
            track.Notes.resize(track.Notes[i].Length > 0 ? i + 1 : i);
            return;
        }
        at += track.Notes[i].Length;
    }
}

// The range must span at least 12 keys, or a key lowered from above could end below low. In 48 to
// 83, key 30 goes by 42 to 54 and is reported once, not per octave. Rests must be kept out, since
// RestKey would be raised like any low key.
int FitKey(int key, int low, int high, ConversionReport& report) {
    const int original = key;
    while (key < low) key += 12;
    while (key > high) key -= 12;
    if (key != original) report.OctaveMoved();
    return key;
}

}  // namespace brimolet
