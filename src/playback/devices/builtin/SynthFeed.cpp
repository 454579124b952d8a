#include "playback/devices/builtin/SynthFeed.h"

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "playback/synth/SynthEngine.h"
#include "playback/timeline/MidiOutput.h"

namespace brimolet {

namespace {

// The feed whose driver runs on this thread, set by its render callback:
// FluidSynth reports a failed audio output on that thread, outside any
// call of ours. The driver's thread ends before its feed is released.
thread_local SynthFeed* renderingFeed = nullptr;

double SteadyNowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// How much later than the first block's moment a message is placed: the
// driver may ask for blocks ahead of time by its buffer (up to ~23 ms for
// PulseAudio), and the sending thread hands messages over HandoverLeadMs
// early, a little late on a busy machine. This leaves room for both.
constexpr double PlacementSlackMs = 10.0;
// How far behind its moments a stream may fall before they start anew.
constexpr double RestartBehindMs = 40.0;
// More buffers than any of FluidSynth's drivers asks for.
constexpr int MaxBuffers = 64;

}  // namespace

int RenderFeed(void* data, int length, int nfx, float** fx, int nout, float** out) {
    // fluid_synth_process adds to what the buffers hold.
    for (int i = 0; i < nout; ++i)
        if (out && out[i]) std::fill_n(out[i], length, 0.0f);
    for (int i = 0; i < nfx; ++i)
        if (fx && fx[i]) std::fill_n(fx[i], length, 0.0f);
    auto* feed = static_cast<SynthFeed*>(data);
    renderingFeed = feed;
    std::lock_guard lock(feed->Mutex);
    if (feed->Synth) feed->Render(length, nfx, fx, nout, out);
    return FLUID_OK;
}

void LoseRenderingFeed(const char* why) {
    if (renderingFeed) renderingFeed->Lose(why);
}

void SynthFeed::Render(int length, int nfx, float** fx, int nout, float** out) {
    const double now = SteadyNowMs();
    if (!Anchored) {
        AnchorMs = now + PlacementSlackMs;
        Anchored = true;
    }
    // A stream that fell well behind (the server lost some of it, or asked
    // late) starts its moments anew from here, so later notes do not carry
    // the delay on; a driver's usual unevenness, up to a few of its blocks,
    // moves nothing. So does one that has just started flowing: a server
    // holds a new stream's first blocks for as long as it takes to start it.
    const double blockMs = length / FramesPerMs;
    const bool starts = !Flowing.load(std::memory_order_relaxed) && Frames >= 2 * static_cast<std::int64_t>(length);
    if (starts || (RestartsAfterStalls && now > AnchorMs + static_cast<double>(Frames) / FramesPerMs +
                                                    std::max(RestartBehindMs, 3 * blockMs)))
        AnchorMs = now + PlacementSlackMs - static_cast<double>(Frames) / FramesPerMs;
    if (starts) Flowing.store(true, std::memory_order_release);
    const std::uint32_t generation = Generation.load(std::memory_order_acquire);
    Timed event;
    while (PendingCount < Pending.size() && Ring.Pop(event))
        if (event.Generation == generation) Pending[(PendingHead + PendingCount++) % Pending.size()] = event;
    if (Oversampling == 1) {
        RenderPlaced(Frames, length, nfx, fx, nout, out);
    } else {
        RenderOversampled(length, nfx, fx, nout, out);
    }
    if (nout >= 2 && out && out[0] && out[1]) Limiter.Process(out[0], out[1], length);
    Frames += length;
}

void SynthFeed::RenderOversampled(int length, int nfx, float** fx, int nout, float** out) {
    const int buffers = nout + nfx;
    if (buffers > MaxBuffers) return;  // silence: FluidSynth has no driver like that
    const std::int64_t factor = Oversampling;
    if (Decimators.size() < static_cast<std::size_t>(buffers)) {
        // Once, at the stream's first block.
        Decimators.resize(static_cast<std::size_t>(buffers));
        Scratch.resize(static_cast<std::size_t>(buffers), std::vector<float>(ScratchFrames * factor));
    }
    // The stream's buffers, outputs first, and the engine's in their place.
    float* stream[MaxBuffers];
    float* engine[MaxBuffers];
    for (int i = 0; i < buffers; ++i) {
        stream[i] = i < nout ? (out ? out[i] : nullptr) : (fx ? fx[i - nout] : nullptr);
        engine[i] = stream[i] ? Scratch[static_cast<std::size_t>(i)].data() : nullptr;
    }
    for (int done = 0; done < length;) {
        const int piece = std::min(length - done, ScratchFrames);
        for (int i = 0; i < buffers; ++i)
            if (engine[i]) std::fill_n(engine[i], piece * factor, 0.0f);
        RenderPlaced((Frames + done) * factor, static_cast<int>(piece * factor), nfx, engine + nout, nout, engine);
        for (int i = 0; i < buffers; ++i)
            if (stream[i])
                Decimators[static_cast<std::size_t>(i)].Process(engine[i], stream[i] + done,
                                                                static_cast<std::size_t>(piece));
        done += piece;
    }
}

void SynthFeed::RenderPlaced(std::int64_t from, int length, int nfx, float** fx, int nout, float** out) {
    // The engine's frames per ms, and how much earlier its frames are due
    // to come out right after the decimator's and the limiter's delays.
    const double engineFramesPerMs = FramesPerMs * Oversampling;
    const double delay =
        Oversampling * ((Oversampling > 1 ? HalfBandDecimator::DelayFrames : 0) + Limiter.LatencyFrames());
    // The block in pieces, split at each message's frame.
    float* outPart[MaxBuffers];
    float* fxPart[MaxBuffers];
    const bool split = nout <= MaxBuffers && nfx <= MaxBuffers;
    int done = 0;
    while (done < length) {
        int until = length;
        while (PendingCount > 0) {
            const Timed& next = Pending[PendingHead];
            if (next.DueMs > 0.0 && split) {
                const double frame = std::nearbyint((next.DueMs - AnchorMs) * engineFramesPerMs) - delay -
                                     static_cast<double>(from);
                if (frame > done) {
                    if (frame < until) until = static_cast<int>(frame);
                    break;
                }
            }
            SendTo(Synth, next.Message);
            PendingHead = (PendingHead + 1) % Pending.size();
            --PendingCount;
        }
        for (int i = 0; i < nout && split; ++i) outPart[i] = out && out[i] ? out[i] + done : nullptr;
        for (int i = 0; i < nfx && split; ++i) fxPart[i] = fx && fx[i] ? fx[i] + done : nullptr;
        fluid_synth_process(Synth, until - done, nfx, split ? fxPart : fx, nout, split ? outPart : out);
        done = until;
    }
}

}  // namespace brimolet
