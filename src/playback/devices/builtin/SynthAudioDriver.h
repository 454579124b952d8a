// FluidSynth's audio drivers for the built-in synthesizer: which ones render
// through our callback, how each is readied, and a driver playing an engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/SynthFeed.h"
#include "playback/timeline/MidiOutput.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_audio_driver_t fluid_audio_driver_t;

namespace brimolet {

class SynthEngine;

// FluidSynth's audio drivers, as data: whether one renders through our
// callback (the others render from the synthesizer themselves, with no
// frame of their own for a message), and what readies it. Prepare says why
// it cannot play; it sets frameRate when the sound server decides the rate
// the stream plays at.
struct AudioDriverKind {
    std::string_view Name;
    bool RendersThroughCallback;
    // Whether the stream's frames keep to the sound server's clock however
    // late a block is asked for (JACK: a late cycle's sound is lost, the
    // frames go on), or a server that ran dry goes on later (PulseAudio,
    // ALSA), so that moments must start anew after a stall.
    bool FramesKeepTheServersClock;
    // The block the driver renders, in frames; 0: FluidSynth's default.
    int PeriodFrames;
    bool (*Prepare)(fluid_settings_t* settings, const BuiltInSynthOptions& options, double& frameRate,
                    std::string& why);
};

// The kind of the driver of that name; a name the table does not know is
// left to FluidSynth, rendering itself.
AudioDriverKind KindOf(std::string_view name);

// The settings a driver of that kind opens with: the engine's audio.*
// settings, then the kind's own (its Prepare adds more); null when
// FluidSynth refuses them. The driver's rate is its own, not the engine's.
fluid_settings_t* NewDriverSettings(const AudioDriverKind& kind, fluid_settings_t* engineSettings);

// Sends what FluidSynth's drivers and ALSA's library say into the log
// capture of the thread (FluidLogCapture), and a failed output's error on a
// driver's thread to its feed. Once per process; before any driver opens.
void RouteDriverLogs();

// A driver that renders through our callback is deleted in the background
// once its feed is silent; one that renders from the synthesizer itself is
// deleted at once, since two drivers must never render one engine.
class SynthAudioDriver {
public:
    // Null when FluidSynth cannot open it; its log says why. It takes the
    // settings (NewDriverSettings), which are the driver's alone. frameRate:
    // the rate the stream plays at. An engine at a whole multiple of it
    // renders through our callback that many times finer and is brought
    // down to the stream's rate.
    static std::unique_ptr<SynthAudioDriver> Open(const std::shared_ptr<SynthEngine>& engine,
                                                  const AudioDriverKind& kind, fluid_settings_t* settings,
                                                  double frameRate);
    ~SynthAudioDriver() { Close(); }
    SynthAudioDriver(const SynthAudioDriver&) = delete;
    SynthAudioDriver& operator=(const SynthAudioDriver&) = delete;

    // Empty while the driver plays; FluidSynth's error once its output failed.
    std::string LostReason() const {
        if (!feed_) return {};
        std::lock_guard lock(feed_->LostMutex);
        return feed_->LostReason;
    }
    void SetLostHandler(std::function<void()> handler) {
        if (!feed_) return;
        std::lock_guard lock(feed_->LostMutex);
        feed_->LostHandler = std::move(handler);
    }

    // Whether it renders through our callback, which places each message
    // at its frame.
    bool PlacesMessages() const { return feed_ != nullptr; }
    // Whether the stream takes sound; a driver without our callback cannot
    // tell, and is taken to.
    bool Flowing() const { return !feed_ || feed_->Flowing.load(std::memory_order_acquire); }
    // A message for the frame of dueMs (0: at once); false when the ring is
    // full (the driver has stopped asking for sound).
    bool Push(std::uint32_t message, double dueMs) {
        return feed_->Ring.Push({dueMs, message, feed_->Generation.load(std::memory_order_relaxed)});
    }
    // Drops what waits for its frame and runs `silence` between two blocks.
    template <typename Silence>
    void DropWaitingAnd(Silence&& silence) {
        std::lock_guard lock(feed_->Mutex);
        feed_->Generation.fetch_add(1, std::memory_order_release);
        feed_->PendingHead = feed_->PendingCount = 0;
        silence();
        feed_->Limiter.Reset();  // nor does its delay still hold sound
    }

    void Close();

private:
    SynthAudioDriver(std::shared_ptr<SynthEngine> engine, fluid_settings_t* settings)
        : engine_(std::move(engine)), settings_(settings) {}
    std::shared_ptr<SynthEngine> engine_;
    fluid_settings_t* settings_;  // the driver's own, deleted after it
    std::shared_ptr<SynthFeed> feed_;  // null for a driver without our callback
    fluid_audio_driver_t* driver_ = nullptr;
};
// Waits up to `bound` for the audio drivers that closed outputs left to
// finish their teardown; true when none is left. The process waits so, for
// 100 ms at most, when it ends.
bool FinishAudioTeardowns(std::chrono::milliseconds bound);

}  // namespace brimolet
