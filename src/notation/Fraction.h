// An exact length or position in whole notes: a reduced fraction with a
// positive denominator. Arithmetic that would leave 64 bits throws
// NotationOverflow, so a song of many unrelated note values fails with a
// message instead of giving wrong measures.
#pragma once

#include <compare>
#include <cstdint>
#include <numeric>
#include <string>

#include "song/BrimoletError.h"

namespace brimolet::notation {

class NotationOverflow : public BrimoletError {
public:
    NotationOverflow() : BrimoletError("The song's note values are too many different ones to write as notes") {}
};

struct Fraction {
    std::int64_t Num = 0;
    std::int64_t Den = 1;

    constexpr Fraction() = default;
    constexpr Fraction(std::int64_t whole) : Num(whole) {}  // NOLINT: a whole number is a fraction
    constexpr Fraction(std::int64_t num, std::int64_t den) : Num(num), Den(den) { Normalize(); }

    constexpr bool IsZero() const { return Num == 0; }
    // A power of two (positive or negative exponent): lengths one plain
    // note value can show, dots aside.
    constexpr bool IsPowerOfTwo() const { return Num > 0 && (Num & (Num - 1)) == 0 && (Den & (Den - 1)) == 0; }
    double ToDouble() const { return static_cast<double>(Num) / static_cast<double>(Den); }
    std::string ToString() const { return std::to_string(Num) + "/" + std::to_string(Den); }

    friend constexpr Fraction operator+(Fraction a, Fraction b) {
        const std::int64_t g = std::gcd(a.Den, b.Den);
        const std::int64_t left = Mul(a.Num, b.Den / g), right = Mul(b.Num, a.Den / g);
        return {Add(left, right), Mul(a.Den / g, b.Den)};
    }
    friend constexpr Fraction operator-(Fraction a, Fraction b) { return a + Fraction{-b.Num, b.Den}; }
    friend constexpr Fraction operator*(Fraction a, Fraction b) {
        const std::int64_t g1 = std::gcd(a.Num, b.Den), g2 = std::gcd(b.Num, a.Den);
        const std::int64_t d1 = g1 == 0 ? 1 : g1, d2 = g2 == 0 ? 1 : g2;
        return {Mul(a.Num / d1, b.Num / d2), Mul(a.Den / d2, b.Den / d1)};
    }
    friend constexpr Fraction operator/(Fraction a, Fraction b) { return a * Fraction{b.Den, b.Num}; }
    Fraction& operator+=(Fraction b) { return *this = *this + b; }
    Fraction& operator-=(Fraction b) { return *this = *this - b; }

    friend constexpr bool operator==(const Fraction&, const Fraction&) = default;
    friend constexpr std::strong_ordering operator<=>(Fraction a, Fraction b) {
        // Cross products in 128 bits never overflow.
        const __int128 left = static_cast<__int128>(a.Num) * b.Den, right = static_cast<__int128>(b.Num) * a.Den;
        return left < right ? std::strong_ordering::less
               : left > right ? std::strong_ordering::greater
                              : std::strong_ordering::equal;
    }

    // How many whole `unit`s fit in this (rounded down, both positive).
    friend constexpr std::int64_t Floor(Fraction a) { return a.Num >= 0 ? a.Num / a.Den : -((-a.Num + a.Den - 1) / a.Den); }

private:
    static constexpr std::int64_t Mul(std::int64_t a, std::int64_t b) {
        std::int64_t r = 0;
        if (__builtin_mul_overflow(a, b, &r)) throw NotationOverflow();
        return r;
    }
    static constexpr std::int64_t Add(std::int64_t a, std::int64_t b) {
        std::int64_t r = 0;
        if (__builtin_add_overflow(a, b, &r)) throw NotationOverflow();
        return r;
    }
    constexpr void Normalize() {
        if (Den == 0) throw NotationOverflow();
        if (Den < 0) Num = -Num, Den = -Den;
        const std::int64_t g = std::gcd(Num, Den);
        if (g > 1) Num /= g, Den /= g;
    }
};

}  // namespace brimolet::notation
