// Stop soon after a Start on the built-in synthesizer through PulseAudio:
// how long the reset and close of device 0 take 0.2, 0.5, 1 and 2 s after
// its open, beside a plain libfluidsynth driver deleted at the same moments,
// and how long the next open takes right after. Plays into a private
// PulseAudio server with a null sink that this program starts.
//   bench_stop_after_start [rounds]   (default 3; medians are printed)
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "e2e/PulseTestServer.h"
#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/BuiltInSynthBackend.h"
#include "playback/devices/builtin/SynthAudioDriver.h"
#include "playback/synth/SynthEngine.h"
#include "playback/timeline/MidiOutput.h"
#include "support/Median.h"

namespace {

using namespace brimolet;
using Clock = std::chrono::steady_clock;
using bench::Median;

double MsSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    brimolet::test::PulseTestServer pulse;
    ::setenv("PULSE_SERVER", pulse.Address().c_str(), 1);
    const std::shared_ptr<SynthEngine> engine = BuiltInSynthEngine();
    MidiDevices devices({std::make_shared<BuiltInSynthBackend>(BuiltInSynthOptions{{}, {"pulseaudio"}})});

    std::printf("%-10s %14s %14s %18s\n", "Stop after", "brimolet", "plain driver", "next open (ours)");
    for (const int afterMs : {200, 500, 1000, 2000}) {
        std::vector<double> ours, plain, reopen;
        for (int round = 0; round < rounds; ++round) {
            MidiOpenResult opened = devices.Open(0);
            if (opened.Code != MidiResult::Ok) {
                std::fprintf(stderr, "device 0 did not open: %s\n", opened.Description.c_str());
                return 1;
            }
            opened.Output->Send(0x00643C90);
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            Clock::time_point start = Clock::now();
            opened.Output->ResetAndClose();
            ours.push_back(MsSince(start));
            start = Clock::now();
            MidiOpenResult next = devices.Open(0);
            reopen.push_back(MsSince(start));
            if (next.Code == MidiResult::Ok) next.Output->ResetAndClose();
            FinishAudioTeardowns(std::chrono::seconds(5));

            // The same moment for FluidSynth's own driver on its own synthesizer.
            fluid_settings_t* settings = new_fluid_settings();
            fluid_settings_setstr(settings, "audio.driver", "pulseaudio");
            fluid_synth_t* synth = new_fluid_synth(settings);
            fluid_audio_driver_t* driver = new_fluid_audio_driver(settings, synth);
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            start = Clock::now();
            delete_fluid_audio_driver(driver);
            plain.push_back(MsSince(start));
            delete_fluid_synth(synth);
            delete_fluid_settings(settings);
            // The sink back to idle, as before the next Start.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        }
        std::printf("%7d ms %11.2f ms %11.2f ms %15.2f ms\n", afterMs, Median(ours), Median(plain), Median(reopen));
    }
    return 0;
}
