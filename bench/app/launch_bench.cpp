// Launch of the real program to its window shown with the song playing, on a
// private Xvfb display, the built-in synthesizer (SoundFont load included)
// sounding into a private JACK server with the dummy driver.
//   bench_launch [song.sng] [runs]
#include <signal.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/XDisplay.h"
#include "playback/support/JackTestServer.h"

int main(int argc, char** argv) {
    using namespace brimolet::test;
    using Clock = std::chrono::steady_clock;
    const std::string song = argc > 1 ? argv[1] : BRIMOLET_SOURCE_DIR "/examples/ode-to-joy.sng";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;

    JackTestServer jack;
    PrivateXDisplay x;
    QTemporaryDir home;
    UsePrivateDesktop(x, home.path().toStdString());  // first run: device 0

    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const pid_t pid = Spawn({BRIMOLET_EXE, song});
        bool shown = false;
        while (!shown && Clock::now() - start < std::chrono::seconds(20)) {
            shown = x.FindWindow("Brimolet by Ostravel") != 0;
            if (!shown) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        KillAndWait(pid, SIGTERM);
        if (!shown) {
            std::fprintf(stderr, "the window did not show\n");
            return 1;
        }
        ms.push_back(elapsed);
        std::printf("run %d: %.1f ms\n", run + 1, elapsed);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("launch to window shown, playing: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n",
                ms[ms.size() / 2], ms.front(), ms.back(), runs);
    return 0;
}
