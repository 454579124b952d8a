// Launch to the first message on a JACK port, side by side in one run: the
// program started with a song (its device the capture client's port) beside
// the smallest JACK client (bench_jack_hello), each spawned the same way,
// in turn, once the server has settled after the last one and at a random
// place in its period. The time runs from the spawn to the frame at which
// the first message reaches the capture client, on a private server (dummy
// driver, 256 frames at 48 kHz) and a private X display. With BUSY, that many
// spinning processes run beside both all the while.
//   bench_launch_to_jack [runs] [BUSY] [PROGRAM]   (default 10 runs after one warm-up each, no busy
//   processes, the program of this build; PROGRAM another build of it, to compare two side by side)
// Targets: a ratio of at most 1.5 quiet, at most 2 with three busy processes.
#include <signal.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/XDisplay.h"
#include "support/BusyProcesses.h"
#include "support/JackClock.h"
#include "support/Median.h"
#include "playback/support/JackMidiRecorder.h"
#include "playback/support/JackTestServer.h"

namespace {

using brimolet::bench::Median;
using brimolet::bench::SteadyMinusJackMs;
using brimolet::bench::SteadyMs;

using namespace brimolet::test;

// Milliseconds from the spawn to the first new message's frame; < 0 when
// none came. With a display and a title, also until that window was seen
// viewable (windowMs; < 0 when not within the time).
double TimeToFirstMessage(JackMidiRecorder& recorder, const std::vector<std::string>& argv,
                          const PrivateXDisplay* x = nullptr, const char* title = nullptr, double* windowMs = nullptr) {
    // The server settles after the last launch's clients went (a killed
    // program's are removed while the next one would open), and each spawn
    // falls at its own place in the server's period, so that neither side
    // keeps the other's phase.
    static std::mt19937 random(12345);
    std::this_thread::sleep_for(std::chrono::microseconds(100000 + random() % 10000));
    const std::size_t before = recorder.Arrivals().size();
    const double shift = SteadyMinusJackMs();
    const double start = SteadyMs();
    const pid_t pid = Spawn(argv);
    double first = -1;
    if (windowMs) *windowMs = -1;
    while (SteadyMs() - start < 10000 && (first < 0 || (windowMs && *windowMs < 0))) {
        const auto arrivals = recorder.Arrivals();
        if (first < 0 && arrivals.size() > before) first = arrivals[before].JackUs / 1000.0 + shift - start;
        if (windowMs && *windowMs < 0 && x->FindWindow(title) != 0) *windowMs = SteadyMs() - start;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    KillAndWait(pid, SIGTERM);
    return first;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int busy = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    JackTestServer jack;
    PrivateXDisplay x;
    JackMidiRecorder recorder(UniqueJackName("capture"));
    // The program's device list: the built-in synthesizer, then (without an
    // ALSA sequencer) the JACK ports; the capture port is the only one.
    const bool sequencer = access("/dev/snd/seq", R_OK | W_OK) == 0;
    if (sequencer) std::fprintf(stderr, "note: an ALSA sequencer is present; its ports come before JACK's\n");
    QTemporaryDir home;
    if (!WriteProgramOptions(home.path().toStdString(), "DeviceID=1\n")) return 1;
    UsePrivateDesktop(x, home.path().toStdString());

    const std::string executable = argc > 3 ? argv[3] : BRIMOLET_EXE;
    std::printf("program: %s\n", executable.c_str());
    const std::vector<std::string> program = {executable, BRIMOLET_SOURCE_DIR "/examples/ode-to-joy.sng"};
    const std::vector<std::string> peer = {BENCH_JACK_HELLO, recorder.PortName()};
    const brimolet::bench::BusyProcesses load(static_cast<unsigned>(busy));
    std::vector<double> programMs, peerMs, ratios, windowFirst;
    for (int run = 0; run <= runs; ++run) {
        double windowMs = -1;
        const double a = TimeToFirstMessage(recorder, program, &x, "Brimolet by Ostravel", &windowMs);
        const double b = TimeToFirstMessage(recorder, peer);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "run %d: no message arrived from the %s\n", run, a < 0 ? "program" : "peer");
            return 1;
        }
        if (run == 0) continue;  // warm-up
        programMs.push_back(a);
        peerMs.push_back(b);
        ratios.push_back(a / b);
        if (windowMs >= 0) windowFirst.push_back(a - windowMs);
        std::printf("run %2d: program %7.1f ms (window seen at %6.1f ms)   smallest client %6.1f ms   ratio %.2f\n",
                    run, a, windowMs, b, a / b);
    }
    std::printf(
        "launch to the first JACK message, median of %d, %d busy processes: program %.1f ms, smallest client %.1f ms, "
        "ratio %.2f (min %.2f, max %.2f)\n",
        runs, busy, Median(programMs), Median(peerMs), Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()));
    // Seen by polling, so a little after it was mapped: a lower bound of the lead.
    if (windowFirst.size() != programMs.size()) std::printf("the window was not seen in some runs\n");
    if (!windowFirst.empty())
        std::printf("the window was seen viewable before the first message by %.1f ms (median; min %.1f)\n",
                    Median(windowFirst), *std::min_element(windowFirst.begin(), windowFirst.end()));
    return 0;
}
