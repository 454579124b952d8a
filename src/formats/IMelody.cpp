/*
 * Reads an iMelody ringtone text into a one-track melody and writes one track of a melody back as
 * such text. Reading first cuts the text into named fields that remember their file offsets,
 * checks the header fields in the order they come, and parses the notes last, once END has been
 * found. Writing works on a copy of the track: keys are fitted to the format's range, lengths
 * snapped to a grid and split into lengths the format can spell, then folded into lines. Both
 * directions share the volume conversion, and losses go to the caller's report.
 */
#include "formats/IMelody.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "formats/TextPlace.h"
#include "song/PlainText.h"

namespace brimolet {

namespace {

// With this range the written octave, (key - 24) / 12, stays a single digit: 24 gives *0c and 127
// gives *8g.
constexpr int LowestKey = 24, HighestKey = 127;  // *0 c to the top of MIDI
constexpr int DefaultOctave = 4;
constexpr int MiddleVolume = 7;            // VOLUME:V7, the level a player starts at
constexpr int SongVolume = 50;             // the song's default volume, which a track's V adds to

// The track's V of a VOLUME level: V7 is the song's default volume, each
// level a seventh of it more or less.
int VelocityOfVolume(long level) {
    // V7 gives 50 - 50 = 0, V0 gives -50, and V15 gives 107 - 50 = 57. The division is done in
    // double so that it rounds to the nearest instead of cutting off.
    return static_cast<int>(std::lround(SongVolume * level / double(MiddleVolume))) - SongVolume;
}
// Counted in bytes, with the blank that opens a folded line but without the line break.
constexpr std::size_t LineLength = 75;     // what a written line holds before it folds
// Four times this number, 262144, is also the limit for the whole melody.
constexpr int MaxRepeatedNotes = 1 << 16;  // a repeat count beyond this is cut

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A field's value as one text, each byte with its offset in the file
// (folded lines start with a blank that is not part of the value).
struct Field {
    // Trimmed and in capitals, so that field names match in either case.
    std::string Name;
    std::size_t NameOffset = 0;
    std::string Value;
    // Kept the same length as Value. Folding makes the two run apart from the file, so an error
    // cannot be placed by adding to one start offset.
    std::vector<std::size_t> Offsets;  // of each byte of Value
    // Moves on with each folded line, and serves as the error place when the value is empty or
    // ends too early.
    std::size_t EndOffset = 0;         // where the value ends
};

// Splits the text at line ends into fields in file order. Empty lines are skipped, and a line that
// starts with a blank or tab is joined to the field before it.
std::vector<Field> Fields(std::string_view text) {
    std::vector<Field> fields;
    // Skipped by moving the start, not by cutting the text, so offsets still count from the file's
    // first byte.
    std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // a byte order mark of UTF-8
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::size_t lineEnd = end;
        // Lines may end in LF or CR LF; the CR must not become part of a value.
        if (lineEnd > at && text[lineEnd - 1] == '\r') --lineEnd;
        const std::string_view line = text.substr(at, lineEnd - at);
        // An indented line with no field before it has nothing to continue, so it is read as a
        // field of its own.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !fields.empty()) {
            Field& field = fields.back();
            // Drops just the one blank that marks the fold; further blanks belong to the value.
            for (std::size_t i = 1; i < line.size(); ++i) {
                field.Value += line[i];
                field.Offsets.push_back(at + i);
            }
            field.EndOffset = lineEnd;
        } else if (!Trim(line).empty()) {
            Field& field = fields.emplace_back();
            field.NameOffset = at;
            const std::size_t colon = line.find(':');
            // Without a colon the whole line becomes the name and the value stays empty.
            field.Name = std::string(Trim(line.substr(0, colon)));
            for (char& c : field.Name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            if (colon != std::string_view::npos)
                for (std::size_t i = colon + 1; i < line.size(); ++i) {
                    field.Value += line[i];
                    field.Offsets.push_back(at + i);
                }
            field.EndOffset = lineEnd;
        }
        at = end + 1;
    }
    return fields;
}

// Walks one MELODY value with the cursor at_ and appends its notes to the track. It keeps
// references and a view into the field's Value, so the field must outlive the parser and stay
// unchanged.
class MelodyParser {
public:
    MelodyParser(std::string_view text, const Field& field, MelodyTrack& track, ConversionReport& report)
        : text_(text), field_(field), value_(field.Value), track_(track), report_(report) {}

