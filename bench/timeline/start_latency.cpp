// Start latency: from Start (reload the song, open the built-in synthesizer,
// program changes, first ScheduleNext) to the first note sent on a real Qt
// event loop, once the SoundFont is loaded. The audio outputs are tried in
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

#include "playback/FluidSynthOutput.h"
#include "playback/MidiOutput.h"
#include "playback/Scheduler.h"
#include "QtPlaybackTimer.h"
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

    SongState window;
    TrackStore& store = TheTrackStore();
    SteadyClock clock;
    QtPlaybackTimer timer;
    Scheduler scheduler(store, timer, clock, [](int) { return true; });
    BuiltInSynthOptions synth;
    synth.AudioDrivers = {"pulseaudio", "alsa", "sdl2"};
    // Device 0 alone: listing the system's ports is not part of Start.
    MidiDevices devices({std::make_shared<BuiltInSynthBackend>(synth)});

    std::vector<double> toOpen, toProgram, toFirstNote;
    for (int run = 0; run <= starts; ++run) {  // run 0 loads the SoundFont
        const double start = clock.NowMs();
        LoadSong(song, false, 50, window, store);
        MidiOpenResult opened = devices.Open(0);
        if (opened.Code != MidiOk) {
            std::fprintf(stderr, "%s\n", MidiErrorText(opened.Code, devices.Description(opened.Code)).c_str());
            std::remove(song.c_str());
            return 1;
        }
        const double open = clock.NowMs();
        for (int channel = 0; channel < TrackCount; ++channel) {
            opened.Output->ProgramChange(channel, 0);
        }
        const double programs = clock.NowMs();
        double firstNote = 0.0;
        timer.OnExpiry = [&] {
            for (const NoteEvent* e : scheduler.DueList) {
                opened.Output->Send(e->Message);
            }
            firstNote = clock.NowMs();
            scheduler.DueList.clear();
            app.quit();
        };
        scheduler.Rewind();
        scheduler.ScheduleNext();
        app.exec();
        opened.Output->ResetAndClose();
        scheduler.Rewind();
        if (run > 0) {
            toOpen.push_back(open - start);
            toProgram.push_back(programs - start);
            toFirstNote.push_back(firstNote - start);
        }
    }
    std::remove(song.c_str());

    std::printf("start latency over %d starts (built-in synthesizer, SoundFont loaded):\n", starts);
    for (const auto& [what, values] : {std::pair{"device open", &toOpen}, std::pair{"program changes sent", &toProgram},
                                       std::pair{"first note sent", &toFirstNote}}) {
        std::printf("  %-22s p50 %7.2f ms  max %7.2f ms\n", what, Percentile(*values, 0.5),
                    *std::max_element(values->begin(), values->end()));
    }
    return 0;
}
