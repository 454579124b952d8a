// The built-in synthesizer's render callback for an audio driver: messages
// placed at the frames of their due moments.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "playback/devices/builtin/HalfBandDecimator.h"
#include "playback/synth/TruePeakLimiter.h"
#include "playback/timeline/SpscRing.h"

typedef struct _fluid_synth_t fluid_synth_t;

namespace brimolet {

// What a driver's render callback plays: the engine while its output is
// open, silence once it has closed. The mutex makes a close wait for a
// render in progress, so that no closed driver touches the engine after.
//
// Messages reach it through a ring, each rendered at the frame of its due
// moment on the steady clock (one sent at once: at the start of the next
// block), so device 0 keeps time as exactly as a JACK port: the frames of
// a block stand for consecutive moments from the first block's, whatever
// the moment the driver asks for them.
struct SynthFeed {
    // For a stream at frameRate (FramesPerMs is set from it).
    explicit SynthFeed(double frameRate) : FramesPerMs(frameRate / 1000.0), Limiter(frameRate) {}

    std::mutex Mutex;
    fluid_synth_t* Synth = nullptr;

    struct Timed {
        double DueMs;  // 0: at once
        std::uint32_t Message;
        std::uint32_t Generation;  // a silence drops what came before it
    };
    static constexpr std::size_t Capacity = 4096;  // far more than the lead holds
    SpscRing<Timed, Capacity> Ring;
    std::atomic<std::uint32_t> Generation{0};

    // The render thread's own (under Mutex).
    std::array<Timed, Capacity> Pending{};
    std::size_t PendingHead = 0, PendingCount = 0;
    bool Anchored = false;
    double AnchorMs = 0.0;  // the moment frame 0 stands for
    double FramesPerMs;  // the stream's, given by the driver's open
    std::int64_t Frames = 0;   // of the stream, rendered so far
    // The engine renders this many frames for each of the stream's, brought
    // down by a decimator per buffer.
    int Oversampling = 1;
    std::vector<HalfBandDecimator> Decimators;
    std::vector<std::vector<float>> Scratch;
    // On the stream's first two buffers, at its rate: the same limiter as
    // the audio exports'. Messages are placed its delay early, so that a
    // sound still leaves at the frame of its moment.
    TruePeakLimiter Limiter;
    bool RestartsAfterStalls = true;
    // Set once the stream has taken a block after its first: until then
    // the server may hold it (it has not asked for more yet).
    std::atomic<bool> Flowing{false};

    void Render(int length, int nfx, float** fx, int nout, float** out);
    // Engine frames [from, from + length) of the stream's block, split at
    // each pending message's frame.
    void RenderPlaced(std::int64_t from, int length, int nfx, float** fx, int nout, float** out);
    // The block rendered by the engine at Oversampling times its rate, in
    // pieces of at most ScratchFrames, and decimated into the buffers.
    void RenderOversampled(int length, int nfx, float** fx, int nout, float** out);
    static constexpr int ScratchFrames = 1024;

    // FluidSynth's error on the driver's thread: its audio output failed (a
    // sound server that went away) and the driver renders no more.
    void Lose(const char* why) {
        std::function<void()> handler;
        {
            std::lock_guard lock(LostMutex);
            if (!LostReason.empty()) return;
            LostReason = why && *why ? why : "no reason given";
            handler = LostHandler;
        }
        if (handler) handler();
    }
    std::mutex LostMutex;
    std::string LostReason;
    std::function<void()> LostHandler;
};

// FluidSynth's render callback (new_fluid_audio_driver2) for a SynthFeed.
int RenderFeed(void* data, int length, int nfx, float** fx, int nout, float** out);

// The feed whose driver renders on this thread, when there is one, hears
// that its audio output failed (FluidSynth's error outside any call of ours).
void LoseRenderingFeed(const char* why);

}  // namespace brimolet
