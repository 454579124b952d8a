// The exact value of a written note: the song format's duration number N
// and its dot, as the reader stores it in each record. Read as music it is
// 1/N of a whole note (3/(2N) dotted); a number that is no power of two is
// a plain value in a tuplet: 12 is an eighth of a 3:2 triplet, 6 a quarter
// of one, 5 a quarter of a 5:4 quintuplet.
#pragma once

#include <cstdint>

#include "notation/Fraction.h"

namespace brimolet::notation {

struct NoteValue {
    std::uint8_t Number = 0;  // 1..99 as written; 0: no value (a record not made by a reader)
    bool Dotted = false;

    constexpr bool Known() const { return Number > 0; }

    // Length in whole notes as it sounds: 1/N, or 3/(2N) dotted.
    constexpr Fraction Whole() const { return Dotted ? Fraction(3, 2 * Number) : Fraction(1, Number); }

    // N = 2^k * m with m odd: m notes in the time of Normal(), the largest
    // power of two below m; 1:1 when N is a power of two.
    constexpr int TupletActual() const {
        int m = Number;
        while (m > 0 && m % 2 == 0) m /= 2;
        return m;
    }
    constexpr int TupletNormal() const {
        const int m = TupletActual();
        int p = 1;
        while (p * 2 < m) p *= 2;
        return m == 1 ? 1 : p;
    }
    constexpr bool InTuplet() const { return TupletActual() > 1; }
    // The plain value shown: 2^-Type of a whole note (0 whole, 1 half, 2
    // quarter, 3 eighth ...), before its dot.
    constexpr int Type() const {
        const int shown = Number / TupletActual() * TupletNormal();
        int type = 0;
        while ((1 << type) < shown) ++type;
        return type;
    }
    constexpr int Dots() const { return Dotted ? 1 : 0; }

    friend constexpr bool operator==(const NoteValue&, const NoteValue&) = default;
};

// The value of a duration number and its dot; none (Known() false) for a
// number outside 1..99, which the reader refuses.
constexpr NoteValue WrittenValue(int number, bool dotted) {
    if (number < 1 || number > 99) return {};
    return {static_cast<std::uint8_t>(number), dotted};
}

}  // namespace brimolet::notation
