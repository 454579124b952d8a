/*
 * Reads an RTTTL ringtone into a one-track Melody and writes one track of a Melody back out.
 * Reading is a single forward pass: the name up to the first ':', then the defaults, then the
 * notes, which fall back on those defaults, so the order cannot change. Writing needs two passes,
 * because the default duration and octave can be chosen only once the whole track has been cut
 * into RTTTL note values. Both directions number keys as 12 * (octave + 1) + semitone and measure
 * lengths in the same units.
 */
#include "formats/Rtttl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "formats/TextPlace.h"
#include "song/PlainText.h"

namespace brimolet {

namespace {

constexpr int LowestOctave = 4, HighestOctave = 7;  // what RTTTL players accept
// From c of octave 4, 12 * 5 = 60, to b of octave 7, 12 * 9 - 1 = 107. The reader takes octaves 0
// to 8; these limits bind only the writer.
constexpr int LowestKey = 12 * (LowestOctave + 1), HighestKey = 12 * (HighestOctave + 2) - 1;
constexpr const char* SemitoneNames[] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor, at_, over text that the reader does not own: the text must outlive it. Each parsing
// step starts where the last one stopped, and errors are placed by their offset in the whole text.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Melody Read(ConversionReport& report) {
        Melody melody;
        const std::size_t nameEnd = text_.find(':');
        if (nameEnd == std::string_view::npos) FailAt(text_, text_.size(), "no ':' after the ringtone's name");
        std::string_view name = text_.substr(0, nameEnd);
        if (name.starts_with("\xEF\xBB\xBF")) name.remove_prefix(3);  // a byte order mark of UTF-8
        melody.Name = std::string(Trim(name));
        at_ = nameEnd + 1;
        ReadDefaults(report);
        // Taken after the defaults, since b= may replace the 63 that beat_ starts with; 63 quarter
        // notes a minute make about 952.4 ms each.
        melody.QuarterMs = 60000.0 / beat_;
        MelodyTrack& track = melody.Tracks.emplace_back();
        track.Name = melody.Name;
        while (true) {
            SkipBlanks();
            if (at_ >= text_.size()) break;
            if (text_[at_] == ',') {
                // Doubled, leading and trailing commas are passed over, so "8c,,4d," reads as two
                // notes.
                ++at_;  // an empty item
                continue;
            }
            AppendNote(track, ReadNote());
            SkipBlanks();
            if (at_ < text_.size() && text_[at_] != ',')
                FailAt(text_, at_, Shown(text_[at_]) + " after a note; notes are separated by ','");
        }
        return melody;
    }

private:
    void SkipBlanks() {
        while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
    }

    // Digits at at_, or -1 when there are none.
    int Number(std::size_t& start) {
        // Set even when no digit follows, so that the caller can point an error at the place where
        // the number was expected.
        start = at_;
        int value = 0;
        while (at_ < text_.size() && IsDigit(text_[at_])) {
            // Tested before each further digit is added: value is at most 100000 when multiplied,
            // so it never passes 1000009 and cannot overflow an int.
            if (value > 100000) FailAt(text_, start, "the number is too large");
            value = value * 10 + (text_[at_++] - '0');
        }
        return at_ == start ? -1 : value;
    }

