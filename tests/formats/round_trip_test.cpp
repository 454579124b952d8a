// Round trips: a song exported as a MIDI file and read back sounds the same
// notes at the same times; so does a song written as RTTTL or iMelody and
// read back, for the track it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <tuple>

#include "formats/IMelody.h"
#include "formats/MidiFileReader.h"
#include "formats/Rtttl.h"
#include "formats/SngWriter.h"
#include "formats/SongFormats.h"
#include "formats/SongMelody.h"
#include "playback/offline/ExportSong.h"
#include "formats/MidiFileWriter.h"
#include "song/PlainText.h"
#include "playback/timeline/OnePass.h"

namespace brimolet {
namespace {

constexpr const char* Examples[] = {"frere-jacques-canon.sng", "ode-to-joy.sng", "twinkle-twinkle.sng",
                                    "when-the-saints.sng"};

std::string Example(const char* name) { return std::string(BRIMOLET_SOURCE_DIR) + "/examples/" + name; }

// What sounds: (time, on or off, key), in time order; channels aside (a
// file's voices are numbered anew), velocities too unless asked for (RTTTL
// and iMelody hold none).
using Sounding = std::vector<std::tuple<double, bool, int>>;

Sounding SoundOf(const TrackStore& store, int onlyTrack = -1, std::vector<int>* velocities = nullptr) {
    Sounding sound;
    std::vector<std::pair<std::tuple<double, bool, int>, int>> struck;
    for (const TimedMessage& m : MessagesOfOnePass(store, [&](int t) { return onlyTrack < 0 || t == onlyTrack; })) {
        const int velocity = (m.Message >> 16) & 0x7F;
        const bool on = (m.Message & 0xF0) == 0x90 && velocity != 0;
        sound.emplace_back(m.TimeMs, on, (m.Message >> 8) & 0x7F);
        if (on) struck.push_back({sound.back(), velocity});
    }
    std::sort(sound.begin(), sound.end());
    if (velocities) {
        std::sort(struck.begin(), struck.end());
        for (const auto& s : struck) velocities->push_back(s.second);
    }
    return sound;
}

Sounding SoundOfText(const std::string& text, int onlyTrack = -1, std::vector<int>* velocities = nullptr) {
    return SoundOf(ReadSong(text, 50), onlyTrack, velocities);
}

// Songs that mix sixteenths, triplets and dotted values within a beat and
// across bar lines: no grid of one beat holds their notes, but the note
// values do (a third of a whole note and a sixth, which the score has no
// glyph for, as tied triplet eighths).
constexpr const char* MixedSongs[] = {
    "{\nName: Thirds\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  3    D  3    E  3    F  6    G  6    A  6  "
    "  B 16    C  8.   D  2  \n",
    "{\nName: Mixed\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  8.   D 12    E 12    F 12    G 16    A 16    B 12  "
    "  C 12    D 12    E  8.\n  F  2    G  4.   A 12    B 12    C 12    D  8    E  1  \n"
    "@2 V:10\n  C 16    R 12    E 12    F 12    G  8.   A  2.   B 12    C 12    D 12  \n",
    "{\nName: Slow\nRhythm: 3/4\nSpeed: 7\n}\n@1 V:0\n  C 16    D 12    E 12    F 12    G  8.   A  4    B  2. "
    "  C 12    D 12    E 12    F  8.   G 16  \n",
};

TEST(RoundTrip, ASongExportedAsAMidiFileReadsBackNoteForNote) {
    std::vector<std::pair<std::string, std::string>> songs;
    for (const char* name : Examples) songs.emplace_back(name, "");
    for (const std::string text : MixedSongs) songs.emplace_back(text.substr(8, text.find('\n', 8) - 8), text);
    for (const auto& [name, text] : songs) {
        const auto store =
            std::make_unique<Song>(text.empty() ? LoadSong(Example(name.c_str()), 50) : ReadSong(text, 50));
        const ExportSong song = SongMessages(*store, [](int) { return true; });
        const std::vector<std::uint8_t> bytes =
            EncodeMidiFile(song.Messages, {.Name = song.Name, .QuarterNoteMs = song.QuarterNoteMs, .Program = 0});
        std::vector<int> velocities, readVelocities;
        const Sounding original = SoundOf(*store, -1, &velocities);
        ASSERT_FALSE(original.empty()) << name;

        const ConvertedSong back =
            ConvertSongBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, SongFormat::Midi);
        // Tied pieces add up to a note's time within rounding of the last bit.
        const Sounding read = SoundOfText(back.Text, -1, &readVelocities);
        ASSERT_EQ(read.size(), original.size()) << name << "\n" << back.Text;
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_NEAR(std::get<0>(read[i]), std::get<0>(original[i]), 1e-9) << name << " event " << i;
            EXPECT_EQ(std::get<1>(read[i]), std::get<1>(original[i])) << name << " event " << i;
            EXPECT_EQ(std::get<2>(read[i]), std::get<2>(original[i])) << name << " event " << i;
        }
        // Each track's V comes back from its velocities.
        EXPECT_EQ(readVelocities, velocities) << name;
        EXPECT_TRUE(back.Report.Lines().empty()) << name << ": " << back.Report.Lines().front();
    }
}

