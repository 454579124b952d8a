/*
 * Checks the exact arithmetic that notation rests on, from a number written in a song to the value
 * shown on a staff. A written number becomes a NoteValue whose length is a Fraction of a whole
 * note, and the song reader stores that value on its events. Fractions also describe how a meter
 * divides its bar, so a length and a place in the bar compare without rounding. Key signatures are
 * tested through their names, in both directions. Most tests walk a table of cases.
 */
#include <gtest/gtest.h>

#include "notation/KeySignature.h"
#include "notation/Meter.h"
#include "notation/NoteValue.h"
#include "song/SongLoader.h"

namespace brimolet::notation {
namespace {

// A number n lasts 1/n of a whole note, half as much again when dotted. Type is the power of two
// of the shown symbol (0 a whole note, 2 a quarter), and actual to normal is the tuplet's ratio, 1
// to 1 for plain values. So 12 shows an eighth in a 3:2 tuplet: 1/8 * 2/3 = 1/12. A dotted 24
// shows a dotted sixteenth, 3/32 * 2/3 = 1/16.
TEST(NoteValueTest, WrittenNumbersAreValuesOfTuplets) {
    struct Case {
        int number;
        bool dotted;
        Fraction whole;
        int type, dots, actual, normal;
    };
    for (const Case& c : {Case{4, false, {1, 4}, 2, 0, 1, 1}, Case{8, true, {3, 16}, 3, 1, 1, 1},
                          Case{1, false, {1, 1}, 0, 0, 1, 1}, Case{12, false, {1, 12}, 3, 0, 3, 2},
                          Case{6, false, {1, 6}, 2, 0, 3, 2}, Case{3, false, {1, 3}, 1, 0, 3, 2},
                          Case{5, false, {1, 5}, 2, 0, 5, 4}, Case{24, true, {1, 16}, 4, 1, 3, 2},
                          Case{9, false, {1, 9}, 3, 0, 9, 8}, Case{99, false, {1, 99}, 6, 0, 99, 64}}) {
        SCOPED_TRACE(c.number);
        const NoteValue v = WrittenValue(c.number, c.dotted);
        ASSERT_TRUE(v.Known());
        EXPECT_EQ(v.Whole(), c.whole);
        EXPECT_EQ(v.Type(), c.type);
        EXPECT_EQ(v.Dots(), c.dots);
        EXPECT_EQ(v.TupletActual(), c.actual);
        EXPECT_EQ(v.TupletNormal(), c.normal);
        // Shown value times the ratio is the length it sounds.
        const Fraction shown = Fraction(1, 1 << c.type) * (c.dotted ? Fraction(3, 2) : Fraction(1));
        EXPECT_EQ(shown * Fraction(c.normal, c.actual), c.whole);
    }
    // Numbers run from 1 to 99; outside them the value is unknown, which Known() tells and no
    // exception does.
    EXPECT_FALSE(WrittenValue(0, false).Known());
    EXPECT_FALSE(WrittenValue(100, false).Known());
}

// Each entry, the rest included, makes two events, and both carry the value as written. The '='
// after the first D doesn't merge it with the next: 8. and 12 stay two values.
TEST(NoteValueTest, TheReaderStoresEachValueOnce) {
    const Song song = ReadSong("{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4    D  8.=  D 12    R 16  ", 50);
    ASSERT_FALSE(song.Error);
    const auto& events = song.Tracks[0].Events;
    // Fatal, because the loop below reads up to index 7.
    ASSERT_EQ(events.size(), 8u);
    const NoteValue expected[] = {{4, false}, {8, true}, {12, false}, {16, false}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[2 * i].Value, expected[i]) << i;
        EXPECT_EQ(events[2 * i + 1].Value, expected[i]) << i;
    }
}

TEST(FractionTest, ArithmeticStaysReducedAndOverflowThrows) {
    EXPECT_EQ(Fraction(1, 12) + Fraction(1, 4), Fraction(1, 3));
    EXPECT_EQ(Fraction(3, 8) - Fraction(3, 8), Fraction(0));
    EXPECT_EQ(Fraction(2, 3) * Fraction(9, 4), Fraction(3, 2));
    EXPECT_LT(Fraction(1, 3), Fraction(34, 100));
    EXPECT_EQ(Fraction(6, -4), Fraction(-3, 2));
    EXPECT_TRUE(Fraction(1, 8).IsPowerOfTwo());
    EXPECT_FALSE(Fraction(3, 8).IsPowerOfTwo());
    // Neighbouring numbers share no factor, so the common denominator would be near 2 to the 80th,
    // more than 64 bits hold. Reducing can't help, and the sum must throw instead of wrapping.
    EXPECT_THROW(Fraction(1, std::int64_t{1} << 40) + Fraction(1, (std::int64_t{1} << 40) - 1), NotationOverflow);
}

TEST(KeySignatureTest, NamesReadBackAsTheirKeys) {
    for (int fifths = -7; fifths <= 7; ++fifths)
        for (const bool minor : {false, true}) {
            const KeySignature key{fifths, minor};
            EXPECT_EQ(KeyOfName(key.Name()), key) << key.Name();
        }
    struct Case {
        const char* name;
        std::optional<KeySignature> key;
    };
    // Blanks around the name and the case of its letter don't matter. Fb major would need eight
    // flats, one more than a signature has, and a mode other than major or minor is not a key name
    // here.
    for (const Case& c : {Case{"F", KeySignature{-1, false}}, Case{" bb ", KeySignature{-2, false}},
                          Case{"F#m", KeySignature{3, true}}, Case{"D minor", KeySignature{-1, true}},
                          Case{"Eb major", KeySignature{-3, false}}, Case{"c# min", KeySignature{4, true}},
                          Case{"H", std::nullopt}, Case{"", std::nullopt}, Case{"Fb", std::nullopt},
                          Case{"G dorian", std::nullopt}, Case{"A#m", KeySignature{7, true}}}) {
        EXPECT_EQ(KeyOfName(c.name), c.key) << c.name;
    }
    EXPECT_EQ(KeySignature({-2, false}).TonicPitchClass(), 10);
    // The tonic is the minor key's own, F sharp (6 counted from C), not that of A major, which has
    // the same three sharps.
    EXPECT_EQ(KeySignature({3, true}).TonicPitchClass(), 6);
}

TEST(MeterTest, BeamGroupsAndDivisionsFollowTheMeter) {
    struct Case {
        int beats, unit;
        std::vector<Fraction> groups, divisions;
    };
    const Fraction q(1, 4), h(1, 2), dq(3, 8), e2(2, 8);
    // Beam groups can be finer than the main divisions: 4/4 beams in quarters but divides in
    // halves, and 12/8 has four groups in two divisions. Uneven meters have a fixed order, 3 + 2
    // for 5/8 and 2 + 2 + 3 for 7/8. Each list adds up to the whole bar.
    for (const Case& c : {Case{4, 4, {q, q, q, q}, {h, h}}, Case{3, 4, {q, q, q}, {q, q, q}},
                          Case{2, 4, {q, q}, {q, q}}, Case{6, 8, {dq, dq}, {dq, dq}},
                          Case{12, 8, {dq, dq, dq, dq}, {Fraction(3, 4), Fraction(3, 4)}},
                          Case{2, 2, {h, h}, {h, h}}, Case{3, 8, {dq}, {dq}}, Case{5, 8, {dq, e2}, {dq, e2}},
                          Case{7, 8, {e2, e2, dq}, {e2, e2, dq}}}) {
        const Meter m = Meter::Of(c.beats, c.unit);
        SCOPED_TRACE(std::to_string(c.beats) + "/" + std::to_string(c.unit));
        EXPECT_EQ(m.BeamGroups(), c.groups);
        EXPECT_EQ(m.MainDivisions(), c.divisions);
    }
    // A meter that can't be written, with no beats or a unit that is not a power of two, becomes
    // 4/4.
    EXPECT_EQ(Meter::Of(0, 4), (Meter{4, 4}));
    EXPECT_EQ(Meter::Of(3, 3), (Meter{4, 4}));
}

}  // namespace
}  // namespace brimolet::notation