    // Gathers the notes in a local list, with repeats written out, and touches the track only
    // after the whole value has been read; a failure leaves the track as it was.
    void Parse() {
        std::vector<MelodyNote> notes;
        // Points at `repeated` between '(' and ')', and is null outside. One pointer is enough
        // because repeats do not nest.
        std::vector<MelodyNote>* block = nullptr;
        std::vector<MelodyNote> repeated;
        std::size_t blockStart = 0;
        while (true) {
            SkipBlanks();
            if (at_ >= value_.size()) break;
            const char c = value_[at_];
            if (c == '(') {
                if (block) Fail(at_, "a repeat inside a repeat");
                // Remembered so that a repeat left open is reported at its '(' and not at the end
                // of the value.
                blockStart = at_++;
                repeated.clear();
                block = &repeated;
            } else if (c == '@') {
                if (!block) Fail(at_, "'@' outside a repeat");
                ++at_;
                const std::size_t countAt = at_;
                int count = 0;
                while (at_ < value_.size() && IsDigit(value_[at_])) {
                    // Tested before the next digit goes in, so count stays at or below 1000009 and
                    // cannot overflow an int.
                    if (count > 100000) Fail(countAt, "the repeat count is too large");
                    count = count * 10 + (value_[at_++] - '0');
                }
                if (at_ == countAt) Fail(countAt, "a repeat count after '@'");
                SkipBlanks();
                // A volume step may stand between the count and the ')'. It is passed over like
                // the other volume commands.
                if (at_ + 1 < value_.size() && value_[at_] == 'V' &&
                    (value_[at_ + 1] == '+' || value_[at_ + 1] == '-')) {
                    at_ += 2;
                    LeftOut();
                    SkipBlanks();
                }
                if (at_ >= value_.size() || value_[at_] != ')') Fail(at_, "a repeat ends with ')' after its count");
                ++at_;
                if (count == 0) {
                    report_.Note("an endless repeat played once");
                    count = 1;
                }
                // A block of 100 notes may play 65536 / 100 = 655 times. An empty block would
                // divide by zero, so it gets a limit of one.
                const std::size_t most = repeated.empty() ? 1 : MaxRepeatedNotes / repeated.size();
                // The lower bound of one keeps a block that is itself longer than the limit: it
                // still plays once.
                if (static_cast<std::size_t>(count) > std::max<std::size_t>(1, most)) {
                    report_.Note("a repeat cut to fewer times");
                    count = static_cast<int>(std::max<std::size_t>(1, most));
                }
                // The copies hold finished keys, so an octave prefix inside the block is not
                // applied anew on later passes.
                for (int i = 0; i < count; ++i) notes.insert(notes.end(), repeated.begin(), repeated.end());
                block = nullptr;
            } else if (Word("ledon") || Word("ledoff") || Word("vibeon") || Word("vibeoff") || Word("backon") ||
                       Word("backoff")) {
                // These words are tried before a note is read, because backon and backoff start
                // with the note letter b. A real b is followed by a duration digit, so the two
                // cannot be mixed up.
                LeftOut();
            } else if (c == 'V') {
                ++at_;
                if (at_ < value_.size() && (value_[at_] == '+' || value_[at_] == '-')) {
                    ++at_;
                } else {
                    const std::size_t levelAt = at_;
                    int level = 0;
                    while (at_ < value_.size() && IsDigit(value_[at_]) && at_ - levelAt < 3)
                        level = level * 10 + (value_[at_++] - '0');
                    // The cursor not having moved means there was no digit at all. At most three
                    // digits are read, so level stays below 1000.
                    if (at_ == levelAt || level > 15) Fail(levelAt, "a volume is V0 to V15, V+ or V-");
                }
                LeftOut();
            } else {
                (block ? *block : notes).push_back(Note());
            }
            // The limit on one repeat does not bound many repeats in a row, so the total is
            // checked after each step too.
            if (notes.size() > static_cast<std::size_t>(MaxRepeatedNotes) * 4)
                Fail(at_, "the melody has more than " + std::to_string(MaxRepeatedNotes * 4) + " notes");
        }
        if (block) Fail(blockStart, "a repeat without its '@' count and ')'");
        for (const MelodyNote& n : notes) AppendNote(track_, n);
        if (aboveMidi_)
            report_.Note(std::to_string(aboveMidi_) + (aboveMidi_ == 1 ? " note" : " notes") +
                         " of octave 8 above MIDI's keys moved down an octave");
    }

private:
    // Turns a position in the value into one in the file. A position at or past the value's end is
    // placed at the field's end.
    [[noreturn]] void Fail(std::size_t at, const std::string& message) const {
        FailAt(text_, at < field_.Offsets.size() ? field_.Offsets[at] : field_.EndOffset, message);
    }

