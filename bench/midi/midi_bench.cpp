// MIDI output speed: how long a SoundFont takes to load, and the start
// latency, from opening a device to the first message sent, once the
// SoundFont is loaded. The devices play into a private JACK server with
// the dummy driver that this program starts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/BuiltInSynthBackend.h"
#include "playback/devices/builtin/FluidSynthOutput.h"
#include "playback/timeline/MidiOutput.h"
#include "playback/synth/SoundFont.h"
#include "support/JackMidiRecorder.h"
#include "support/JackTestServer.h"

namespace {

using namespace brimolet;
using Clock = std::chrono::steady_clock;

const std::string ClientName = brimolet::test::UniqueJackName("Brimolet-bench");

BuiltInSynthOptions Options(std::vector<std::string> drivers) {
    BuiltInSynthOptions options;
    options.AudioDrivers = std::move(drivers);
    options.ClientName = ClientName;
    return options;
}

void SoundFontLoad(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        SynthEngine engine(path);
        benchmark::DoNotOptimize(engine.Synth());
    }
    state.SetLabel(path);
}
BENCHMARK_CAPTURE(SoundFontLoad, TimGM6mb, std::string("/usr/share/sounds/sf2/TimGM6mb.sf2"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(SoundFontLoad, FluidR3_GM, std::string("/usr/share/sounds/sf2/FluidR3_GM.sf2"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Open (audio driver included) plus the first program change of a Start.
// The SoundFont is loaded once before timing, as in the program. "default"
// is the program's order, here ending at the first driver that opens.
// PulseAudio is measured when a server answers (PULSE_SERVER), else the
// benchmark reports the error.
void BuiltInSynthStart(benchmark::State& state, const std::string& driver) {
    BuiltInSynthEngine();  // the system's SoundFont, loaded once
    BuiltInSynthOptions options = Options({driver});
    if (driver == "default") options.AudioDrivers = BuiltInSynthOptions{}.AudioDrivers;
    MidiDevices devices({std::make_shared<BuiltInSynthBackend>(options)});
    std::string played;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto result = devices.Open(0);
        if (result.Code != MidiResult::Ok) {
            state.SkipWithError(result.Description.c_str());
            return;
        }
        result.Output->ProgramChange(0, 0);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        played = dynamic_cast<FluidSynthOutput&>(*result.Output).AudioDriverName();
        result.Output->ResetAndClose();
    }
    state.SetLabel(BuiltInSynthEngine()->SoundFontPath() + " through " + played);
}
BENCHMARK_CAPTURE(BuiltInSynthStart, jack, std::string("jack"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(BuiltInSynthStart, pulseaudio, std::string("pulseaudio"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(BuiltInSynthStart, default, std::string("default"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// A JACK MIDI port: open plus the first message sent; "arrived" measures
// up to its arrival at the recorder on the other end.
void JackPortStart(benchmark::State& state, bool untilArrival) {
    brimolet::test::JackMidiRecorder recorder(brimolet::test::UniqueJackName("bench-recorder"));
    MidiDevices devices = SystemMidiDevices(Options({}));
    int device = -1;
    for (int i = 0; i < devices.Count(); ++i)
        if (devices.Names()[static_cast<std::size_t>(i)] == recorder.PortName()) device = i;
    if (device < 0) {
        state.SkipWithError("the recorder's port is not listed");
        return;
    }
    std::size_t received = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto result = devices.Open(device);
        if (result.Code != MidiResult::Ok) {
            state.SkipWithError(result.Description.c_str());
            return;
        }
        result.Output->ProgramChange(0, 0);
        if (untilArrival && recorder.WaitFor(received + 1).size() <= received) {
            state.SkipWithError("the first message did not arrive");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        result.Output->ResetAndClose();
        received = recorder.WaitFor(received + 1 + 32).size();
    }
}
BENCHMARK_CAPTURE(JackPortStart, sent, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(JackPortStart, arrived, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void ListDevices(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SystemMidiDevices(Options({})).Count());
}
BENCHMARK(ListDevices)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<brimolet::test::JackTestServer> server;
    try {
        // 256 frames at 48 kHz: a usual low-latency desktop setting.
        server = std::make_unique<brimolet::test::JackTestServer>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_midi: %s\n", error.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
