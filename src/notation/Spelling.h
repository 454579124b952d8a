// Which key a song's pitches imply, and how each pitch is written in a key.
#pragma once

#include <array>
#include <cstdint>

#include "notation/KeySignature.h"

namespace brimolet::notation {

// A written pitch: its letter (0 C, 1 D ... 6 B), sharps (+) or flats (-)
// and octave (4 holds middle C); Key is the MIDI key it sounds.
struct SpelledPitch {
    int Step = 0;
    int Alter = 0;
    int Octave = 4;
    int Key = 60;

    char StepName() const { return "CDEFGAB"[Step]; }
    // Lines and spaces counted from C0: one per letter.
    int Diatonic() const { return Octave * 7 + Step; }
    friend bool operator==(const SpelledPitch&, const SpelledPitch&) = default;
};

// The alteration the key signature gives a letter (0 C .. 6 B).
int SignatureAlter(const KeySignature& key, int step);

// The pitch of MIDI key `key` as written in `key`: its scale's letters,
// and outside the scale the spelling of the key's usual chromatic notes
// (in major the raised first, fourth and fifth and the lowered third and
// seventh; in minor the lowered second and the raised third, fourth,
// sixth and seventh). B flat in F, F sharp in G, C sharp in D minor.
SpelledPitch Spell(int key, const KeySignature& keySignature);

// Time spent on each pitch class (C = 0), in any unit.
using PitchClassWeights = std::array<double, 12>;

// The key of the Krumhansl-Kessler profile that correlates best with the
// weights (the Krumhansl-Schmuckler method); C major when nothing sounds.
// Of a tonic with two names the one of fewer accidentals is taken (F sharp
// major as six sharps rather than G flat's six flats: a tie keeps sharps).
KeySignature FindKey(const PitchClassWeights& weights);

}  // namespace brimolet::notation