    void SkipBlanks() {
        while (at_ < value_.size() && (value_[at_] == ' ' || value_[at_] == '\t')) ++at_;
    }

    // Matches a prefix and moves the cursor only on success, so the words can be tried one after
    // another. The cursor must not be past the value's end.
    bool Word(std::string_view word) {
        if (value_.compare(at_, word.size(), word) != 0) return false;
        at_ += word.size();
        return true;
    }

    void LeftOut() { report_.Note("lights, vibration and volume changes left out"); }

    // Reads octave, accidental, letter, duration and modifier in that order, with the cursor
    // before the value's end. "*5#c3." gives key 24 + 60 + 0 + 1 = 85 and an eighth made half as
    // long again.
    MelodyNote Note() {
        const std::size_t start = at_;
        if (value_[at_] == '*') {
            ++at_;
            if (at_ >= value_.size() || !IsDigit(value_[at_]) || value_[at_] == '9')
                Fail(start, "an octave prefix is *0 to *8");
            // Stays in force for the notes that follow until another prefix changes it.
            octave_ = value_[at_++] - '0';
        }
        int accidental = 0;
        if (at_ < value_.size() && (value_[at_] == '#' || value_[at_] == '&'))
            accidental = value_[at_++] == '#' ? 1 : -1;
        if (at_ >= value_.size()) Fail(start, "a note needs its name and duration");
        // Indexed by letter - 'a'. An octave begins at c, which is why a and b have the highest
        // numbers.
        static constexpr int Semitones[] = {9, 11, 0, 2, 4, 5, 7};  // a to g
        const char letter = value_[at_];
        const bool rest = letter == 'r';
        if (!rest && (letter < 'a' || letter > 'g')) Fail(at_, Shown(letter) + " is not a note, a rest or a command");
        // If the cursor has left the start, an octave or an accidental came before the r.
        if (rest && (accidental || at_ != start)) Fail(start, "a rest takes no octave, sharp or flat");
        ++at_;
        if (at_ >= value_.size() || value_[at_] < '0' || value_[at_] > '5')
            Fail(at_, "a duration 0 to 5 after the note");
        // Each step up halves the length: 0 is a whole note, 3 an eighth, 5 a 32nd.
        std::int64_t length = UnitsPerWhole >> (value_[at_++] - '0');
        if (at_ < value_.size()) {
            const char modifier = value_[at_];
            // The three modifiers give 3/2, 7/4 and 2/3 of the length. Multiplying before dividing
            // keeps the integer result as exact as it can be.
            if (modifier == '.') length = length * 3 / 2;
            if (modifier == ':') length = length * 7 / 4;
            if (modifier == ';') length = length * 2 / 3;
            if (modifier == '.' || modifier == ':' || modifier == ';') ++at_;
        }
        if (rest) return {RestKey, length};
        // The top of octave 8 (*8#g and above) lies beyond MIDI's keys: an
        // octave lower keeps its name.
        int key = 24 + 12 * octave_ + Semitones[letter - 'a'] + accidental;
        if (key > 127) {
            // One octave down is enough: the highest spelling, *8#b, is 132 and becomes 120, while
            // *8#g goes from 128 to 116.
            key -= 12;
            ++aboveMidi_;
        }
        return {key, length};
    }

