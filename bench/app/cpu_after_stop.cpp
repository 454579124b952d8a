// CPU of the program playing and after Stop, on a JACK MIDI port and on the
// built-in synthesizer (playing through JACK): the program runs a song on a
// private X display and a private JACK server (dummy driver); Space, pressed
// through XTEST, stops it. CPU time comes from the threads' schedstat.
//   bench_cpu_after_stop [seconds]   (each measurement, default 3)
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/XDisplay.h"
#include "playback/support/JackMidiRecorder.h"
#include "playback/support/JackTestServer.h"

namespace {

using namespace brimolet::test;

// CPU seconds of the process's live threads so far, to the nanosecond
// (/proc/PID/task/TID/schedstat; /proc/PID/stat counts in 10 ms ticks).
double CpuSeconds(pid_t pid) {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        if (stat >> ns) total += ns / 1e9;
    }
    return total;
}

// Percent of one core over the time.
double CpuPercent(pid_t pid, double seconds) {
    const double before = CpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 100.0 * (CpuSeconds(pid) - before) / wall;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 3.0;
    JackTestServer jack;
    PrivateXDisplay x;
    JackMidiRecorder recorder(UniqueJackName("capture"));
    QTemporaryDir home;
    UsePrivateDesktop(x, home.path().toStdString());
    setenv("PULSE_SERVER", ("unix:" + home.filePath("no-pulse").toStdString()).c_str(), 1);

    // Device 1: without an ALSA sequencer, the first JACK port (the recorder's).
    const struct {
        const char* what;
        int device;
    } cases[] = {{"JACK MIDI port", 1}, {"built-in synthesizer", 0}};
    for (const auto& c : cases) {
        if (!WriteProgramOptions(home.path().toStdString(), "DeviceID=" + std::to_string(c.device) + "\n")) return 1;
        const pid_t pid = Spawn({BRIMOLET_EXE, BRIMOLET_SOURCE_DIR "/examples/ode-to-joy.sng"});
        const unsigned long window = x.WaitForWindow("Brimolet by Ostravel");
        if (!window) {
            std::fprintf(stderr, "the window was not shown\n");
            KillAndWait(pid, SIGKILL);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double playing = CpuPercent(pid, seconds);
        x.SendKey(window, XK_space);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double stopped = CpuPercent(pid, seconds);
        std::printf("%-22s CPU playing %7.3f %%   after Stop %7.4f %%   (%.1f s each)\n", c.what, playing, stopped,
                    seconds);
        KillAndWait(pid, SIGTERM);
    }
    return 0;
}
