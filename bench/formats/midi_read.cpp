// Reading MIDI files into songs: time and peak memory against the file's
// size, for files of many small tracks and files of many notes. Each file
// is read in a child process of its own, so that its peak resident memory
// (ru_maxrss) is the reading's alone: the bytes of the file, the reader, the
// song text. Prints one line per file; time per byte and memory per byte
// stay flat when reading is linear.
//
//   bench_midi_read [--quick]    generated files
//   bench_midi_read FILE...      these files instead
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/SongFormats.h"

namespace {

std::string Vlq(std::uint32_t value) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while (value >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return bytes;
}

std::string Be(std::uint32_t value, int size) {
    std::string bytes;
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string Chunk(const char* id, const std::string& body) {
    return std::string(id) + Be(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// `tracks` tracks of `notes` eighth notes each, a C major scale.
std::string ManyTracks(int tracks, int notes) {
    std::string track;
    for (int n = 0; n < notes; ++n) {
        const char key = static_cast<char>(60 + n % 8);
        track += Vlq(0) + "\x90" + key + "\x40" + Vlq(240) + "\x80" + key + '\0';
    }
    track += Vlq(0) + std::string("\xFF\x2F\x00", 3);
    std::string file = Chunk("MThd", Be(1, 2) + Be(static_cast<std::uint32_t>(tracks), 2) + Be(480, 2));
    file.reserve(file.size() + static_cast<std::size_t>(tracks) * (track.size() + 8));
    for (int t = 0; t < tracks; ++t) file += Chunk("MTrk", track);
    return file;
}

// One track of note pairs (a note-on and its note-off in running status):
// a file of `bytes` bytes at most.
std::string NotePairs(std::size_t bytes) {
    std::string track("\x00\x90\x3C\x40", 4);
    const std::string pair = std::string("\x18\x3C\x00\x00\x3E\x40", 6);  // off C after 24 ticks, D on
    const std::string pair2 = std::string("\x18\x3E\x00\x00\x3C\x40", 6);
    track.reserve(bytes);
    for (std::size_t n = 0; track.size() + 48 < bytes; ++n) track += n % 2 ? pair2 : pair;
    track += std::string("\x18\x3C\x00\x00\xFF\x2F\x00", 7);
    return Chunk("MThd", Be(0, 2) + Be(1, 2) + Be(96, 2)) + Chunk("MTrk", track);
}

struct Result {
    double Seconds = 0;
    long PeakKiB = 0;
    std::size_t Lines = 0;
};

// Reads the file in a child; the child writes its time and line count to a pipe.
Result ReadInChild(const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const auto start = std::chrono::steady_clock::now();
        const brimolet::ConvertedSong song = brimolet::ConvertSongFile(path, brimolet::SongFormat::Midi);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::size_t lines = song.Report.Lines().size() + (song.Text.empty() ? 0 : 1);
        const std::string out = std::to_string(seconds) + " " + std::to_string(lines);
        if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    char buffer[128] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Result result;
    if (n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        std::sscanf(buffer, "%lf %zu", &result.Seconds, &result.Lines);
    result.PeakKiB = usage.ru_maxrss;
    return result;
}

// The peak of a child that only starts: what every child has before it reads.
long BaselineKiB() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // Every file is written first and its bytes freed, so that each child
    // starts from the same memory as the baseline.
    struct Case {
        std::string Name, Path;
        std::size_t Size = 0;
    };
    std::vector<Case> cases;
    auto add = [&](std::string name, const std::string& bytes) {
        const std::string path =
            "/tmp/bench-midi-read-" + std::to_string(getpid()) + "-" + std::to_string(cases.size()) + ".mid";
        std::ofstream(path, std::ios::binary) << bytes;
        cases.push_back({std::move(name), path, bytes.size()});
    };
    if (argc > 1 && !quick) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const char* slash = std::strrchr(argv[i], '/');
            add(slash ? slash + 1 : argv[i], bytes);
        }
    } else {
        for (int tracks : {1024, 8192, 65535})
            if (!quick || tracks <= 8192) add(std::to_string(tracks) + " tracks of 8 notes", ManyTracks(tracks, 8));
        for (std::size_t mib : {4, 16, 64})
            if (!quick || mib <= 16) add(std::to_string(mib) + " MiB of note pairs", NotePairs(mib << 20));
    }

    const long baseline = BaselineKiB();
    std::printf("%-26s %10s %9s %9s %10s %10s\n", "file", "bytes", "ms", "ns/byte", "peak MiB", "peak/size");
    for (const Case& c : cases) {
        const Result r = ReadInChild(c.Path);
        std::remove(c.Path.c_str());
        const double size = static_cast<double>(c.Size);
        const double peak = static_cast<double>(r.PeakKiB - baseline) * 1024.0;
        std::printf("%-26s %10zu %9.3f %9.1f %10.1f %10.2f\n", c.Name.c_str(), c.Size, r.Seconds * 1e3,
                    r.Seconds * 1e9 / size, peak / (1 << 20), peak / size);
        std::fflush(stdout);
    }
    return 0;
}
