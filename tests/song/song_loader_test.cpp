/*
 * Checks how ReadSong turns song text into tracks of timed MIDI events, and how SongState takes
 * over the result. Tests build text from Header, a track line and tokens made by Tok, pass it
 * through the fixture's Load, then compare events with words built by NoteOn and NoteOff. A note
 * or rest fills two event slots, so note n of a track sits at 2n and 2n+1, and track "@1" is index
 * 0. The window state outlives a load within one test, and its Speed is handed to the next
 * ReadSong, so the order of loads matters. The tests that call ReadSong directly look at the Song
 * itself, without that carry-over.
 */
#include "song/SongLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimolet {
namespace {

// One token of eight characters: octave marks, name, duration number, the
// seventh character and the tie mark.
std::string Tok(std::string_view octave, std::string_view name, std::string_view number, char seventh = ' ',
                char tie = ' ') {
    // The widths matter because the reader cuts a note line into pieces of eight characters: one
    // short field would shift the tokens after it. EXPECT is used since ASSERT works only in
    // functions returning void.
    EXPECT_EQ(octave.size(), 2u);
    EXPECT_EQ(name.size(), 2u);
    EXPECT_EQ(number.size(), 2u);
    std::string token;
    token += octave;
    token += name;
    token += number;
    token += seventh;
    token += tie;
    return token;
}

// Ends with a line break after the closing brace, so a track line or token can be appended
// directly. The values keep the space after the colon, which is why tests expect " Tune" and not
// "Tune". Speed 5 makes a whole note 5400 / 5 = 1080 ms and a quarter 270 ms.
const std::string Header = "{\nName: Tune\nRhythm: 4/4\nSpeed: 5\nShift: 0\n}\n";

// Packs a short MIDI message with the status in the low byte, then key, then velocity. Velocity
// 50, key 60, track 0 gives 0x323C90: 0x90 is 144, 0x3C is 60 and 0x32 is 50. The track is counted
// from 0 and doubles as the MIDI channel.
std::uint32_t NoteOn(int velocity, int key, int track) {
    return static_cast<std::uint32_t>(velocity * 65536 + key * 256 + 144 + track);
}
// The velocity byte stays 0, so key 60 on track 0 gives 0x3C80.
std::uint32_t NoteOff(int key, int track) { return static_cast<std::uint32_t>(key * 256 + 128 + track); }

// Keeps the last song read and the window state side by side, so a test can compare what the
// reader produced with what the window shows after taking it. GoogleTest builds a new fixture for
// each test, so nothing carries over from one test to another.
class SongLoaderTest : public ::testing::Test {
protected:
    // Returns the error message, empty when the load succeeded.
    // The window state `window` takes the song as a window does.
    std::string Load(std::string_view text, bool updateSwitches = true) {
        // The window's present Speed serves as the speed for notes that come before a header.
        // Loads in a loop therefore see the Speed the previous pass left behind, unless the test
        // sets it again.
        song = ReadSong(text, volume, window.Speed);
        // Applied even when the read failed, because a partly read song still updates names,
        // header values and switches.
        window.Apply(song, updateSwitches);
        return song.Error ? song.Error->what() : "";
    }
    const Track& T(int t) const { return song.Tracks[t]; }
    // Takes a track counted from 0 and an event slot, not a note number: an even slot is a
    // note-on, the odd one after it is its note-off.
    const NoteEvent& E(int t, int i) const { return song.Tracks[t].Events[i]; }

    Song song;
    SongState window;
    // Added to a track's V value to give the velocity. Tests with V:0 expect 50.
    int volume = DefaultVolume;
};

TEST_F(SongLoaderTest, AQuarterNoteBecomesANoteOnAndANoteOff) {
    ASSERT_EQ(Load(Header + "@1 V:0\n" + Tok("  ", "C ", " 4")), "");
    ASSERT_EQ(T(0).EventCount(), 2);
    const NoteEvent& on = E(0, 0);
    const NoteEvent& off = E(0, 1);
    EXPECT_EQ(on.Message, NoteOn(50, 60, 0));
    EXPECT_TRUE(on.IsNoteOn);
    EXPECT_EQ(on.StartTime, 0.0);
    EXPECT_EQ(on.DurationText.View(), "4 ");
    EXPECT_EQ(on.NoteIndex, 3);
    EXPECT_EQ(on.OctaveShift, 0);
    EXPECT_EQ(on.Index, 0);
    EXPECT_EQ(on.Track, 0);
    EXPECT_FALSE(on.Tied);
    EXPECT_FALSE(on.TiedIn);

    EXPECT_EQ(off.Message, NoteOff(60, 0));
    EXPECT_FALSE(off.IsNoteOn);
    // 5400 / speed 5 / number 4 = 270 ms.
    EXPECT_EQ(off.StartTime, 270.0);
    EXPECT_EQ(off.Index, 1);
    EXPECT_EQ(off.DurationText, on.DurationText);
    EXPECT_EQ(off.NoteIndex, on.NoteIndex);
    // The track's running time stands at the end of its last note, which is where a next note
    // would start.
    EXPECT_EQ(T(0).TrackTime, 270.0);
}

// The note index runs from A = 0 to G# = 11, while keys run from C = 60 to B = 71, so index 3 is
// the lowest key and index 2 the highest within an octave. An octave mark moves the key by 12 but
// leaves the index alone.
TEST_F(SongLoaderTest, KeysAndOctaveMarks) {
    struct Case {
        const char* octave;
        const char* name;
        int noteIndex, key, octaveShift;
    };
    // The first character decides the direction, and a second one that is not a space doubles the
    // shift, whatever it is: "<x" gives -2, so B falls from 71 to 47. Without a mark in first
    // place the second counts for nothing, so "x>" and " >" leave C at 60.
    const Case cases[] = {
        {"  ", "A ", 0, 69, 0},  {"  ", "A#", 1, 70, 0}, {"  ", "B ", 2, 71, 0},  {"  ", "C ", 3, 60, 0},
        {"  ", "C#", 4, 61, 0},  {"  ", "D ", 5, 62, 0}, {"  ", "D#", 6, 63, 0},  {"  ", "E ", 7, 64, 0},
        {"  ", "F ", 8, 65, 0},  {"  ", "F#", 9, 66, 0}, {"  ", "G ", 10, 67, 0}, {"  ", "G#", 11, 68, 0},
        {"> ", "C#", 4, 73, 1},  {">>", "C#", 4, 85, 2}, {"< ", "C#", 4, 49, -1}, {"<<", "C ", 3, 36, -2},
        {"<x", "B ", 2, 47, -2}, {">.", "A ", 0, 93, 2}, {"x>", "C ", 3, 60, 0},  {" >", "C ", 3, 60, 0},
    };
    std::string song = Header + "@4 V:0\n";
    for (const Case& c : cases) song += Tok(c.octave, c.name, " 4");
    ASSERT_EQ(Load(song), "");
    ASSERT_EQ(T(3).EventCount(), 2 * static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string("'") + c.octave + c.name + "'");
        // All cases share one track in order, so case i owns slots 2i and 2i + 1.
        const NoteEvent& on = E(3, 2 * static_cast<int>(i));
        const NoteEvent& off = E(3, 2 * static_cast<int>(i) + 1);
        EXPECT_EQ(on.NoteIndex, c.noteIndex);
        EXPECT_EQ(on.OctaveShift, c.octaveShift);
        EXPECT_EQ(off.OctaveShift, c.octaveShift);
        EXPECT_EQ(on.Message, NoteOn(50, c.key, 3));
        EXPECT_EQ(off.Message, NoteOff(c.key, 3));
    }
}

