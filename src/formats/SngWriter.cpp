#include "formats/SngWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "song/TrackStore.h"

namespace brimolet {

namespace {

// A note or rest takes two events, its start and its end, so a track holds half as many tokens as
// events.
constexpr int NotesPerTrack = EventCapacity / 2;

struct SngValue {
    std::int64_t Length;
    const char* Text;  // positions 5 to 7 of a token
};

// With 96 units to a quarter both grids come out whole: 96 / 4 = 24 for a sixteenth, 96 / 3 = 32
// for an eighth triplet.
constexpr SngValue Values[] = {{384, " 1 "}, {288, " 2."}, {192, " 2 "}, {144, " 4."}, {96, " 4 "},
                               {72, " 8."},  {48, " 8 "},  {32, "12 "},  {24, "16 "}};

const NoteValues& SngNoteValues() {
    static const NoteValues values([] {
        std::vector<std::int64_t> lengths;
        for (const SngValue& v : Values) lengths.push_back(v.Length);
        return lengths;
    }());
    return values;
}

std::vector<std::int64_t> Split(std::int64_t length) { return SngNoteValues().Split(length); }

// Whether the melody was written on a grid of note values: exact positions
// (none rounded by the reader) whose greatest common divisor is 2 units or
// more. Its notes then stay where the song's values, tied, can put them,
// and only those move that no sum of values reaches (32nds, dotted
// 16ths). A played file (every unit used, or positions rounded) is moved
// onto sixteenths and triplets per quarter instead, which reads better.
bool WrittenOnAGrid(const Melody& melody) {
    if (!melody.ExactUnits) return false;
    std::int64_t divisor = 0;
    for (const MelodyTrack& track : melody.Tracks) {
        if (!track.HasNotes()) continue;
        std::int64_t at = 0;
        for (const MelodyNote& note : track.Notes) {
            at += note.Length;
            divisor = std::gcd(divisor, at);
        }
    }
    return divisor >= 2;
}

// Null for a length outside the table. Token reads three characters from the result, so pass it
// lengths from Values alone.
const char* ValueText(std::int64_t length) {
    for (const SngValue& v : Values)
        if (v.Length == length) return v.Text;
    return nullptr;
}

// Bytes that would end a line or the file become blanks.
std::string OneLine(std::string_view text, bool trackName) {
    std::string line(text);
    for (char& c : line) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20,
        // blanking UTF-8 letters.
        const auto u = static_cast<unsigned char>(c);
        // A colon sets off the fields of a track line (V:, N:), so track names lose it; the song
        // name keeps it.
        if (u < 0x20 || u == 0x7F || (trackName && c == ':')) c = ' ';
    }
    return line;
}

std::string Token(int key, const char* value, bool tied) {
    std::string token = "        ";
    if (key == RestKey) {
        token[2] = 'R';
    } else {
        // Division truncates toward zero, so keys below 60 are measured from 71 to round down: 48
        // gives -23 / 12 = -1 and 47 gives -24 / 12 = -2. The base then lands in 60 to 71.
        const int octave = (key - 60 >= 0 ? key - 60 : key - 71) / 12;
        const int base = key - 12 * octave;
        const auto row = std::find(NoteKeys.begin(), NoteKeys.end(), base) - NoteKeys.begin();
        token[0] = octave > 0 ? '>' : octave < 0 ? '<' : ' ';
        token[1] = octave >= 2 ? '>' : octave <= -2 ? '<' : ' ';
        token[2] = NoteNames[static_cast<std::size_t>(row)][0];
        token[3] = NoteNames[static_cast<std::size_t>(row)][1];
        token[7] = tied ? '=' : ' ';
    }
    token[4] = value[0];
    token[5] = value[1];
    token[6] = value[2];
    return token;
}

// Pieces of the note at [start, start + length): split at bar lines when
// every part has note values, else as one.
std::vector<std::int64_t> Pieces(std::int64_t start, std::int64_t length, std::int64_t bar) {
    std::vector<std::int64_t> pieces;
    std::int64_t at = start;
    const std::int64_t end = start + length;
    while (at < end) {
        const std::int64_t next = std::min(end, (at / bar + 1) * bar);
        const std::vector<std::int64_t> part = Split(next - at);
        if (part.empty()) return Split(length);
        pieces.insert(pieces.end(), part.begin(), part.end());
        if (pieces.size() > static_cast<std::size_t>(NotesPerTrack)) break;
        at = next;
    }
    return pieces;
}

void WriteTrack(std::string& out, int number, const MelodyTrack& original, const Melody& melody, bool onAGrid,
                ConversionReport& report) {
    MelodyTrack track = original;
    for (MelodyNote& note : track.Notes)
        if (!note.IsRest()) note.Key = FitKey(note.Key, SngLowestKey, SngHighestKey, report);
    if (onAGrid) SnapToNoteValues(track, SngNoteValues(), melody.QuarterMs, report);
    else SnapToBeatGrids(track, melody.QuarterMs, report);
    // No track holds more than that many whole notes: the rest would be cut
    // below anyway, and a length beyond it is never split into pieces.
    if (track.Length() > NotesPerTrack * UnitsPerWhole) {
        CutTrack(track, NotesPerTrack * UnitsPerWhole);
        report.TrackCut(number, NotesPerTrack);
    }

    out += "@" + std::to_string(number) + " V:" + std::to_string(track.Velocity);
    if (!track.Name.empty()) out += " N:" + OneLine(track.Name, true);
    out += '\n';
    const std::int64_t bar = std::max<std::int64_t>(1, melody.BeatsPerBar * UnitsPerWhole / melody.BeatUnit);
    std::int64_t at = 0;
    int tokens = 0;
    std::string line;
    for (const MelodyNote& note : track.Notes) {
        const std::vector<std::int64_t> pieces = Pieces(at, note.Length, bar);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (tokens == NotesPerTrack) {
                report.TrackCut(number, NotesPerTrack);
                if (!line.empty()) out += line + '\n';
                return;
            }
            if (at % bar == 0 && !line.empty()) {
                out += line + '\n';
                line.clear();
            }
            line += Token(note.Key, ValueText(pieces[i]), i + 1 < pieces.size());
            at += pieces[i];
            ++tokens;
        }
    }
    if (!line.empty()) out += line + '\n';
}

}  // namespace

