// The built-in synthesizer's true-peak limiter, on small made-up signals:
// what is under the ceiling passes untouched, only delayed; what is over it
// comes out under it as libebur128 measures true peaks (4x oversampled),
// and no lower than it needs to; the gain comes back after a peak.
#include "playback/synth/TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "support/Loudness.h"

namespace brimolet {
namespace {

constexpr double Rate = 44100.0;

// Interleaved stereo frames of a signal, the same on both channels unless
// the right one is given.
std::vector<float> Frames(int count, const std::function<double(int)>& left,
                          const std::function<double(int)>& right = nullptr) {
    std::vector<float> frames(2 * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        frames[2 * static_cast<std::size_t>(i)] = static_cast<float>(left(i));
        frames[2 * static_cast<std::size_t>(i) + 1] = static_cast<float>(right ? right(i) : left(i));
    }
    return frames;
}

double Sine(double amplitude, double hz, int i, double phase = 0.0) {
    return amplitude * std::sin(2 * std::numbers::pi * hz * i / Rate + phase);
}

double Db(double gain) { return 20 * std::log10(gain); }

// Through a limiter in blocks of `block` frames, interleaved.
std::vector<float> Limited(std::vector<float> frames, int block = 512) {
    TruePeakLimiter limiter(Rate);
    const int count = static_cast<int>(frames.size() / 2);
    for (int at = 0; at < count; at += block)
        limiter.Process(frames.data() + 2 * at, frames.data() + 2 * at + 1, std::min(block, count - at), 2);
    return frames;
}

double TruePeakDb(const std::vector<float>& frames) {
    return test::MeasureLoudness(frames, 2, Rate).TruePeakDb;
}

TEST(TruePeakLimiter, SoundUnderTheCeilingComesOutExactlyAsItWentInOnlyLater) {
    TruePeakLimiter limiter(Rate);
    const int latency = limiter.LatencyFrames();
    ASSERT_GT(latency, 0);
    EXPECT_LT(latency, Rate * 0.005) << "more delay than a limiter needs";
    // -3 dBFS, under the ceiling everywhere, with the channels apart.
    const std::vector<float> in = Frames(
        8000, [](int i) { return Sine(0.7, 440, i); }, [](int i) { return Sine(0.5, 1250, i, 1.0); });
    const std::vector<float> out = Limited(in, 300);
    for (int i = 0; i < latency; ++i) ASSERT_EQ(out[2 * i], 0.0f) << "frame " << i << " before the delay";
    for (std::size_t i = 2 * static_cast<std::size_t>(latency); i < out.size(); ++i)
        ASSERT_EQ(out[i], in[i - 2 * static_cast<std::size_t>(latency)]) << "sample " << i;
}

// Loud signals, each over the ceiling in its own way.
TEST(TruePeakLimiter, LoudSoundComesOutUnderTheCeilingAsAnEbuMeterReadsIt) {
    struct Case {
        const char* what;
        std::vector<float> frames;
    };
    const Case cases[] = {
        // Samples at 0.71 of the wave's true peak of 1.4: a limiter that
        // looked at samples alone would let it through.
        {"a quarter of the rate, between its samples",
         Frames(20000, [](int i) { return Sine(1.4, Rate / 4, i, std::numbers::pi / 4); })},
        {"a loud tone 6 dB over", Frames(20000, [](int i) { return Sine(1.7, 997, i); })},
        // Struck out of silence: the gain must already be down when it lands.
        {"a sudden blow after silence",
         Frames(20000, [](int i) { return i < 5000 ? 0.0 : Sine(3.0, 3000, i) * std::exp(-(i - 5000) / 3000.0); })},
        {"a click of one sample", Frames(5000, [](int i) { return i == 2500 ? 2.5 : 0.0; })},
        {"one channel loud, the other quiet",
         Frames(
             20000, [](int i) { return Sine(0.1, 500, i); }, [](int i) { return Sine(2.0, 6000, i); })},
        {"bursts with rests between them",
         Frames(30000, [](int i) { return (i / 2000) % 2 ? Sine(2.2, 220 + i / 100, i) : 0.0; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(TruePeakDb(c.frames), 0.0) << "the fixture is not over the ceiling";
        const double peak = TruePeakDb(Limited(c.frames));
        EXPECT_LE(peak, LimiterCeilingDbtp + 0.1);
        EXPECT_LE(peak, -1.0);
    }
}

// No more than needed: a steady tone over the ceiling comes out at it.
TEST(TruePeakLimiter, ASteadyLoudToneComesOutAtTheCeilingNotBelowIt) {
    for (double overDb : {0.5, 6.0, 20.0}) {
        SCOPED_TRACE(std::to_string(overDb) + " dB over");
        const double amplitude = std::pow(10.0, (LimiterCeilingDbtp + overDb) / 20);
        const std::vector<float> out = Limited(Frames(44100, [&](int i) { return Sine(amplitude, 440, i); }));
        // The second half, once the gain has settled.
        const std::vector<float> settled(out.begin() + static_cast<long>(out.size() / 2), out.end());
        EXPECT_NEAR(TruePeakDb(settled), LimiterCeilingDbtp, 0.1);
    }
}

// The gain falls for a loud moment and comes back after it: a quiet tone
// after a blow is untouched again a second later, and not at once.
TEST(TruePeakLimiter, TheGainRisesBackSlowlyAfterAPeak) {
    TruePeakLimiter limiter(Rate);
    std::vector<float> blow = Frames(2000, [](int i) { return Sine(4.0, 1000, i); });
    limiter.Process(blow.data(), blow.data() + 1, 2000, 2);
    EXPECT_LT(Db(limiter.LastGain()), -6.0) << "a blow 12 dB over the ceiling was not held down";
    std::vector<float> quiet = Frames(2205, [](int i) { return Sine(0.1, 1000, i); });
    limiter.Process(quiet.data(), quiet.data() + 1, 2205, 2);
    const double after50ms = limiter.LastGain();
    EXPECT_LT(after50ms, 0.9) << "the gain jumped back: a pumping sound";
    EXPECT_GT(after50ms, 0.3) << "the gain stayed down";
    for (int block = 0; block < 20; ++block) limiter.Process(quiet.data(), quiet.data() + 1, 2205, 2);
    EXPECT_GT(limiter.LastGain(), 0.999) << "still held down a second later";
}

// Reset drops what waits in the delay; separate buffers and interleaved
// frames are limited alike.
TEST(TruePeakLimiter, ResetSilencesWhatWaitsAndBothLayoutsLimitAlike) {
    TruePeakLimiter limiter(Rate);
    std::vector<float> loud = Frames(1000, [](int i) { return Sine(2.0, 700, i); });
    limiter.Process(loud.data(), loud.data() + 1, 1000, 2);
    limiter.Reset();
    std::vector<float> silence(2 * 1000, 0.0f);
    limiter.Process(silence.data(), silence.data() + 1, 1000, 2);
    for (float s : silence) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(limiter.LastGain(), 1.0);

    const std::vector<float> in = Frames(
        6000, [](int i) { return Sine(2.0, 700, i); }, [](int i) { return Sine(1.2, 300, i); });
    const std::vector<float> interleaved = Limited(in, 6000);
    std::vector<float> left(6000), right(6000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = in[2 * i];
        right[i] = in[2 * i + 1];
    }
    TruePeakLimiter separate(Rate);
    separate.Process(left.data(), right.data(), 6000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], interleaved[2 * i]) << "frame " << i;
        ASSERT_EQ(right[i], interleaved[2 * i + 1]) << "frame " << i;
    }
}

}  // namespace
}  // namespace brimolet
