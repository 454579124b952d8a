// The score on paper of a ten-minute three-voice song (support/TenMinuteSong.h)
// side by side with a notation peer on the same music:
// `brimolet-convert SONG -o OUT.pdf` against `midi2abc` + `abcm2ps` + `ps2pdf`
// on the song's MIDI file, run as processes in alternating rounds. Reports
// the median times, the peak memory of each (the largest process of the
// run), the pages, and our time and memory at 5, 10 and 20 minutes to show
// that they grow in proportion to the song.
//
//   bench_score_pdf [ROUNDS]   (default 7)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/Median.h"
#include "support/TenMinuteSong.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using brimolet::bench::Median;

const std::string Converter = BRIMOLET_BINARY_DIR "/bin/brimolet-convert";

struct Run {
    double Ms = 0;
    long PeakKiB = 0;  // the largest resident set of the command's processes
};

// Runs a shell command; exits the benchmark when it fails.
Run Measure(const std::string& command) {
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", ("{ " + command + "; } >/dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), usage.ru_maxrss};
}

int PdfPages(const fs::path& pdf) {
    // Page objects of the file: "/Type /Page" but not "/Type /Pages".
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::regex page("/Type\\s*/Page[^s]");
    return int(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()));
}

struct Pair {
    std::string Ours, Peer;
    fs::path OursPdf, PeerPdf;
};

Pair Commands(const fs::path& dir, int minutes) {
    const std::string name = "song" + std::to_string(minutes);
    const fs::path song = dir / (name + ".sng"), midi = dir / (name + ".mid");
    std::ofstream(song, std::ios::binary) << brimolet::bench::MinutesSong(minutes);
    Measure("'" + Converter + "' '" + song.string() + "' -o '" + midi.string() + "'");
    Pair p;
    p.OursPdf = dir / (name + ".pdf");
    p.PeerPdf = dir / (name + "-peer.pdf");
    p.Ours = "'" + Converter + "' '" + song.string() + "' -o '" + p.OursPdf.string() + "'";
    const std::string abc = (dir / (name + ".abc")).string(), ps = (dir / (name + ".ps")).string();
    p.Peer = "midi2abc '" + midi.string() + "' -o '" + abc + "' && abcm2ps '" + abc + "' -O '" + ps + "' && ps2pdf '" +
             ps + "' '" + p.PeerPdf.string() + "'";
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path dir = fs::temp_directory_path() / ("brimolet-pdf-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);

    const Pair ten = Commands(dir, 10);
    std::vector<double> oursMs, peerMs;
    long oursKiB = 0, peerKiB = 0;
    for (int round = 0; round < rounds; ++round) {
        const Run ours = Measure(ten.Ours), peer = Measure(ten.Peer);
        oursMs.push_back(ours.Ms);
        peerMs.push_back(peer.Ms);
        oursKiB = std::max(oursKiB, ours.PeakKiB);
        peerKiB = std::max(peerKiB, peer.PeakKiB);
    }
    std::printf("Score PDF of a 10-minute three-voice song, %d rounds, medians:\n", rounds);
    std::printf("  brimolet-convert -o song.pdf          %8.1f ms  %6ld KiB peak  %3d pages  %9ju bytes\n",
                Median(oursMs), oursKiB, PdfPages(ten.OursPdf), fs::file_size(ten.OursPdf));
    std::printf("  midi2abc + abcm2ps + ps2pdf           %8.1f ms  %6ld KiB peak  %3d pages  %9ju bytes\n",
                Median(peerMs), peerKiB, PdfPages(ten.PeerPdf), fs::file_size(ten.PeerPdf));
    std::printf("  ratio                                 %8.2f x  (target <= 1.0)\n", Median(oursMs) / Median(peerMs));

    // Ours at 5, 10 and 20 minutes: time and memory per minute stay level.
    std::printf("  brimolet-convert by length:\n");
    for (const int minutes : {5, 10, 20}) {
        const Pair p = minutes == 10 ? ten : Commands(dir, minutes);
        std::vector<double> ms;
        long kib = 0;
        for (int round = 0; round < std::max(3, rounds / 2); ++round) {
            const Run r = Measure(p.Ours);
            ms.push_back(r.Ms);
            kib = std::max(kib, r.PeakKiB);
        }
        std::printf("    %2d min: %8.1f ms (%6.1f ms/min)  %6ld KiB peak  %3d pages\n", minutes, Median(ms),
                    Median(ms) / minutes, kib, PdfPages(p.OursPdf));
    }
    fs::remove_all(dir);
    return 0;
}
