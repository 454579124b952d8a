/*
 * Checks how MIDI key numbers become letters, signs and octaves under a key signature, and how a
 * key is found from note weights. Spelling cases go from a key name through KeyOfName to Spell,
 * and the result is compared both as text and by computing the MIDI number back from its parts.
 * Key finding runs on synthetic weights built from a scale, so no song is needed.
 */
#include <gtest/gtest.h>

#include <string>

#include "notation/Spelling.h"

namespace brimolet::notation {
namespace {

std::string Written(const SpelledPitch& p) {
    std::string text(1, p.StepName());
    // An Alter of 0 takes the second branch and adds an empty string, so naturals show no sign.
    text += p.Alter > 0 ? std::string(static_cast<std::size_t>(p.Alter), '#')
                        : std::string(static_cast<std::size_t>(-p.Alter), 'b');
    return text + std::to_string(p.Octave);
}

TEST(SpellingTest, PitchesAreWrittenInTheirKey) {
    struct Case {
        const char* key;
        int midi;
        const char* written;
    };
    for (const Case& c : {Case{"F", 70, "Bb4"}, Case{"Bb", 70, "Bb4"}, Case{"Bb", 63, "Eb4"}, Case{"G", 66, "F#4"},
                          Case{"C", 70, "Bb4"}, Case{"C", 66, "F#4"}, Case{"C", 61, "C#4"}, Case{"C", 63, "Eb4"},
                          Case{"Dm", 61, "C#4"}, Case{"Dm", 70, "Bb4"}, Case{"Am", 68, "G#4"},
                          Case{"Am", 66, "F#4"}, Case{"F", 71, "B4"}, Case{"Eb", 62, "D4"},
                          Case{"C#", 60, "B#3"}, Case{"Gb", 59, "Cb4"}, Case{"Gb", 71, "Cb5"},
                          Case{"E", 63, "D#4"}, Case{"Ab", 61, "Db4"}, Case{"C", 21, "A0"}, Case{"C", 127, "G9"},
                          Case{"C", 0, "C-1"}}) {
        const KeySignature key = *KeyOfName(c.key);
        const SpelledPitch p = Spell(c.midi, key);
        EXPECT_EQ(Written(p), c.written) << c.key << " " << c.midi;
        EXPECT_EQ(p.Key, c.midi);
        // The letter, its sign and octave sound the key it came from.
        static constexpr int Natural[] = {0, 2, 4, 5, 7, 9, 11};
        // The octave belongs to the letter, not the sounding key: B#3 gives 12 * 4 + 11 + 1 = 60,
        // and Cb5 gives 12 * 6 + 0 - 1 = 71.
        EXPECT_EQ(12 * (p.Octave + 1) + Natural[p.Step] + p.Alter, c.midi) << c.key << " " << c.midi;
    }
}

TEST(SpellingTest, SignatureAltersTheKeysLetters) {
    // Letters 0 C .. 6 B.
    const KeySignature d{2, false}, eb{-3, false}, cs{7, false};
    // Two sharps fall on steps 3 and 0 (F, C), three flats on 6, 2 and 5 (B, E, A).
    const int dAlters[] = {1, 0, 0, 1, 0, 0, 0}, ebAlters[] = {0, 0, -1, 0, 0, -1, -1};
    for (int step = 0; step < 7; ++step) {
        EXPECT_EQ(SignatureAlter(d, step), dAlters[step]) << step;
        EXPECT_EQ(SignatureAlter(eb, step), ebAlters[step]) << step;
        EXPECT_EQ(SignatureAlter(cs, step), 1) << step;
    }
}

// Weights of a scale's notes as a tune would sound them: the tonic and
// fifth longest.
PitchClassWeights TuneIn(int tonic, bool minor) {
    // Minor has its seventh raised: tonic 9 gives (9 + 11) % 12 = 8, the G# of A minor.
    static constexpr int Major[] = {0, 2, 4, 5, 7, 9, 11}, Minor[] = {0, 2, 3, 5, 7, 8, 11};
    static constexpr double Weight[] = {4, 1.5, 2, 1, 3, 1, 1};
    PitchClassWeights w{};
    for (int i = 0; i < 7; ++i) w[static_cast<std::size_t>((tonic + (minor ? Minor : Major)[i]) % 12)] += Weight[i];
    return w;
}

TEST(KeyFindingTest, TheProfilesFindTheKeyOfATune) {
    struct Case {
        int tonic;
        bool minor;
        KeySignature key;
    };
    // F major and D minor share one flat, so only the minor flag tells their results apart.
    for (const Case& c : {Case{5, false, {-1, false}}, Case{10, false, {-2, false}}, Case{7, false, {1, false}},
                          Case{0, false, {0, false}}, Case{2, true, {-1, true}}, Case{9, true, {0, true}},
                          Case{3, false, {-3, false}}, Case{11, false, {5, false}}, Case{6, false, {6, false}},
                          Case{4, true, {1, true}}}) {
        EXPECT_EQ(FindKey(TuneIn(c.tonic, c.minor)), c.key) << c.tonic << (c.minor ? "m" : "");
    }
    // With all weights zero, the result must be the default signature.
    EXPECT_EQ(FindKey({}), KeySignature{});
}

}  // namespace
}  // namespace brimolet::notation