    std::string_view text_;
    const Field& field_;
    std::string_view value_;
    MelodyTrack& track_;
    ConversionReport& report_;
    std::size_t at_ = 0;
    int octave_ = DefaultOctave;
    // Counted as notes are read, so a note in a repeat counts once however many times it plays.
    int aboveMidi_ = 0;  // notes written, repeats aside
};

// Reads the trimmed value as digits alone; a sign, a point or an empty value fails. The -1 marks
// failure, and the size test before each multiplication prevents overflow.
int WholeNumber(std::string_view text, const Field& field, std::string_view what) {
    const std::string_view value = Trim(field.Value);
    int number = 0;
    for (char c : value) {
        if (!IsDigit(c) || number > 100000) number = -1;
        if (number < 0) break;
        number = number * 10 + (c - '0');
    }
    if (value.empty() || number < 0)
        FailAt(text, field.Offsets.empty() ? field.EndOffset : field.Offsets.front(),
               std::string(what) + " needs a whole number, not '" + std::string(value) + "'");
    return number;
}

}  // namespace

// Throws through FailAt at the first thing that does not read. A later NAME, BEAT or VOLUME
// replaces an earlier one, but a second MELODY is an error.
Melody ReadIMelody(std::string_view text, ConversionReport& report) {
    const std::vector<Field> fields = Fields(text);
    if (fields.empty() || fields.front().Name != "BEGIN" || !EqualsIgnoringCase(Trim(fields.front().Value), "IMELODY"))
        FailAt(text, fields.empty() ? 0 : fields.front().NameOffset, "an iMelody file starts with BEGIN:IMELODY");
    Melody melody;
    // 120 beats a minute, used when there is no BEAT field.
    melody.QuarterMs = 500.0;
    MelodyTrack& track = melody.Tracks.emplace_back();
    // Parsed after the loop, so the header fields count wherever they stand before END. The
    // pointer stays good because `fields` does not change.
    const Field* melodyField = nullptr;
    bool ended = false;
    int volume = MiddleVolume;
    // Starts after BEGIN and stops at END; later fields are not looked at.
    for (std::size_t i = 1; i < fields.size() && !ended; ++i) {
        const Field& field = fields[i];
        const std::string value(Trim(field.Value));
        auto valueAt = [&] { return field.Offsets.empty() ? field.EndOffset : field.Offsets.front(); };
        if (field.Name == "END") {
            if (!EqualsIgnoringCase(value, "IMELODY")) FailAt(text, field.NameOffset, "the file ends with END:IMELODY");
            ended = true;
        } else if (field.Name == "VERSION") {
            if (value != "1.0" && value != "1.1" && value != "1.2")
                FailAt(text, valueAt(), "iMelody version '" + value + "' is not read (1.0 to 1.2 are)");
        } else if (field.Name == "FORMAT") {
            if (value != "CLASS1.0" && value != "CLASS2.0")
                FailAt(text, valueAt(), "format '" + value + "' is not CLASS1.0 or CLASS2.0");
        } else if (field.Name == "NAME") {
            melody.Name = value;
            track.Name = value;
        } else if (field.Name == "BEAT") {
            const int beat = WholeNumber(text, field, "BEAT");
            if (beat < 25 || beat > 900)
                FailAt(text, valueAt(), "BEAT " + std::to_string(beat) + " is outside 25 to 900");
            melody.QuarterMs = 60000.0 / beat;
        } else if (field.Name == "STYLE") {
            if (value != "S0" && value != "S1" && value != "S2") FailAt(text, valueAt(), "STYLE is S0, S1 or S2");
            // Songs play every note for its whole length, as S1 does.
            if (value == "S0") report.Note("STYLE:S0 (short breaks between notes) played as S1, notes joined");
            if (value == "S2") report.Note("STYLE:S2 (staccato) played as S1, every note its whole length");
        } else if (field.Name == "VOLUME") {
            const std::string_view level = value.size() > 1 && value[0] == 'V' ? std::string_view(value).substr(1) : "";
            // -1 marks a bad level and sticks through the loop below. A missing V leaves `level`
            // empty, so "7" fails where "V7" reads.
            int number = level.empty() || level.size() > 2 ? -1 : 0;
            for (char c : level) number = number >= 0 && IsDigit(c) ? number * 10 + (c - '0') : -1;
            if (number < 0 || number > 15) FailAt(text, valueAt(), "VOLUME is V0 to V15");
            volume = number;
        } else if (field.Name == "MELODY") {
            if (melodyField) FailAt(text, field.NameOffset, "a second MELODY");
            melodyField = &field;
        } else if (field.Name == "BEGIN") {
            FailAt(text, field.NameOffset, "BEGIN inside the iMelody");
        }
        // COMPOSER, COPYRIGHT and extensions change nothing here.
    }
    if (!ended) FailAt(text, text.size(), "no END:IMELODY");
    if (!melodyField) FailAt(text, text.size(), "no MELODY");
    MelodyParser(text, *melodyField, track, report).Parse();
    track.Velocity = VelocityOfVolume(volume);
    return melody;
}

