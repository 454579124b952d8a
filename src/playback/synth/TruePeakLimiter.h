// A true-peak limiter for the built-in synthesizer's stereo output, live and
// in the audio exports alike, so that the volume control can keep raising
// the level where the loudest notes' peaks would otherwise pass the ceiling.
//
// The peaks between samples are found at four times the rate (a windowed
// sinc interpolator), and the gain for each frame is settled before the
// frame leaves: the signal is delayed by LatencyFrames(), the gain falls
// over that delay ahead of a peak and rises again slowly. Both channels take
// the same gain, so the stereo image stays. Everything is allocated when
// the limiter is made; Process neither allocates nor locks, and may run on
// an audio thread.
#pragma once

#include <cstddef>
#include <vector>

namespace brimolet {

// The ceiling of the synthesizer's output: 1.5 dB under -0 dBTP plus a
// margin, so that a 16-bit file's rounding and another meter's interpolator
// still read -1 dBTP or less.
inline constexpr double LimiterCeilingDbtp = -1.5;

class TruePeakLimiter {
public:
    explicit TruePeakLimiter(double sampleRate, double ceilingDbtp = LimiterCeilingDbtp);

    // How many frames later a sample comes out than it went in.
    int LatencyFrames() const { return latency_; }

    // `frames` stereo frames in place: left[i * stride] and right[i * stride]
    // (stride 2 for interleaved frames, 1 for separate buffers). Out come
    // the frames that went in LatencyFrames() earlier, silence at first.
    void Process(float* left, float* right, int frames, int stride = 1);

    // Forgets everything that went in (what waits in the delay too): the
    // next frames out are silence, then what goes in after.
    void Reset();

    // The gain applied to the frame that came out last (1: untouched).
    double LastGain() const { return lastGain_; }

private:
    // Interpolation taps on each side of a point between two samples.
    static constexpr int HalfTaps = 8;
    static constexpr int Taps = 2 * HalfTaps;
    static constexpr int Phases = 3;  // the points a quarter, half and three quarters between

    double ceiling_;
    double releaseKeep_;  // how much of the reduction a frame keeps while the gain rises
    int attack_;          // frames of the hold and of the ramp before a peak
    int latency_;

    double coefficients_[Phases][Taps];

    // The last Taps input frames of each channel, twice over so that a
    // window of them is always contiguous.
    std::vector<float> historyLeft_, historyRight_;
    int historyAt_ = 0;
    double previousSegment_ = 0.0;  // the peak between the frame before and this one

    double envelope_ = 1.0;  // the gain each frame needs, released slowly

    // The lowest envelope of the last attack_ frames: a queue of increasing
    // values with their frame numbers.
    std::vector<double> holdValue_;
    std::vector<long long> holdFrame_;
    int holdHead_ = 0, holdCount_ = 0;

    // The mean of the last attack_ held gains.
    std::vector<double> ramp_;
    int rampAt_ = 0;
    double rampSum_ = 0.0;
    int sinceRecount_ = 0;

    // The input, delayed until its gain is settled.
    std::vector<float> delayLeft_, delayRight_;
    int delayAt_ = 0;

    long long frame_ = 0;
    double lastGain_ = 1.0;

    double Step(float left, float right, float& outLeft, float& outRight);
};

}  // namespace brimolet
