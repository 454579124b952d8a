// Start latency: from Start (reload the song, open the built-in synthesizer,
// the player's start: program changes and the first batch armed) to the
// first note sent by the player on the program's Qt timer, once the SoundFont is loaded. The audio outputs are tried in
// the program's order, PulseAudio and ALSA first (they fail on a machine
// without a sound server or card); the one that opens is SDL2's "dummy"
// output, which consumes audio in real time like a device. JACK is left out:
// a JACK client needs a server (and the machine's shared JACK state).
//
//   bench_start_latency [--starts N]   (default 20, after one warm-up start)
#include <QCoreApplication>
#include <QObject>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/BuiltInSynthBackend.h"
#include "playback/timeline/MidiOutput.h"
#include "playback/timeline/Player.h"
#include "app/QtPlaybackTimer.h"
#include "song/SongLoader.h"

namespace {

using namespace brimolet;

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    int starts = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--starts") == 0 && i + 1 < argc) {
            starts = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--starts N]\n", argv[0]);
            return 2;
        }
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QCoreApplication app(argc, argv);

    const std::string song = "/tmp/brimolet-start-" + std::to_string(getpid()) + ".sng";
    std::ofstream(song) << "{\nName: Start\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4    E  4  \n@2 V:0\n  G  2  \n";

    Song store;
    SteadyClock clock;
    QtPlaybackTimer timer;
    struct AllTracks final : PlaybackView {
        bool IsTrackPlayed(int) const override { return true; }
        void EventFired(const NoteEvent&) override {}
        void PassRestarted() override {}
    } view;
    Player player(store, timer, clock, view);
    BuiltInSynthOptions synth;
    synth.AudioDrivers = {"pulseaudio", "alsa", "sdl2"};
    // Device 0 alone: listing the system's ports is not part of Start.
    MidiDevices devices({std::make_shared<BuiltInSynthBackend>(synth)});

    std::vector<double> toOpen, toProgram, toFirstNote;
    for (int run = 0; run <= starts; ++run) {  // run 0 loads the SoundFont
        const double start = clock.NowMs();
        store = LoadSong(song, 50);
        MidiOpenResult opened = devices.Open(0);
        if (opened.Code != MidiResult::Ok) {
            std::fprintf(stderr, "%s\n", MidiErrorText(opened.Code, devices.Description(opened.Code)).c_str());
            std::remove(song.c_str());
            return 1;
        }
        const double open = clock.NowMs();
        player.Start(std::move(opened.Output), 0);
        const double programs = clock.NowMs();
        double firstNote = 0.0;
        timer.OnExpiry = [&](int) {
            player.Expire();
            firstNote = clock.NowMs();
            app.quit();
        };
        app.exec();
        player.Stop();
        if (run > 0) {
            toOpen.push_back(open - start);
            toProgram.push_back(programs - start);
            toFirstNote.push_back(firstNote - start);
        }
    }
    std::remove(song.c_str());

    std::printf("start latency over %d starts (built-in synthesizer, SoundFont loaded):\n", starts);
    for (const auto& [what, values] : {std::pair{"device open", &toOpen}, std::pair{"programs sent, armed", &toProgram},
                                       std::pair{"first note sent", &toFirstNote}}) {
        std::printf("  %-22s p50 %7.2f ms  max %7.2f ms\n", what, Percentile(*values, 0.5),
                    *std::max_element(values->begin(), values->end()));
    }
    return 0;
}
