// The score picture of a 10-minute three-voice song, side by side with a
// notation peer on the same music: `brimolet-convert SONG -o OUT.png` against
// `midi2abc SONG.mid` + `abcm2ps -v` (SVG, one file per page), both run as
// processes in alternating rounds. Also, in this process: the same pages
// through today's writer and through Qt's full-colour PNG writer, which the
// converter used before, to show what the encoding itself costs.
//
//   bench_score_png [ROUNDS]   (default 9; prints medians and the ratio)
#include <QGuiApplication>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "score/ScoreExport.h"
#include "score/ScoreRenderer.h"
#include "song/SongLoader.h"
#include "support/Median.h"

namespace {

using namespace brimolet;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Median;

const std::string Converter = BRIMOLET_BINARY_DIR "/bin/brimolet-convert";

// Three voices on the first staff for ten minutes at speed 5: eighths,
// quarters and halves, with sharps, octave marks and a rest now and then.
std::string TrioSong() {
    static const char* const names[] = {"C ", "D ", "E ", "F ", "G ", "A ", "B ", "C#", "F#", "G#"};
    std::string song = "{\nName: Bench trio\nRhythm: 4/4\nSpeed: 5\nShift: 0\n}\n";
    const struct {
        int number;
        double ms;
        int shift;
    } voices[] = {{8, 135, 0}, {4, 270, 2}, {2, 540, 4}};
    for (int v = 0; v < 3; ++v) {
        song += "@" + std::to_string(v + 1) + " V:0\n";
        int i = 0;
        for (double t = 0; t + voices[v].ms <= 600000; t += voices[v].ms, ++i) {
            const char octave = i % 17 == 3 ? '>' : i % 19 == 5 ? '<' : ' ';
            const char* name = i % 13 == 12 ? "R " : names[(i * 3 + voices[v].shift) % 10];
            char token[9];
            std::snprintf(token, sizeof token, "%c %s%2d  ", octave, name, voices[v].number);
            song += token;
        }
        song += "\n";
    }
    return song;
}

double Run(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Time(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::uintmax_t Bytes(const fs::path& folder, const std::string& extension) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension) total += entry.file_size();
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);

    const fs::path dir = fs::temp_directory_path() / ("brimolet-png-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "ours");
    fs::create_directories(dir / "peer");
    const std::string song = (dir / "trio.sng").string();
    std::ofstream(song, std::ios::binary) << TrioSong();
    const std::string quiet = " >/dev/null 2>&1";
    Run("'" + Converter + "' '" + song + "' -o '" + (dir / "trio.mid").string() + "'" + quiet);

    const std::string ours = "'" + Converter + "' '" + song + "' -o '" + (dir / "ours" / "trio.png").string() + "'";
    const std::string peer = "midi2abc '" + (dir / "trio.mid").string() + "' -o '" +
                             (dir / "peer" / "trio.abc").string() + "'" + quiet + " && abcm2ps -v '" +
                             (dir / "peer" / "trio.abc").string() + "' -O '" + (dir / "peer" / "trio").string() + "'" +
                             quiet;

    // The same pages in this process.
    const Song loaded = LoadSong(song, DefaultVolume);
    CheckedTracks checked;
    checked.fill(true);
    ScoreSurface surface;
    const double renderMs = Time([&] { RenderScore(loaded, checked, 4, 4, surface); });
    const std::vector<std::string> pages = ScorePagePaths((dir / "pages.png").string(), surface.Width());
    const std::vector<std::string> oldPages = ScorePagePaths((dir / "old.png").string(), surface.Width());

    std::vector<double> oursMs, peerMs, writeMs, oldWriteMs;
    for (int round = 0; round < rounds; ++round) {
        oursMs.push_back(Run(ours + quiet));
        peerMs.push_back(Run(peer));
        writeMs.push_back(Time([&] { WriteScorePages(surface, pages); }));
        oldWriteMs.push_back(Time([&] {
            for (std::size_t page = 0; page < oldPages.size(); ++page) {
                const QRect area(static_cast<int>(page) * MaxPageWidth, 0, MaxPageWidth, ScoreSurface::Height);
                QImageWriter(QString::fromStdString(oldPages[page]), "png").write(surface.Image(area));
            }
        }));
    }

    const double ratio = Median(oursMs) / Median(peerMs);
    std::printf("Score PNG of a 10-minute three-voice song (%d px, %zu pages), %d rounds, medians:\n", surface.Width(),
                pages.size(), rounds);
    std::printf("  brimolet-convert -o trio.png        %8.1f ms  (%ju bytes)\n", Median(oursMs),
                Bytes(dir / "ours", ".png"));
    std::printf("  midi2abc + abcm2ps -v (SVG)         %8.1f ms  (%ju bytes)\n", Median(peerMs),
                Bytes(dir / "peer", ".svg"));
    std::printf("  ratio                               %8.2f x  (target <= 5)\n", ratio);
    std::printf("  in process: render %.1f ms; pages written %.1f ms; same pages, Qt's RGB writer %.1f ms\n", renderMs,
                Median(writeMs), Median(oldWriteMs));
    fs::remove_all(dir);
    return 0;
}
