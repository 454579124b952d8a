// Speed of WAV export: one pass of a one-track song of sixteenths rendered
// through FluidSynth with the default SoundFont, against the song's length.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "bench_songs.h"
#include "playback/timeline/OnePass.h"
#include "playback/synth/SoundFont.h"
#include "playback/offline/WavRender.h"

namespace {

using namespace brimolet;

void WavExport(benchmark::State& state) {
    const double songSeconds = static_cast<double>(state.range(0));
    auto store = bench::Sixteenths(songSeconds, false);
    const std::vector<TimedMessage> messages = MessagesOfOnePass(*store, [](int) { return true; });
    const std::string soundFont = FindSoundFont();
    const std::string path = "/tmp/brimolet-bench-" + std::to_string(getpid()) + ".wav";
    double audioSeconds = 0.0;
    for (auto _ : state) {
        const WavRenderResult result =
            RenderWav(messages, path, {.SoundFontPath = soundFont, .Program = 0, .MaxTailMs = 5000.0, .Progress = {}});
        audioSeconds += result.Seconds();
    }
    std::remove(path.c_str());
    state.counters["audio_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kAvgIterations);
    // Seconds of audio per second of wall time, SoundFont loading included.
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.SetLabel(soundFont);
}
BENCHMARK(WavExport)->Arg(1)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
