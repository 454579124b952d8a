#include "playback/devices/builtin/SynthAudioDriver.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/jack/JackServerRate.h"
#include "playback/synth/SynthEngine.h"
#include "playback/synth/SynthLog.h"

namespace brimolet {

namespace {

// ALSA's library (which FluidSynth's ALSA driver uses) prints its messages
// on standard error: they go into the capture of the thread instead, and
// are dropped while none listens.
void KeepAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/, const char* format,
                     ...) {
    FluidLogCapture* capture = FluidLogCapture::Active();
    if (!capture || !format) return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    capture->Add("ALSA: ", text);
}

// SDL's audio must be initialised before FluidSynth's sdl2 driver opens.
bool SdlAudioReady(std::string& why) {
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
    // SDL would otherwise take over SIGINT and SIGTERM, and the program
    // would no longer end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) == 0) return true;
    why = SDL_GetError();
    return false;
}

bool NothingToPrepare(fluid_settings_t*, const BuiltInSynthOptions&, double&, std::string&) { return true; }

bool PrepareSdl(fluid_settings_t*, const BuiltInSynthOptions&, double&, std::string& why) {
    if (SdlAudioReady(why)) return true;
    why = "SDL: " + why;
    return false;
}

// Plays through a running server only, never starts one: a client of our
// own asks first (without starting a server), and tells the server's rate,
// which FluidSynth's driver renders at.
bool PrepareJack(fluid_settings_t* settings, const BuiltInSynthOptions& options, double& frameRate, std::string& why) {
    const std::optional<double> rate = RunningJackSampleRate(options.ClientName);
    if (!rate) {
        why = "no JACK server is running";
        return false;
    }
    frameRate = *rate;
    if (fluid_settings_setint(settings, "audio.jack.autoconnect", 1) == FLUID_FAILED ||
        fluid_settings_setstr(settings, "audio.jack.id", options.ClientName.c_str()) == FLUID_FAILED) {
        why = "its settings could not be made";
        return false;
    }
    return true;
}

// FluidSynth's PulseAudio stream holds one period, and its default of 64
// frames (1.5 ms) is more than a busy machine keeps filled: with every core
// busy the stream ran dry every few tenths of a second, each time losing
// or delaying sound. 512 frames (12 ms at 44.1 kHz) kept it filled there,
// and a block that long still takes each message handed over
// HandoverLeadMs early at its frame.
constexpr int PulsePeriodFrames = 512;

constexpr AudioDriverKind AudioDriverKinds[] = {
    {"pulseaudio", true, false, PulsePeriodFrames, NothingToPrepare},
    {"alsa", true, false, 0, NothingToPrepare},
    {"jack", true, true, 0, PrepareJack},
    {"oss", true, false, 0, NothingToPrepare},
    {"coreaudio", true, false, 0, NothingToPrepare},
    {"dsound", true, false, 0, NothingToPrepare},
    {"wasapi", true, false, 0, NothingToPrepare},
    {"waveout", true, false, 0, NothingToPrepare},
    {"sdl2", false, false, 0, PrepareSdl},
    {"file", false, false, 0, NothingToPrepare},
};

bool SetPeriod(fluid_settings_t* settings, int frames) {
    return frames <= 0 || fluid_settings_setint(settings, "audio.period-size", frames) != FLUID_FAILED;
}

// Deleting a driver joins its audio thread, and PulseAudio's can sit in a
// write for as long as the server's latency: 2 s on an idle null sink.
// Closed drivers are deleted on threads of their own.
class DriverTeardowns {
public:
    void Start(fluid_audio_driver_t* driver, fluid_settings_t* settings, std::shared_ptr<SynthFeed> feed,
               std::shared_ptr<SynthEngine> engine) {
        {
            std::lock_guard lock(mutex_);
            ++pending_;
        }
        try {
            // Copies: should the thread not start, these still hold the
            // feed and the engine until the driver is gone.
            std::thread([this, driver, settings, feed, engine]() mutable {
                delete_fluid_audio_driver(driver);
                delete_fluid_settings(settings);
                feed.reset();
                engine.reset();
                std::lock_guard lock(mutex_);
                if (--pending_ == 0) idle_.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            delete_fluid_audio_driver(driver);  // no thread to be had: here, then
            delete_fluid_settings(settings);
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) idle_.notify_all();
        }
    }

    bool WaitIdle(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, bound, [this] { return pending_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int pending_ = 0;
};

DriverTeardowns& Teardowns() {
    // Never destroyed: a stalled teardown thread may outlive the process's
    // wait at exit.
    static DriverTeardowns* const teardowns = new DriverTeardowns;
    // At exit, quick teardowns get to close their streams; a stalled one is
    // left to the end of the process.
    static const struct ExitWait {
        ~ExitWait() { teardowns->WaitIdle(std::chrono::milliseconds(100)); }
    } exitWait;
    return *teardowns;
}

}  // namespace

AudioDriverKind KindOf(std::string_view name) {
    for (const AudioDriverKind& kind : AudioDriverKinds)
        if (kind.Name == name) return kind;
    return {name, false, false, 0, NothingToPrepare};
}

void RouteDriverLogs() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(KeepAlsaMessage);
        SetUncapturedFluidErrorHandler(LoseRenderingFeed);
    });
}

