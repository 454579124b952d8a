/*
 * Turns float samples into figures a test can compare: spectrum, pitch, loudness, likeness.
 * DominantFrequency builds on MagnitudeSpectrum, which windows the samples and hands them to the
 * in-place Fft; SpectrumSimilarity compares two such spectra. Nothing is kept between calls.
 */
#include "FrequencyAnalysis.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace brimolet::test {

namespace {

// Unscaled radix-2 transform in place; the length must be a power of two, since each pass joins
// blocks of equal halves.
void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Put the elements in bit-reversed order first, as the passes below expect: with n = 8,
    // element 1 (001) trades places with 4 (100). Without i < j the second visit would undo the
    // swap.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

}  // namespace

// Samples past the largest power of two are ignored: 48000 samples give n = 32768 and 16385
// magnitudes.
std::vector<double> MagnitudeSpectrum(const std::vector<float>& mono) {
    std::size_t n = 1;
    while (n * 2 <= mono.size()) n *= 2;
    std::vector<std::complex<double>> data(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double hann =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        data[i] = mono[i] * hann;
    }
    Fft(data);
    std::vector<double> magnitudes(n / 2 + 1);
    for (std::size_t i = 0; i < magnitudes.size(); ++i) magnitudes[i] = std::abs(data[i]);
    return magnitudes;
}

double DominantFrequency(const std::vector<float>& mono, double sampleRate) {
    const auto spectrum = MagnitudeSpectrum(mono);
    const std::size_t n = (spectrum.size() - 1) * 2;
    if (n < 4) return 0;
    const double binWidth = sampleRate / static_cast<double>(n);
    // At 48000 Hz and n = 32768 a bin is about 1.465 Hz wide, so bins 21 to 3413 are searched.
    // With first at least 1 and last at most size - 2, a peak between them has a neighbour on both
    // sides.
    const auto first = static_cast<std::size_t>(30 / binWidth) + 1;
    const auto last = std::min(spectrum.size() - 2, static_cast<std::size_t>(5000 / binWidth));
    std::size_t peak = first;
    for (std::size_t i = first; i <= last; ++i)
        if (spectrum[i] > spectrum[peak]) peak = i;
    const double a = spectrum[peak - 1], b = spectrum[peak], c = spectrum[peak + 1];
    // Magnitudes 1, 3, 2 give -3 here and an offset of about 0.17 bins toward the larger
    // neighbour; three equal ones give 0, which must not divide.
    const double denominator = a - 2 * b + c;
    const double offset = denominator != 0 ? 0.5 * (a - c) / denominator : 0;
    return (static_cast<double>(peak) + offset) * binWidth;
}

double SpectrumSimilarity(const std::vector<double>& a, const std::vector<double>& b) {
    double dot = 0, na = 0, nb = 0;
    // Bins beyond the shorter spectrum count neither in the product nor in the norms; a silent
    // side gives 0.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    return na > 0 && nb > 0 ? dot / std::sqrt(na * nb) : 0;
}

double Rms(const std::vector<float>& mono) {
    double sum = 0;
    for (float s : mono) sum += double(s) * s;
    return mono.empty() ? 0 : std::sqrt(sum / static_cast<double>(mono.size()));
}

std::vector<float> LeftChannel(const std::vector<float>& stereo) {
    std::vector<float> left(stereo.size() / 2);
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
    return left;
}

double KeyFrequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

std::vector<float> WithoutDropouts(const std::vector<float>& samples) {
    constexpr std::size_t ShortestDropout = 16;
    std::vector<float> kept;
    std::size_t zeros = 0;
    for (const float sample : samples) {
        if (sample != 0.0f) {
            // A run is judged only once it has ended: 15 zeros are put back, 16 are left out. The
            // same test after the loop settles a run at the very end.
            if (zeros < ShortestDropout) kept.insert(kept.end(), zeros, 0.0f);
            zeros = 0;
            kept.push_back(sample);
        } else {
            ++zeros;
        }
    }
    if (zeros < ShortestDropout) kept.insert(kept.end(), zeros, 0.0f);
    return kept;
}

}  // namespace brimolet::test
