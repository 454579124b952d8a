/*
 * Brings a time signature into a range that can be written, then cuts its bar into beam groups,
 * which also serve as the divisions for rests where the bar is not simply halved.
 */
#include "notation/Meter.h"

namespace brimolet::notation {

namespace {

bool PowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

Meter Meter::Of(int beats, int unit) {
    // More than 64 beats or a unit above 64 also falls back to 4/4.
    if (beats <= 0 || !PowerOfTwo(unit) || beats > 64 || unit > 64) return {};
    return {beats, unit};
}

std::vector<Fraction> Meter::BeamGroups() const {
    std::vector<Fraction> groups;
    if (Compound()) {
        groups.assign(static_cast<std::size_t>(Beats / 3), Fraction(3, Unit));
    } else if (Unit >= 8 && Beats <= 3) {
        groups.push_back(BarLength());
    } else if (Unit >= 8) {
        // Groups of two units, the last of three when the count is odd.
        for (int left = Beats; left > 0;) {
            // An odd count of five or more always comes down to exactly 3: 7 gives 2, 2, 3, so no
            // single unit is left over.
            const int size = left == 3 ? 3 : 2;
            groups.push_back(Fraction(size, Unit));
            left -= size;
        }
        if (Beats % 2 == 1 && Beats == 5) std::swap(groups.front(), groups.back());  // 3 + 2, as 5/8 is counted
    } else {
        groups.assign(static_cast<std::size_t>(Beats), Fraction(1, Unit));
    }
    return groups;
}

std::vector<Fraction> Meter::MainDivisions() const {
    if ((Beats == 4 && Unit <= 4) || (Beats == 2 && Unit <= 2) || (Beats == 12 && Unit >= 8))
        return {BarLength() * Fraction(1, 2), BarLength() * Fraction(1, 2)};
    return BeamGroups();
}

}  // namespace brimolet::notation
