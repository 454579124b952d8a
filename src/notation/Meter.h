// A time signature and the groups engravers read it in: the bar's length,
// the beat groups that beams follow and the divisions that rests keep.
#pragma once

#include <vector>

#include "notation/Fraction.h"

namespace brimolet::notation {

struct Meter {
    int Beats = 4;
    int Unit = 4;

    // The song's Rhythm as notes can be written in it: a meter without a
    // beat (0/4, 4/0) or whose unit is no power of two is 4/4.
    static Meter Of(int beats, int unit);

    Fraction BarLength() const { return {Beats, Unit}; }
    // 6/8, 9/8, 12/8 ...: beats of three units.
    bool Compound() const { return Unit >= 8 && Beats % 3 == 0 && Beats >= 6; }
    // The lengths of the beam groups, in order, adding up to the bar:
    // quarters in 2/4, 3/4 and 4/4, dotted quarters in 6/8, halves in 2/2,
    // the whole bar in 3/8, 3 + 2 in 5/8, 2 + 2 + 3 in 7/8.
    std::vector<Fraction> BeamGroups() const;
    // The bar's first division, which a rest never hides unless it fills
    // the bar: the two halves of 4/4, 2/2 and 12/8, else the beam groups.
    std::vector<Fraction> MainDivisions() const;

    friend bool operator==(const Meter&, const Meter&) = default;
};

}  // namespace brimolet::notation
