// The half-band decimator that brings the built-in synthesizer's doubled
// rate down to the device's.
#include "playback/devices/builtin/HalfBandDecimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace brimolet {
namespace {

// Feeds sines, noise, an impulse and constant levels through the decimator and checks its level,
// its delay and its memory between calls. Decimate drives a fresh decimator over a whole signal in
// calls of a chosen size, and Sine and Rms make and measure the test tones.
constexpr double InRate = 88200.0;

std::vector<float> Sine(double hz, std::size_t samples) {
    std::vector<float> s(samples);
    for (std::size_t i = 0; i < samples; ++i)
        s[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / InRate));
    return s;
}

// Leaves out the samples before `from`, where the filter is still filling up.
double Rms(const std::vector<float>& s, std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(s.size() - from));
}

// `chunk` counts output samples, and each one consumes two input samples, hence the 2 * done. The
// last call is shortened to what is left, so a chunk larger than the output gives a single call.
std::vector<float> Decimate(const std::vector<float>& in, std::size_t chunk) {
    HalfBandDecimator decimator;
    std::vector<float> out(in.size() / 2);
    for (std::size_t done = 0; done < out.size(); done += chunk) {
        const std::size_t n = std::min(chunk, out.size() - done);
        decimator.Process(in.data() + 2 * done, out.data() + done, n);
    }
    return out;
}

TEST(HalfBandDecimator, PassesTheAudibleBandAndStopsWhatWouldFoldIntoIt) {
    struct Row {
        double Hz;
        double MinDb, MaxDb;  // output level against the input's
    };
    const Row rows[] = {
        {100.0, -0.05, 0.05}, {1000.0, -0.05, 0.05}, {10000.0, -0.05, 0.05}, {19000.0, -0.2, 0.2},
        // Above the output's Nyquist frequency: would alias into the audible band.
        {25000.0, -400.0, -70.0}, {30000.0, -400.0, -70.0}, {40000.0, -400.0, -70.0},
    };
    for (const Row& row : rows) {
        const std::vector<float> in = Sine(row.Hz, 88200);
        const std::vector<float> out = Decimate(in, 4096);
        // 1000 output samples span the same time as 2000 input samples. The 1e-30 keeps the
        // logarithm finite: total silence gives -600 dB, which falls below the -400 dB bound and
        // fails.
        const double db = 20.0 * std::log10(Rms(out, 1000) / Rms(in, 2000) + 1e-30);
        EXPECT_GE(db, row.MinDb) << row.Hz << " Hz";
        EXPECT_LE(db, row.MaxDb) << row.Hz << " Hz";
    }
}

TEST(HalfBandDecimator, AStreamCutIntoCallsAnywhereComesOutAsInOne) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> in(2 * 5000);
    for (float& s : in) s = noise(random);
    const std::vector<float> whole = Decimate(in, in.size());
    // Compared for exact equality, so the state carried between calls must not change even the
    // rounding.
    for (std::size_t chunk : {1u, 7u, 32u, 47u, 48u, 64u, 1000u}) EXPECT_EQ(Decimate(in, chunk), whole) << chunk;
}

TEST(HalfBandDecimator, AnImpulseComesOutItsFixedDelayLater) {
    std::vector<float> in(2 * 200, 0.0f);
    // An even input position maps to a whole output position: 120 becomes 60, plus the delay.
    const std::size_t at = 2 * 60;
    in[at] = 1.0f;
    const std::vector<float> out = Decimate(in, 37);
    std::size_t peak = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (std::abs(out[i]) > std::abs(out[peak])) peak = i;
    EXPECT_EQ(peak, at / 2 + HalfBandDecimator::DelayFrames);
    // The centre coefficient of a half-band filter is one half.
    EXPECT_NEAR(out[peak], 0.5, 0.01);
}

TEST(HalfBandDecimator, AResetForgetsTheStreamBefore) {
    std::vector<float> loud(2 * 100, 0.9f);
    const std::vector<float> quiet(2 * 100, 0.0f);
    // The run without a reset shows that the loud samples do reach into the next call; without it,
    // the zero after a reset would prove nothing.
    for (bool reset : {false, true}) {
        HalfBandDecimator decimator;
        std::vector<float> out(100);
        decimator.Process(loud.data(), out.data(), 100);
        if (reset) decimator.Reset();
        decimator.Process(quiet.data(), out.data(), 100);
        EXPECT_EQ(out[0] == 0.0f, reset) << "reset " << reset;
    }
}

}  // namespace
}  // namespace brimolet
