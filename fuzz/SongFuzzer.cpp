// Feeds arbitrary bytes to the reader and checks the song it returns.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <string>
#include <vector>

#include "song/LineReader.h"
#include "song/SongLoader.h"
#include "song/ChunkedSource.h"

namespace {

using namespace brimolet;

// Aborting turns a broken rule into a crash, which the fuzzer reports together with the input that
// caused it. Checks that concern no single track or record pass -1 for them.
[[noreturn]] void Broken(const char* what, int track, int index) {
    std::fprintf(stderr, "store invariant broken: %s (track %d, record %d)\n", what, track, index);
    std::abort();
}

// Walks each track two records at a time, a note-on at an even index and its note-off right after
// it.
void CheckStore(const TrackStore& store) {
    for (int t = 0; t < TrackCount; ++t) {
        const Track& track = store.Tracks[t];
        // Must come before the loop below, which reads record i + 1: with an odd count the last
        // pair would run past the end.
        if (track.EventCount() < 0 || track.EventCount() > EventCapacity || track.EventCount() % 2 != 0)
            Broken("event count", t, track.EventCount());
        // End of the previous pair. Each note-on must start exactly there, so a track has no gaps
        // or overlaps, and silence needs a pair of its own. A pair of zero length passes.
        double time = 0;
        for (int i = 0; i < track.EventCount(); i += 2) {
            const NoteEvent& on = track.Events[i];
            const NoteEvent& off = track.Events[i + 1];
            if (!on.IsNoteOn || off.IsNoteOn) Broken("note-on then note-off", t, i);
            if (on.Index != i || off.Index != i + 1) Broken("index", t, i);
            if (on.Track != t || off.Track != t) Broken("track", t, i);
            if (on.StartTime != time || off.StartTime < on.StartTime) Broken("times", t, i);
            if (!(on.DurationText == off.DurationText) || on.DurationText.Length > 3) Broken("duration text", t, i);
            // The low byte carries the track as its MIDI channel: on track 2 the pair has 0x92 and
            // 0x82.
            if ((on.Message & 0xFF) != 0x90u + t || (off.Message & 0xFF) != 0x80u + t) Broken("status", t, i);
            // Velocity sits in bits 16 to 23, above the key. A note-off must have none.
            if (on.Message >> 24 != 0 || ((on.Message >> 16) & 0xFF) > 127 || off.Message >> 16 != 0)
                Broken("velocity", t, i);
            const bool isNote = on.NoteIndex >= 0 && on.NoteIndex < 12;
            if (!isNote && on.NoteIndex != RestNoteIndex && on.NoteIndex != UnknownNoteIndex)
                Broken("note index", t, i);
            if (on.OctaveShift < -2 || on.OctaveShift > 2 || (!isNote && (on.OctaveShift || on.Tied || on.TiedIn)))
                Broken("octave or tie", t, i);
            time = off.StartTime;
        }
        // An empty track must therefore have a track time of 0.
        if (track.TrackTime != time) Broken("track time", t, track.EventCount());
    }
}

using test::ChunkedSource;

// Lines must not depend on how the bytes arrive.
void CheckLineSplitting(std::string_view bytes) {
    MemorySource whole(bytes);
    // The last input byte picks a size from 1 to 7, so a failure repeats with the same input: a
    // final newline (10) gives 1 + 10 % 7 = 4.
    ChunkedSource chunked(bytes, 1 + (bytes.empty() ? 0 : static_cast<unsigned char>(bytes.back()) % 7));
    if (test::ReadAllLines(whole) != test::ReadAllLines(chunked)) Broken("lines depend on chunks", -1, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // "5": the speed an earlier song may have left.
    const Song song = ReadSong(bytes, 50, "5");
    // An error is an accepted result, and the song returned with it must still pass every check
    // below.
    if (song.Error && *song.Error->what() == '\0') Broken("empty error message", -1, -1);
    if (song.Error && song.Error->Where().Line < 0) Broken("error line", -1, song.Error->Where().Line);
    for (int t = 0; t < TrackCount; ++t) {
        const bool used = song.Tracks[t].EventCount() != 0;
        if (song.Switches[t].Enabled != used || song.Switches[t].Checked != used) Broken("switch", t, -1);
        // Places are looked up by the note-on's index, hence the step of two; lines count from 1.
        for (int i = 0; i < song.Tracks[t].EventCount(); i += 2)
            if (song.Places.Of(t, i).Line < 1) Broken("note without a place", t, i);
    }
    CheckStore(song);
    // Reading is a function of its input: the same bytes give the same song.
    const Song again = ReadSong(bytes, 50, "5");
    // Compares record counts and header values, not the records themselves.
    for (int t = 0; t < TrackCount; ++t)
        if (again.Tracks[t].EventCount() != song.Tracks[t].EventCount()) Broken("a second reading differs", t, -1);
    if (again.Info != song.Info || again.BeatsPerBar != song.BeatsPerBar || again.BeatUnit != song.BeatUnit)
        Broken("a second reading differs", -1, -1);
    CheckLineSplitting(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
