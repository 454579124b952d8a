// Rest suppression and the flag merge find other tracks' records by binary
// search; they must agree with a scan of every record from the first, for
// stores with many records at the same X (chords, zero-length notes).
#include <gtest/gtest.h>
#include <random>

#include "RenderFixture.h"
#include "score/NoteLayout.h"
#include "score/ScoreColumns.h"
#include "song/BrimoletError.h"

namespace brimolet::test {
namespace {

// Tracks go in groups of three: for track 4 the group is 3 to 5, and 3 and 5 are searched.
// Stopping at the first record past x relies on columns never decreasing within a track.
bool ScanOtherVoiceAt(const TrackStore& store, int track, int x) {
    for (int other = track / 3 * 3; other < track / 3 * 3 + 3; ++other) {
        if (other == track) continue;
        const Track& t = store.Tracks[other];
        for (int i = 0; i < t.EventCount() && RecordColumn(t, i) <= x; ++i)
            if (RecordColumn(t, i) == x) return true;
    }
    return false;
}

// Only glyphs 6, 7 and 9 can change: 7 becomes 5, the others 4. A change needs a note at x in
// another track of the group, with the same glyph and a smaller y, that is, higher on the screen.
int ScanMergedGlyph(const TrackStore& store, int track, int x, int y, int glyph) {
    if (glyph != 6 && glyph != 7 && glyph != 9) return glyph;
    const int merged = glyph == 7 ? 5 : 4;
    for (int other = track / 3 * 3; other < track / 3 * 3 + 3; ++other) {
        if (other == track) continue;
        const Track& t = store.Tracks[other];
        // Steps over the note-offs, which sit at odd indices.
        for (int i = 0; i < t.EventCount() && RecordColumn(t, i) <= x; i += 2) {
            if (RecordColumn(t, i) != x) continue;
            int g = glyph;
            try {
                // If this throws, g keeps the value of glyph, so the note counts as matching and
                // its height decides.
                g = NoteGlyphOf(t.Events[i]);
            } catch (const BrimoletError&) {}
            // Ends the search of this track only. After a merge glyph is already 4 or 5, so a
            // further 7 at x stops here as well.
            if (g != glyph) break;
            // A note without a y is put far below the heights tested, so it can't cause a merge.
            const int otherY = NoteY(StaffTop(track), t.Events[i].NoteIndex, t.Events[i].OctaveShift).value_or(65536);
            if (otherY < y) glyph = merged;
        }
    }
    return glyph;
}

TEST(NoteLookupTest, BinarySearchAgreesWithTheScan) {
    // The fixed seed and plain remainders give the same stores on each run, so a failure can be
    // repeated.
    std::mt19937 random(20261222);
    const char* durations[] = {"8 ", "8.", "16", "4 ", "32"};
    for (int round = 0; round < 20; ++round) {
        HandStore hs;
        for (int track = 0; track < 6; ++track) {
            int x = 80;
            const int notes = 1 + static_cast<int>(random() % 60);
            for (int n = 0; n < notes; ++n) {
                x += static_cast<int>(random() % 3) * 20;  // often the same X, in one track or across
                const int kind = static_cast<int>(random() % 14);
                hs.Add(track, {x,
                               kind == 13   ? RestNoteIndex
                               : kind == 12 ? UnknownNoteIndex
                                            : kind,
                               durations[random() % 5], static_cast<int>(random() % 3) - 1});
            }
        }
        // Starts once all six tracks are filled, since the lookups read neighbouring tracks. The x
        // values begin left of the first possible column, 80, and steps of 10 also land between
        // columns, which are multiples of 20.
        for (int track = 0; track < 6; ++track)
            for (int x = 60; x < 80 + 60 * 40; x += 10)
                for (int glyph : {4, 6, 7, 9}) {
                    for (int y : {40, 66, 80, 186}) {
                        ASSERT_EQ(MergedGlyph(hs.Store(), track, x, y, glyph),
                                  ScanMergedGlyph(hs.Store(), track, x, y, glyph))
                            << "round " << round << " track " << track << " x " << x << " glyph " << glyph;
                    }
                    ASSERT_EQ(OtherVoiceAt(hs.Store(), track, x), ScanOtherVoiceAt(hs.Store(), track, x));
                }
    }
}

}  // namespace
}  // namespace brimolet::test
