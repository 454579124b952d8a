// Note onsets of the built-in synthesizer (device 0) in the stream it
// renders, side by side in one run with the fluidsynth command playing the
// song's MIDI file (its player timed by the samples it renders): both play
// into capture clients on one private JACK server (dummy driver, 256 frames
// at 44.1 kHz) through FluidSynth's JACK driver, which renders through our
// callback as PulseAudio's and ALSA's do. Each note's onset is found in the
// recording; the intervals between onsets are compared with the song's.
//
//   bench_synth_onset [--seconds N] [--busy]
//     --seconds N  length of the song (default 20)
//     --busy       keep every core busy meanwhile: one spinning process per core
#include <QCoreApplication>

#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/QtPlaybackTimer.h"
#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/BuiltInSynthBackend.h"
#include "playback/devices/builtin/SynthAudioDriver.h"
#include "formats/MidiFileWriter.h"
#include "playback/timeline/OnePass.h"
#include "playback/timeline/Player.h"
#include "playback/synth/SoundFont.h"
#include "support/BusyProcesses.h"
#include "support/JackAudioRecorder.h"
#include "support/JackTestServer.h"
#include "TimelineStore.h"

namespace {

using namespace brimolet;
using brimolet::test::JackAudioRecorder;

constexpr int Rate = 44100;
constexpr int WoodBlock = 115;  // short and percussive: each onset stands clear

// Short notes apart by rests, the gaps cycling through uneven lengths so
// that onsets fall on every fraction of a frame and of a render block.
std::unique_ptr<TrackStore> ShortNotes(double seconds) {
    auto store = fixture::EmptyStore();
    const double gaps[] = {187.3, 231.9, 203.1, 256.7, 219.4};
    fixture::AppendRest(*store, 0, 300.0);
    for (int i = 0; store->Tracks[0].TrackTime < seconds * 1000.0; ++i) {
        fixture::Append(*store, 0, 30.0, {.key = 60 + i % 12, .velocity = 100});
        fixture::AppendRest(*store, 0, gaps[i % 5] - 30.0);
    }
    return store;
}

std::vector<double> NoteOnTimes(const std::vector<TimedMessage>& pass) {
    std::vector<double> times;
    for (const TimedMessage& m : pass)
        if ((m.Message & 0xF0) == 0x90 && ((m.Message >> 16) & 0x7F) != 0) times.push_back(m.TimeMs);
    return times;
}

// Onsets in ms from the recording's start: where the sound first rises
// above a tenth of its peak after 40 ms below a fortieth of it.
std::vector<double> Onsets(const std::vector<float>& samples) {
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::abs(s));
    std::vector<double> onsets;
    std::size_t quiet = 0;
    bool armed = false;  // quiet long enough: the next rise is an onset
    const std::size_t quietNeeded = Rate * 40 / 1000;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float level = std::abs(samples[i]);
        quiet = level < peak / 40 ? quiet + 1 : 0;
        if (quiet >= quietNeeded) armed = true;
        if (armed && level > peak / 10) {
            onsets.push_back(static_cast<double>(i) * 1000.0 / Rate);
            armed = false;
        }
    }
    return onsets;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Each note's onset is the one heard nearest its moment from the first
// note's onset on (within 20 ms); a note without one is missed. A loaded
// server's lost cycles show as gaps that split a sound in two: those extra
// onsets are counted, not taken. The interval error is that of each note
// against the one before; the span error, of the last against the first
// (the stream's clock against the steady clock the player keeps).
struct Intervals {
    std::vector<double> errorsMs;  // |onset - previous onset - (its moment - the previous one's)|
    double spanMs = NAN;
    std::size_t missed = 0, extra = 0;
};

Intervals Compare(const std::vector<double>& onsets, const std::vector<double>& expected) {
    Intervals result;
    if (onsets.empty() || expected.empty()) {
        result.missed = expected.size();
        return result;
    }
    std::vector<double> heard(expected.size(), NAN);
    heard[0] = onsets[0];
    std::size_t taken = 1;
    for (std::size_t i = 1; i < expected.size(); ++i) {
        const double predicted = onsets[0] + expected[i] - expected[0];
        double best = 1e9;
        for (double o : onsets) best = std::abs(o - predicted) < std::abs(best) ? o - predicted : best;
        if (std::abs(best) > 20.0) {
            ++result.missed;
            continue;
        }
        ++taken;
        heard[i] = predicted + best;
        if (!std::isnan(heard[i - 1]))
            result.errorsMs.push_back(std::abs((heard[i] - heard[i - 1]) - (expected[i] - expected[i - 1])));
    }
    if (!std::isnan(heard.back())) result.spanMs = (heard.back() - heard[0]) - (expected.back() - expected[0]);
    result.extra = onsets.size() > taken ? onsets.size() - taken : 0;
    return result;
}

