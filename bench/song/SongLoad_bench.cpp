// Loading generated songs: nine full tracks (32768 notes each, about 2.4 MB)
// and smaller ones, from a file and from memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "song/SongLoader.h"

namespace {

using namespace brimolet;

// tracks x notes tokens of every listed duration, eight tokens a line, with
// octave marks, rests and ties.
std::string MakeSong(int tracks, int notes) {
    // Each token is exactly eight characters, which the size reckoning below relies on. The tied D
    // 12 is followed directly by a plain D 12, so the tie has a note of the same pitch to run
    // into.
    static constexpr std::array<const char*, 12> Tokens = {
        "  C  4  ", "> E  8. ", "  G 16  ", "  R  8  ", "< A# 2  ", "  D 12  ",
        "  D 12 =", "  D 12  ", "<<F  4. ", "  B  2. ", ">>G# 1  ", "  E  8 |",
    };
    std::string song = "{\r\nName: Benchmark\r\nRhythm: 4/4\r\nSpeed: 5\r\nShift: 0\r\n}\r\n";
    // Eight bytes a note, plus a two-byte line end for every eight notes (notes / 4), plus 32 for
    // the track line and last line end. 32768 notes come to 262144 + 8192 + 32 = 270368 bytes a
    // track, so the string need not regrow while it is filled.
    song.reserve(song.size() + static_cast<std::size_t>(tracks) * (notes * 8 + notes / 4 + 32));
    for (int t = 1; t <= tracks; ++t) {
        song += "@" + std::to_string(t) + " V:" + std::to_string(t) + " N:Voice\r\n";
        for (int n = 0; n < notes; ++n) {
            // Adding the track number shifts the starting token, so the tracks differ at the same
            // n: track 1 begins with the E, track 2 with the G.
            song += Tokens[static_cast<std::size_t>(n + t) % Tokens.size()];
            if (n % 8 == 7) song += "\r\n";
        }
        // Ends a part-filled line, so the next track's @ starts a line of its own; after a
        // multiple of eight notes it leaves an empty line.
        song += "\r\n";
    }
    return song;
}

// Built on the first call for a size and kept. References stay valid as other sizes are added,
// because a std::map does not move its elements.
const std::string& SongText(int tracks, int notes) {
    static std::map<std::pair<int, int>, std::string> songs;
    auto& text = songs[{tracks, notes}];
    if (text.empty()) text = MakeSong(tracks, notes);
    return text;
}

const std::string& SongFile(int tracks, int notes) {
    static std::map<std::pair<int, int>, std::string> files;
    auto& path = files[{tracks, notes}];
    if (path.empty()) {
        path =
            (std::filesystem::temp_directory_path() / ("brimolet-bench-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(tracks) + "x" + std::to_string(notes) + ".sng"))
                .string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary) << SongText(tracks, notes);
    }
    return path;
}

// The song read last, kept so that the reading is not optimised away.
Song& Store() {
    static Song song;
    return song;
}

// A note or rest counts as two events, so 32768 notes must give 65536. Called after the timed
// loop, it sees only the last song read.
void Check(benchmark::State& state, int tracks, int notes) {
    for (int t = 0; t < tracks; ++t)
        if (Store().Tracks[t].EventCount() != 2 * notes) state.SkipWithError("song did not load whole");
}

void BM_LoadFile(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    const int notes = static_cast<int>(state.range(1));
    // Fetched before the loop, so that making the text and writing the file are not timed.
    const std::string& path = SongFile(tracks, notes);
    for (auto _ : state) {
        Store() = LoadSong(path, 50);
        benchmark::ClobberMemory();
    }
    Check(state, tracks, notes);
    // N is the notes of all tracks together: nine tracks of 2048 count as 18432.
    state.SetComplexityN(static_cast<benchmark::IterationCount>(tracks) * notes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(SongText(tracks, notes).size()));
    state.counters["notes"] = static_cast<double>(tracks) * notes;
}

void BM_LoadMemory(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    const int notes = static_cast<int>(state.range(1));
    const std::string& text = SongText(tracks, notes);
    for (auto _ : state) {
        Store() = ReadSong(text, 50);
        benchmark::ClobberMemory();
    }
    Check(state, tracks, notes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// Many header blocks after a first full one: each header end looks its keys
// up again, which must not cost time in proportion to the lines before it.
void BM_LoadHeaderBlocks(benchmark::State& state) {
    const int blocks = static_cast<int>(state.range(0));
    // The thousand spaces make the first header costly to scan again: at 32768 blocks, rereading
    // it each time would pass over some 32 million characters. Each later block adds one note to
    // the first track, hence the 2 * blocks events expected below.
    std::string song = "@1 V:0\n{\nName: Blocks\nRhythm: 4/4\nSpeed:" + std::string(1000, ' ') + "5\n}\n";
    for (int i = 0; i < blocks; ++i) song += "{\nNote: line " + std::to_string(i) + "\n}\n  C 16  \n";
    for (auto _ : state) {
        Store() = ReadSong(song, 50);
        benchmark::ClobberMemory();
    }
    if (Store().Tracks[0].EventCount() != 2 * blocks) state.SkipWithError("song did not load whole");
    state.SetComplexityN(blocks);
}
BENCHMARK(BM_LoadHeaderBlocks)
    ->RangeMultiplier(2)
    ->Range(4096, 32768)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Growth: nine tracks of 2048 to 32768 notes, then one full track alone.
BENCHMARK(BM_LoadFile)
    ->ArgsProduct({{9}, {2048, 4096, 8192, 16384, 32768}})
    ->Args({1, 32768})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_LoadMemory)->Args({9, 32768})->Args({1, 32768})->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of using the library's main, so that the song files can be removed after the
// last benchmark.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // These sizes and the name below must match the registered arguments and SongFile, or files
    // stay behind. Some pairs, such as 1x2048, are not registered; removing a file that does not
    // exist is harmless.
    for (int tracks : {1, 9})
        for (int notes : {2048, 4096, 8192, 16384, 32768}) {
            std::error_code ignored;
            std::filesystem::remove(std::filesystem::temp_directory_path() /
                                        ("brimolet-bench-" + std::to_string(::getpid()) + "-" + std::to_string(tracks) +
                                         "x" + std::to_string(notes) + ".sng"),
                                    ignored);
        }
    return 0;
}
