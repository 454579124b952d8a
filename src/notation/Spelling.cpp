#include "notation/Spelling.h"

#include <cmath>

namespace brimolet::notation {

namespace {

constexpr std::array<int, 7> NaturalPitchClass = {0, 2, 4, 5, 7, 9, 11};
// Letters in the order the signature adds sharps (F C G D A E B); flats
// come in the reverse order.
constexpr std::array<int, 7> SharpOrder = {3, 0, 4, 1, 5, 2, 6};

int Modulo(int value, int divisor) { return (value % divisor + divisor) % divisor; }

// Scale degree and its alteration against the key's scale, for each
// semitone above the tonic.
struct Degree {
    int Step;
    int Alter;
};
constexpr std::array<Degree, 12> MajorDegrees = {
    {{0, 0}, {0, 1}, {1, 0}, {2, -1}, {2, 0}, {3, 0}, {3, 1}, {4, 0}, {4, 1}, {5, 0}, {6, -1}, {6, 0}}};
constexpr std::array<Degree, 12> MinorDegrees = {
    {{0, 0}, {1, -1}, {1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}, {5, 0}, {5, 1}, {6, 0}, {6, 1}}};

}  // namespace

int SignatureAlter(const KeySignature& key, int step) {
    for (int i = 0; i < 7; ++i) {
        if (key.Fifths > i && SharpOrder[static_cast<std::size_t>(i)] == step) return 1;
        if (-key.Fifths > i && SharpOrder[static_cast<std::size_t>(6 - i)] == step) return -1;
    }
    return 0;
}

SpelledPitch Spell(int key, const KeySignature& keySignature) {
    const int tonic = keySignature.TonicPitchClass();
    // The tonic's letter: the key's name without its sign.
    const int position = keySignature.Fifths + (keySignature.Minor ? 4 : 1);
    const int tonicStep = SharpOrder[static_cast<std::size_t>(Modulo(position, 7))];
    const Degree degree = (keySignature.Minor ? MinorDegrees : MajorDegrees)[static_cast<std::size_t>(Modulo(key - tonic, 12))];
    SpelledPitch pitch;
    pitch.Key = key;
    pitch.Step = (tonicStep + degree.Step) % 7;
    pitch.Alter = SignatureAlter(keySignature, pitch.Step) + degree.Alter;
    // The octave of the letter: B sharp belongs to the octave below its
    // sound, C flat to the one above.
    const int c = key - NaturalPitchClass[static_cast<std::size_t>(pitch.Step)] - pitch.Alter;
    pitch.Octave = (c - Modulo(c, 12)) / 12 - 1;
    return pitch;
}

KeySignature FindKey(const PitchClassWeights& weights) {
    static constexpr std::array<double, 12> Major = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                     2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
    static constexpr std::array<double, 12> Minor = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                     2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
    double total = 0;
    for (double w : weights) total += w;
    if (!(total > 0)) return {};
    auto correlation = [&](const std::array<double, 12>& profile, int tonic) {
        double meanW = total / 12, meanP = 0;
        for (double p : profile) meanP += p / 12;
        double sxy = 0, sxx = 0, syy = 0;
        for (int pc = 0; pc < 12; ++pc) {
            const double x = weights[static_cast<std::size_t>(pc)] - meanW;
            const double y = profile[static_cast<std::size_t>(Modulo(pc - tonic, 12))] - meanP;
            sxy += x * y, sxx += x * x, syy += y * y;
        }
        return sxx > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
    };
    // The signature of each major tonic, fewest accidentals (F sharp: six sharps).
    static constexpr std::array<int, 12> MajorFifths = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    KeySignature best;
    double bestScore = -2;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (const bool minor : {false, true}) {
            const double score = correlation(minor ? Minor : Major, tonic);
            if (score > bestScore + 1e-12) {
                bestScore = score;
                // A minor key shares the signature of the major a minor third up.
                best = {MajorFifths[static_cast<std::size_t>(Modulo(tonic + (minor ? 3 : 0), 12))], minor};
            }
        }
    return best;
}

}  // namespace brimolet::notation
