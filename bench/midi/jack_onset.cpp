// Onset error through a JACK MIDI port, side by side in one run: the
// program's path (the player on the program's Qt timer, the JACK output)
// and a minimal sender of our own that knows every due moment in advance
// and writes each event at its frame offset in the process cycle. Both play
// the same song from the same moment into capture clients on one private
// server (dummy driver, real-time as jackd runs by default); each arrival is
// taken at its frame on JACK's clock and compared with its due moment.
//
//   bench_jack_onset [--seconds N] [--period FRAMES] [--rate HZ] [--busy]
//     --seconds N  length of the song (default 30)
//     --period, --rate  the server's period and sample rate (default 256, 48000)
//     --busy       keep every core busy meanwhile: one spinning process per
//                  core, in a session of its own as other programs would be
#include <QCoreApplication>
#include <QTimer>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/QtPlaybackTimer.h"
#include "support/BusyProcesses.h"
#include "support/JackClock.h"
#include "playback/devices/jack/JackMidiOutput.h"
#include "playback/timeline/OnePass.h"
#include "playback/timeline/Player.h"
#include "support/JackMidiRecorder.h"
#include "support/JackTestServer.h"
#include "timeline/bench_songs.h"

namespace {

using brimolet::bench::SteadyMinusJackMs;
using brimolet::bench::SteadyMs;

using namespace brimolet;
using brimolet::test::JackMidiRecorder;

// The peer: the whole schedule up front, each event written in its cycle at
// the frame of its moment by that cycle's own times.
class FrameOffsetSender {
public:
    explicit FrameOffsetSender(const std::string& name) {
        client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
        if (!client_) throw std::runtime_error("the frame-offset sender could not connect");
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &FrameOffsetSender::Process, this);
    }
    ~FrameOffsetSender() {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    // Connects and waits until the connection is made: on a busy machine
    // the server's own threads can take seconds for it.
    bool ConnectTo(const std::string& target) {
        if (jack_activate(client_) != 0 || jack_connect(client_, jack_port_name(port_), target.c_str()) != 0)
            return false;
        for (int i = 0; i < 1000 && jack_port_connected(port_) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return jack_port_connected(port_) > 0;
    }
    // The whole schedule, given once, then played by the process cycle.
    void Play(std::vector<std::pair<jack_time_t, std::uint32_t>> schedule) {
        schedule_ = std::move(schedule);
        playing_.store(true, std::memory_order_release);
    }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<FrameOffsetSender*>(arg);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        jack_midi_clear_buffer(buffer);
        if (!self->playing_.load(std::memory_order_acquire)) return 0;
        jack_nframes_t startFrame;
        jack_time_t start, next;
        float period;
        if (jack_get_cycle_times(self->client_, &startFrame, &start, &next, &period) != 0) return 0;
        const double usPerFrame = static_cast<double>(next - start) / frames;
        jack_nframes_t last = 0;
        for (; self->next_ < self->schedule_.size(); ++self->next_) {
            const auto& [due, message] = self->schedule_[self->next_];
            const double at = due > start ? std::nearbyint(static_cast<double>(due - start) / usPerFrame) : 0.0;
            if (at >= frames) break;
            last = std::max(last, static_cast<jack_nframes_t>(at));
            const jack_midi_data_t bytes[3] = {static_cast<jack_midi_data_t>(message & 0xFF),
                                               static_cast<jack_midi_data_t>((message >> 8) & 0xFF),
                                               static_cast<jack_midi_data_t>((message >> 16) & 0xFF)};
            jack_midi_event_write(buffer, last, bytes, 3);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::vector<std::pair<jack_time_t, std::uint32_t>> schedule_;
    std::atomic<bool> playing_{false};
    std::size_t next_ = 0;
};

struct BenchView final : PlaybackView {
    double passStartMs = 0.0;
    std::vector<double> lateness;  // the view's: hearing an event against its moment
    bool restarted = false;
    bool IsTrackPlayed(int) const override { return true; }
    void EventFired(const NoteEvent& event) override {
        if (!restarted) lateness.push_back(SteadyMs() - (passStartMs + event.StartTime));
    }
    void PassRestarted() override { restarted = true; }
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// The first batch (at time 0) and the last are reported on their own
// beside the others, which make the figures. A message the capture client
// never saw (a loaded server drops the MIDI of a cycle a client misses) is
// counted as lost; the rest are matched in order, each to the next arrival
// of its bytes within 100 ms of its moment.
struct Errors {
    std::vector<double> signedMs;
    double firstMs = 0.0;
    double lastMs = 0.0;
    std::size_t lost = 0;
    bool ok = true;
    double P(double p) const {
        std::vector<double> absolute;
        for (double e : signedMs) absolute.push_back(std::abs(e));
        return Percentile(absolute, p);
    }
};

// Arrivals against the expected messages at their moments (steady ms).
Errors Compare(const char* what, const std::vector<JackMidiRecorder::Arrival>& arrivals, std::size_t skip,
               const std::vector<TimedMessage>& expected, double passStartMs, double shiftMs) {
    Errors errors;
    const double lastTime = expected.empty() ? 0.0 : expected.back().TimeMs;
    std::size_t next = skip;
    for (const TimedMessage& m : expected) {
        const double due = passStartMs + m.TimeMs;
        std::size_t j = next;
        for (; j < arrivals.size(); ++j) {
            const double at = arrivals[j].JackUs / 1000.0 + shiftMs;
            if (at > due + 100.0) {
                j = arrivals.size();
                break;
            }
            if ((arrivals[j].Message & 0xFFFFFF) == (m.Message & 0xFFFFFF) && at > due - 100.0) break;
        }
        if (j >= arrivals.size()) {
            ++errors.lost;
            continue;
        }
        next = j + 1;
        const double error = arrivals[j].JackUs / 1000.0 + shiftMs - due;
        if (m.TimeMs == 0.0) errors.firstMs = std::max(errors.firstMs, error);
        else errors.signedMs.push_back(error);
        if (m.TimeMs == lastTime) errors.lastMs = error;
    }
    if (errors.signedMs.empty()) {
        std::fprintf(stderr, "%s: none of %zu messages arrived\n", what, expected.size());
        errors.ok = false;
    }
    return errors;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 30.0;
    bool busy = false;
    int period = 256, rate = 48000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--period") == 0 && i + 1 < argc) {
            period = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
            rate = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--busy") == 0) {
            busy = true;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--period FRAMES] [--rate HZ] [--busy]\n", argv[0]);
            return 2;
        }
    }
    std::unique_ptr<brimolet::test::JackTestServer> server;
    try {
        server = std::make_unique<brimolet::test::JackTestServer>(period, rate);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_jack_onset: %s\n", error.what());
        return 1;
    }
    QCoreApplication app(argc, argv);

    auto store = bench::Sixteenths(seconds, true);
    const std::vector<TimedMessage> expected = MessagesOfOnePass(*store, [](int) { return true; });
    JackMidiRecorder ours(brimolet::test::UniqueJackName("ours"));
    JackMidiRecorder peers(brimolet::test::UniqueJackName("peers"));
    JackMidiBackend backend(brimolet::test::UniqueJackName("Brimolet"));
    MidiOpenResult opened = backend.Open(ours.PortName());
    if (opened.Code != MidiResult::Ok) {
        std::fprintf(stderr, "%s\n", opened.Description.c_str());
        return 1;
    }
    const double leadMs = opened.Output->LeadMs();

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::optional<brimolet::bench::BusyProcesses> load;
    if (busy) load.emplace(cores);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    SteadyClock clock;
    QtPlaybackTimer timer;
    BenchView view;
    Player player(*store, timer, clock, view);
    timer.OnExpiry = [&](int) {
        if (!player.Expire() || view.restarted) {
            player.Stop();
            app.quit();
        }
    };
    // The recorders keep at most 4096 messages between reads.
    std::vector<JackMidiRecorder::Arrival> oursArrived, peersArrived;
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, [&] {
        oursArrived = ours.Arrivals();
        peersArrived = peers.Arrivals();
    });
    drain.start(500);

