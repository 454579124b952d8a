// The whole-song score picture: staves, notes and their decorations, bar
// lines, chords across tracks, the greyed look and the render error.
#include <gtest/gtest.h>
#include <climits>

#include "RenderFixture.h"
#include "score/ScoreRenderer.h"
#include "song/BrimoletError.h"

namespace brimolet::test {
namespace {

constexpr int Tops[3] = {70, 190, 310};

// Clef, digits and lines of all three staves: what every picture starts with.
Picture EmptyScore(int width, int beatsPerBar = 4, int beatUnit = 4) {
    Picture p(width);
    for (int top : Tops) p.StaffStart(top, beatsPerBar, beatUnit);
    return p;
}

QImage Render(HandStore& hs, const CheckedTracks& checked = AllChecked(), int beatsPerBar = 4, int beatUnit = 4) {
    ScoreSurface surface;
    RenderScore(hs.Store(), checked, beatsPerBar, beatUnit, surface);
    return Whole(surface);
}

void ExpectPicture(const QImage& actual, Picture expected) {
    for (int top : Tops) expected.StaffLines(top);
    EXPECT_EQ(FirstDifference(actual, expected.Image()), "");
}

TEST(RenderScoreTest, EmptySongShowsThreeStavesOnAHundredPixels) {
    HandStore hs;
    ScoreSurface surface;
    RenderScore(hs.Store(), AllChecked(), 3, 4, surface);
    EXPECT_EQ(surface.Width(), 100);
    const QImage image = Whole(surface);
    ExpectPicture(image, EmptyScore(100, 3, 4));
    // The lines themselves, independent of the composed picture.
    for (int top : Tops)
        for (int row = 0; row <= 32; ++row)
            EXPECT_EQ(IsBlack(image, 99, top + row), row % 8 == 0) << "row " << top + row;
}

TEST(RenderScoreTest, TimeSignatureDigitsForEachNumeral) {
    struct Case {
        int beatsPerBar, beatUnit;
    };
    // 0 and 17 have no digit cell: nothing is drawn for them.
    for (const Case& c : {Case{3, 4}, Case{0, 8}, Case{12, 16}, Case{17, 2}}) {
        HandStore hs;
        Picture expected(100);
        for (int top : Tops) {
            expected.Cell(ImageList1(), 5, top - 7, 0);
            if (c.beatsPerBar <= 16) expected.StaffStart(top, c.beatsPerBar, c.beatUnit);
            else expected.Cell(ImageList3(), 25, top + 18, c.beatUnit - 1);
        }
        SCOPED_TRACE(std::to_string(c.beatsPerBar) + "/" + std::to_string(c.beatUnit));
        ExpectPicture(Render(hs, AllChecked(), c.beatsPerBar, c.beatUnit), expected);
    }
}

// One quarter note at X 200: where its glyph, sharp and ledger lines go.
TEST(RenderScoreTest, NotePlacementForEveryPitchRowAndOctave) {
    struct Case {
        int track, noteIndex, octaveShift;
        int yFromTop;  // glyph top relative to the staff top
        bool sharp;
        std::vector<int> ledgers;  // rows below the glyph top
    };
    const Case cases[] = {
        {0, A, 0, -15, false, {}},
        {0, ASharp, 0, -15, true, {}},
        {0, B, 0, -19, false, {}},
        {0, C, 0, 4, false, {35}},
        {0, CSharp, 0, 4, true, {35}},
        {0, D, 0, 0, false, {}},
        {0, D + 1, 0, 0, true, {}},
        {0, E, 0, -4, false, {}},
        {0, F, 0, -7, false, {}},
        {0, F + 1, 0, -7, true, {}},
        {0, G, 0, -11, false, {}},
        {0, G + 1, 0, -11, true, {}},
        {1, A, -1, 12, false, {35, 27}},
        {2, B, -1, 8, false, {31}},
        {0, G, -1, 16, false, {}},
        {0, A, 1, -42, false, {35}},
        {0, B, 1, -46, false, {39}},
        {0, G, 1, -38, false, {}},
        {0, C, 2, -50, false, {35, 43}},
        {0, D, 2, -54, false, {39, 47}},
        {0, E, 2, -58, false, {35, 42, 50}},
        {0, F, 2, -61, false, {39, 46, 54}},
        {0, G, 2, -65, false, {35, 43, 50, 58}},
        {0, A, 2, -69, false, {39, 46, 54, 62}},
        {0, B, 2, -73, false, {35, 43, 50, 58, 66}},
        {0, C, -2, 58, false, {}},
        {4, E, 0, -4, false, {}},
        {7, C, 0, 4, false, {35}},
    };
    for (const Case& c : cases) {
        HandStore hs;
        hs.Add(c.track, {200, c.noteIndex, "4 ", c.octaveShift});
        const int y = Tops[c.track / 3] + c.yFromTop;
        Picture expected = EmptyScore(250);
        expected.Cell(ImageList1(), 200, y, 4);
        if (c.sharp) expected.Cell(ImageList1(), 192, y - 1, 19);
        for (int d : c.ledgers) expected.Line(195, y + d, 213, y + d);
        SCOPED_TRACE("track " + std::to_string(c.track) + " note " + std::to_string(c.noteIndex) + " octave " +
                     std::to_string(c.octaveShift));
        ExpectPicture(Render(hs), expected);
    }
}

TEST(RenderScoreTest, RestsAndUnknownNames) {
    HandStore hs;
    hs.Add(3, {100, RestNoteIndex, "8.", 2});  // a rest ignores its octave
    hs.Add(3, {160, UnknownNoteIndex, "4 "});
    hs.Add(3, {220, RestNoteIndex, "12"});
    Picture expected = EmptyScore(270);
    expected.Cell(ImageList1(), 100, 190 - 7, 16).Cell(ImageList1(), 220, 190 - 7, 17);
    ExpectPicture(Render(hs), expected);
}

// Columns of the bar lines of one track of notes 60 px apart at X 100, 160, ...
TEST(RenderScoreTest, BarLinesFollowTheSumOfTheDurations) {
    struct Case {
        std::vector<const char*> durations;
        std::vector<int> barBeforeNote;  // indices of the notes a bar line precedes
    };
    const std::vector<const char*> twelveTriplets(12, "12");
    std::vector<const char*> triplets = twelveTriplets;
    triplets.push_back("4 ");
    const Case cases[] = {
        {{"4 ", "4 ", "4 ", "4 ", "4 "}, {4}},
        {{"4 ", "4 ", "4 ", "4 "}, {}},                                    // no further note: no bar line
        {{"4 ", "4 ", "4 ", "2 ", "4 ", "4 ", "4 ", "4 ", "4 "}, {4, 8}},  // 1.25 drops its excess
        {{"2.", "4 ", "4 "}, {2}},
        {{"4.", "8 ", "2 ", "4 "}, {3}},
        {{"8.", "16", "4 ", "2 ", "1 ", "4 "}, {4, 5}},
        {triplets, {12}},
        {{"1 ", "1 ", "1 "}, {1, 2}},
    };
    // The time signature only shows as digits: 3/4 puts the lines in the same places.
    for (const int beatsPerBar : {4, 3})
        for (const Case& c : cases) {
            HandStore hs;
            for (std::size_t i = 0; i < c.durations.size(); ++i)
                hs.Add(1, {100 + 60 * static_cast<int>(i), E, c.durations[i]});
            const QImage image = Render(hs, AllChecked(), beatsPerBar, 4);
            for (std::size_t i = 1; i < c.durations.size(); ++i) {
                const int x = 100 + 60 * static_cast<int>(i) - 20;
                const bool expected =
                    std::find(c.barBeforeNote.begin(), c.barBeforeNote.end(), i) != c.barBeforeNote.end();
                SCOPED_TRACE("bar before note " + std::to_string(i) + " of " + c.durations[0] + "...");
                for (int row = 70; row <= 102; ++row) ASSERT_TRUE(IsBlack(image, x, row) || !expected) << row;
                EXPECT_EQ(IsBlack(image, x, 74), expected);  // a row between staff lines
                EXPECT_TRUE(IsWhite(image, x, 103));         // top + 33 itself is not drawn
                EXPECT_TRUE(IsWhite(image, x, 69));
            }
        }
}

TEST(RenderScoreTest, RestsAndUnknownNamesCountTowardsTheBar) {
    HandStore hs;
    hs.Add(0, {100, RestNoteIndex, "2 "});
    hs.Add(0, {160, UnknownNoteIndex, "4 "});
    hs.Add(0, {220, E, "4 "});
    hs.Add(0, {280, E, "4 "});
    const QImage image = Render(hs);
    EXPECT_TRUE(IsBlack(image, 260, 74));
    EXPECT_TRUE(IsWhite(image, 200, 74));
}

TEST(RenderScoreTest, TieArcJoinsATiedPairOfOneTrack) {
    HandStore hs;
    hs.Add(0, {100, E, "4 ", 0, true});
    hs.Add(0, {160, E, "4 ", 0, false, true});
    hs.Add(0, {220, G, "4 ", 0, false, true});  // TiedIn, but the note before is not Tied
    hs.Add(1, {100, A, "4 ", 0, false, true});  // first note of its track: no arc
    const int y = 70 - 4;
    Picture expected = EmptyScore(270);
    expected.Cell(ImageList1(), 100, y, 4)
        .Cell(ImageList1(), 160, y, 4)
        .Arc(103, y + 42, 165, y + 52, 103 - 1000, y + 47, 165 + 1000, y + 47)
        .Cell(ImageList1(), 220, 70 - 11, 4)
        .Cell(ImageList1(), 100, 70 - 15, 4);
    const QImage image = Render(hs);
    ExpectPicture(image, expected);
    EXPECT_TRUE(IsBlack(image, 133, y + 51));  // the arc's lowest point, under the heads
}

// Glyphs drawn for a few notes spread over the tracks of the first two staves.
struct ChordCase {
    const char* name;
    std::vector<std::pair<int, HandNote>> notes;  // track, note
    std::vector<int> glyphs;                      // glyph drawn per note, -1: none
};

TEST(RenderScoreTest, FlagMergeAndRestSuppressionWithinOneStaff) {
    const ChordCase cases[] = {
        {"eighths, upper first", {{0, {200, G, "8 "}}, {1, {200, E, "8 "}}}, {6, 4}},
        {"eighths, lower first", {{0, {200, E, "8 "}}, {2, {200, G, "8 "}}}, {4, 6}},
        {"dotted eighths", {{0, {200, E, "8."}}, {1, {200, G, "8."}}}, {5, 7}},
        {"sixteenths", {{1, {200, E, "16"}}, {2, {200, G, "16"}}}, {4, 9}},
        {"eighth under a quarter keeps its flag", {{0, {200, G, "4 "}}, {1, {200, E, "8 "}}}, {4, 6}},
        {"same height keeps both flags", {{0, {200, E, "8 "}}, {1, {200, E, "8 "}}}, {6, 6}},
        {"other staff does not merge", {{0, {200, E, "8 "}}, {3, {200, G, "8 ", 1}}}, {6, 6}},
        {"three voices", {{0, {200, E, "8 "}}, {1, {200, G, "8 "}}, {2, {200, C, "8 "}}}, {4, 6, 4}},
        {"rest under a note", {{1, {200, RestNoteIndex, "4 "}}, {0, {200, E, "4 "}}}, {-1, 4}},
        {"rest under a note of a later track", {{1, {200, RestNoteIndex, "4 "}}, {2, {200, E, "4 "}}}, {-1, 4}},
        {"two rests hide each other", {{0, {200, RestNoteIndex, "8 "}}, {2, {200, RestNoteIndex, "8 "}}}, {-1, -1}},
        {"rest with a note on another staff", {{1, {200, RestNoteIndex, "4 "}}, {3, {200, E, "4 "}}}, {13, 4}},
        {"rest beside a note-off's X", {{1, {200, RestNoteIndex, "4 "}}, {0, {199, E, "4 "}}}, {13, 4}},
    };
    for (const ChordCase& c : cases) {
        HandStore hs;
        // Notes are added in track order so the store's X order holds.
        for (const auto& [track, note] : c.notes) hs.Add(track, note);
        Picture expected = EmptyScore(250);
        std::vector<std::size_t> order(c.notes.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](auto a, auto b) { return c.notes[a].first < c.notes[b].first; });
        for (std::size_t i : order) {
            const auto& [track, note] = c.notes[i];
            if (c.glyphs[i] < 0) continue;
            const int top = Tops[track / 3];
            const int y = note.NoteIndex == RestNoteIndex ? top - 7
                          : note.NoteIndex == G           ? top - 11 - 27 * note.OctaveShift
                          : note.NoteIndex == C           ? top + 4
                                                          : top - 4;
            expected.Cell(ImageList1(), note.X, y, c.glyphs[i]);
            if (note.NoteIndex == C) expected.Line(note.X - 5, y + 35, note.X + 13, y + 35);
        }
        SCOPED_TRACE(c.name);
        ExpectPicture(Render(hs), expected);
    }
}

TEST(RenderScoreTest, UncheckedTrackIsGreyedButNotItsLines) {
    HandStore hs;
    hs.Add(1, {100, CSharp, "2 "});
    hs.Add(1, {160, CSharp, "2 ", 0, true});
    hs.Add(1, {220, CSharp, "4 ", 0, false, true});
    hs.Add(2, {100, E, "4 "});
    CheckedTracks checked = AllChecked();
    checked[1] = false;
    const int y = 70 + 4;
    Picture expected = EmptyScore(270);
    for (int x : {100, 160, 220}) {
        expected.Cell(ImageList1(), x, y, x == 220 ? 4 : 2, false).Cell(ImageList1(), x - 8, y - 1, 19, false);
        if (x == 220) expected.Arc(163, y + 42, 225, y + 52, 163 - 1000, y + 47, 225 + 1000, y + 47);
        expected.Line(x - 5, y + 35, x + 13, y + 35);
    }
    expected.Line(200, 70, 200, 103);  // the bar line after two halves
    expected.Cell(ImageList1(), 100, 70 - 4, 4);
    const QImage image = Render(hs, checked);
    ExpectPicture(image, expected);
}

TEST(RenderScoreTest, WidthIsTheWidestXPlusFifty) {
    HandStore hs;
    hs.Add(0, {100});
    hs.Add(4, {300});
    hs.Add(4, {420, UnknownNoteIndex});  // drawn as nothing, still counts
    hs.Add(8, {350});
    ScoreSurface surface;
    RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
    EXPECT_EQ(surface.Width(), 470);
}

TEST(RenderScoreTest, RenderErrorLeavesThePartialPicture) {
    ScoreSurface surface;
    {
        HandStore earlier;
        earlier.Add(0, {1184});
        RenderScore(earlier.Store(), AllChecked(), 4, 4, surface);
        ASSERT_EQ(surface.Width(), 1234);
    }
    HandStore hs;
    hs.Add(0, {100, E, "4 "});
    hs.Add(3, {100, E, "4 "});
    hs.Add(4, {160, G, "4 "});
    hs.Add(5, {100, D, "4 "});
    hs.Add(5, {160, D, "32"});  // no glyph for a thirty-second
    hs.Add(5, {220, D, "4 "});
    hs.Add(6, {100, E, "4 "});
    try {
        RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
        FAIL() << "no error";
    } catch (const NoGlyphError& e) {
        EXPECT_STREQ(
            e.what(),
            "'' is not a valid integer value: no glyph for the duration '32' of the note at 240 ms in track 6");
        EXPECT_EQ(e.Track, 5);
        EXPECT_EQ(e.Slot, 2);  // the second note's note-on
    }
    EXPECT_EQ(surface.Width(), 1234);

    // The first staff is complete; the second has its clef, digits and the
    // notes before the failing one but no lines; the third is missing.
    Picture expected(1234);
    expected.StaffStart(70).Cell(ImageList1(), 100, 70 - 4, 4).StaffLines(70);
    expected.StaffStart(190)
        .Cell(ImageList1(), 100, 190 - 4, 4)
        .Cell(ImageList1(), 160, 190 - 11, 4)
        .Cell(ImageList1(), 100, 190, 4);
    EXPECT_EQ(FirstDifference(Whole(surface), expected.Image()), "");
}

// The lookup's message stays first; what follows says which token has no glyph.
TEST(RenderScoreTest, RenderErrorNamesTheDurationAndWhereItIs) {
    const struct {
        int track;
        HandNote note;
        const char* message;
    } cases[] = {
        {0,
         {90, C, "16."},
         "'' is not a valid integer value: no glyph for the duration '16.' of the note at 30 ms in track 1"},
        {8,
         {100, RestNoteIndex, "1. "},
         "'' is not a valid integer value: no glyph for the duration '1.' of the rest at 60 ms in track 9"},
        {2,
         {81, UnknownNoteIndex, ""},
         "'' is not a valid integer value: no glyph for the duration '' of the note at 3 ms in track 3"},
    };
    for (const auto& c : cases) {
        HandStore hs;
        hs.Add(c.track, {80, C, "4 "});
        hs.Add(c.track, c.note);
        ScoreSurface surface;
        try {
            RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const BrimoletError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(RenderScoreTest, FailedFlagMergeLookupCountsAsTheSameGlyph) {
    HandStore hs;
    hs.Add(0, {200, G, "32"});
    hs.Add(1, {200, E, "8 "});
    ScoreSurface surface;
    EXPECT_THROW(RenderScore(hs.Store(), AllChecked(), 4, 4, surface), BrimoletError);  // track 0 fails first
    // Track 1 alone, with the unlisted neighbour standing higher: merged.
    HandStore merged;
    merged.Add(0, {200, G, "32"});
    merged.Add(1, {200, E, "8 "});
    merged.Store().Tracks[0].Events[0].NoteIndex = G;
    std::swap(merged.Store().Tracks[0], merged.Store().Tracks[2]);
    for (int i = 0; i < 2; ++i) merged.Store().Tracks[2].Events[i].Track = 2;
    // Render only up to the error in track 2: track 1 is drawn before it.
    EXPECT_THROW(RenderScore(merged.Store(), AllChecked(), 4, 4, surface), BrimoletError);
    Picture expected(surface.Width());
    expected.StaffStart(70).Cell(ImageList1(), 200, 70 - 4, 4);
    EXPECT_EQ(FirstDifference(Whole(surface), expected.Image()), "");
}

}  // namespace
}  // namespace brimolet::test

namespace brimolet::test {
namespace {

// Records no reader makes, filled in by hand: nothing is drawn outside the
// picture, nothing is read outside the tracks, and the width does not wrap.
TEST(RenderScoreTest, ExtremeRecordsStayInsideThePicture) {
    HandStore hs;
    hs.Add(0, {-5000, E, "4 "});
    hs.Add(0, {300, E, "4 ", 1000});  // far above the picture
    hs.Add(1, {300, -3, "4 "});       // no row of the pitch table
    hs.Add(2, {400, C, "8 "});
    hs.Store().Tracks[2].Events.resize(1);  // odd: only the note-on
    hs.Add(5, {INT_MAX - 10, G, "4 "});
    ScoreSurface surface;
    RenderScore(hs.Store(), AllChecked(), 4, 4, surface);
    EXPECT_EQ(surface.Width(), INT_MAX);
    // The start and the far end can still be painted.
    const QImage start = surface.Image(QRect(0, 0, 500, 380));
    Picture expected(500);
    expected.StaffStart(70).StaffStart(190).StaffStart(310);
    expected.Cell(ImageList1(), 400, 74, 6).Line(395, 109, 413, 109);
    for (int top : {70, 190, 310}) expected.StaffLines(top);
    EXPECT_EQ(FirstDifference(start, expected.Image()), "");
    const QImage end = surface.Image(QRect(INT_MAX - 600, 0, 600, 380));
    EXPECT_EQ(end.width(), 600);
    EXPECT_TRUE(IsBlack(end, 599, 190));
}

}  // namespace
}  // namespace brimolet::test