namespace {

// One way to spell a length: the duration digit and modifier that the parser's Note reads back to
// the same units.
struct IMelodyValue {
    std::int64_t Length;
    char Duration;
    char Modifier;  // 0 for none
};

// Four spellings for each of the six durations. The arithmetic has to match that in
// MelodyParser::Note, or written lengths would read back differently.
std::vector<IMelodyValue> MakeValues() {
    std::vector<IMelodyValue> values;
    for (int d = 0; d <= 5; ++d) {
        const std::int64_t base = UnitsPerWhole >> d;
        values.push_back({base, static_cast<char>('0' + d), 0});
        values.push_back({base * 3 / 2, static_cast<char>('0' + d), '.'});
        values.push_back({base * 7 / 4, static_cast<char>('0' + d), ':'});
        values.push_back({base * 2 / 3, static_cast<char>('0' + d), ';'});
    }
    return values;
}

// Built on the first call and kept, so references into the table stay valid.
const std::vector<IMelodyValue>& Values() {
    static const std::vector<IMelodyValue> values = MakeValues();
    return values;
}

// Uses the lengths of Values(), so that what Split is given to work with can be looked up again by
// ValueOf.
const NoteValues& IMelodyNoteValues() {
    static const NoteValues values([] {
        std::vector<std::int64_t> lengths;
        for (const IMelodyValue& v : Values()) lengths.push_back(v.Length);
        return lengths;
    }());
    return values;
}

// Plain values before dotted ones of the same length (none coincide, but
// the first match is the one written).
// A line of text folded at the line length: a folded line starts with a
// blank, and no character of UTF-8 is cut in two.
std::string Folded(const std::string& line) {
    std::string out;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < line.size();) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are counted with the byte
        // that opens it.
        std::size_t width = 1;  // the bytes of one character
        while (i + width < line.size() && (static_cast<unsigned char>(line[i + width]) & 0xC0) == 0x80) ++width;
        // With 74 bytes on the line, a two-byte character would reach 76 and goes to the next line
        // whole.
        if (out.size() - lineStart + width > LineLength) {
            out += "\r\n ";
            // One back from the end, so the blank counts as the new line's first byte.
            lineStart = out.size() - 1;
        }
        out.append(line, i, width);
        i += width;
    }
    return out;
}

// The length must be one from Values(), because the search result is used directly; the writer
// passes lengths from IMelodyNoteValues().
const IMelodyValue& ValueOf(std::int64_t length) {
    return *std::find_if(Values().begin(), Values().end(), [&](const IMelodyValue& v) { return v.Length == length; });
}

}  // namespace

