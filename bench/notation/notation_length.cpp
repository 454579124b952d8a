// The notation model of songs of growing length (three voices, MinutesSong)
// and their MusicXML: the median time of five runs each, and that time per
// note, which stays flat when both are linear in the song's length.
//
//   bench_notation [--quick]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/MusicXmlWriter.h"
#include "notation/SongScore.h"
#include "song/SongLoader.h"
#include "support/Median.h"
#include "support/TenMinuteSong.h"

namespace {

using namespace brimolet;
using Clock = std::chrono::steady_clock;

// Calls the step five times in a row without a warm-up. Whatever the step adds to captured
// variables therefore adds up five times, while one slow run, such as a cold first one, hardly
// moves the median.
template <typename Step>
double MedianMs(Step step) {
    std::vector<double> ms;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return bench::Median(ms);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    std::printf("%8s %8s %9s %10s %9s %11s %10s\n", "minutes", "notes", "measures", "model ms", "us/note",
                "musicxml ms", "us/note");
    for (const int minutes : quick ? std::vector<int>{1, 4} : std::vector<int>{1, 2, 5, 10, 20, 40}) {
        // Parsed once per length, outside the timed steps, so loading counts in neither figure.
        const Song song = ReadSong(bench::MinutesSong(minutes), 50);
        if (song.Error) {
            std::fprintf(stderr, "bench_notation: %s\n", song.Error->what());
            return 1;
        }
        std::size_t notes = 0;
        // Halved because a note is stored as two events, its on and its off.
        for (const Track& t : song.Tracks) notes += static_cast<std::size_t>(t.EventCount() / 2);
        std::size_t measures = 0;
        const double model = MedianMs([&] {
            // The score dies inside the step, so its destruction is timed too.
            const notation::Score score = notation::ScoreOfSong(song);
            measures = score.Parts.empty() ? 0 : score.Parts[0].Measures.size();
        });
        MusicXmlScore xml;
        xml.Written.fill(true);
        std::size_t bytes = 0;
        // The sum over all five runs; it stays zero only if every run wrote nothing.
        const double written = MedianMs([&] { bytes += WriteMusicXml(song, xml).size(); });
        if (bytes == 0) return 1;
        // Milliseconds times 1000 over notes gives microseconds per note: 12 ms for 6000 notes is
        // 2.
        std::printf("%8d %8zu %9zu %10.2f %9.3f %11.2f %10.3f\n", minutes, notes, measures, model,
                    1000 * model / static_cast<double>(notes), written, 1000 * written / static_cast<double>(notes));
    }
    return 0;
}
