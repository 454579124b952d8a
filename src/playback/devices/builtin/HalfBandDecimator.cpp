#include "playback/devices/builtin/HalfBandDecimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brimolet {

namespace {
// Kaiser window's shape: about 85 dB down in the stop band with 95 taps,
// the pass band flat to about 20 kHz at an output of 44.1 kHz.
constexpr double KaiserBeta = 8.0;

double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}
}  // namespace

HalfBandDecimator::HalfBandDecimator() : taps_(2 * HalfLength + 1, 0.0), history_(2 * HalfLength, 0.0f) {
    const double norm = BesselI0(KaiserBeta);
    double sum = 0.0;
    for (int k = -HalfLength; k <= HalfLength; ++k) {
        // Every even tap but the centre is zero: a half-band filter.
        double tap = 0.0;
        if (k == 0) tap = 0.5;
        else if (k % 2 != 0) tap = std::sin(std::numbers::pi * k / 2.0) / (std::numbers::pi * k);
        const double r = static_cast<double>(k) / HalfLength;
        tap *= BesselI0(KaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
        taps_[static_cast<std::size_t>(k + HalfLength)] = tap;
        sum += tap;
    }
    for (double& tap : taps_) tap /= sum;  // unity gain at 0 Hz
}

void HalfBandDecimator::Reset() { std::fill(history_.begin(), history_.end(), 0.0f); }

void HalfBandDecimator::Process(const float* in, float* out, std::size_t count) {
    const std::size_t past = history_.size();
    // Input sample i of this call is at(i); negative i reach into the history.
    auto at = [&](std::ptrdiff_t i) -> double {
        return i >= 0 ? in[i] : history_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(past) + i)];
    };
    const double centre = Tap(0);
    for (std::size_t n = 0; n < count; ++n) {
        // Output n is centred on input 2n + 1 - HalfLength: its newest input
        // is 2n + 1, the last of its pair.
        const std::ptrdiff_t mid = static_cast<std::ptrdiff_t>(2 * n + 1) - HalfLength;
        double acc = centre * at(mid);
        for (int k = 1; k <= HalfLength; k += 2) acc += Tap(k) * (at(mid - k) + at(mid + k));
        out[n] = static_cast<float>(acc);
    }
    // The newest 2 * HalfLength samples, for the next call.
    const std::size_t taken = 2 * count;
    if (taken >= past) {
        std::copy(in + (taken - past), in + taken, history_.begin());
    } else {
        std::copy(history_.begin() + static_cast<std::ptrdiff_t>(taken), history_.end(), history_.begin());
        std::copy(in, in + taken, history_.end() - static_cast<std::ptrdiff_t>(taken));
    }
}

}  // namespace brimolet