std::string WriteIMelody(const Melody& melody, std::size_t trackIndex, ConversionReport& report) {
    report.SetKeyRange(LowestKey, HighestKey);
    report.SetTargetName("iMelody");
    // A copy, since keys and lengths are changed below. An index past the last track writes a file
    // with an empty melody.
    MelodyTrack track = trackIndex < melody.Tracks.size() ? melody.Tracks[trackIndex] : MelodyTrack{};
    for (MelodyNote& n : track.Notes)
        if (!n.IsRest()) n.Key = FitKey(n.Key, LowestKey, HighestKey, report);
    // Triplet 32nds are the finest value; every multiple of them has values.
    SnapToGrid(track, UnitsPerWhole / 48, melody.QuarterMs, report);

    const int beat = static_cast<int>(std::clamp(std::lround(60000.0 / melody.QuarterMs), 25L, 900L));
    // Rounding is reported when it shifts the tempo by more than half a percent: 40.4 BPM written
    // as 40 makes a quarter 1500 ms instead of 1485 and is noted.
    if (std::abs(60000.0 / beat - melody.QuarterMs) > melody.QuarterMs * 0.005) {
        char line[120];
        std::snprintf(line, sizeof line, "tempo %.1f BPM written as BEAT:%d", 60000.0 / melody.QuarterMs, beat);
        report.Note(line);
    }
    static constexpr const char* Names[] = {"c", "#c", "d", "#d", "e", "f", "#f", "g", "#g", "a", "#a", "b"};
    // Folded before a note that would pass the line's end; a folded line
    // starts with a blank.
    std::string notes = "MELODY:";
    std::size_t lineStart = 0;
    auto add = [&](const std::string& note) {
        if (notes.size() - lineStart + note.size() > LineLength) {
            notes += "\r\n ";
            lineStart = notes.size() - 1;
        }
        notes += note;
    };
    for (const MelodyNote& n : track.Notes) {
        // A length without a single spelling becomes several notes in a row.
        const std::vector<std::int64_t> lengths = IMelodyNoteValues().Split(n.Length);
        // Pieces of a note are struck again, which can be heard; pieces of a rest cannot, so they
        // go unreported.
        if (lengths.size() > 1 && !n.IsRest()) report.NoteRestruck();
        for (std::int64_t length : lengths) {
            const IMelodyValue& value = ValueOf(length);
            std::string note;
            if (n.IsRest()) {
                note += 'r';
            } else {
                note += '*';
                // Key 60 gives (60 - 24) / 12 = 3, written *3c. The prefix is written for each
                // note, so none depends on the octave before it.
                note += static_cast<char>('0' + (n.Key - 24) / 12);
                note += Names[n.Key % 12];
            }
            note += value.Duration;
            if (value.Modifier) note += value.Modifier;
            add(note);
        }
    }
    std::string name(Trim(melody.Name));
    // A line break in the title would otherwise end the NAME line and start a field of its own.
    // The unsigned cast spares the bytes of UTF-8 characters.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    // The track's V as the nearest level, the one read back as it where
    // there is one.
    const long volume =
        std::clamp(std::lround((SongVolume + track.Velocity) * double(MiddleVolume) / SongVolume), 0L, 15L);
    // A velocity of 10 gives 60 * 7 / 50 = 8.4, so V8, which reads back as 7; that difference is
    // reported.
    const int readBack = VelocityOfVolume(volume);
    if (readBack != track.Velocity)
        report.Note("the track's V:" + std::to_string(track.Velocity) + " written as VOLUME:V" +
                    std::to_string(volume) + " (V:" + std::to_string(readBack) + "), the nearest of its 16 levels");
    std::string out = "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\n" + Folded("NAME:" + name) +
                      "\r\nBEAT:" + std::to_string(beat) + "\r\nSTYLE:S1\r\n";
    // Left out at V7 because the reader assumes that level when the field is missing.
    if (volume != MiddleVolume) out += "VOLUME:V" + std::to_string(volume) + "\r\n";
    return out + notes + "\r\nEND:IMELODY\r\n";
}

}  // namespace brimolet