// Comparing doubles for equality works here because halves and quarters of a millisecond have
// exact binary forms: a dotted sixteenth is 1080 / 16 * 1.5 = 101.25.
TEST_F(SongLoaderTest, DurationsAtSpeedFiveAreExact) {
    struct Case {
        const char* number;
        char seventh;
        double milliseconds;
        const char* durationText;
    };
    // The duration text is written from the parsed number plus the seventh character, so "04",
    // "+4" and " 4" all become "4 ", and the hexadecimal "$8" becomes "8 ". A dot there lengthens
    // the note by half; another character such as 'x' is kept in the text but changes no time.
    const Case cases[] = {
        {" 1", ' ', 1080, "1 "},  {" 2", ' ', 540, "2 "},     {" 2", '.', 810, "2."},   {" 4", ' ', 270, "4 "},
        {" 4", '.', 405, "4."},   {" 8", ' ', 135, "8 "},     {" 8", '.', 202.5, "8."}, {"12", ' ', 90, "12 "},
        {"16", ' ', 67.5, "16 "}, {"16", '.', 101.25, "16."}, {"04", ' ', 270, "4 "},   {"+4", ' ', 270, "4 "},
        {"$8", ' ', 135, "8 "},   {" 4", 'x', 270, "4x"},
    };
    std::string song = Header + "@1 V:0\n";
    for (const Case& c : cases) song += Tok("  ", "D ", c.number, c.seventh);
    ASSERT_EQ(Load(song), "");
    double start = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string("number '") + c.number + "' then '" + c.seventh + "'");
        const NoteEvent& on = E(0, 2 * static_cast<int>(i));
        const NoteEvent& off = E(0, 2 * static_cast<int>(i) + 1);
        EXPECT_EQ(on.StartTime, start);
        EXPECT_EQ(off.StartTime - on.StartTime, c.milliseconds);
        EXPECT_EQ(on.DurationText.View(), c.durationText);
        // Carries the expected start forward, so an error in one duration also shows up as a wrong
        // start in the next case.
        start = off.StartTime;
    }
    EXPECT_EQ(T(0).TrackTime, start);
}

TEST_F(SongLoaderTest, OtherSpeedsFollowTheFormula) {
    // A whole note lasts 5400 / speed ms, a quarter 1350 / speed.
    for (const auto& [speed, quarter] : {std::pair{"1", 1350.0}, {"3", 450.0}, {"10", 135.0}, {"$A", 135.0}}) {
        SCOPED_TRACE(std::string("speed ") + speed);
        const std::string header = std::string("{\nRhythm:4/4\nSpeed:") + speed + "\n}\n";
        ASSERT_EQ(Load(header + "@1 V:0\n" + Tok("  ", "C ", " 4") + Tok("  ", "C ", " 1")), "");
        EXPECT_EQ(E(0, 1).StartTime, quarter);
        // A quarter plus a whole note is five quarters: at speed 3 the second note ends at 450 * 5
        // = 2250 ms. "$A" is hexadecimal 10 and so gives the same times as "10".
        EXPECT_EQ(E(0, 3).StartTime, quarter * 5);
    }
}

TEST_F(SongLoaderTest, NotesStartWhereThePreviousOneEndsToTheHalfMillisecond) {
    // Starts 0, 67.5, 270, then 202.5 in a second track: the halves that the
    // score's columns round to the even neighbour.
    ASSERT_EQ(Load(Header + "@1 V:0\n" + Tok("  ", "C ", "16") + Tok("  ", "C ", " 8", '.') + Tok("  ", "C ", " 4") +
                   "\n@2 V:0\n" + Tok("  ", "C ", " 8", '.') + Tok("  ", "C ", " 4")),
              "");
    EXPECT_EQ(E(0, 0).StartTime, 0.0);
    EXPECT_EQ(E(0, 1).StartTime, 67.5);
    // A sixteenth of 67.5 ms and a dotted eighth of 202.5 ms add up to 270, so an early rounding
    // of either would move the quarter after them.
    EXPECT_EQ(E(0, 2).StartTime, 67.5);
    EXPECT_EQ(E(0, 3).StartTime, 270.0);
    EXPECT_EQ(E(0, 4).StartTime, 270.0);
    // The second track counts its time from 0 again, so its quarter starts at the dotted eighth's
    // own length.
    EXPECT_EQ(E(1, 2).StartTime, 202.5);
}

