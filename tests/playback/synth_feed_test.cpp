// Device 0's feed places each message at the frame of its due moment: driven
// here as a driver drives it, block by block, with a note due at a known
// moment, and the onset found in what comes out.
#include "playback/devices/builtin/SynthFeed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "playback/devices/builtin/HalfBandDecimator.h"
#include "playback/synth/SynthEngine.h"

namespace brimolet {
namespace {

constexpr char SoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr double StreamRate = 48000.0;
constexpr int Block = 256;
constexpr std::uint32_t NoteOn = 0x00643C90;  // middle C, velocity 100, channel 1
// FluidSynth starts a note on a grid of 64 of its frames: 32 of the stream's
// when it renders at twice the stream's rate.
constexpr int GridFrames = 32;

double SteadyNowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A feed over an engine of its own, as an audio driver opens it, rendering
// at twice the stream's rate through the decimator.
struct DrivenFeed {
    SynthEngine engine{SoundFont, [] {
                           SynthEngineOptions options;
                           options.SampleRate = 2 * StreamRate;
                           options.RealtimePriority = false;
                           return options;
                       }()};
    SynthFeed feed{StreamRate};
    std::vector<float> left, right;  // everything rendered so far

    explicit DrivenFeed(bool restartsAfterStalls = false) {
        feed.Synth = engine.Synth();
        feed.Oversampling = 2;
        feed.RestartsAfterStalls = restartsAfterStalls;
        // The stream takes blocks from the start: no server holds it back.
        feed.Flowing = true;
    }
    // Stream frames from the engine's sound to the stream: the decimator's
    // and the limiter's delays.
    std::int64_t Delay() const { return HalfBandDecimator::DelayFrames + feed.Limiter.LatencyFrames(); }
    void Render(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            std::vector<float> l(Block), r(Block);
            float* out[2] = {l.data(), r.data()};
            RenderFeed(&feed, Block, 0, nullptr, 2, out);
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
        }
    }
    void Send(double dueMs, std::uint32_t message) {
        ASSERT_TRUE(feed.Ring.Push({dueMs, message, feed.Generation.load()}));
    }
    // The first frame at or after `from` whose level passes a tenth of the
    // loudest in the 20 ms after it first rose: the same frame of the same
    // note's rise, wherever it starts.
    std::int64_t Onset(std::int64_t from = 0) const {
        std::size_t first = static_cast<std::size_t>(from);
        while (first < left.size() && std::fabs(left[first]) < 1e-6f) ++first;
        float peak = 0;
        for (std::size_t i = first; i < std::min(left.size(), first + 960); ++i) peak = std::max(peak, std::fabs(left[i]));
        for (std::size_t i = first; i < left.size(); ++i)
            if (std::fabs(left[i]) >= 0.1f * peak && peak > 0) return static_cast<std::int64_t>(i);
        return -1;
    }
};

// A note due at stream frame G sounds from frame G: the engine renders it
// the decimator's and the limiter's delay early. A note sent at once at the
// start of a block is the reference: it sounds from that block's start plus
// the delay, the same rise, so the two onsets stand that far apart.
TEST(SynthFeed, ANoteSoundsAtTheFrameOfItsDueMomentThroughTheDecimator) {
    DrivenFeed reference, placed;
    const int referenceBlock = 20;  // its start: frame 5120, on FluidSynth's grid
    reference.Render(referenceBlock);
    reference.Send(0.0, NoteOn);
    reference.Render(40);

    placed.Render(1);
    // Due where the engine's early start lands on its grid.
    const std::int64_t due = 150 * GridFrames + placed.Delay();
    placed.Send(placed.feed.AnchorMs + static_cast<double>(due) / placed.feed.FramesPerMs, NoteOn);
    placed.Render(40);

    const std::int64_t referenceOnset = reference.Onset();
    const std::int64_t placedOnset = placed.Onset();
    ASSERT_GE(referenceOnset, 0);
    ASSERT_GE(placedOnset, 0);
    const std::int64_t referenceStart = referenceBlock * Block + reference.Delay();
    const std::int64_t rise = referenceOnset - referenceStart;  // from the note's start to the onset
    EXPECT_GE(rise, -HalfBandDecimator::DelayFrames) << "the reference sounded before its note";
    EXPECT_NEAR(placedOnset - rise, due, 2) << "placed at " << placedOnset << ", reference rise " << rise;
}

// After a stall the stream's moments start anew from now: a note due a
// while after the restart sounds that long after the frame then rendered,
// not earlier or later by the frames already rendered.
TEST(SynthFeed, AfterAStallMomentsStartAnewFromTheFrameThenRendered) {
    DrivenFeed feed(true);
    DrivenFeed reference;
    reference.Render(1);
    const std::int64_t refDue = 150 * GridFrames + reference.Delay();
    reference.Send(reference.feed.AnchorMs + static_cast<double>(refDue) / reference.feed.FramesPerMs, NoteOn);
    reference.Render(40);
    const std::int64_t rise = reference.Onset() - refDue;

    feed.Render(400);  // about two seconds of frames, faster than real time
    // The moment the stream's frames stood for fell a second behind: a stall.
    feed.feed.AnchorMs -= 1000.0 + 400.0 * Block / feed.feed.FramesPerMs;
    const std::int64_t framesBefore = feed.feed.Frames;
    const double before = SteadyNowMs();
    feed.Render(1);
    const double after = SteadyNowMs();
    // Frame `framesBefore` now stands for a moment within [before, after]
    // plus the placement's slack.
    const double standsFor = feed.feed.AnchorMs + static_cast<double>(framesBefore) / feed.feed.FramesPerMs;
    ASSERT_GE(standsFor, before) << "the anchor moved the wrong way";
    ASSERT_LE(standsFor, after + 20.0) << "the anchor moved the wrong way";

    // A note due 100 ms after that moment, on FluidSynth's grid.
    const double engineFrame = std::nearbyint((standsFor + 100.0 - feed.feed.AnchorMs) * 2 * feed.feed.FramesPerMs);
    const double delay = 2.0 * static_cast<double>(feed.Delay());
    const double onGrid = std::ceil((engineFrame - delay) / 64.0) * 64.0 + delay;
    const std::int64_t due = static_cast<std::int64_t>(onGrid / 2);
    feed.Send(feed.feed.AnchorMs + static_cast<double>(due) / feed.feed.FramesPerMs, NoteOn);
    feed.Render(40);
    const std::int64_t onset = feed.Onset(framesBefore);
    ASSERT_GE(onset, 0);
    EXPECT_NEAR(onset - rise, due, 2);
    EXPECT_NEAR(static_cast<double>(due - framesBefore), 100.0 * feed.feed.FramesPerMs, GridFrames + 1);
}

}  // namespace
}  // namespace brimolet
