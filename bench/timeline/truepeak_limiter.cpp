// The true-peak limiter's cost per second of audio (44.1 kHz stereo, in the
// live stream's 512-frame blocks), on sound that it holds down and on sound
// that it lets through, beside the synthesizer's own rendering of a second
// of a chord, which the limiter follows live and in every audio export.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "playback/synth/SoundFont.h"
#include "playback/synth/SynthEngine.h"
#include "playback/synth/TruePeakLimiter.h"

namespace {

using namespace brimolet;

constexpr int Rate = 44100;
constexpr int Block = 512;

// A second of a decaying tone struck every 100 ms, at `amplitude` (the
// ceiling is 0.84).
std::vector<float> StruckSecond(double amplitude) {
    std::vector<float> frames(2 * Rate);
    for (int i = 0; i < Rate; ++i) {
        const double v = amplitude * std::exp(-(i % 4410) / 900.0) * std::sin(2 * std::numbers::pi * 523.25 * i / Rate);
        frames[2 * i] = static_cast<float>(v);
        frames[2 * i + 1] = static_cast<float>(0.8 * v);
    }
    return frames;
}

void Limiter(benchmark::State& state) {
    const std::vector<float> second = StruckSecond(state.range(0) / 100.0);
    std::vector<float> buffer(second.size());
    TruePeakLimiter limiter(Rate);
    for (auto _ : state) {
        buffer = second;
        for (int at = 0; at < Rate; at += Block)
            limiter.Process(buffer.data() + 2 * at, buffer.data() + 2 * at + 1, std::min(Block, Rate - at), 2);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["audio_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(state.range(0) > 84 ? "held down" : "let through");
}
// Amplitude in hundredths: 2.0 (8 dB over the ceiling) and 0.5.
BENCHMARK(Limiter)->Arg(200)->Arg(50)->Unit(benchmark::kMicrosecond);

void SynthesizerAlone(benchmark::State& state) {
    SynthEngineOptions options;
    options.SampleRate = Rate;
    options.RealtimePriority = false;
    SynthEngine engine(FindSoundFont(), options);
    std::vector<float> buffer(2 * Block);
    for (auto _ : state) {
        for (int key : {60, 64, 67}) engine.Send(0x00640090u | (static_cast<unsigned>(key) << 8));
        for (int at = 0; at < Rate; at += Block) engine.RenderFloat(buffer.data(), std::min(Block, Rate - at));
        for (int key : {60, 64, 67}) engine.Send(0x00000080u | (static_cast<unsigned>(key) << 8));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["audio_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel("FluidSynth, a chord of three notes");
}
BENCHMARK(SynthesizerAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