namespace {
struct SettingsCopy {
    fluid_settings_t* From;
    fluid_settings_t* To;
    bool Failed = false;
};

void CopyAudioSetting(void* data, const char* name, int type) {
    auto* copy = static_cast<SettingsCopy*>(data);
    if (std::string_view(name).rfind("audio.", 0) != 0) return;
    bool copied = true;
    if (type == FLUID_NUM_TYPE) {
        double value = 0.0;
        copied = fluid_settings_getnum(copy->From, name, &value) != FLUID_FAILED &&
                 fluid_settings_setnum(copy->To, name, value) != FLUID_FAILED;
    } else if (type == FLUID_INT_TYPE) {
        int value = 0;
        copied = fluid_settings_getint(copy->From, name, &value) != FLUID_FAILED &&
                 fluid_settings_setint(copy->To, name, value) != FLUID_FAILED;
    } else if (type == FLUID_STR_TYPE) {
        char* value = nullptr;
        copied = fluid_settings_dupstr(copy->From, name, &value) != FLUID_FAILED && value &&
                 fluid_settings_setstr(copy->To, name, value) != FLUID_FAILED;
        fluid_free(value);
    }
    if (!copied) copy->Failed = true;
}
}  // namespace

fluid_settings_t* NewDriverSettings(const AudioDriverKind& kind, fluid_settings_t* engineSettings) {
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return nullptr;
    SettingsCopy copy{engineSettings, settings};
    fluid_settings_foreach(engineSettings, &copy, CopyAudioSetting);
    if (copy.Failed ||fluid_settings_setstr(settings, "audio.driver", std::string(kind.Name).c_str()) == FLUID_FAILED ||
        !SetPeriod(settings, kind.PeriodFrames)) {
        delete_fluid_settings(settings);
        return nullptr;
    }
    return settings;
}

std::unique_ptr<SynthAudioDriver> SynthAudioDriver::Open(const std::shared_ptr<SynthEngine>& engine,
                                                         const AudioDriverKind& kind, fluid_settings_t* settings,
                                                         double frameRate) {
    if (fluid_settings_setnum(settings, "synth.sample-rate", frameRate) == FLUID_FAILED) {
        delete_fluid_settings(settings);
        return nullptr;
    }
    auto opened = std::unique_ptr<SynthAudioDriver>(new SynthAudioDriver(engine, settings));
    if (kind.RendersThroughCallback) {
        opened->feed_ = std::make_shared<SynthFeed>(frameRate);
        opened->feed_->Synth = engine->Synth();
        if (engine->SampleRate() == 2 * frameRate) opened->feed_->Oversampling = 2;
        opened->feed_->RestartsAfterStalls = !kind.FramesKeepTheServersClock;
        opened->driver_ = new_fluid_audio_driver2(settings, RenderFeed, opened->feed_.get());
    } else {
        opened->driver_ = new_fluid_audio_driver(settings, engine->Synth());
    }
    if (!opened->driver_) return nullptr;
    return opened;
}

void SynthAudioDriver::Close() {
    if (!driver_) {
        if (settings_) delete_fluid_settings(settings_);
        settings_ = nullptr;
        return;
    }
    if (feed_) {
        SetLostHandler({});
        {
            std::lock_guard lock(feed_->Mutex);
            feed_->Synth = nullptr;
        }
        Teardowns().Start(driver_, settings_, std::move(feed_), engine_);
    } else {
        delete_fluid_audio_driver(driver_);
        delete_fluid_settings(settings_);
    }
    driver_ = nullptr;
    settings_ = nullptr;
}

bool FinishAudioTeardowns(std::chrono::milliseconds bound) { return Teardowns().WaitIdle(bound); }

}  // namespace brimolet
