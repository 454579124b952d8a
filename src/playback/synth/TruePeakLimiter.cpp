#include "playback/synth/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brimolet {

namespace {

// The gain falls over this long before a peak, a ramp gentle enough not to
// click, and rises again with this time constant once the peak has passed.
constexpr double AttackSeconds = 0.002;
constexpr double ReleaseSeconds = 0.08;
// The ramp's running sum is counted anew this often, so that rounding
// never piles up over a long song.
constexpr int RecountFrames = 1 << 14;

}  // namespace

TruePeakLimiter::TruePeakLimiter(double sampleRate, double ceilingDbtp)
    : ceiling_(std::pow(10.0, ceilingDbtp / 20.0)),
      releaseKeep_(std::exp(-1.0 / (ReleaseSeconds * sampleRate))),
      attack_(std::max(1, static_cast<int>(std::lround(AttackSeconds * sampleRate)))),
      latency_(HalfTaps + attack_ - 1),
      historyLeft_(2 * Taps),
      historyRight_(2 * Taps),
      holdValue_(static_cast<std::size_t>(attack_) + 1),
      holdFrame_(static_cast<std::size_t>(attack_) + 1),
      ramp_(static_cast<std::size_t>(attack_)),
      delayLeft_(static_cast<std::size_t>(latency_) + 1),
      delayRight_(static_cast<std::size_t>(latency_) + 1) {
    // Windowed sinc (Blackman) for the points a quarter, a half and three
    // quarters of the way from the window's middle frame to the next.
    for (int p = 0; p < Phases; ++p) {
        const double fraction = (p + 1) / 4.0;
        double sum = 0.0;
        for (int j = 0; j < Taps; ++j) {
            const double d = HalfTaps - 1 - j + fraction;
            const double sinc = std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
            const double x = std::numbers::pi * d / HalfTaps;
            const double window = 0.42 + 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
            coefficients_[p][j] = sinc * window;
            sum += coefficients_[p][j];
        }
        for (double& c : coefficients_[p]) c /= sum;  // a steady level stays as it is
    }
    Reset();
}

void TruePeakLimiter::Reset() {
    std::fill(historyLeft_.begin(), historyLeft_.end(), 0.0f);
    std::fill(historyRight_.begin(), historyRight_.end(), 0.0f);
    std::fill(delayLeft_.begin(), delayLeft_.end(), 0.0f);
    std::fill(delayRight_.begin(), delayRight_.end(), 0.0f);
    std::fill(ramp_.begin(), ramp_.end(), 1.0);
    historyAt_ = delayAt_ = rampAt_ = sinceRecount_ = 0;
    holdHead_ = holdCount_ = 0;
    rampSum_ = attack_;
    previousSegment_ = 0.0;
    envelope_ = lastGain_ = 1.0;
}

void TruePeakLimiter::Process(float* left, float* right, int frames, int stride) {
    for (int i = 0; i < frames; ++i) {
        float& l = left[static_cast<std::ptrdiff_t>(i) * stride];
        float& r = right[static_cast<std::ptrdiff_t>(i) * stride];
        lastGain_ = Step(l, r, l, r);
    }
}

double TruePeakLimiter::Step(float left, float right, float& outLeft, float& outRight) {
    // The window of the last Taps frames, oldest first; its middle frame c
    // is the one whose gain is decided now.
    historyLeft_[historyAt_] = historyLeft_[historyAt_ + Taps] = left;
    historyRight_[historyAt_] = historyRight_[historyAt_ + Taps] = right;
    historyAt_ = (historyAt_ + 1) % Taps;
    const float* wl = historyLeft_.data() + historyAt_;
    const float* wr = historyRight_.data() + historyAt_;

    // The highest point between frame c and the next, at four times the rate.
    double segment = std::max(std::fabs(wl[HalfTaps]), std::fabs(wr[HalfTaps]));
    for (const auto& phase : coefficients_) {
        double l = 0.0, r = 0.0;
        for (int j = 0; j < Taps; ++j) {
            l += phase[j] * wl[j];
            r += phase[j] * wr[j];
        }
        segment = std::max({segment, std::fabs(l), std::fabs(r)});
    }
    const double center = std::max(std::fabs(wl[HalfTaps - 1]), std::fabs(wr[HalfTaps - 1]));
    const double peak = std::max({center, previousSegment_, segment});
    previousSegment_ = segment;
    const double needed = peak > ceiling_ ? ceiling_ / peak : 1.0;

    // At once down to what the frame needs, slowly back up.
    envelope_ = std::min(needed, 1.0 - (1.0 - envelope_) * releaseKeep_);

    // The lowest of the last attack_ frames' envelopes, so that the ramp
    // below has reached it by the time the frame leaves.
    const long long c = frame_++;
    const int capacity = attack_ + 1;  // the window's frames and the one coming in
    while (holdCount_ > 0 && holdValue_[(holdHead_ + holdCount_ - 1) % capacity] >= envelope_) --holdCount_;
    const int tail = (holdHead_ + holdCount_) % capacity;
    holdValue_[tail] = envelope_;
    holdFrame_[tail] = c;
    ++holdCount_;
    if (holdFrame_[holdHead_] <= c - attack_) {
        holdHead_ = (holdHead_ + 1) % capacity;
        --holdCount_;
    }
    const double held = holdValue_[holdHead_];

    // The mean of the last attack_ held values: every one of them is at
    // most what the frame leaving now needs, since each hold covered it.
    rampSum_ += held - ramp_[rampAt_];
    ramp_[rampAt_] = held;
    rampAt_ = (rampAt_ + 1) % attack_;
    if (++sinceRecount_ == RecountFrames) {
        sinceRecount_ = 0;
        rampSum_ = 0.0;
        for (double v : ramp_) rampSum_ += v;
    }
    const double gain = std::min(1.0, rampSum_ / attack_);

    // Out goes the frame that came in latency_ frames ago.
    const int size = latency_ + 1;
    const int out = (delayAt_ + 1) % size;
    delayLeft_[delayAt_] = left;
    delayRight_[delayAt_] = right;
    outLeft = static_cast<float>(delayLeft_[out] * gain);
    outRight = static_cast<float>(delayRight_[out] * gain);
    delayAt_ = out;
    return gain;
}

}  // namespace brimolet
