#include "playback/devices/builtin/FluidSynthOutput.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <glib.h>
#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "playback/devices/jack/JackMidiOutput.h"
#include "playback/synth/SoundFont.h"
#include "playback/synth/VelocityResponse.h"
#include "playback/timeline/SpscRing.h"
#include "playback/timeline/SynthLevel.h"
#include "song/SongLoader.h"

namespace brimolet {

namespace {

// FluidSynth reports its errors through its log, ALSA's library (which
// FluidSynth's ALSA driver uses) prints its own on standard error, and the
// SoundFont loader's library logs through GLib. All go into the capture of
// the thread that made the call, and from there into our error text. What
// FluidSynth or ALSA say while no capture listens (a real-time thread that
// may not raise its priority, say) is dropped, never printed; GLib's other
// messages keep their usual way.
class FluidLogCapture;
thread_local FluidLogCapture* activeCapture = nullptr;

class FluidLogCapture {
public:
    FluidLogCapture();
    ~FluidLogCapture() { activeCapture = previous_; }
    FluidLogCapture(const FluidLogCapture&) = delete;
    FluidLogCapture& operator=(const FluidLogCapture&) = delete;

    void Add(const char* prefix, const char* message) {
        if (text_.size() > 2000) return;
        if (!text_.empty()) text_ += "; ";
        text_ += prefix;
        text_ += message ? message : "";
    }
    std::string Text(const std::string& otherwise) const { return text_.empty() ? otherwise : text_; }

private:
    FluidLogCapture* previous_;
    std::string text_;
};

void KeepLogMessage(int level, const char* message, void*);

void KeepAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/, const char* format,
                     ...) {
    if (!activeCapture || !format) return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    activeCapture->Add("ALSA: ", text);
}

void KeepGlibMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    if (activeCapture) activeCapture->Add("", message);
    else g_log_default_handler(domain, level, message, data);
}

void RouteLibraryLogs() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, KeepLogMessage, nullptr);
        fluid_set_log_function(FLUID_ERR, KeepLogMessage, nullptr);
        fluid_set_log_function(FLUID_WARN, KeepLogMessage, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        snd_lib_error_set_handler(KeepAlsaMessage);
        g_log_set_default_handler(KeepGlibMessage, nullptr);
    });
}

FluidLogCapture::FluidLogCapture() : previous_(activeCapture) {
    RouteLibraryLogs();
    activeCapture = this;
}

void Check(int result, const char* what, const FluidLogCapture& capture) {
    if (result == FLUID_FAILED)
        throw BrimoletError(std::string("FluidSynth: ") + what + " failed: " + capture.Text("no reason given"));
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

}  // namespace

SynthEngine::SynthEngine(const std::string& soundFontPath, const SynthEngineOptions& options)
    : path_(soundFontPath), sampleRate_(options.SampleRate) {
    FluidLogCapture capture;
    settings_ = new_fluid_settings();
    if (!settings_)
        throw BrimoletError("FluidSynth: the settings could not be created: " + capture.Text("no reason given"));
    try {
        Check(fluid_settings_setnum(settings_, "synth.sample-rate", options.SampleRate), "setting the sample rate",
              capture);
        Check(fluid_settings_setint(settings_, "synth.cpu-cores", std::max(options.CpuCores, 1)),
              "setting the number of threads", capture);
        if (!options.RealtimePriority)
            Check(fluid_settings_setint(settings_, "audio.realtime-prio", 0), "lowering the thread priority", capture);
        // Samples are read when a program selects them, not all at start-up:
        // a General MIDI SoundFont is mostly instruments a song never uses.
        Check(fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1), "enabling dynamic sample loading",
              capture);
        {
            // The first synthesizer of the process fills FluidSynth's shared
            // default modulators; one made meanwhile on another thread would
            // copy them half written.
            static std::mutex creating;
            const std::lock_guard hold(creating);
            synth_ = new_fluid_synth(settings_);
        }
        if (!synth_)
            throw BrimoletError("FluidSynth: the synthesizer could not be created: " + capture.Text("no reason given"));
        if (fluid_synth_sfload(synth_, soundFontPath.c_str(), 1) == FLUID_FAILED)
            throw BrimoletError("The SoundFont " + soundFontPath +
                                " could not be loaded: " + capture.Text("no reason given"));
        if (!ShapeVelocityResponse(synth_))
            throw BrimoletError("FluidSynth: setting the velocity response failed: " + capture.Text("no reason given"));
        SetVolume(DefaultVolume, 1);
    } catch (...) {
        if (synth_) delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
        throw;
    }
}

