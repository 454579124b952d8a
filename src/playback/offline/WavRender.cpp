#include "playback/offline/WavRender.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "playback/synth/SynthEngine.h"
#include "playback/synth/SynthEngineOutput.h"
#include "playback/synth/TruePeakLimiter.h"
#include "playback/timeline/SynthLevel.h"
#include "song/BrimoletError.h"

namespace brimolet {

namespace {

constexpr int Channels = 2;
constexpr int BlockFrames = 4096;
constexpr int TailBlockFrames = 1024;
// Dither keeps a silent synthesizer at a sample or two; above this it still sounds.
constexpr int SilencePeak = 4;
constexpr std::uint32_t HeaderBytes = 44;

void PutLE(std::array<std::uint8_t, HeaderBytes>& header, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        header[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::array<std::uint8_t, HeaderBytes> WavHeader(std::uint32_t dataBytes) {
    std::array<std::uint8_t, HeaderBytes> h{};
    const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
    const std::size_t at[] = {0, 8, 12, 36};
    for (int i = 0; i < 4; ++i) {
        std::copy_n(tags[i], 4, h.begin() + static_cast<std::ptrdiff_t>(at[i]));
    }
    PutLE(h, 4, 36 + dataBytes, 4);
    PutLE(h, 16, 16, 4);  // fmt chunk size
    PutLE(h, 20, 1, 2);   // PCM
    PutLE(h, 22, Channels, 2);
    PutLE(h, 24, WavSampleRate, 4);
    PutLE(h, 28, WavSampleRate * Channels * 2, 4);  // bytes per second
    PutLE(h, 32, Channels * 2, 2);                  // bytes per frame
    PutLE(h, 34, 16, 2);                            // bits per sample
    PutLE(h, 40, dataBytes, 4);
    return h;
}

// The output file; removed again unless Commit() is reached.
class WavFile {
public:
    explicit WavFile(const std::string& path) : path_(path), file_((errno = 0, std::fopen(path.c_str(), "wb"))) {
        if (!file_) {
            Fail();
        }
        const auto header = WavHeader(0);
        Write(header.data(), header.size());
    }
    ~WavFile() {
        if (file_) {
            std::fclose(file_);
            std::remove(path_.c_str());
        }
    }
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    void Write(const void* data, std::size_t bytes) {
        errno = 0;
        if (std::fwrite(data, 1, bytes, file_) != bytes) {
            Fail();
        }
        written_ += bytes;
    }
    void Commit() {
        const std::uint64_t dataBytes = written_ - HeaderBytes;
        const auto header = WavHeader(static_cast<std::uint32_t>(dataBytes));
        errno = 0;
        if (std::fseek(file_, 0, SEEK_SET) != 0 ||
            std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
            Fail();
        }
        FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) {
            std::remove(path_.c_str());
            Fail();
        }
    }

private:
    // With the reason the system gave, a full disk say.
    [[noreturn]] void Fail() {
        throw BrimoletError("Unable to write to " + path_ +
                            (errno != 0 ? ": " + std::string(std::strerror(errno)) : ""));
    }
    std::string path_;
    FILE* file_;
    std::uint64_t written_ = 0;
};

// The engine's sound through the true-peak limiter, rounded to 16 bits.
// The limiter's delay is taken out: the frames of its first LatencyFrames()
// go unheard and Finish renders as many more, so each sound starts at the
// frame of its message, as without it.
class Renderer {
public:
    Renderer(SynthEngine& engine, const SampleSink& sink)
        : engine_(engine), sink_(sink), limiter_(engine.SampleRate()), unheard_(limiter_.LatencyFrames()) {}

    // Renders up to (not including) frame `until`; returns the peak of what
    // it rendered when asked to measure it.
    int RenderTo(std::int64_t until, bool measurePeak = false) {
        int peak = 0;
        while (frame_ < until) {
            const int n = static_cast<int>(std::min<std::int64_t>(BlockFrames, until - frame_));
            engine_.RenderFloat(sound_.data(), n);
            peak = std::max(peak, Pass(n, measurePeak));
            frame_ += n;
        }
        return peak;
    }
    // What the limiter still holds: the last LatencyFrames() of the engine's.
    void Finish() {
        for (int left = limiter_.LatencyFrames(); left > 0;) {
            const int n = std::min(left, BlockFrames);
            std::fill_n(sound_.begin(), n * Channels, 0.0f);
            Pass(n, false);
            left -= n;
        }
    }
    std::int64_t Frame() const { return frame_; }

private:
    // n frames of sound_ through the limiter, and on to the sink.
    int Pass(int n, bool measurePeak) {
        limiter_.Process(sound_.data(), sound_.data() + 1, n, Channels);
        const int skip = std::min(unheard_, n);
        unheard_ -= skip;
        int peak = 0;
        const int count = (n - skip) * Channels;
        const float* from = sound_.data() + skip * Channels;
        for (int i = 0; i < count; ++i) {
            samples_[static_cast<std::size_t>(i)] = ToS16(from[i]);
            if (measurePeak) peak = std::max(peak, std::abs(static_cast<int>(samples_[static_cast<std::size_t>(i)])));
        }
        if (count > 0) sink_(samples_.data(), n - skip);
        return peak;
    }
    // Rounded with triangular dither, as FluidSynth's own 16-bit output is;
    // the same noise in every run, so an export is the same file each time.
    std::int16_t ToS16(float sample) {
        const double dither = Uniform() - Uniform();
        const double v = std::nearbyint(static_cast<double>(sample) * 32767.0 + dither);
        return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    double Uniform() {
        noise_ = noise_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(noise_ >> 11) / 9007199254740992.0 - 0.5;
    }

    SynthEngine& engine_;
    const SampleSink& sink_;
    TruePeakLimiter limiter_;
    int unheard_;
    std::array<float, BlockFrames * Channels> sound_{};
    std::array<std::int16_t, BlockFrames * Channels> samples_{};
    std::uint64_t noise_ = 0x2545F4914F6CDD1DULL;
    std::int64_t frame_ = 0;
};

}  // namespace

std::int64_t FrameOfTime(double timeMs) {
    return static_cast<std::int64_t>(std::nearbyint(timeMs * WavSampleRate / 1000.0));
}

WavRenderResult RenderSamples(const std::vector<TimedMessage>& messages, const WavRenderOptions& options,
                              const SampleSink& sink) {
    if (options.Program < 0 || options.Program > 127) {
        throw BrimoletError("The instrument must be a number from 0 to 127");
    }
    const double lastMs = messages.empty() ? 0.0 : messages.back().TimeMs;
    const double tailMs = std::clamp(std::isnan(options.MaxTailMs) ? 0.0 : options.MaxTailMs, 0.0, 60000.0);
    const std::int64_t maxTail = FrameOfTime(tailMs) + TailBlockFrames;
    const std::int64_t maxFrames = (std::numeric_limits<std::uint32_t>::max() - 36) / (Channels * 2);
    if (!(lastMs >= 0.0 && lastMs * WavSampleRate / 1000.0 < static_cast<double>(maxFrames - maxTail))) {
        // The limit of a WAV file's sizes, which every audio export shares.
        throw BrimoletError("The song is too long for an audio file: it lasts more than " +
                            std::to_string(static_cast<int>((maxFrames - maxTail) / WavSampleRate / 60)) + " minutes");
    }
    const std::int64_t lastFrame = FrameOfTime(lastMs);

    // The built-in synthesizer's engine and send path, without an audio
    // driver: rendering runs as fast as it can. On one thread: FluidSynth's
    // voice threads take voices in whatever order they get to them and their
    // buffers are summed per thread, so the rounding, and now and then a
    // sample, would differ from one run to the next.
    SynthEngineOptions engineOptions;
    engineOptions.SampleRate = WavSampleRate;
    engineOptions.CpuCores = 1;
    engineOptions.RealtimePriority = false;
    const auto engine = std::make_shared<SynthEngine>(options.SoundFontPath, engineOptions);
    engine->SetVolume(options.Volume, SoundingVoices(messages));
    SynthEngineOutput output(engine);

    Renderer renderer(*engine, sink);
    for (int channel = 0; channel < TrackCount; ++channel) output.ProgramChange(channel, options.Program);
    const double progressStep = std::max<double>(lastFrame / 100.0, WavSampleRate);
    double nextProgress = 0.0;
    for (const TimedMessage& m : messages) {
        const std::int64_t frame = FrameOfTime(m.TimeMs);
        if (frame < renderer.Frame()) {
            throw BrimoletError("The song's events are not in time order");
        }
        renderer.RenderTo(frame);
        output.Send(m.Message);
        if (options.Progress && frame < lastFrame && static_cast<double>(frame) >= nextProgress) {
            options.Progress(static_cast<double>(frame) / static_cast<double>(lastFrame));
            nextProgress = static_cast<double>(frame) + progressStep;
        }
    }
    // The release tail: until nothing sounds any more, or at most MaxTailMs.
    const std::int64_t tailEnd = renderer.Frame() + FrameOfTime(tailMs);
    while (renderer.Frame() < tailEnd) {
        const int peak = renderer.RenderTo(std::min(renderer.Frame() + TailBlockFrames, tailEnd), true);
        if (engine->ActiveVoices() == 0 && peak <= SilencePeak) {
            break;
        }
    }
    renderer.Finish();
    if (options.Progress) {
        options.Progress(1.0);
    }
    return {renderer.Frame()};
}

WavRenderResult RenderWav(const std::vector<TimedMessage>& messages, const std::string& path,
                          const WavRenderOptions& options) {
    std::unique_ptr<WavFile> file;
    const WavRenderResult result = RenderSamples(messages, options, [&](const std::int16_t* samples, int frames) {
        // Opened at the first block, so that a song or SoundFont that fails
        // to render leaves no file.
        if (!file) file = std::make_unique<WavFile>(path);
        file->Write(samples, static_cast<std::size_t>(frames) * Channels * sizeof(std::int16_t));
    });
    if (!file) file = std::make_unique<WavFile>(path);
    file->Commit();
    return result;
}

}  // namespace brimolet