// The notes of one track of a loaded song, a tie joined: (key, start, end).
std::vector<std::tuple<int, double, double>> NotesOf(const Track& track) {
    std::vector<std::tuple<int, double, double>> notes;
    for (int i = 0; i + 1 < track.EventCount(); i += 2) {
        const NoteEvent& on = track.Events[i];
        if (on.NoteIndex < 0 || on.NoteIndex >= 12) continue;
        const int key = static_cast<int>((on.Message >> 8) & 0x7F);
        if (on.TiedIn && !notes.empty() && std::get<0>(notes.back()) == key)
            std::get<2>(notes.back()) = track.Events[i + 1].StartTime;
        else notes.emplace_back(key, on.StartTime, track.Events[i + 1].StartTime);
    }
    return notes;
}

constexpr std::string_view DrawnValues[] = {"1", "2", "2.", "4", "4.", "8", "8.", "12", "16"};

// Songs of durations that no sum of the drawn values makes (32nds, dotted
// 16ths, 64ths) among ones that tied values do (thirds): read back from
// their MIDI files, only the notes next to the former move, the report says
// exactly how many and how far, and the song text draws.
TEST(RoundTrip, AMidiFileOfValuesTheScoreCannotHoldMovesOnlyWhatItMustAndSaysSo) {
    const struct {
        const char* text;
        int moved, leftOut;
        std::vector<int> exactNotes;  // indices of notes that must not move
    } cases[] = {
        {"{\nName: T\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  3    D 32    E 16.   F  3    G 32    A 16.   B  3  "
         "  C  2. \n",
         6, 0, {6, 7}},
        {"{\nName: Fine\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  3    D 32    E 32    F 16.   G 16    A 32    B 32  "
         "  C  3  \n  D  8    E 64    F 64    G 32    A  1  \n@2 V:10\n  C 16.   R 32    E 32    F  3    G  2. \n",
         16, 1, {}},
    };
    for (const auto& c : cases) {
        const auto store = std::make_unique<Song>(ReadSong(c.text, 50));
        ASSERT_FALSE(store->Error) << c.text;
        const ExportSong song = SongMessages(*store, [](int) { return true; });
        const std::vector<std::uint8_t> bytes =
            EncodeMidiFile(song.Messages, {.Name = song.Name, .QuarterNoteMs = song.QuarterNoteMs, .Program = 0});
        const ConvertedSong back =
            ConvertSongBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, SongFormat::Midi);
        const auto read = std::make_unique<Song>(ReadSong(back.Text, 50));
        ASSERT_FALSE(read->Error) << back.Text;
        for (int t = 0; t < TrackCount; ++t)
            for (int i = 0; i < read->Tracks[t].EventCount(); ++i) {
                const std::string_view value = Trim(read->Tracks[t].Events[i].DurationText.View());
                EXPECT_EQ(std::count(std::begin(DrawnValues), std::end(DrawnValues), value), 1) << "no glyph for " << value;
            }
        // Each note of the song found again (same key, nearest start), or
        // counted as left out; the moves measured.
        int moved = 0, leftOut = 0;
        double farthest = 0;
        for (int t = 0; t < TrackCount; ++t) {
            const auto before = NotesOf(store->Tracks[t]);
            auto after = NotesOf(read->Tracks[t]);
            for (std::size_t i = 0; i < before.size(); ++i) {
                const auto& [key, start, end] = before[i];
                auto match = after.end();
                for (auto a = after.begin(); a != after.end(); ++a)
                    if (std::get<0>(*a) == key && std::abs(std::get<1>(*a) - start) < 100 &&
                        (match == after.end() || std::abs(std::get<1>(*a) - start) < std::abs(std::get<1>(*match) - start)))
                        match = a;
                if (match == after.end()) {
                    ++leftOut;
                    continue;
                }
                const double move = std::max(std::abs(std::get<1>(*match) - start), std::abs(std::get<2>(*match) - end));
                if (move > 1e-6) {
                    ++moved;
                    farthest = std::max(farthest, move);
                    if (t == 0) {
                        EXPECT_EQ(std::count(c.exactNotes.begin(), c.exactNotes.end(), static_cast<int>(i)), 0)
                            << "note " << i << " moved\n" << back.Text;
                    }
                }
                after.erase(match);
            }
        }
        EXPECT_EQ(moved, c.moved) << back.Text;
        EXPECT_EQ(leftOut, c.leftOut) << back.Text;
        char movedLine[160];
        std::snprintf(movedLine, sizeof movedLine,
                      "%d notes moved onto the note values of the song format, by up to %.1f ms", moved, farthest);
        std::vector<std::string> lines{movedLine};
        if (leftOut)
            lines.push_back(std::to_string(leftOut) + (leftOut == 1 ? " note" : " notes") +
                            " too short for the note values of the song format left out");
        EXPECT_EQ(back.Report.Lines(), lines);
    }
}

