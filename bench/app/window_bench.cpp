// Measures the window with a big song open: resident memory, and the time
// the UI thread spends on each batch (firing it, then the repaint it causes),
// as wall time and, for the page turns, as the thread's CPU time.
//   bench_window [notes per track]   (default 32768, on all nine tracks)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "app/ErrorBox.h"
#include "app/MainWindow.h"
#include "playback/devices/MidiDevices.h"
#include "support/NullOutput.h"

namespace {

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Nine tracks of sixteenths and eighths at speed 5, with sharps and octave marks.
std::string BigSong(int notesPerTrack) {
    static const char* const tokens[] = {"  C 16  ", "> D#16  ", "  E  8  ", "< G#16  ", "  A  8. ", "  B  8  "};
    std::string song = "{\nName: Big\nRhythm: 4/4\nSpeed: 5\nShift: 0\n}\n";
    for (int t = 1; t <= 9; ++t) {
        song += "@" + std::to_string(t) + " V:0\n";
        for (int n = 0; n < notesPerTrack; ++n) {
            song += tokens[(n + t) % 6];
            if (n % 16 == 15) song += '\n';
        }
        song += '\n';
    }
    return song;
}

// CPU time of the calling thread: what the batch itself cost, without the
// time the thread waited for a core on a busy machine.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    using namespace brimolet;
    const int notes = argc > 1 ? std::atoi(argv[1]) : 32768;
    const long rssAtStart = StatusKb("VmRSS");
    BrimoletApplication app(argc, argv);
    SetErrorPresenter([](const QString&, const QString& text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        std::exit(1);
    });

    QTemporaryDir dir;
    const QString path = dir.filePath("big.sng");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(QByteArray::fromStdString(BigSong(notes)));
    }
    MidiDevices devices({std::make_shared<NullBackend>()});
    MainWindowServices services;
    services.SettingsPath = dir.filePath("Brimolet.ini");
    services.Devices = &devices;
    services.Arguments = {path};
    MainWindow window(services);

    QElapsedTimer clock;
    clock.start();
    window.StartUp();
    const double openMs = clock.nsecsElapsed() / 1e6;
    window.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    if (!window.Playing()) return 1;

    std::printf("song: 9 tracks x %d notes (%d records per track)\n", notes, 2 * notes);
    std::printf("load, render and start: %.1f ms\n", openMs);
    std::printf("resident memory: %.1f MB (at start %.1f MB, peak %.1f MB)\n", StatusKb("VmRSS") / 1024.0,
                rssAtStart / 1024.0, StatusKb("VmHWM") / 1024.0);

    // Per batch: the expiry handler plus the repaint it asks for.
    // Batches that page the view repaint all of it from the score picture;
    // they are reported apart.
    std::vector<double> batchMs, steadyMs, pagingMs, pagingCpuMs, handlerMs, idleMs;
    std::size_t events = 0;
    for (int b = 0; b < 3000; ++b) {
        events += window.Timeline().DueList.size();
        const int position = window.Score().Position();
        clock.restart();
        const double cpuStart = ThreadCpuMs();
        window.PlaybackTimerFired(PlaybackTimerId);
        handlerMs.push_back(clock.nsecsElapsed() / 1e6);
        // The repaint the batch asked for (update requests only; no timers).
        QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
        const double ms = clock.nsecsElapsed() / 1e6;
        batchMs.push_back(ms);
        const double cpuMs = ThreadCpuMs() - cpuStart;
        (window.Score().Position() == position ? steadyMs : pagingMs).push_back(ms);
        if (window.Score().Position() != position) pagingCpuMs.push_back(cpuMs);
        // What waits for the event loop between batches (the next page taken
        // ahead), measured apart.
        clock.restart();
        QApplication::processEvents();
        idleMs.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("batches: %zu, %.1f events each on average, %zu of them page the view\n", batchMs.size(),
                double(events) / batchMs.size(), pagingMs.size());
    auto report = [](const char* what, const std::vector<double>& v) {
        if (v.empty()) return;
        std::printf("UI thread per batch, %s: median %.3f ms, p99 %.3f ms, max %.3f ms\n", what, Percentile(v, 0.5),
                    Percentile(v, 0.99), Percentile(v, 1.0));
    };
    report("all", batchMs);
    report("without paging", steadyMs);
    report("paging", pagingMs);
    report("paging, CPU time of the UI thread", pagingCpuMs);
    report("handler alone, before its repaint", handlerMs);
    report("idle work between batches (not part of a batch)", idleMs);
    window.ShutDown();
    return 0;
}