std::vector<std::string> OutputPortsOf(const brimolet::test::JackTestServer& server, const std::string& client) {
    std::vector<std::string> ports;
    for (const auto& port : server.Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
        if (port.rfind(client + ":", 0) == 0) ports.push_back(port);
    return ports;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20.0;
    bool busy = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--busy") == 0) {
            busy = true;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--busy]\n", argv[0]);
            return 2;
        }
    }
    std::string soundFont;
    try {
        soundFont = FindSoundFont({}, {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_synth_onset: %s\n", error.what());
        return 1;
    }
    std::unique_ptr<brimolet::test::JackTestServer> server;
    try {
        server = std::make_unique<brimolet::test::JackTestServer>(256, Rate);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_synth_onset: %s\n", error.what());
        return 1;
    }
    QCoreApplication app(argc, argv);
    auto store = ShortNotes(seconds);
    const std::vector<TimedMessage> pass = MessagesOfOnePass(*store, [](int) { return true; });
    const std::vector<double> expected = NoteOnTimes(pass);

    const std::string midi =
        (std::filesystem::temp_directory_path() / ("brimolet-synth-onset-" + std::to_string(::getpid()) + ".mid"))
            .string();
    WriteBinaryFile(midi, EncodeMidiFile(pass, {"onsets", 500.0, WoodBlock}));

    const std::string ours = brimolet::test::UniqueJackName("ours");
    BuiltInSynthOptions options{soundFont, {"jack"}, ours};
    MidiDevices devices({std::make_shared<BuiltInSynthBackend>(options)});
    MidiOpenResult opened = devices.Open(0);
    if (opened.Code != MidiResult::Ok) {
        std::fprintf(stderr, "bench_synth_onset: %s\n", opened.Description.c_str());
        return 1;
    }
    JackAudioRecorder oursHeard(brimolet::test::UniqueJackName("ours-heard"), seconds + 5);
    JackAudioRecorder peerHeard(brimolet::test::UniqueJackName("peer-heard"), seconds + 5);
    const auto oursPorts = OutputPortsOf(*server, ours);
    if (oursPorts.empty() || !oursHeard.ListenTo(oursPorts.front())) {
        std::fprintf(stderr, "bench_synth_onset: the built-in synthesizer's JACK port is not there\n");
        return 1;
    }

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::optional<brimolet::bench::BusyProcesses> load;
    if (busy) load.emplace(cores);

    // The peer: its port is connected as soon as it is there; the song
    // starts with 300 ms of rest, so its first note is not missed.
    const std::string peer = brimolet::test::UniqueJackName("peer");
    const pid_t fluidsynth = brimolet::test::Spawn(
        {"fluidsynth", "-a", "jack", "-i", "-n", "-q", "-r", std::to_string(Rate), "-o", "audio.jack.id=" + peer, "-o",
         "audio.jack.autoconnect=0", "-o", "player.timing-source=sample", soundFont, midi});
    bool peerListened = false;
    for (int i = 0; i < 500 && !peerListened; ++i) {
        const auto ports = OutputPortsOf(*server, peer);
        peerListened = !ports.empty() && peerHeard.ListenTo(ports.front());
        if (!peerListened) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    SteadyClock clock;
    QtPlaybackTimer timer;
    struct View final : PlaybackView {
        bool restarted = false;
        bool IsTrackPlayed(int) const override { return true; }
        void EventFired(const NoteEvent&) override {}
        void PassRestarted() override { restarted = true; }
    } view;
    Player player(*store, timer, clock, view);
    timer.OnExpiry = [&](int) {
        if (!player.Expire() || view.restarted) {
            player.Stop();
            app.quit();
        }
    };
    player.Start(std::move(opened.Output), WoodBlock);
    app.exec();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    brimolet::test::KillAndWait(fluidsynth, SIGTERM);
    load.reset();
    std::filesystem::remove(midi);
    FinishAudioTeardowns(std::chrono::seconds(2));

    const std::vector<float> oursSound = oursHeard.Take(), peerSound = peerHeard.Take();
    auto peakOf = [](const std::vector<float>& v) {
        float peak = 0;
        for (float x : v) peak = std::max(peak, std::abs(x));
        return peak;
    };
    std::fprintf(stderr, "recorded %.1f s of device 0 (peak %.3f), %.1f s of fluidsynth (peak %.3f)%s\n",
                 static_cast<double>(oursSound.size()) / Rate, peakOf(oursSound),
                 static_cast<double>(peerSound.size()) / Rate, peakOf(peerSound),
                 peerListened ? "" : "; fluidsynth's port never came");
    const Intervals mine = Compare(Onsets(oursSound), expected);
    const Intervals theirs = Compare(Onsets(peerSound), expected);
    std::printf("note onset intervals in the rendered stream: %.0f s song, %zu notes, 256 frames at %d Hz, %s\n",
                seconds, expected.size(), Rate,
                busy ? ("all " + std::to_string(cores) + " cores busy").c_str() : "no load of its own");
    std::printf("  %-28s %9s %9s %9s %9s %7s %7s\n", "|interval error| ms", "p50", "p99", "max", "span ms", "missed",
                "extra");
    for (const auto& [what, r] :
         {std::pair{"device 0 (our callback)", &mine}, std::pair{"fluidsynth, MIDI file", &theirs}})
        std::printf("  %-28s %9.3f %9.3f %9.3f %+9.3f %7zu %7zu\n", what, Percentile(r->errorsMs, 0.5),
                    Percentile(r->errorsMs, 0.99), Percentile(r->errorsMs, 1.0), r->spanMs, r->missed, r->extra);
    return mine.errorsMs.empty() || theirs.errorsMs.empty() ? 1 : 0;
}