    void ReadDefaults(ConversionReport& report) {
        // Runs up to the second ':', which may follow at once: "name::" keeps every default. A
        // default given twice takes the later value.
        while (true) {
            SkipBlanks();
            if (at_ >= text_.size()) FailAt(text_, at_, "no ':' after the defaults");
            if (text_[at_] == ':') {
                ++at_;
                return;
            }
            if (text_[at_] == ',') {
                ++at_;
                continue;
            }
            const std::size_t keyAt = at_;
            const char key = LowerAscii(text_[at_++]);
            SkipBlanks();
            if (at_ >= text_.size() || text_[at_] != '=')
                FailAt(text_, keyAt, "a default is a letter, '=' and a number, like d=4");
            ++at_;
            SkipBlanks();
            std::size_t valueAt = 0;
            const int value = Number(valueAt);
            if (value < 0) FailAt(text_, valueAt, "a default needs a number after '='");
            if (key == 'd') {
                if (!IsDuration(value))
                    FailAt(text_, valueAt, "duration " + std::to_string(value) + " is not 1, 2, 4, 8, 16 or 32");
                duration_ = value;
            } else if (key == 'o') {
                if (value > 8) FailAt(text_, valueAt, "octave " + std::to_string(value) + " is above 8");
                octave_ = value;
            } else if (key == 'b') {
                // The lower bound also keeps Read from dividing by zero when it turns beat_ into
                // milliseconds.
                if (value < 1 || value > 900)
                    FailAt(text_, valueAt, "tempo b=" + std::to_string(value) + " is outside 1 to 900");
                beat_ = value;
            } else {
                // An unknown key is skipped with a note, but it must still have the form letter,
                // '=', number.
                report.Note(std::string("default ") + key + "= left out");
            }
            SkipBlanks();
            if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != ':')
                FailAt(text_, at_, Shown(text_[at_]) + " after a default; defaults are separated by ','");
        }
    }

    static bool IsDuration(int value) {
        return value == 1 || value == 2 || value == 4 || value == 8 || value == 16 || value == 32;
    }

    // Takes duration, name, '#', dot and octave in that order, without blanks between them. With
    // the whole note at 384 units, "8c#.7" gives 384 / 8 * 3 / 2 = 72 units and key 12 * 8 + 1 =
    // 97.
    MelodyNote ReadNote() {
        std::size_t durationAt = 0;
        int duration = Number(durationAt);
        if (duration < 0) duration = duration_;
        else if (!IsDuration(duration))
            FailAt(text_, durationAt, "duration " + std::to_string(duration) + " is not 1, 2, 4, 8, 16 or 32");
        if (at_ >= text_.size()) FailAt(text_, at_, "a note needs a name after its duration");
        const std::size_t nameAt = at_;
        // h is another name for b. The octave runs from c to b, so a and b stand above the g of
        // the same octave.
        static constexpr int Semitones[] = {9, 11, 0, 2, 4, 5, 7, 11};  // a b c d e f g h
        const char letter = LowerAscii(text_[at_]);
        int semitone = -1;
        if (letter >= 'a' && letter <= 'h') semitone = Semitones[letter - 'a'];
        else if (letter != 'p') FailAt(text_, nameAt, Shown(text_[at_]) + " is not a note (a to g, h or p)");
        ++at_;
        if (at_ < text_.size() && text_[at_] == '#') {
            if (semitone < 0) FailAt(text_, at_, "a pause cannot be sharp");
            // May reach 12 for b#, which the key sum turns into the c of the next octave.
            ++semitone;
            ++at_;
        }
        bool dotted = false;
        if (at_ < text_.size() && text_[at_] == '.') {
            dotted = true;
            ++at_;
        }
        int octave = octave_;
        if (at_ < text_.size() && IsDigit(text_[at_])) {
            std::size_t octaveAt = 0;
            octave = Number(octaveAt);
            if (octave > 8) FailAt(text_, octaveAt, "octave " + std::to_string(octave) + " is above 8");
        }
        // The dot is taken before or after the octave, but only once: a second one stays unread
        // and fails in Read as a stray character.
        if (!dotted && at_ < text_.size() && text_[at_] == '.') {
            dotted = true;
            ++at_;
        }
        const std::int64_t length = UnitsPerWhole / duration * (dotted ? 3 : 2) / 2;
        // An octave after a pause is checked like any other and then dropped.
        if (semitone < 0) return {RestKey, length};
        return {12 * (octave + 1) + semitone, length};
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int duration_ = 4, octave_ = 6, beat_ = 63;
};

struct RtttlValue {
    std::int64_t Length;
    int Duration;
    bool Dotted;
};

// Lengths in units of 384 to the whole note; a dot adds half, as in 96 + 48 = 144 for the dotted
// quarter.
constexpr RtttlValue Values[] = {{576, 1, true}, {384, 1, false}, {288, 2, true}, {192, 2, false},
                                 {144, 4, true}, {96, 4, false},  {72, 8, true},  {48, 8, false},
                                 {36, 16, true}, {24, 16, false}, {18, 32, true}, {12, 32, false}};

// The length must be one of those in Values, for a miss is not checked. WriteRtttl passes only
// what RtttlNoteValues splits off, and that is built from the same table.
const RtttlValue& ValueOf(std::int64_t length) {
    return *std::find_if(std::begin(Values), std::end(Values), [&](const RtttlValue& v) { return v.Length == length; });
}

const NoteValues& RtttlNoteValues() {
    static const NoteValues values([] {
        std::vector<std::int64_t> lengths;
        for (const RtttlValue& v : Values) lengths.push_back(v.Length);
        return lengths;
    }());
    return values;
}

