// Launch to the first sound of the built-in synthesizer, side by side in one
// run with the fluidsynth command playing a one-note MIDI file with the same
// SoundFont, each spawned the same way, in turn. Both play through JACK (a
// private server, dummy driver, 256 frames at 48 kHz; PulseAudio pointed at
// nothing, so both reach JACK by their driver order); a listener connects to
// the first audio port the player registers and takes the frame of its first
// sound, on JACK's clock. The program runs on a private X display.
//   bench_launch_to_sound [runs] [PROGRAM]   (default 10, after one warm-up each, the program of
//   this build; PROGRAM another build of it, to compare two side by side)
#include <signal.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/XDisplay.h"
#include "support/JackClock.h"
#include "support/Median.h"
#include "playback/synth/SoundFont.h"
#include "playback/support/JackTestServer.h"

namespace {

using brimolet::bench::Median;
using brimolet::bench::SteadyMinusJackMs;
using brimolet::bench::SteadyMs;

using namespace brimolet::test;

// Hears the first audio output port of a client as soon as it appears and
// notes the moment of its first sample above silence.
class FirstSound {
public:
    FirstSound() {
        client_ = jack_client_open(UniqueJackName("listener").c_str(), JackNoStartServer, nullptr);
        if (!client_) throw std::runtime_error("the listener could not connect");
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &FirstSound::Process, this);
        jack_activate(client_);
    }
    ~FirstSound() {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    // Milliseconds on the steady clock of the first sound of a port of
    // `clientName`, heard within the time; < 0 when none was.
    double Await(const std::string& clientName, double shiftMs, double untilMs) {
        heardUs_ = 0;
        // JACK numbers a second client of a name: the program's port watch
        // holds "Brimolet", its synthesizer's audio comes as "Brimolet-01".
        const std::string pattern = "^" + clientName + "(-[0-9]+)?:";
        bool connected = false;
        while (SteadyMs() < untilMs) {
            if (!connected) {
                if (const char** ports =
                        jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput)) {
                    connected = jack_connect(client_, ports[0], jack_port_name(port_)) == 0;
                    jack_free(ports);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            } else {
                if (heardUs_ > 0) return static_cast<double>(heardUs_.load()) / 1000.0 + shiftMs;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return -1;
    }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<FirstSound*>(arg);
        if (self->heardUs_ > 0) return 0;
        const auto* samples = static_cast<const float*>(jack_port_get_buffer(self->port_, frames));
        jack_nframes_t startFrame;
        jack_time_t start, next;
        float period;
        if (jack_get_cycle_times(self->client_, &startFrame, &start, &next, &period) != 0) return 0;
        for (jack_nframes_t i = 0; i < frames; ++i)
            if (std::fabs(samples[i]) > 1e-4f) {
                self->heardUs_ = start + static_cast<jack_time_t>(i * static_cast<double>(next - start) / frames);
                break;
            }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::atomic<jack_time_t> heardUs_{0};
};

// One note-on at the start and its note-off a second later, format 0.
void WriteOneNoteMidi(const std::string& path) {
    const unsigned char bytes[] = {'M',  'T',  'h',  'd',  0,    0,   0, 6,    0,    0,    0,    1,
                                   0x01, 0xE0, 'M',  'T',  'r',  'k', 0, 0,    0,    13,   0x00, 0x90,
                                   60,   100,  0x87, 0x40, 0x80, 60,  0, 0x00, 0xFF, 0x2F, 0x00};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string executable = argc > 2 ? argv[2] : BRIMOLET_EXE;
    std::printf("program: %s\n", executable.c_str());
    std::string soundFont;
    try {
        soundFont = brimolet::FindSoundFont();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    JackTestServer jack;
    PrivateXDisplay x;
    FirstSound listener;
    QTemporaryDir home;
    if (!WriteProgramOptions(home.path().toStdString(), "DeviceID=0\n")) return 1;
    const std::string midi = home.filePath("note.mid").toStdString();
    WriteOneNoteMidi(midi);
    UsePrivateDesktop(x, home.path().toStdString());
    setenv("PULSE_SERVER", ("unix:" + home.filePath("no-pulse").toStdString()).c_str(), 1);

    struct Player {
        const char* what;
        std::vector<std::string> argv;
        std::string jackClient;
    };
    const Player players[] = {
        {"program", {executable, BRIMOLET_SOURCE_DIR "/examples/ode-to-joy.sng"}, "Brimolet"},
        {"fluidsynth", {"fluidsynth", "-q", "-n", "-i", "-a", "jack", "-j", soundFont, midi}, "fluidsynth"},
    };
    std::vector<double> ms[2], ratios;
    for (int run = 0; run <= runs; ++run) {
        double took[2];
        for (int p = 0; p < 2; ++p) {
            const double shift = SteadyMinusJackMs();
            const double start = SteadyMs();
            const pid_t pid = Spawn(players[p].argv);
            const double heard = listener.Await(players[p].jackClient, shift, start + 10000);
            KillAndWait(pid, SIGTERM);
            if (heard < 0) {
                std::fprintf(stderr, "run %d: no sound from %s\n", run, players[p].what);
                return 1;
            }
            took[p] = heard - start;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its JACK client gone
        }
        if (run == 0) continue;  // warm-up: the SoundFont into the page cache
        ms[0].push_back(took[0]);
        ms[1].push_back(took[1]);
        ratios.push_back(took[0] / took[1]);
        std::printf("run %2d: program %7.1f ms   fluidsynth %7.1f ms   ratio %.2f\n", run, took[0], took[1],
                    took[0] / took[1]);
    }
    std::printf(
        "launch to the first sound (%s), median of %d: program %.1f ms, fluidsynth %.1f ms, ratio %.2f "
        "(min %.2f, max %.2f)\n",
        soundFont.c_str(), runs, Median(ms[0]), Median(ms[1]), Median(ratios),
        *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