SynthEngine::~SynthEngine() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

std::shared_ptr<SynthEngine> SynthEngine::Shared(const std::string& explicitPath) {
    static std::mutex mutex;
    static std::shared_ptr<SynthEngine> engine;
    const std::string path = FindSoundFont(explicitPath);
    std::lock_guard lock(mutex);
    if (!engine || engine->SoundFontPath() != path) engine = std::make_shared<SynthEngine>(path);
    return engine;
}

namespace {
// One packed short message, decoded into FluidSynth's calls.
void SendTo(fluid_synth_t* synth_, std::uint32_t message) {
    // Data bytes go to FluidSynth unmasked; it refuses values out of range.
    const int status = static_cast<int>(message & 0xFF);
    const int channel = status & 0x0F;
    const int data1 = static_cast<int>((message >> 8) & 0xFF);
    const int data2 = static_cast<int>((message >> 16) & 0xFF);
    switch (status & 0xF0) {
        case 0x80: fluid_synth_noteoff(synth_, channel, data1); break;
        case 0x90: fluid_synth_noteon(synth_, channel, data1, data2); break;
        case 0xA0: fluid_synth_key_pressure(synth_, channel, data1, data2); break;
        case 0xB0: fluid_synth_cc(synth_, channel, data1, data2); break;
        case 0xC0: fluid_synth_program_change(synth_, channel, data1); break;
        case 0xD0: fluid_synth_channel_pressure(synth_, channel, data1); break;
        case 0xE0: fluid_synth_pitch_bend(synth_, channel, (data2 << 7) | data1); break;
        default: break;  // system messages mean nothing to the synthesizer
    }
}
}  // namespace

void SynthEngine::Send(std::uint32_t message) { SendTo(synth_, message); }

void SynthEngine::RenderFloat(float* frames, int count) {
    FluidLogCapture capture;
    Check(fluid_synth_write_float(synth_, count, frames, 0, 2, frames, 1, 2), "rendering", capture);
}

void SynthEngine::RenderS16(std::int16_t* frames, int count) {
    FluidLogCapture capture;
    Check(fluid_synth_write_s16(synth_, count, frames, 0, 2, frames, 1, 2), "rendering", capture);
}

void SynthEngine::SetVolume(int volume, int voices) {
    fluid_synth_set_gain(synth_, static_cast<float>(VolumeGain(volume, voices)));
}

int SynthEngine::ActiveVoices() const { return fluid_synth_get_active_voice_count(synth_); }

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
    std::mutex Mutex;
    fluid_synth_t* Synth;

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
    double FramesPerMs = 0.0;
    std::int64_t Frames = 0;  // rendered so far
    bool RestartsAfterStalls = true;

    void Render(int length, int nfx, float** fx, int nout, float** out);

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

namespace {

// The feed whose driver runs on this thread, set by its render callback:
// FluidSynth reports a failed audio output on that thread, outside any
// call of ours. The driver's thread ends before its feed is released.
thread_local SynthFeed* renderingFeed = nullptr;

void KeepLogMessage(int level, const char* message, void*) {
    if (activeCapture) activeCapture->Add(level == FLUID_WARN ? "warning: " : "", message);
    else if (renderingFeed && (level == FLUID_ERR || level == FLUID_PANIC)) renderingFeed->Lose(message);
}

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

}  // namespace