// A ':' in the name would end it early for the reader. The cast keeps UTF-8 bytes from 0x80 up,
// which a signed char would make negative and so below 0x20.
std::string Sanitized(std::string_view name) {
    std::string out(Trim(name));
    for (char& c : out)
        if (c == ':' || c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

// The tempos an RTTTL player knows (players refuse any other b=).
constexpr int Beats[] = {25,  28,  31,  35,  40,  45,  50,  56,  63,  70,  80,  90,  100, 112, 125, 140,
                         160, 180, 200, 225, 250, 285, 320, 355, 400, 450, 500, 565, 635, 715, 800, 900};

// On a tie the slower tempo stays: 85 lies 5 from both 80 and 90 and gives 80.
int NearestBeat(double bpm) {
    int best = Beats[0];
    for (int beat : Beats)
        if (std::abs(bpm - beat) < std::abs(bpm - best)) best = beat;
    return best;
}

// The map runs in ascending order and only a higher count replaces the best, so a tie goes to the
// smallest key. With no counts the fallback is returned.
template <typename Key>
Key MostCommon(const std::map<Key, int>& counts, Key fallback) {
    Key best = fallback;
    int most = 0;
    for (const auto& [key, count] : counts)
        if (count > most) best = key, most = count;
    return best;
}

}  // namespace

Melody ReadRtttl(std::string_view text, ConversionReport& report) { return Reader(text).Read(report); }

// The track moved by whole octaves to where most of its keys fit, then
// each key still outside by octaves of its own.
static int OctavesToFit(const MelodyTrack& track, int low, int high) {
    int best = 0, bestOutside = -1;
    // Ordered by preference: a later shift wins only by leaving fewer keys outside, so a track
    // stays put unless moving helps, and small moves come before large ones.
    for (int shift : {0, 1, -1, 2, -2, 3, -3}) {
        int outside = 0;
        for (const MelodyNote& n : track.Notes)
            if (!n.IsRest() && (n.Key + 12 * shift < low || n.Key + 12 * shift > high)) ++outside;
        if (bestOutside < 0 || outside < bestOutside) best = shift, bestOutside = outside;
    }
    return best;
}

std::string WriteRtttl(const Melody& melody, std::size_t trackIndex, ConversionReport& report) {
    report.SetKeyRange(LowestKey, HighestKey);
    report.SetTargetName("RTTTL");
    // A copy, because the steps below change keys and lengths. An index past the last track gives
    // an empty one, written as a header without notes.
    MelodyTrack track = trackIndex < melody.Tracks.size() ? melody.Tracks[trackIndex] : MelodyTrack{};
    if (const int shift = OctavesToFit(track, LowestKey, HighestKey)) {
        for (MelodyNote& n : track.Notes)
            if (!n.IsRest()) n.Key += 12 * shift;
        report.Note(std::string("the track moved ") + (shift > 0 ? "up " : "down ") + std::to_string(std::abs(shift)) +
                    (std::abs(shift) == 1 ? " octave" : " octaves") + " to fit RTTTL's octaves 4 to 7");
    }
    for (MelodyNote& n : track.Notes)
        if (!n.IsRest()) n.Key = FitKey(n.Key, LowestKey, HighestKey, report);
    // The grid is 384 / 32 = 12 units, the shortest entry of Values, and has to be applied before
    // the notes are split.
    SnapToGrid(track, UnitsPerWhole / 32, melody.QuarterMs, report);

    struct Piece {
        int Key;
        RtttlValue Value;
    };
    std::vector<Piece> pieces;
    std::map<int, int> durations, octaves;
    for (const MelodyNote& n : track.Notes) {
        const std::vector<std::int64_t> lengths = RtttlNoteValues().Split(n.Length);
        // RTTTL has no ties, so each further piece sounds as a new attack; a split pause sounds no
        // different and is not reported.
        if (lengths.size() > 1 && !n.IsRest()) report.NoteRestruck();
        for (std::int64_t length : lengths) {
            const RtttlValue& value = ValueOf(length);
            pieces.push_back({n.Key, value});
            ++durations[value.Duration];
            // Undoes the key sum of ReadNote: 97 / 12 - 1 = 7. Pauses have no octave and do not
            // count.
            if (!n.IsRest()) ++octaves[n.Key / 12 - 1];
        }
    }
    const int duration = MostCommon(durations, 4);
    const int octave = MostCommon(octaves, 6);

    const double bpm = 60000.0 / melody.QuarterMs;
    const int beat = NearestBeat(bpm);
    // The tolerance hides rounding in the milliseconds: 480 ms is 125 BPM and passes silently,
    // while 500 ms is 120 BPM, becomes b=125 and is reported.
    if (std::abs(bpm - beat) > 0.05) {
        char line[120];
        std::snprintf(line, sizeof line, "tempo %.1f BPM written as b=%d, the nearest of RTTTL's tempos", bpm, beat);
        report.Note(line);
    }
    std::string out = Sanitized(melody.Name) + ":d=" + std::to_string(duration) + ",o=" + std::to_string(octave) +
                      ",b=" + std::to_string(beat) + ":";
    // Writes only what differs from the defaults, in the order ReadNote expects: with d=4 and o=6,
    // key 97 at 72 units becomes "8c#.7".
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (i) out += ',';
        if (p.Value.Duration != duration) out += std::to_string(p.Value.Duration);
        out += p.Key == RestKey ? "p" : SemitoneNames[p.Key % 12];
        if (p.Value.Dotted) out += '.';
        if (p.Key != RestKey && p.Key / 12 - 1 != octave) out += std::to_string(p.Key / 12 - 1);
    }
    out += '\n';
    return out;
}

}  // namespace brimolet