std::string WriteSngText(const Melody& melody, ConversionReport& report, bool keepNumbers) {
    report.SetKeyRange(SngLowestKey, SngHighestKey);
    report.SetTargetName("the song format");
    const double quarterMs = melody.QuarterMs > 0 ? melody.QuarterMs : 500.0;
    const int speed = static_cast<int>(std::clamp(std::lround(1350.0 / quarterMs), 1L, 1350L));
    const double writtenMs = 1350.0 / speed;
    if (std::abs(writtenMs - quarterMs) > quarterMs * 0.005) {
        char line[160];
        std::snprintf(line, sizeof line, "tempo %.1f BPM written as speed %d (%.1f BPM)", 60000.0 / quarterMs, speed,
                      60000.0 / writtenMs);
        report.Note(line);
    }
    Melody song = melody;
    song.QuarterMs = quarterMs;
    const bool meterWhole = song.BeatsPerBar >= 1 && song.BeatsPerBar <= 255 && song.BeatUnit >= 1 &&
                            song.BeatUnit <= 16 && (song.BeatUnit & (song.BeatUnit - 1)) == 0;
    if (!meterWhole) {
        report.Note("time signature " + std::to_string(song.BeatsPerBar) + "/" + std::to_string(song.BeatUnit) +
                    " written as 4/4");
        song.BeatsPerBar = song.BeatUnit = 4;
    }

    std::string out = "{\nName: " + OneLine(song.Name, false) + "\nRhythm: " + std::to_string(song.BeatsPerBar) + "/" +
                      std::to_string(song.BeatUnit) + "\nSpeed: " + std::to_string(speed) + "\nShift: 0\n" +
                      (song.Key ? "Key: " + song.Key->Name() + "\n" : "") + "}\n";
    const bool onAGrid = WrittenOnAGrid(song);
    int written = 0;
    for (std::size_t t = 0; t < song.Tracks.size(); ++t) {
        const MelodyTrack& track = song.Tracks[t];
        if (!track.HasNotes()) continue;
        const int number = keepNumbers ? static_cast<int>(t) + 1 : written + 1;
        if (number > TrackCount) {
            report.VoiceDropped(static_cast<int>(std::count_if(track.Notes.begin(), track.Notes.end(),
                                                               [](const MelodyNote& n) { return !n.IsRest(); })));
            continue;
        }
        WriteTrack(out, number, track, song, onAGrid, report);
        ++written;
    }
    return out;
}

}  // namespace brimolet
