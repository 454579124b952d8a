// Plays a song of sixteenths (with triplets) through the player on the
// program's Qt timer and a real event loop, and measures when each batch is
// sent against its due moment on the monotonic clock.
//
//   bench_timeline_timing [--seconds N] [--busy] [--relative]
//     --seconds N  length of the song (default 120)
//     --busy       keep every core busy meanwhile: one spinning process per
//                  core, in a session of their own as other programs would be
//     --busy-threads  the same with spinning threads of this process
//     --relative   arm each wait as the rounded gap to the previous batch,
//                  measured from the arming (for comparison)
#include <QCoreApplication>
#include <QObject>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/QtPlaybackTimer.h"
#include "bench_songs.h"
#include "support/BusyProcesses.h"
#include "playback/timeline/MidiOutput.h"
#include "playback/timeline/Player.h"

namespace {

using namespace brimolet;

// Notes, for the first message of each batch, how late it is sent.
class LatenessOutput final : public MidiOutput {
public:
    LatenessOutput(const MonotonicClock& clock, std::vector<double>& lateness, double& lastDue)
        : clock_(clock), lateness_(lateness), lastDue_(lastDue) {}

protected:
    void Deliver(std::uint32_t) override {}
    void DeliverAt(std::uint32_t, double dueMs) override {
        if (!lateness_.empty() && dueMs == lastDue_) return;
        lateness_.push_back(clock_.NowMs() - dueMs);
        lastDue_ = dueMs;
    }
    void Close() override {}

private:
    const MonotonicClock& clock_;
    std::vector<double>& lateness_;
    double& lastDue_;
};

struct BenchView final : PlaybackView {
    bool restarted = false;
    bool IsTrackPlayed(int) const override { return true; }
    void EventFired(const NoteEvent&) override {}
    void PassRestarted() override { restarted = true; }
};

// For comparison: ignores the player's deadline intervals; the caller arms
// the real timer with the rounded gap to the previous batch instead.
struct RelativeTimer final : PlaybackTimer {
    explicit RelativeTimer(QtPlaybackTimer& real) : real(real) {}
    QtPlaybackTimer& real;
    void Arm(int, std::uint32_t) override {}
    void Cancel() override { real.Cancel(); }
};

std::uint32_t RoundedGap(double ms) { return static_cast<std::uint32_t>(std::nearbyint(std::max(ms, 0.0))); }

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 120.0;
    bool busy = false, busyThreads = false, relative = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--busy") == 0) {
            busy = true;
        } else if (std::strcmp(argv[i], "--busy-threads") == 0) {
            busy = busyThreads = true;
        } else if (std::strcmp(argv[i], "--relative") == 0) {
            relative = true;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--busy] [--relative]\n", argv[0]);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);

    auto store = bench::Sixteenths(seconds, true);
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    std::optional<brimolet::bench::BusyProcesses> load;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (busyThreads) {
        for (unsigned i = 0; i < cores; ++i) {
            spinners.emplace_back([&stop] {
                volatile std::uint64_t x = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    x = x + 1;
                }
            });
        }
    } else if (busy) {
        load.emplace(cores);
    }

    // The program's path: the player on the program's Qt timer, sending to
    // an output that notes when each batch arrives against its due moment.
    SteadyClock clock;
    QtPlaybackTimer qtTimer;
    RelativeTimer relativeTimer(qtTimer);
    PlaybackTimer& timer = relative ? static_cast<PlaybackTimer&>(relativeTimer) : qtTimer;
    std::vector<double> lateness;  // ms, positive when late
    double lastDue = 0.0;
    BenchView view;
    Player player(*store, timer, clock, view);
    qtTimer.OnExpiry = [&](int) {
        const double previous = player.Timeline().LastFireTime;
        if (!player.Expire() || view.restarted) {
            player.Stop();
            app.quit();
            return;
        }
        if (relative) qtTimer.Arm(PlaybackTimerId, RoundedGap(player.Timeline().LastFireTime - previous));
    };
    player.Start(std::make_unique<LatenessOutput>(clock, lateness, lastDue), 0);
    if (relative) qtTimer.Arm(PlaybackTimerId, RoundedGap(player.Timeline().LastFireTime));
    app.exec();
    stop = true;
    for (std::thread& t : spinners) {
        t.join();
    }
    load.reset();

    std::vector<double> absolute;
    for (double l : lateness) {
        absolute.push_back(std::abs(l));
    }
    std::printf(
        "timing: %s intervals, %s, %.0f s song, %zu batches\n", relative ? "relative" : "deadline",
        busy
            ? ("all " + std::to_string(cores) + " cores busy (" + (busyThreads ? "threads" : "processes") + ")").c_str()
            : "no load of its own",
        seconds, lateness.size());
    std::printf("  onset error |ms|: p50 %.3f  p99 %.3f  max %.3f   (earliest %.3f, latest %.3f)\n",
                Percentile(absolute, 0.50), Percentile(absolute, 0.99), Percentile(absolute, 1.0),
                *std::min_element(lateness.begin(), lateness.end()),
                *std::max_element(lateness.begin(), lateness.end()));
    const auto worst = std::max_element(absolute.begin(), absolute.end()) - absolute.begin();
    std::printf("  worst: batch %td of %zu\n", worst, absolute.size());
    std::printf("  last batch offset: %+.3f ms\n", lateness.back());
    return 0;
}