// A note that ends where the same key starts again joined with it: what a
// tie becomes in a format without ties.
Sounding Joined(const Sounding& sound) {
    Sounding joined;
    for (const auto& entry : sound) {
        const auto& [time, on, key] = entry;
        if (!on && std::find(sound.begin(), sound.end(), std::make_tuple(time, true, key)) != sound.end()) continue;
        if (on && std::find(sound.begin(), sound.end(), std::make_tuple(time, false, key)) != sound.end()) continue;
        joined.push_back(entry);
    }
    return joined;
}

bool Restruck(const ConversionReport& report) {
    for (const std::string& line : report.Lines())
        if (line.find("struck again") != std::string::npos) return true;
    return false;
}

// The loaded example as a melody, as the converter's writers see it.
Melody MelodyOfExample(const char* name, TrackStore& store) {
    SongState window;
    const brimolet::Song song = LoadSong(Example(name), 50);
    window.Apply(song, true);
    store = song;
    SongFields fields;
    fields.Name = window.Name;
    fields.Speed = window.Speed;
    fields.BeatsPerBar = window.BeatsPerBar;
    fields.BeatUnit = window.BeatUnit;
    std::array<std::span<const NoteEvent>, TrackCount> tracks;
    for (int t = 0; t < TrackCount; ++t) {
        fields.TrackNames[static_cast<std::size_t>(t)] = window.TrackNames[t];
        tracks[static_cast<std::size_t>(t)] = {store.Tracks[t].Events.data(),
                                               static_cast<std::size_t>(store.Tracks[t].EventCount())};
    }
    ConversionReport report;
    Melody melody = MelodyOfSong(fields, tracks, report);
    EXPECT_TRUE(report.Lines().empty()) << name;
    return melody;
}

TEST(RoundTrip, ASongWrittenAsSongTextRtttlOrIMelodyReadsBackForItsTrack) {
    for (const char* name : Examples) {
        auto store = std::make_unique<TrackStore>();
        const Melody melody = MelodyOfExample(name, *store);
        ConversionReport report;
        EXPECT_EQ(SoundOfText(WriteSngText(melody, report, true)), SoundOf(*store)) << name;

        const auto first = static_cast<std::size_t>(std::find_if(melody.Tracks.begin(), melody.Tracks.end(),
                                                                 [](const MelodyTrack& t) { return t.HasNotes(); }) -
                                                    melody.Tracks.begin());
        const Sounding track = SoundOf(*store, static_cast<int>(first));
        // iMelody holds every note value and key of these songs; its tempo is
        // a whole number a minute, so times are compared at the song's own.
        ConversionReport imelody, rtttl, read;
        Melody fromIMelody = ReadIMelody(WriteIMelody(melody, first, imelody), read);
        fromIMelody.QuarterMs = melody.QuarterMs;
        const Sounding fromIMelodySound = SoundOfText(WriteSngText(fromIMelody, read));
        EXPECT_EQ(Joined(fromIMelodySound), Joined(track)) << name;
        if (!Restruck(imelody)) {
            EXPECT_EQ(fromIMelodySound, track) << name;
        }
        // RTTTL has no triplets (none here); keys an octave up may fit it
        // better, so keys are compared up to whole octaves of the track.
        Melody fromRtttl = ReadRtttl(WriteRtttl(melody, first, rtttl), read);
        fromRtttl.QuarterMs = melody.QuarterMs;
        Sounding heard = SoundOfText(WriteSngText(fromRtttl, read));
        ASSERT_FALSE(heard.empty()) << name;
        const int shift = std::get<2>(heard.front()) - std::get<2>(track.front());
        EXPECT_EQ(shift % 12, 0) << name;
        for (auto& [time, on, key] : heard) key -= shift;
        EXPECT_EQ(Joined(heard), Joined(track)) << name;
        if (!Restruck(rtttl)) {
            EXPECT_EQ(heard, track) << name;
        }
    }
}

}  // namespace
}  // namespace brimolet