TEST_F(SongLoaderTest, RestsAndUnknownNamesAreSilentPairsThatTakeTheirTime) {
    struct Case {
        std::string token;
        int noteIndex;
    };
    // Names are matched exactly and with case: "c", "H", "R#" and "Cb" are unknown names, not
    // errors. Octave and tie marks on rests and unknown names are dropped, as the second and last
    // cases show.
    const Case cases[] = {
        {Tok("  ", "R ", " 4"), RestNoteIndex},    {Tok("> ", "R ", " 4", ' ', '='), RestNoteIndex},
        {Tok("  ", "c ", " 4"), UnknownNoteIndex}, {Tok("  ", "H ", " 4"), UnknownNoteIndex},
        {Tok("  ", "R#", " 4"), UnknownNoteIndex}, {Tok(">>", "Cb", " 4", ' ', '|'), UnknownNoteIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("token '" + c.token + "'");
        ASSERT_EQ(Load(Header + "@3 V:9\n" + c.token + Tok("  ", "C ", " 4")), "");
        ASSERT_EQ(T(2).EventCount(), 4);
        for (int i : {0, 1}) {
            EXPECT_EQ(E(2, i).NoteIndex, c.noteIndex);
            EXPECT_EQ(E(2, i).OctaveShift, 0);
            EXPECT_FALSE(E(2, i).Tied);
            EXPECT_FALSE(E(2, i).TiedIn);
        }
        // Status and channel alone, with key and velocity bytes 0. The pair still fills its two
        // slots, which keeps the numbering of later notes regular.
        EXPECT_EQ(E(2, 0).Message, 144u + 2);
        EXPECT_EQ(E(2, 1).Message, 128u + 2);
        EXPECT_EQ(E(2, 1).StartTime, 270.0);
        EXPECT_EQ(E(2, 2).StartTime, 270.0);
        // V:9 on volume 50 gives 59, which shows that the silent pair did not disturb the velocity
        // of the note after it.
        EXPECT_EQ(E(2, 2).Message, NoteOn(59, 60, 2));
    }
}

// A note counts as tied in when the note directly before it in the track carries a tie mark and
// has the same key, octave included. Either '=' or '|' in the eighth position is a tie mark.
TEST_F(SongLoaderTest, TiesContinueOnlyIntoTheSameKey) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;  // after the track line
        std::vector<bool> tiedIn;        // per note of the track
    };
    const std::string tiedC = Tok("  ", "C ", " 4", ' ', '=');
    const std::string c = Tok("  ", "C ", " 4");
    // Rests and unknown names break a tie although they make no sound, while line ends and empty
    // lines do not. In the chain the middle note is both tied in and tied on. A token cut off
    // after seven characters has no eighth position and so no tie.
    const Case cases[] = {
        {"same key", {tiedC + c}, {false, true}},
        {"bar as tie mark", {Tok("  ", "C ", " 4", ' ', '|') + c}, {false, true}},
        {"chain", {tiedC + tiedC + c}, {false, true, true}},
        {"other key", {tiedC + Tok("  ", "D ", " 4")}, {false, false}},
        {"other octave", {tiedC + Tok("> ", "C ", " 4")}, {false, false}},
        {"rest between", {tiedC + Tok("  ", "R ", " 4") + c}, {false, false, false}},
        {"unknown name between", {tiedC + Tok("  ", "c ", " 4") + c}, {false, false, false}},
        {"tie on a rest", {Tok("  ", "R ", " 4", ' ', '=') + c}, {false, false}},
        {"across note lines", {tiedC, "", c}, {false, true}},
        {"other tie character", {Tok("  ", "C ", " 4", ' ', '-') + c}, {false, false}},
        {"short token has no tie mark", {"  C  4 \n" + c}, {false, false}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string song = Header + "@1 V:0\n";
        for (const std::string& line : k.lines) song += line + "\n";
        ASSERT_EQ(Load(song), "");
        ASSERT_EQ(T(0).EventCount(), 2 * static_cast<int>(k.tiedIn.size()));
        for (std::size_t n = 0; n < k.tiedIn.size(); ++n) {
            SCOPED_TRACE("note " + std::to_string(n));
            const NoteEvent& on = E(0, 2 * static_cast<int>(n));
            const NoteEvent& off = E(0, 2 * static_cast<int>(n) + 1);
            EXPECT_EQ(on.TiedIn, k.tiedIn[n]);
            EXPECT_EQ(off.TiedIn, k.tiedIn[n]);
            // Pitched names use indices 0 to 11. Rests and unknown names are left out because
            // their messages carry no velocity, so the 50 expected of an untied note would not
            // hold.
            if (on.NoteIndex < 12) {
                const int velocity = (on.Message >> 16) & 0xFF;
                // A tied-in note keeps its note-on slot but with velocity 0, so slots remain in
                // pairs and the key is not struck a second time.
                EXPECT_EQ(velocity, k.tiedIn[n] ? 0 : 50);
                // The first note still ends with its own note-off.
                EXPECT_EQ(off.Message & 0xFF, 128u);
                // A tie does not merge the lengths: both notes keep their own 270 ms.
                EXPECT_EQ(off.StartTime, on.StartTime + 270.0);
            }
        }
    }
}

// The second line names the same track, so it discards the tied C along with the pending tie. The
// C that follows is an ordinary first note.
TEST_F(SongLoaderTest, ATrackLineBreaksATie) {
    ASSERT_EQ(Load(Header + "@1 V:0\n" + Tok("  ", "C ", " 4", ' ', '=') + "\n@1 V:0\n" + Tok("  ", "C ", " 4")), "");
    ASSERT_EQ(T(0).EventCount(), 2);
    EXPECT_FALSE(E(0, 0).TiedIn);
    EXPECT_EQ(E(0, 0).StartTime, 0.0);
}