void SynthFeed::Render(int length, int nfx, float** fx, int nout, float** out) {
    const double now = SteadyNowMs();
    if (!Anchored) {
        if (!(FramesPerMs > 0.0)) {
            double rate = 44100.0;
            fluid_settings_getnum(fluid_synth_get_settings(Synth), "synth.sample-rate", &rate);
            FramesPerMs = rate / 1000.0;
        }
        AnchorMs = now + PlacementSlackMs;
        Anchored = true;
    }
    // A stream that fell well behind (the server lost some of it, or asked
    // late) starts its moments anew from here, so later notes do not carry
    // the delay on; a driver's usual unevenness, up to a few of its blocks,
    // moves nothing.
    const double blockMs = length / FramesPerMs;
    if (RestartsAfterStalls &&
        now > AnchorMs + static_cast<double>(Frames) / FramesPerMs + std::max(RestartBehindMs, 3 * blockMs))
        AnchorMs = now + PlacementSlackMs - static_cast<double>(Frames) / FramesPerMs;
    const std::uint32_t generation = Generation.load(std::memory_order_acquire);
    Timed event;
    while (PendingCount < Pending.size() && Ring.Pop(event))
        if (event.Generation == generation) Pending[(PendingHead + PendingCount++) % Pending.size()] = event;
    // The block in pieces, split at each message's frame.
    constexpr int MaxBuffers = 64;
    float* outPart[MaxBuffers];
    float* fxPart[MaxBuffers];
    const bool split = nout <= MaxBuffers && nfx <= MaxBuffers;
    int done = 0;
    while (done < length) {
        int until = length;
        while (PendingCount > 0) {
            const Timed& next = Pending[PendingHead];
            if (next.DueMs > 0.0 && split) {
                const double frame =
                    std::nearbyint((next.DueMs - AnchorMs) * FramesPerMs) - static_cast<double>(Frames);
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
    Frames += length;
}

namespace {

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
    bool (*Prepare)(fluid_settings_t* settings, const BuiltInSynthOptions& options, double& frameRate,
                    std::string& why);
};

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
    KeepJackQuiet();
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(options.ClientName.c_str(), JackNoStartServer, &status);
    if (!probe) {
        why = "no JACK server is running";
        return false;
    }
    frameRate = jack_get_sample_rate(probe);
    jack_client_close(probe);
    if (fluid_settings_setint(settings, "audio.jack.autoconnect", 1) == FLUID_FAILED ||
        fluid_settings_setstr(settings, "audio.jack.id", options.ClientName.c_str()) == FLUID_FAILED) {
        why = "its settings could not be made";
        return false;
    }
    return true;
}

constexpr AudioDriverKind AudioDriverKinds[] = {
    {"pulseaudio", true, false, NothingToPrepare},
    {"alsa", true, false, NothingToPrepare},
    {"jack", true, true, PrepareJack},
    {"oss", true, false, NothingToPrepare},
    {"coreaudio", true, false, NothingToPrepare},
    {"dsound", true, false, NothingToPrepare},
    {"wasapi", true, false, NothingToPrepare},
    {"waveout", true, false, NothingToPrepare},
    {"sdl2", false, false, PrepareSdl},
    {"file", false, false, NothingToPrepare},
};

// A name the table does not know is left to FluidSynth, rendering itself.
AudioDriverKind KindOf(std::string_view name) {
    for (const AudioDriverKind& kind : AudioDriverKinds)
        if (kind.Name == name) return kind;
    return {name, false, false, NothingToPrepare};
}

// Deleting a driver joins its audio thread, and PulseAudio's can sit in a
// write for as long as the server's latency: 2 s on an idle null sink.
// Closed drivers are deleted on threads of their own.
class DriverTeardowns {
public:
    void Start(fluid_audio_driver_t* driver, std::shared_ptr<SynthFeed> feed, std::shared_ptr<SynthEngine> engine) {
        {
            std::lock_guard lock(mutex_);
            ++pending_;
        }
        try {
            // Copies: should the thread not start, these still hold the
            // feed and the engine until the driver is gone.
            std::thread([this, driver, feed, engine]() mutable {
                delete_fluid_audio_driver(driver);
                feed.reset();
                engine.reset();
                std::lock_guard lock(mutex_);
                if (--pending_ == 0) idle_.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            delete_fluid_audio_driver(driver);  // no thread to be had: here, then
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

// A driver that renders through our callback is deleted in the background
// once its feed is silent; one that renders from the synthesizer itself is
// deleted at once, since two drivers must never render one engine.
class SynthAudioDriver {
public:
    // Null when FluidSynth cannot open it; its log says why.
    // frameRate: the rate the stream plays at when the server decides it; 0:
    // the synthesizer's.
    static std::unique_ptr<SynthAudioDriver> Open(const std::shared_ptr<SynthEngine>& engine,
                                                  const AudioDriverKind& kind, double frameRate) {
        auto opened = std::unique_ptr<SynthAudioDriver>(new SynthAudioDriver(engine));
        if (kind.RendersThroughCallback) {
            opened->feed_ = std::make_shared<SynthFeed>();
            opened->feed_->Synth = engine->Synth();
            opened->feed_->FramesPerMs = frameRate / 1000.0;
            opened->feed_->RestartsAfterStalls = !kind.FramesKeepTheServersClock;
            opened->driver_ = new_fluid_audio_driver2(engine->Settings(), RenderFeed, opened->feed_.get());
        } else {
            opened->driver_ = new_fluid_audio_driver(engine->Settings(), engine->Synth());
        }
        if (!opened->driver_) return nullptr;
        return opened;
    }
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
    }

    void Close() {
        if (!driver_) return;
        if (feed_) {
            SetLostHandler({});
            {
                std::lock_guard lock(feed_->Mutex);
                feed_->Synth = nullptr;
            }
            Teardowns().Start(driver_, std::move(feed_), engine_);
        } else {
            delete_fluid_audio_driver(driver_);
        }
        driver_ = nullptr;
    }

private:
    explicit SynthAudioDriver(std::shared_ptr<SynthEngine> engine) : engine_(std::move(engine)) {}
    std::shared_ptr<SynthEngine> engine_;
    std::shared_ptr<SynthFeed> feed_;  // null for a driver without our callback
    fluid_audio_driver_t* driver_ = nullptr;
};

bool FinishAudioTeardowns(std::chrono::milliseconds bound) { return Teardowns().WaitIdle(bound); }

FluidSynthOutput::FluidSynthOutput(std::shared_ptr<SynthEngine> engine) : engine_(std::move(engine)) {}

FluidSynthOutput::FluidSynthOutput(std::shared_ptr<SynthEngine> engine, std::unique_ptr<SynthAudioDriver> driver,
                                   std::string driverName)
    : engine_(std::move(engine)), driver_(std::move(driver)), driverName_(std::move(driverName)) {}

FluidSynthOutput::~FluidSynthOutput() { ResetAndClose(); }

std::string FluidSynthOutput::LostReason() const {
    const std::string why = driver_ ? driver_->LostReason() : std::string();
    if (why.empty()) return {};
    return std::string("The MIDI device ") + BuiltInSynthName + " has gone away: its audio output (" + driverName_ +
           ") failed: " + why;
}

void FluidSynthOutput::SetLostHandler(std::function<void()> handler) {
    if (driver_) driver_->SetLostHandler(std::move(handler));
}

double FluidSynthOutput::LeadMs() const { return driver_ && driver_->PlacesMessages() ? HandoverLeadMs : 0.0; }

void FluidSynthOutput::Deliver(std::uint32_t message) { DeliverAt(message, 0.0); }

void FluidSynthOutput::DeliverAt(std::uint32_t message, double dueMs) {
    // Straight to the engine without a driver that places messages, in a
    // silence, and when the ring is full.
    if (direct_ || !driver_ || !driver_->PlacesMessages() || !driver_->Push(message, dueMs)) engine_->Send(message);
}

void FluidSynthOutput::SilenceDevice() {
    if (!driver_ || !driver_->PlacesMessages()) return MidiOutput::SilenceDevice();
    // What waits is dropped, and the engine silenced at once, between two
    // blocks: the next block is silent.
    driver_->DropWaitingAnd([this] {
        direct_ = true;
        MidiOutput::SilenceDevice();
        direct_ = false;
    });
}

void FluidSynthOutput::Close() { driver_.reset(); }

BuiltInSynthBackend::BuiltInSynthBackend(BuiltInSynthOptions options) : options_(std::move(options)) {}

MidiOpenResult BuiltInSynthBackend::Open(const std::string&) {
    std::shared_ptr<SynthEngine> engine;
    try {
        engine = SynthEngine::Shared(options_.SoundFontPath);
    } catch (const BrimoletError& error) {
        return MidiOpenResult::Failure(MidiNoSoundFont, error.what());
    }
    std::string tried;
    for (const auto& name : options_.AudioDrivers) {
        FluidLogCapture capture;
        std::string why;
        std::unique_ptr<SynthAudioDriver> driver;
        const AudioDriverKind kind = KindOf(name);
        double frameRate = 0.0;
        fluid_settings_t* settings = engine->Settings();
        if (!kind.Prepare(settings, options_, frameRate, why)) {
            if (why.empty()) why = capture.Text("it could not be readied");
        } else if (fluid_settings_setstr(settings, "audio.driver", name.c_str()) == FLUID_FAILED) {
            why = capture.Text("not a FluidSynth audio driver");
        } else if (!(driver = SynthAudioDriver::Open(engine, kind, frameRate))) {
            why = capture.Text("could not be opened");
        }
        if (driver) {
            return MidiOpenResult::Success(std::make_unique<FluidSynthOutput>(engine, std::move(driver), name));
        }
        if (!tried.empty()) tried += "; ";
        tried += name + " (" + why + ")";
    }
    if (tried.empty()) tried = "none";
    return MidiOpenResult::Failure(MidiNoAudioOutput, MidiResultDescription(MidiNoAudioOutput) + "; tried " + tried);
}

}  // namespace brimolet
