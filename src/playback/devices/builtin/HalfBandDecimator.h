// Halves a stream's rate: a linear-phase half-band low-pass, then every
// second sample. The built-in synthesizer renders live at twice the
// device's rate through it, so that a message lands on a grid of FluidSynth
// blocks half as coarse (32 device frames instead of 64).
#pragma once

#include <cstddef>
#include <vector>

namespace brimolet {

class HalfBandDecimator {
public:
    // The filter's taps either side of its centre: odd, for a half-band.
    static constexpr int HalfLength = 47;
    // What the filter delays the stream by, in output frames (a constant,
    // the same for every note).
    static constexpr int DelayFrames = (HalfLength - 1) / 2;

    HalfBandDecimator();

    // 2 * count samples in, count samples out; the filter's memory carries
    // over from one call to the next, so a stream cut into calls anywhere
    // comes out as in one call. `in` and `out` may not overlap.
    void Process(const float* in, float* out, std::size_t count);
    // Forgets what came before (a new stream).
    void Reset();

    // The filter's coefficient for offset k from the centre (|k| <= HalfLength).
    double Tap(int k) const { return taps_[static_cast<std::size_t>(k + HalfLength)]; }

private:
    std::vector<double> taps_;
    std::vector<float> history_;  // the last 2 * HalfLength input samples
};

}  // namespace brimolet