TEST_F(SongLoaderTest, VelocityIsVolumePlusVClampedToMidi) {
    struct Case {
        int volume;
        const char* v;
        int velocity;
    };
    // The extreme V values test the sum itself: 50 + 2147483647 does not fit in a 32-bit int, yet
    // the result must be 127 and not a wrapped negative number clamped to 0.
    const Case cases[] = {{50, "0", 50},    {50, "10", 60}, {50, "-60", 0},          {200, "0", 127},
                          {100, "27", 127}, {25, "-25", 0}, {50, "2147483647", 127}, {50, "-2147483648", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("volume " + std::to_string(c.volume) + " V " + c.v);
        // Must be set before Load, which passes the fixture's volume on to ReadSong.
        volume = c.volume;
        ASSERT_EQ(Load(Header + "@2 V:" + c.v + "\n" + Tok("  ", "G ", " 4")), "");
        EXPECT_EQ(E(1, 0).Message, NoteOn(c.velocity, 67, 1));
    }
}

TEST_F(SongLoaderTest, TrackLineItems) {
    struct Case {
        const char* line;
        int track;
        int velocity;
    };
    // Items may come in either order and in either case, and unknown words are ignored. "x0A" is
    // hexadecimal 10, giving 60. Of two V items the first counts, so "V:1 V:7" gives 51.
    const Case cases[] = {
        {"@2 V:10 N:Lead", 1, 60}, {"@2 v:10", 1, 60},   {"@9 N:x V:-5 other", 8, 45},
        {"@1  V:3  ", 0, 53},      {"@$3 V:x0A", 2, 60}, {"@3 V:1 V:7", 2, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(Load(Header + c.line + "\n" + Tok("  ", "C ", " 4")), "");
        // Looks at all tracks, so a note that landed in the wrong one is caught as well as a
        // missing one.
        for (int t = 0; t < TrackCount; ++t) EXPECT_EQ(T(t).EventCount(), t == c.track ? 2 : 0);
        EXPECT_EQ(E(c.track, 0).Message, NoteOn(c.velocity, 60, c.track));
        EXPECT_EQ(E(c.track, 0).Track, c.track);
    }
}

TEST_F(SongLoaderTest, TrackNamesComeFromTheNItem) {
    struct Case {
        const char* line;
        const char* name;
    };
    // A name may hold spaces and colons: it runs on until another item such as V: begins. Inner
    // double spaces stay, while the space at the end goes.
    const Case cases[] = {
        {"@2 V:0 N:Lead", "Lead"},
        {"@2 N:First voice V:0", "First voice"},
        {"@2 V:0 n:Two  words ", "Two  words"},
        {"@2 V:0", ""},
        {"@2 N: V:0", ""},
        {"@2 V:0 N:a:b c", "a:b c"},
    };
    for (const Case& c : cases) {
        // A leftover value makes the cases without a name meaningful: a track line with no N item
        // must clear the old name, not keep it.
        window.TrackNames[1] = "before";
        ASSERT_EQ(Load(Header + c.line + "\n" + Tok("  ", "C ", " 4")), "") << c.line;
        EXPECT_EQ(window.TrackNames[1], c.name) << c.line;
    }
}

TEST_F(SongLoaderTest, ATrackLineEmptiesItsTrackAndRestartsItsTime) {
    ASSERT_EQ(Load(Header + "@1 V:0\n" + Tok("  ", "C ", " 4") + Tok("  ", "D ", " 4") + "\n@1 V:0\n" +
                   Tok("  ", "E ", " 8")),
              "");
    ASSERT_EQ(T(0).EventCount(), 2);
    EXPECT_EQ(E(0, 0).NoteIndex, 7);
    EXPECT_EQ(E(0, 0).StartTime, 0.0);
    // Only the eighth note counts, 1080 / 8 = 135 ms. Had the time not restarted, it would stand
    // at 540 + 135 = 675.
    EXPECT_EQ(T(0).TrackTime, 135.0);
}

// Both the track number and V have to be read and checked before the track is emptied. Otherwise a
// line such as "@2 V:" would destroy the notes already in track 2.
TEST_F(SongLoaderTest, BadTrackLinesStopTheLoadAndLeaveTheTrackAsItWas) {
    struct Case {
        const char* line;
        const char* message;
    };
    // The number ends at the first space, so "@ 2" has an empty one. A missing V item reads as an
    // empty value, which is an error and not 0. The smallest int must pass the range check without
    // wrapping into 1 to 9.
    const Case cases[] = {
        {"@2", "'' is not a valid integer value"},
        {"@2 N:Lead", "'' is not a valid integer value"},
        {"@2 V:", "'' is not a valid integer value"},
        {"@2 V:1.5", "'1.5' is not a valid integer value"},
        {"@x V:0", "'x' is not a valid integer value"},
        {"@ 2 V:0", "'' is not a valid integer value"},
        {"@2@3 V:0", "'2@:3' is not a valid integer value"},
        {"@0 V:0", "Track number 0 is outside 1 to 9"},
        {"@10 V:0", "Track number 10 is outside 1 to 9"},
        {"@-1 V:0", "Track number -1 is outside 1 to 9"},
        {"@-2147483648 V:0", "Track number -2147483648 is outside 1 to 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Load(Header + "@2 V:0\n" + Tok("  ", "C ", " 4") + "\n" + c.line + "\n" + Tok("  ", "D ", " 4")),
                  c.message);
        // Still the two events of the C: the bad line did not clear them, and the D after it was
        // not read.
        ASSERT_EQ(T(1).EventCount(), 2);
        EXPECT_EQ(E(1, 0).NoteIndex, 3);
    }
}

TEST_F(SongLoaderTest, NoteLinesBeforeAnyTrackLineGoToTheFirstTrackWithVZero) {
    ASSERT_EQ(Load(Header + Tok("  ", "C ", " 4")), "");
    ASSERT_EQ(T(0).EventCount(), 2);
    EXPECT_EQ(E(0, 0).Message, NoteOn(50, 60, 0));
}

TEST_F(SongLoaderTest, ATrackLineBeforeAnyHeaderLoadsWithTheSpeedOfAnEarlierLoad) {
    // The text has no header, so the only source for the speed is the value that Load hands over
    // from the window.
    window.Speed = "5";
    ASSERT_EQ(Load("@3 V:1\n" + Tok("  ", "C ", " 4")), "");
    ASSERT_EQ(T(2).EventCount(), 2);
    EXPECT_EQ(E(2, 0).Message, NoteOn(51, 60, 2));
    EXPECT_EQ(E(2, 1).StartTime, 270.0);
}

TEST_F(SongLoaderTest, HeaderValuesAreTakenUntrimmedByCaseInsensitiveKey) {
    // Spaces around the values survive into the window. Numbers still read correctly because
    // leading spaces are accepted, as in " 3/4". A line without a colon is passed over.
    ASSERT_EQ(Load("{\nname:Tune\nRHYTHM: 3/4\nSpeed: 5\nsHiFt:  +1 \nNoColonHere\n}\n"), "");
    EXPECT_EQ(window.Name, "Tune");
    EXPECT_EQ(window.Rhythm, " 3/4");
    EXPECT_EQ(window.Speed, " 5");
    EXPECT_EQ(window.Shift, "  +1 ");
    EXPECT_EQ(window.BeatsPerBar, 3);
    EXPECT_EQ(window.BeatUnit, 4);

    // A line is split at its first colon, so the name keeps its second one, and "Na:me:x" has the
    // unknown key "Na".
    ASSERT_EQ(Load("{\nName: Tune: the second\nNa:me:x\nRhythm:2/2\n}\n"), "");
    EXPECT_EQ(window.Name, " Tune: the second");
    // A header that lacks a key shows it as empty instead of keeping the value of the previous
    // load, which was " 5".
    EXPECT_EQ(window.Speed, "");
    EXPECT_EQ(window.Shift, "");
}

TEST_F(SongLoaderTest, TheFirstHeaderBlockWinsUntilATrackLine) {
    ASSERT_EQ(Load("{\nName: First\nRhythm: 3/4\nSpeed: 5\n}\n{\nName: Second\nRhythm: 6/8\nSpeed: 10\n}\n" +
                   Tok("  ", "C ", " 4")),
              "");
    EXPECT_EQ(window.Name, " First");
    EXPECT_EQ(window.BeatsPerBar, 3);
    // 270 ms is a quarter at speed 5; the second block's speed 10 would give 135.
    EXPECT_EQ(E(0, 1).StartTime, 270.0);
}

TEST_F(SongLoaderTest, ALaterBlockFillsOnlyTheKeysTheFirstLacked) {
    ASSERT_EQ(Load("{\nName: A\nRhythm: 3/4\nSpeed: 5\n}\n" + Tok("  ", "C ", " 4") +
                   "\n{\nShift: 2\nSpeed: 10\nName: B\n}\n" + Tok("  ", "C ", " 4")),
              "");
    EXPECT_EQ(window.Name, " A");
    EXPECT_EQ(window.Shift, " 2");
    EXPECT_EQ(window.Speed, " 5");
    // Two quarters at speed 5 end at 540. The later block's Speed 10 is ignored because the first
    // block already had that key, while Shift is taken because it was missing.
    EXPECT_EQ(E(0, 3).StartTime, 540.0);
}

// A track line ends the hold of the earlier header, so the next block replaces its values instead
// of just filling gaps.
TEST_F(SongLoaderTest, AHeaderAfterATrackLineIsShownAndItsSpeedApplies) {
    ASSERT_EQ(Load(Header + "@1 V:0\n" + Tok("  ", "C ", " 4") + "\n{\nName: Later\nRhythm: 6/8\nSpeed: 10\n}\n" +
                   Tok("  ", "C ", " 4")),
              "");
    EXPECT_EQ(window.Name, " Later");
    EXPECT_EQ(window.BeatsPerBar, 6);
    EXPECT_EQ(window.BeatUnit, 8);
    EXPECT_EQ(E(0, 1).StartTime, 270.0);
    // The new speed works from here on: the first quarter keeps its 270 ms and the second adds
    // 1350 / 10 = 135.
    EXPECT_EQ(E(0, 3).StartTime, 405.0);
}

TEST_F(SongLoaderTest, LineKinds) {
    // Braces match only exactly; a closing brace applies the header without
    // an opening one; empty lines change nothing, also inside a header.
    ASSERT_EQ(Load("\n{\n\nName:A\n\nRhythm:2/4\nSpeed:5\n}\n\n\n" + Tok("  ", "C ", " 4")), "");
    EXPECT_EQ(window.Name, "A");
    EXPECT_EQ(window.BeatsPerBar, 2);
    EXPECT_EQ(T(0).EventCount(), 2);
    // The lone brace applies a header with no lines in it. Name is emptied before the missing
    // Rhythm stops the load, so the "A" of the load before is gone.
    EXPECT_EQ(Load("}\n"), "'' is not a valid integer value");
    EXPECT_EQ(window.Name, "");
    // With a trailing or leading space the brace is no header line but a note line. It is too
    // short to reach the number at positions five and six, so the number is empty.
    EXPECT_EQ(Load("{ \nName:A\n}\n"), "'' is not a valid integer value");
    EXPECT_EQ(Load(" {\n"), "'' is not a valid integer value");
    // A title line outside a header is a note line.
    EXPECT_EQ(Load(Header + "@1 V:0\n" + Tok("  ", "C ", " 4") + "\nTitle line\n"),
              "'e ' is not a valid integer value");
    EXPECT_EQ(T(0).EventCount(), 2);
}

TEST_F(SongLoaderTest, TimeSignatureFromRhythm) {
    struct Case {
        const char* rhythm;
        const char* message;
        int beatsPerBar, beatUnit;  // afterwards, starting from 9/9
    };
    // The text is split at the first slash, and the beats are stored before the unit is read, so a
    // bad unit leaves 3 beats beside the old unit 9. Both are kept as bytes: 300 becomes 300 - 256
    // = 44, and -1 becomes 255. Leading spaces are accepted in both parts, trailing ones are not.
    const Case cases[] = {
        {"Rhythm: 3/4", "", 3, 4},
        {"Rhythm:  12/ 8", "", 12, 8},
        {"Rhythm:300/-1", "", 44, 255},
        {"Rhythm: 3/4/4", "'4/4' is not a valid integer value", 3, 9},
        {"Rhythm: 3/4 ", "'4 ' is not a valid integer value", 3, 9},
        {"Rhythm: 3", "'' is not a valid integer value", 9, 9},
        {"Rhythm:/4", "'' is not a valid integer value", 9, 9},
        {"Tempo: 3/4", "'' is not a valid integer value", 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rhythm);
        // Starting from 9/9, a value no case uses, shows which half a failed read had already
        // stored.
        window.BeatsPerBar = 9;
        window.BeatUnit = 9;
        window.Name.clear();
        EXPECT_EQ(Load(std::string("{\nName: N\n") + c.rhythm + "\nSpeed: 5\n}\n" + Tok("  ", "C ", " 4")), c.message);
        EXPECT_EQ(window.BeatsPerBar, c.beatsPerBar);
        EXPECT_EQ(window.BeatUnit, c.beatUnit);
        EXPECT_EQ(window.Name, " N");  // the boxes are set before the rhythm is read
    }
}

TEST_F(SongLoaderTest, TokenErrorsStopTheLoadKeepingWhatCameBefore) {
    struct Case {
        const char* what;
        std::string speed;
        std::string token;
        const char* message;
    };
    // A token's number is read before the speed, so with both bad the message names "xy". A zero
    // in either place is reported as a division by zero, and negative values have messages of
    // their own.
    const Case cases[] = {
        {"duration 0", "5", Tok("  ", "C ", " 0"), "Floating point division by zero"},
        {"speed 0", "0", Tok("  ", "C ", " 4"), "Floating point division by zero"},
        {"bad speed", " fast", Tok("  ", "C ", " 4"), "' fast' is not a valid integer value"},
        {"empty speed", "", Tok("  ", "C ", " 4"), "'' is not a valid integer value"},
        {"bad number", "5", Tok("  ", "C ", "4 "), "'4 ' is not a valid integer value"},
        {"bad number before bad speed", "fast", Tok("  ", "C ", "xy"), "'xy' is not a valid integer value"},
        {"negative number", "5", Tok("  ", "C ", "-4"), "Duration number -4 is negative"},
        {"negative speed", "-5", Tok("  ", "C ", " 4"), "Speed -5 is negative"},
        {"short token", "5", "  C \n", "'' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Load leaves the speed of the case before in the window. The first note stands ahead of
        // the header and needs this one, so without the reset it would fail after a case such as
        // "speed 0".
        window.Speed = "5";
        // The good note comes before the header that sets the speed under test.
        const std::string song = "@1 V:0\n" + Tok("  ", "E ", " 4") + "\n{\nRhythm:4/4\nSpeed:" + c.speed + "\n}\n" +
                                 c.token + Tok("  ", "G ", " 4");
        EXPECT_EQ(Load(song), c.message);
        // The E before the fault stays, and the good G after it is not read.
        ASSERT_EQ(T(0).EventCount(), 2);
        EXPECT_EQ(E(0, 0).NoteIndex, 7);
    }
}

TEST_F(SongLoaderTest, ABadSpeedFailsOnlyWhenANoteNeedsIt) {
    // The speed is turned into a number when a note asks for its length. Here none does, so the
    // text just passes through to the window.
    EXPECT_EQ(Load("{\nRhythm:4/4\nSpeed: fast\n}\n@1 V:0\n"), "");
    EXPECT_EQ(window.Speed, " fast");
}

TEST_F(SongLoaderTest, ShortLastTokensLackTheirMissingPositions) {
    struct Case {
        std::string token;
        double milliseconds;
        const char* durationText;
    };
    // A missing seventh character shortens the duration text to "4", unlike a space, which gives
    // "4 ". With five characters the number is the single digit left at position five.
    const Case cases[] = {
        {"  C  4.", 405, "4."}, {"  C  4 ", 270, "4 "}, {"  C  4", 270, "4"}, {"  C 4", 270, "4"}, {"> C  8", 135, "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("token '" + c.token + "'");
        // The full token in front shows that the length of a line need not be a multiple of eight;
        // the short token then fills slots 2 and 3.
        ASSERT_EQ(Load(Header + "@1 V:0\n" + Tok("  ", "D ", " 4") + c.token), "");
        ASSERT_EQ(T(0).EventCount(), 4);
        EXPECT_EQ(E(0, 3).StartTime - E(0, 2).StartTime, c.milliseconds);
        EXPECT_EQ(E(0, 2).DurationText.View(), c.durationText);
        EXPECT_FALSE(E(0, 2).Tied);
    }
}

TEST_F(SongLoaderTest, AFullTrackRefusesOneNoteMore) {
    // Two slots go to each note or rest, so the limit of 32768 in the message stands for 65536
    // event slots.
    const int notes = EventCapacity / 2;
    std::string full;
    full.reserve(static_cast<std::size_t>(notes + 1) * 8);
    // Mixes rests with notes because both use up the capacity.
    for (int i = 0; i < notes; ++i) full += Tok("  ", i % 2 ? "C " : "R ", "16");
    ASSERT_EQ(Load(Header + "@1 V:0\n" + full + "\n@2 V:0\n" + Tok("  ", "C ", " 4")), "");
    EXPECT_EQ(T(0).EventCount(), EventCapacity);
    EXPECT_EQ(E(0, EventCapacity - 1).Index, EventCapacity - 1);
    EXPECT_EQ(T(1).EventCount(), 2);

    // The one note too many is refused without touching the full track, and reading stops there,
    // so track 2 stays empty this time.
    EXPECT_EQ(Load(Header + "@1 V:0\n" + full + Tok("  ", "C ", " 4") + "\n@2 V:0\n" + Tok("  ", "C ", " 4")),
              "Track 1 has more than 32768 notes and rests");
    EXPECT_EQ(T(0).EventCount(), EventCapacity);
    EXPECT_EQ(T(1).EventCount(), 0);
    EXPECT_TRUE(window.Switches[0].Checked);
}

TEST_F(SongLoaderTest, ErrorsSayWhereTheyLie) {
    struct Case {
        std::string song;
        int line, column;  // of the token or value at fault
        std::string message;
    };
    const std::string head = "{\nRhythm:4/4\nSpeed:5\n}\n";
    // Lines and columns count from 1. A fault in a value points at the value itself: in "Rhythm:
    // 3/4 " the unit starts at column 11. Where a value is absent there is nothing to point at, so
    // the place is the closing brace or the track line. A fault in a token points at the token's
    // first character, so the second token of a line is at column 9.
    const Case cases[] = {
        {"{\nRhythm: 3/4 \n}\n", 2, 11, "'4 ' is not a valid integer value"},
        {"{\nrhythm:x/4\n}\n", 2, 8, "'x' is not a valid integer value"},
        {"{\nName: Tune\n}\n", 3, 1, "'' is not a valid integer value"},  // no Rhythm: the header end
        {head + "@x V:0\n", 5, 2, "'x' is not a valid integer value"},
        {head + "@10 V:0\n", 5, 2, "Track number 10 is outside 1 to 9"},
        {head + "@1 N:Lead V:z\n", 5, 13, "'z' is not a valid integer value"},
        {head + "@1  N:Lead\n", 5, 1, "'' is not a valid integer value"},  // no V: the track line
        // Lines counted from 1 with empty ones and CR LF ends; columns 8 apart.
        {head + "@1 V:0\r\n\r\n  C  4    D  4  \n  C  4    D  x    E  4  \n", 8, 9,
         "' x' is not a valid integer value"},
        {head + "@1 V:0\n  C  4    D  0  \n", 6, 9, "Floating point division by zero"},
        {head + "@1 V:0\n  C -4  \n", 6, 1, "Duration number -4 is negative"},
        {head + "@1 V:0\n  C  4    D 4 ", 6, 9, "'4 ' is not a valid integer value"},
        // The speed's own faults stand at its header line, whichever note needs it.
        {"{\nRhythm:4/4\nSpeed: 0\n}\n@1 V:0\n  C  4  \n", 3, 7, "Floating point division by zero"},
        {"{\nRhythm:4/4\nspeed:fast\n}\n@1 V:0\n  C  4  \n", 3, 7, "'fast' is not a valid integer value"},
        {"{\nRhythm:4/4\nSpeed:-5\n}\n@1 V:0\n\n  C  4  \n", 3, 7, "Speed -5 is negative"},
        {"{\nRhythm:4/4\n}\n@1 V:0\n  C  4  \n", 3, 1, "'' is not a valid integer value"},  // no Speed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song);
        // Read without Apply, so the window's speed stays the same through all cases.
        const Song read = ReadSong(c.song, volume, window.Speed);
        ASSERT_TRUE(read.Error) << "loaded";
        EXPECT_EQ(read.Error->what(), c.message);
        EXPECT_EQ(read.Error->Where().Line, c.line);
        EXPECT_EQ(read.Error->Where().Column, c.column);
        EXPECT_EQ(read.Error->Where().Song, "") << "a song in memory has no path";
    }
    // A speed from an earlier load has no place in this file: the note's.
    window.Speed = "zz";
    const Song read = ReadSong("@1 V:0\n  C  4  \n", volume, window.Speed);
    ASSERT_TRUE(read.Error) << "loaded";
    EXPECT_EQ(read.Error->what(), std::string("'zz' is not a valid integer value"));
    EXPECT_EQ(read.Error->Where().Line, 2);
    EXPECT_EQ(read.Error->Where().Column, 1);
}

// A Key header names the notation's key; a value that is no key is a header
// line the reader does not know: the song loads as it always did.
TEST_F(SongLoaderTest, AKeyHeaderNamesTheKeyAndAnyOtherValueChangesNothing) {
    struct Case {
        std::string value;
        // Unlike Name or Speed, the value is trimmed before it is matched: " F#m " is the key F#m.
        // Extra words after a key, as in " C major, mostly", make the whole value no key.
        std::optional<std::string> key;  // its name as written again; none: left to the pitches
    } cases[] = {{" F", "F"}, {"Bb", "Bb"}, {" F#m ", "F#m"}, {" H", std::nullopt}, {"", std::nullopt},
                 {" C major, mostly", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Song read = ReadSong("{\nRhythm:4/4\nSpeed:5\nKey:" + c.value + "\n}\n@1 V:0\n  C  4  \n", volume,
                                   window.Speed);
        ASSERT_FALSE(read.Error) << read.Error->what();
        EXPECT_EQ(read.Tracks[0].EventCount(), 2);
        // Must hold before the name is read, since an empty optional has no key to ask.
        ASSERT_EQ(read.Key.has_value(), c.key.has_value());
        if (c.key) {
            EXPECT_EQ(read.Key->Name(), *c.key);
        }
    }
}

TEST(SongLoaderPlaces, EachNoteIsToldWhereItStands) {
    const Song song =
        ReadSong("{\nRhythm:4/4\nSpeed:5\n}\n@2 V:0\n  C  4    R  4  \n\n  x  8\n@1 V:0\n  D  2  \n", DefaultVolume);
    const std::vector<std::array<int, 4>> expected = {{1, 0, 6, 1}, {1, 2, 6, 9}, {1, 4, 8, 1}, {0, 0, 10, 1}};
    std::vector<std::array<int, 4>> told;  // track, slot, line, column
    for (int t = 0; t < TrackCount; ++t)
        for (int slot = 0; slot < song.Tracks[t].EventCount(); slot += 2) {
            const SongPosition place = song.Places.Of(t, slot);
            told.push_back({t, slot, place.Line, place.Column});
        }
    // The loop visits track 1 before track 2, but the text has them the other way round, so the
    // list is put into text order by line, then column.
    std::sort(told.begin(), told.end(),
              [](const auto& a, const auto& b) { return a[2] != b[2] ? a[2] < b[2] : a[3] < b[3]; });
    EXPECT_EQ(told, expected);
    EXPECT_EQ(song.Places.Of(1, 6).Line, 0) << "no note there";
}

TEST(SongLoaderPlaces, ATrackLineStartsItsPlacesAgain) {
    const Song song =
        ReadSong("{\nRhythm:4/4\nSpeed:5\n}\n@1 V:0\n  C  4    D  4  \n@1 V:0\n  E  4  \n", DefaultVolume);
    ASSERT_EQ(song.Tracks[0].EventCount(), 2);
    EXPECT_EQ(song.Places.Of(0, 0).Line, 8);
    EXPECT_EQ(song.Places.Of(0, 2).Line, 0) << "the emptied track's second note is gone";
}

TEST_F(SongLoaderTest, ALoadEmptiesAllTracksFirst) {
    ASSERT_EQ(Load(Header + "@1 V:0\n" + Tok("  ", "C ", " 4") + "\n@3 V:0\n" + Tok("  ", "C ", " 4")), "");
    ASSERT_EQ(T(2).EventCount(), 2);
    // This text names just track 2, so the notes of tracks 1 and 3 can only vanish if the load
    // itself clears them.
    ASSERT_EQ(Load(Header + "@2 V:0\n" + Tok("  ", "C ", " 4")), "");
    EXPECT_EQ(T(0).EventCount(), 0);
    EXPECT_EQ(T(1).EventCount(), 2);
    EXPECT_EQ(T(2).EventCount(), 0);
    EXPECT_EQ(T(2).TrackTime, 0.0);
}

TEST_F(SongLoaderTest, CompletionSetsTheSwitchesOnlyWhenAsked) {
    // All switches on except the fifth is a pattern no load of this song would produce, so a
    // change made by the first load would show.
    for (auto& s : window.Switches) s = {true, true};
    window.Switches[4] = {false, false};
    const std::string song = Header + "@1 V:0\n" + Tok("  ", "C ", " 4") + "\n@3 V:0\n" + Tok("  ", "C ", " 4");

    // Without the request the window keeps its pattern, although tracks 2 and 5 are both empty in
    // the song.
    ASSERT_EQ(Load(song, false), "");
    EXPECT_TRUE(window.Switches[1].Enabled && window.Switches[1].Checked);
    EXPECT_FALSE(window.Switches[4].Enabled || window.Switches[4].Checked);

    ASSERT_EQ(Load(song, true), "");
    for (int t = 0; t < TrackCount; ++t) {
        SCOPED_TRACE("cb" + std::to_string(t + 1));
        const bool used = t == 0 || t == 2;
        // With the request a switch follows whether its track has events, which also turns off the
        // ones that were on.
        EXPECT_EQ(window.Switches[t].Enabled, used);
        EXPECT_EQ(window.Switches[t].Checked, used);
    }
}

TEST_F(SongLoaderTest, ABadTokenInTheThirdNoteLineKeepsEverythingBefore) {
    const std::string song = Header + "@1 V:0\n" + Tok("  ", "C ", " 4") + "\n" + Tok("  ", "D ", " 4") + "\n@2 V:0\n" +
                             Tok("  ", "E ", " 4") + Tok("  ", "F ", "4x") + Tok("  ", "G ", " 4") + "\n";
    EXPECT_EQ(Load(song), "'4x' is not a valid integer value");
    // Two full note lines of track 1 remain, and in track 2 the E that stood before the bad token
    // on the same line.
    EXPECT_EQ(T(0).EventCount(), 4);
    EXPECT_EQ(T(1).EventCount(), 2);
    // The switches are set after a failed load as well, from the tracks as far as they were
    // filled.
    EXPECT_TRUE(window.Switches[0].Checked && window.Switches[1].Checked);
    EXPECT_FALSE(window.Switches[2].Enabled);
    EXPECT_EQ(window.Name, " Tune");
}

TEST(SongLoaderCompletion, TheSongCarriesItsHeaderAndSwitchesAlsoAfterAnError) {
    // The second text adds a note of duration 0, so it ends in an error after one good note. The
    // checks are the same for both, since the header and switches belong to the song and need no
    // window.
    for (const char* text :
         {"{\nRhythm:3/4\nSpeed:5\n}\n@2 V:0\n  C  4  ", "{\nRhythm:3/4\nSpeed:5\n}\n@2 V:0\n  C  4    C  0  "}) {
        SCOPED_TRACE(text);
        const Song song = ReadSong(text, 50);
        ASSERT_TRUE(song.Info);
        EXPECT_EQ(song.Info->Rhythm, "3/4");
        EXPECT_EQ(song.BeatsPerBar, 3);
        EXPECT_EQ(song.BeatUnit, 4);
        for (int t = 0; t < TrackCount; ++t) {
            EXPECT_EQ(song.Switches[t].Enabled, t == 1) << "cb" << t + 1;
            EXPECT_EQ(song.Switches[t].Checked, t == 1) << "cb" << t + 1;
        }
    }
}

TEST(SongLoaderCompletion, TheFirstHeaderIsKeptBesideTheLatest) {
    // The second block comes after a track line, so it counts as a new header. Info then holds the
    // latest one and FirstInfo still the first.
    const Song song = ReadSong(
        "{\nName:One\nRhythm:3/4\nSpeed:5\n}\n@1 V:0\n  C  4  \n@2 V:0\n{\nName:Two\nRhythm:3/4\nSpeed:9\n}\n", 50);
    ASSERT_TRUE(song.Info && song.FirstInfo);
    EXPECT_EQ(song.FirstInfo->Name, "One");
    EXPECT_EQ(song.FirstInfo->Speed, "5");
    EXPECT_EQ(song.Info->Name, "Two");
    EXPECT_EQ(song.Info->Speed, "9");
    // The speed is given by the caller here, so the song has notes but no header. The beats stay
    // unset, which differs from a time signature of 0.
    const Song none = ReadSong("@1 V:0\n  C  4  \n", 50, "5");
    EXPECT_FALSE(none.Info);
    EXPECT_FALSE(none.FirstInfo);
    EXPECT_FALSE(none.BeatsPerBar);
}

TEST(TrackStore, ASongStartsEmpty) {
    // No read has taken place, so this checks the starting values of Song itself, which hold
    // before any text is loaded.
    const Song song;
    for (const Track& track : song.Tracks) {
        EXPECT_EQ(track.EventCount(), 0);
        EXPECT_EQ(track.TrackTime, 0.0);
    }
    EXPECT_FALSE(song.Error);
}

}  // namespace
}  // namespace brimolet