    // The sender is connected first (a connection takes a few cycles), and
    // the player starts a lead before the sender's time zero, so that both
    // begin together; each is measured against its own time zero.
    FrameOffsetSender peer(brimolet::test::UniqueJackName("peer-sender"));
    if (!peer.ConnectTo(peers.PortName())) {
        std::fprintf(stderr, "the frame-offset sender could not connect to its capture client\n");
        return 1;
    }
    const double shiftMs = SteadyMinusJackMs();
    const double passStartMs = clock.NowMs() + 100.0;
    std::vector<std::pair<jack_time_t, std::uint32_t>> schedule;
    for (const auto& m : expected)
        schedule.emplace_back(static_cast<jack_time_t>(std::llround((passStartMs + m.TimeMs - shiftMs) * 1000.0)),
                              m.Message);
    peer.Play(std::move(schedule));
    while (clock.NowMs() < passStartMs - leadMs) std::this_thread::sleep_for(std::chrono::microseconds(200));
    player.Start(std::move(opened.Output), 0);
    const double oursStartMs = player.Timeline().PassStartMs();
    view.passStartMs = oursStartMs;
    app.exec();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    oursArrived = ours.Arrivals();
    peersArrived = peers.Arrivals();
    load.reset();

    const Errors mine = Compare("program's path", oursArrived, 9, expected, oursStartMs, shiftMs);
    const Errors theirs = Compare("frame-offset sender", peersArrived, 0, expected, passStartMs, shiftMs);
    if (!mine.ok || !theirs.ok) return 1;
    std::printf("onset error through a JACK port: %d frames at %d Hz, %.0f s song, %zu messages, %s, lead %.2f ms\n",
                period, rate, seconds, expected.size(),
                busy ? ("all " + std::to_string(cores) + " cores busy").c_str() : "no load of its own", leadMs);
    std::printf("  %-22s %9s %9s %9s %12s %12s %6s\n", "|error| ms", "p50", "p99", "max", "last batch", "first batch",
                "lost");
    for (const auto& [what, e] : {std::pair{"program's path", &mine}, std::pair{"frame-offset sender", &theirs}})
        std::printf("  %-22s %9.3f %9.3f %9.3f %+12.3f %+12.3f %6zu\n", what, e->P(0.5), e->P(0.99), e->P(1.0),
                    e->lastMs, e->firstMs, e->lost);
    std::printf("  %-22s %9.2f %9.2f %9.2f\n", "ratio program/sender", mine.P(0.5) / theirs.P(0.5),
                mine.P(0.99) / theirs.P(0.99), mine.P(1.0) / theirs.P(1.0));
    std::vector<double> viewAbs;
    for (double l : view.lateness) viewAbs.push_back(std::abs(l));
    std::printf("  view hears each event: p99 %.3f ms, max %.3f ms from its moment (%zu events)\n",
                Percentile(viewAbs, 0.99), Percentile(viewAbs, 1.0), viewAbs.size());
    return 0;
}
