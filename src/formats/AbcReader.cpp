/*
 * Turns ABC notation text into a Melody. ReadAbc splits the text into lines, picks one tune and
 * gives its lines to a TuneReader, which reads them once from top to bottom: field lines go to
 * Field, other lines to Music. The K: field divides the work: before it fields set the tune's
 * defaults, after it M:, L: and K: change the current voice alone. Music collects notes in that
 * voice bar by bar, with lengths as fractions of a whole note. Only after the last line does Read
 * merge the jump marks of the voices, put each voice's bars in playing order and give the notes
 * their times.
 */
#include "formats/AbcReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/Repeats.h"
#include "formats/TextPlace.h"
#include "song/BrimoletError.h"

namespace brimolet {

namespace {

// Takes capitals only, so note letters go through Upper first, while a key's tonic is passed as
// written and a small letter is no tonic. The -1 doubles as the test for "not a note letter".
constexpr int LetterIndex(char letter) {  // C D E F G A B -> 0..6
    switch (letter) {
        case 'C': return 0;
        case 'D': return 1;
        case 'E': return 2;
        case 'F': return 3;
        case 'G': return 4;
        case 'A': return 5;
        case 'B': return 6;
        default: return -1;
    }
}
// Semitones above C by letter index: A is 9, so the A above middle C becomes key 60 + 9 = 69.
constexpr int LetterSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int LetterFifths[7] = {0, 2, 4, -1, 1, 3, 5};  // the major key's sharps (flats below 0)
// Sharps are taken from the front and flats from the back: two flats are entries 6 and 5, B and E.
constexpr std::size_t SharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B as letter indices

// Compares ranges instead of calling std::isdigit, so a byte above 127 in the text needs no cast.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The result is a view into the caller's text, so that text has to outlive it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

struct Meter {
    int Beats = 4, Unit = 4;
    bool Free = false;  // M:none
    // A bar's length in whole notes: 6/8 gives 0.75, a free meter counts as 1. Whole-bar rests and
    // the default unit length are worked out from it.
    double Bar() const { return Free ? 1.0 : static_cast<double>(Beats) / Unit; }
};

// Alters decides how notes sound, Signature is what the melody is told. They are kept apart
// because explicit accidentals change only Alters, and because K:none or a key of more than seven
// sharps or flats leaves Signature unset.
struct Key {
    std::array<int, 7> Alters{};  // by letter index
    std::optional<notation::KeySignature> Signature;
};

// ReadNote hands back a rest as Key -1. Its callers keep the length and drop the note, so the
// notes stored in an Item have keys from 0 to 127.
struct Note {
    int Key = 0;
    double Length = 0;  // whole notes
    bool Tie = false;
};

struct Item {  // a note, a chord or a rest (no notes)
    std::vector<Note> Notes;
    // How far the item moves the voice's clock. It is kept beside the notes' own lengths because
    // the notes of a chord may differ and a rest has none.
    double Length = 0;
};

struct Bar {
    std::vector<Item> Items;
    BarMarks Marks;
};

// All that a voice must remember between notes, so that the text can switch to another voice and
// back at any point and each one goes on where it stopped.
struct Voice {
    std::string Id, Name;
    Key Signature;
    double Unit = 0.125;
    Meter Time;
    // Starts with one empty bar, and bars are only ever added, so Bars.back() exists everywhere
    // and is the bar being filled.
    std::vector<Bar> Bars{1};
    // Unset means that the key signature holds; a natural is a set 0, which overrides the
    // signature.
    std::array<std::optional<int>, 7> BarAlters{};  // accidentals written in this bar
    double BrokenNext = 1;                         // the next note's share of a broken rhythm
    // Items still to be scaled by TupletFactor, which has no effect once this is 0.
    int TupletLeft = 0;
    double TupletFactor = 1;
    // While set, each bar that CloseBar opens is marked with the numbers in Endings.
    bool EndingOpen = false;
    std::vector<int> Endings;
};

// One tune: the header's fields, then the body's music and fields.
class TuneReader {
public:
    // Keeps a view and a reference, so the text and the report have to outlive the reader.
    TuneReader(std::string_view text, ConversionReport& report) : text_(text), report_(report) {}

    // Lines [first, end) of the text from the X: line (or the file's start).
    Melody Read(const std::vector<std::pair<std::size_t, std::size_t>>& lines, std::size_t first,
                     std::size_t end, int maxVoices);
    // The M:, L: and Q: fields of lines [0, end).
    void FileHeader(const std::vector<std::pair<std::size_t, std::size_t>>& lines, std::size_t end);

private:
    // The place counts from the start of the whole text, so code working inside a line adds its
    // index to the line's offset.
    [[noreturn]] void Fail(std::size_t at, const std::string& message) const { FailAt(text_, at, message); }

    void Field(char letter, std::string_view value, std::size_t at);
    Key ReadKey(std::string_view value, std::size_t at, const Key& before) const;
    Meter ReadMeter(std::string_view value, std::size_t at) const;
    double ReadFraction(std::string_view value, std::size_t at, const char* field) const;
    void ReadTempo(std::string_view value);
    void SelectVoice(std::string_view value, std::size_t at);
    Voice& Current();
    void Music(std::string_view line, std::size_t at);

    // Parts of the music line from position i, which they move past.
    double Length(std::string_view line, std::size_t& i, std::size_t at);
    std::optional<Note> ReadNote(std::string_view line, std::size_t& i, std::size_t at);
    void ReadBar(std::string_view line, std::size_t& i, std::size_t at);
    std::vector<int> EndingNumbers(std::string_view line, std::size_t& i, std::size_t at);
    void StartEnding(std::vector<int> numbers);
    void AddItem(Item item);
    void CloseBar(bool endRepeat, bool sectionEnd, bool startRepeat);
    void Decoration(std::string_view name);
    void Annotation(std::string_view text);
    void Mark(JumpMarks marks);

    std::string_view text_;
    ConversionReport& report_;
    // Cleared by the first K: and not set again; Field and SelectVoice behave differently on
    // either side of it.
    bool inHeader_ = true;
    std::string title_;
    Key key_;
    Meter meter_;
    // Optional so that K: can tell whether an L: was given. It has a value once the header is
    // over, which SelectVoice relies on.
    std::optional<double> unit_;
    // Held by pointer so that voice_ and the references taken from Current() stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<Voice>> voices_;
    // Only noted here. The voices themselves are made when the body first uses them, so a declared
    // voice without music leaves no track.
    std::vector<std::pair<std::string, std::string>> declared_;  // header voices: id, name
    Voice* voice_ = nullptr;
    std::optional<double> quarterMs_;
    int graceNotes_ = 0;
    bool parts_ = false;
};

// Reads "1/8" as 0.125 and a plain "1" as 1. The inner function returns -1 for anything but one to
// six digits, so a single test below refuses missing, unreadable and zero parts alike, and
// std::stol stays in range.
double TuneReader::ReadFraction(std::string_view value, std::size_t at, const char* field) const {
    value = Trimmed(value);
    const std::size_t slash = value.find('/');
    auto whole = [&](std::string_view digits) -> long {
        digits = Trimmed(digits);
        if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), IsDigit)) return -1;
        return std::stol(std::string(digits));
    };
    const long top = whole(value.substr(0, slash));
    const long bottom = slash == std::string_view::npos ? 1 : whole(value.substr(slash + 1));
    if (top <= 0 || bottom <= 0)
        Fail(at, std::string(field) + " needs a length such as 1/8, not '" + std::string(value) + "'");
    return static_cast<double>(top) / bottom;
}

// Once a part is unreadable, good turns false and the later steps are skipped, so all errors end
// in the one Fail at the bottom. (2+3)/8 loses its brackets, adds up to 5 beats and becomes 5/8.
Meter TuneReader::ReadMeter(std::string_view value, std::size_t at) const {
    value = Trimmed(value);
    Meter meter;
    if (value == "C") return meter;
    if (value == "C|") return {2, 2, false};
    // The 4 and 4 are placeholders here: Bar() looks at Free first.
    if (value.empty() || value == "none") return {4, 4, true};
    const std::size_t slash = value.find('/');
    bool good = slash != std::string_view::npos;
    int beats = 0;
    // Counts such as 2+3 or (2+3) add up.
    std::string_view top = good ? Trimmed(value.substr(0, slash)) : std::string_view{};
    // A lone bracket cannot match both tests, so the text has at least two characters and the size
    // below does not wrap.
    if (!top.empty() && top.front() == '(' && top.back() == ')') top = top.substr(1, top.size() - 2);
    while (good && !top.empty()) {
        const std::size_t plus = top.find('+');
        const std::string_view part = Trimmed(top.substr(0, plus));
        good = !part.empty() && part.size() <= 3 && std::all_of(part.begin(), part.end(), IsDigit);
        if (good) beats += std::stoi(std::string(part));
        top = plus == std::string_view::npos ? std::string_view{} : top.substr(plus + 1);
    }
    const std::string_view bottom = good ? Trimmed(value.substr(slash + 1)) : std::string_view{};
    good = good && !bottom.empty() && bottom.size() <= 2 && std::all_of(bottom.begin(), bottom.end(), IsDigit);
    const int unit = good ? std::stoi(std::string(bottom)) : 0;
    // Nothing before the slash skips the loop above and is caught here as 0 beats.
    if (!good || beats < 1 || beats > 255 || unit < 1 || unit > 64)
        Fail(at, "M: needs a meter such as 6/8, C or none, not '" + std::string(value) + "'");
    return {beats, unit, false};
}

// K: the tonic, its mode and any explicit accidentals (K:D dor ^c); K:none
// and the bagpipe keys too. What follows them (clef=, middle=) is left.
Key TuneReader::ReadKey(std::string_view value, std::size_t at, const Key& before) const {
    value = Trimmed(value);
    Key key;
    std::size_t i = 0;
    // Takes the next word from i on; an empty result means that the value is used up.
    auto word = [&]() {
        while (i < value.size() && IsSpace(value[i])) ++i;
        const std::size_t start = i;
        while (i < value.size() && !IsSpace(value[i])) ++i;
        return value.substr(start, i - start);
    };
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return out;
    };
    // Tested before the letters, since H is no tonic and would be refused further down.
    if (value.starts_with("HP")) {
        i = 2;  // the highland pipes' chanter: written without accidentals
        key.Signature = notation::KeySignature{};
    } else if (value.starts_with("Hp")) {
        i = 2;
        key.Alters[3] = key.Alters[0] = 1;  // F and C sharp
        key.Signature = notation::KeySignature{2, false};
    } else if (value.starts_with("none")) {
        i = 4;
    } else if (!value.empty() && LetterIndex(value[0]) >= 0) {
        // The key is counted in fifths from C. Bb minor: B gives 5, the flat takes off 7 and the
        // minor mode 3 more, which leaves -5, five flats.
        int fifths = LetterFifths[static_cast<std::size_t>(LetterIndex(value[0]))];
        i = 1;
        // Raising or lowering the tonic moves all seven letters by a semitone, which is seven
        // steps in fifths.
        if (i < value.size() && value[i] == '#') fifths += 7, ++i;
        else if (i < value.size() && value[i] == 'b') fifths -= 7, ++i;
        // The mode, attached (Gm, Amix) or as the next word (G minor).
        std::size_t modeEnd = i;
        while (modeEnd < value.size() && IsSpace(value[modeEnd])) ++modeEnd;
        // Equal to i when the word is attached to the tonic. Only then is an unknown mode an
        // error: Gxyz fails, while in "G clef=bass" the position stays put and the loop at the end
        // passes over the clef.
        std::size_t modeStart = modeEnd;
        while (modeEnd < value.size() && std::isalpha(static_cast<unsigned char>(value[modeEnd]))) ++modeEnd;
        const std::string mode = lower(value.substr(modeStart, modeEnd - modeStart));
        bool minor = false;
        static const std::pair<const char*, int> Modes[] = {{"maj", 0}, {"ion", 0}, {"mix", -1}, {"dor", -2},
                                                            {"min", -3}, {"aeo", -3}, {"phr", -4}, {"lyd", 1},
                                                            {"loc", -5}};
        bool known = mode.empty();
        // A lone m is handled apart because the table below compares three letters, which is also
        // how it takes both "mix" and "mixolydian".
        if (mode == "m") known = minor = true, fifths -= 3;
        for (const auto& [name, shift] : Modes)
            if (!known && mode.size() >= 3 && mode.compare(0, 3, name) == 0) {
                known = true;
                fifths += shift;
                // A shift of -3 belongs to minor and aeolian only. The other modes are told as the
                // major signature with the same accidentals: D dorian is 2 - 2 = 0, no sharps or
                // flats.
                minor = shift == -3;
            }
        // A word that is no mode (clef=bass, exp, ^c) is read as what follows.
        if (known) i = modeEnd;
        else if (modeStart == i && modeEnd > i)
            Fail(at, "K: has no mode '" + std::string(value.substr(modeStart, modeEnd - modeStart)) + "'");
        // Goes round the seven letters again past seven steps: G# major is 1 + 7 = 8, so F is
        // raised twice and the other letters once. Two flats take entries 6 and 5 of SharpOrder, B
        // and E.
        for (int n = 0; n < std::abs(fifths); ++n) {
            key.Alters[fifths > 0 ? SharpOrder[n % 7] : SharpOrder[6 - n % 7]] += fifths > 0 ? 1 : -1;
        }
        // A key further out has no signature to report; its notes still sound right through
        // Alters.
        if (fifths >= -7 && fifths <= 7) key.Signature = notation::KeySignature{fifths, minor};
    } else if (!value.empty() && value[0] != '^' && value[0] != '_' && value[0] != '=' &&
               value.find('=') == std::string_view::npos && value != "exp") {
        Fail(at, "K: needs a key such as G, Ador or none, not '" + std::string(value) + "'");
    } else if (value.empty() || value.find('=') != std::string_view::npos) {
        // Only a clef or another setting: the key stays.
        bool accidentals = false;
        // One explicit accidental makes this a new key instead of a mere setting. K:clef=bass
        // keeps the key before it; K:clef=bass ^f goes on to the loop below and has F sharp alone.
        for (std::string_view w = value; !w.empty();) {
            const std::size_t space = w.find(' ');
            const std::string_view token = w.substr(0, space);
            if (token.size() == 2 && (token[0] == '^' || token[0] == '_' || token[0] == '=') &&
                LetterIndex(Upper(token[1])) >= 0)
                accidentals = true;
            w = space == std::string_view::npos ? std::string_view{} : w.substr(space + 1);
        }
        if (!accidentals) return value.empty() ? Key{} : before;
    }
    // Explicit accidentals: ^f _b =c (^^ and __ too); "exp" drops the base.
    for (std::string_view w = word(); !w.empty(); w = word()) {
        if (w == "exp") {
            key.Alters = {};
            continue;
        }
        // The signs add up to between -2 and 2, and the sum replaces what the key gave the letter:
        // =c in D major takes C from 1 back to 0.
        int alter = 0;
        std::size_t j = 0;
        while (j < w.size() && (w[j] == '^' || w[j] == '_' || w[j] == '=')) {
            alter += w[j] == '^' ? 1 : w[j] == '_' ? -1 : 0;
            ++j;
        }
        // Exactly one letter has to follow the signs. Other words, such as clef=bass or middle=B,
        // are passed over without an error.
        const int letter = j + 1 == w.size() ? LetterIndex(Upper(w[j])) : -1;
        if (j == 0 || j > 2 || letter < 0) continue;
        key.Alters[static_cast<std::size_t>(letter)] = alter;
    }
    return key;
}

// A tempo that cannot be read is ignored, not refused: beat stays 0 or the count fails its test,
// and the melody keeps the tempo it had.
void TuneReader::ReadTempo(std::string_view value) {
    // Quoted text ("Allegro") is left out; 1/4=120, 3/8=60, 1/4 1/8=100, or
    // an old plain 120 (unit notes a minute).
    std::string plain;
    bool quoted = false;
    for (const char c : value) {
        if (c == '"') quoted = !quoted;
        else if (!quoted) plain += c;
    }
    std::string_view rest = Trimmed(plain);
    const std::size_t equals = rest.find('=');
    double beat = 0;
    std::string_view count = rest;
    if (equals != std::string_view::npos) {
        count = Trimmed(rest.substr(equals + 1));
        // Several fractions add up to one beat: 1/4 1/8=100 counts beats of 0.375 of a whole note.
        for (std::string_view left = Trimmed(rest.substr(0, equals)); !left.empty();) {
            const std::size_t space = left.find(' ');
            const std::string_view part = left.substr(0, space);
            const std::size_t slash = part.find('/');
            if (slash != std::string_view::npos && slash > 0 && slash + 1 < part.size() && part.size() <= 12 &&
                std::all_of(part.begin(), part.begin() + static_cast<long>(slash), IsDigit) &&
                std::all_of(part.begin() + static_cast<long>(slash) + 1, part.end(), IsDigit)) {
                const double bottom = std::stod(std::string(part.substr(slash + 1)));
                if (bottom > 0) beat += std::stod(std::string(part.substr(0, slash))) / bottom;
            }
            left = space == std::string_view::npos ? std::string_view{} : Trimmed(left.substr(space + 1));
        }
    } else {
        // In the body the unit of the current voice counts, in the header the L: read so far, or
        // an eighth if there was none.
        beat = voice_ ? voice_->Unit : unit_.value_or(0.125);
    }
    if (count.empty() || count.size() > 6 || !std::all_of(count.begin(), count.end(), IsDigit) || beat <= 0) return;
    const double perMinute = std::stod(std::string(count));
    if (perMinute <= 0) return;
    // Milliseconds for a quarter note: 1/4=120 gives 60000 / (120 * 0.25 * 4) = 500, and 3/8=60
    // gives 60000 / 90, about 667.
    const double quarterMs = 60000.0 / (perMinute * beat * 4);
    // The melody has a single tempo, so the first one read holds and a different one is only
    // reported. The comparison allows for rounding, so the same tempo in other words, 1/8=240
    // after 1/4=120, is no change.
    if (!quarterMs_) quarterMs_ = quarterMs;
    else if (std::abs(*quarterMs_ - quarterMs) > 1e-9 * quarterMs) report_.TempoChangeDropped();
}

// Before K: this only notes the voice; after it, it makes the voice current and creates it on
// first use. A voice cannot be created earlier, because it copies a key, meter and unit that the
// header may still change.
void TuneReader::SelectVoice(std::string_view value, std::size_t at) {
    value = Trimmed(value);
    const std::size_t space = value.find_first_of(" \t");
    const std::string id(value.substr(0, space));
    if (id.empty()) Fail(at, "V: needs a voice name");
    std::string name;
    if (const std::size_t found = value.find("name="); found != std::string_view::npos) {
        std::string_view rest = value.substr(found + 5);
        if (!rest.empty() && rest.front() == '"') {
            rest.remove_prefix(1);
            name = rest.substr(0, rest.find('"'));
        } else {
            name = rest.substr(0, rest.find_first_of(" \t"));
        }
    }
    if (inHeader_) {
        // The first declaration of an id wins; a second one is ignored, its name included.
        if (std::none_of(declared_.begin(), declared_.end(), [&](const auto& d) { return d.first == id; }))
            declared_.push_back({id, name});
        return;
    }
    for (const auto& voice : voices_)
        if (voice->Id == id) {
            // A voice selected again goes on in its unfinished bar, with its own key, unit and
            // open tuplet.
            voice_ = voice.get();
            if (!name.empty()) voice_->Name = name;
            return;
        }
    auto voice = std::make_unique<Voice>();
    voice->Id = id;
    voice->Name = name;
    for (const auto& [declaredId, declaredName] : declared_)
        if (declaredId == id && name.empty()) voice->Name = declaredName;
    // The id stands in for a missing name only where there are voices to tell apart; the first
    // voice of a tune that declares at most one stays without a name.
    if (voice->Name.empty() && (voices_.size() > 0 || declared_.size() > 1)) voice->Name = id;
    // Copies, so that a later K:, L: or M: in one voice leaves the others as they are.
    voice->Signature = key_;
    voice->Unit = *unit_;
    voice->Time = meter_;
    voice_ = voice.get();
    voices_.push_back(std::move(voice));
}

// May create a voice, so code that needs one goes through here and does not read voice_ itself.
// The id passed on is not empty, so the place 0 does not end up in an error message.
Voice& TuneReader::Current() {
    // Music before any V: belongs to the first voice the header names.
    if (!voice_) SelectVoice(declared_.empty() ? "1" : declared_.front().first, 0);
    return *voice_;
}

// Serves whole field lines and inline fields such as [K:G] alike; at is the place an error points
// to.
void TuneReader::Field(char letter, std::string_view value, std::size_t at) {
    switch (letter) {
        case 'T':
            // Only the first title is kept.
            if (inHeader_ && title_.empty()) title_ = Trimmed(value);
            break;
        case 'M':
            if (inHeader_) meter_ = ReadMeter(value, at);
            else Current().Time = ReadMeter(value, at);
            break;
        case 'L':
            if (inHeader_) unit_ = ReadFraction(value, at, "L:");
            else Current().Unit = ReadFraction(value, at, "L:");
            break;
        case 'Q': ReadTempo(value); break;
        case 'V': SelectVoice(value, at); break;
        case 'P':
            // Just remembered, so that Read can report that the order of the parts is not
            // followed.
            if (inHeader_) parts_ = true;
            break;
        // The first K: ends the header, so the meter is settled when the default unit is chosen:
        // 2/4 is 0.5 of a whole note and counts in sixteenths, 6/8 is 0.75 and counts in eighths.
        case 'K':
            if (inHeader_) {
                key_ = ReadKey(value, at, key_);
                // Without L:, short meters count in sixteenths, the others in eighths.
                if (!unit_) unit_ = !meter_.Free && meter_.Bar() < 0.75 ? 1.0 / 16 : 1.0 / 8;
                // From here on music is accepted, and the same fields act on the current voice.
                inHeader_ = false;
            } else {
                Voice& voice = Current();
                voice.Signature = ReadKey(value, at, voice.Signature);
            }
            break;
        default: break;  // composer, notes, lyrics and the like
    }
}

// A length after a note: 2, /, //, /4, 3/2, as a multiple of the unit.
double TuneReader::Length(std::string_view line, std::size_t& i, std::size_t at) {
    // Reads digits at i, or gives the fallback and leaves i alone when there are none.
    auto number = [&](long fallback) {
        const std::size_t start = i;
        while (i < line.size() && IsDigit(line[i])) ++i;
        if (i == start) return fallback;
        if (i - start > 6) Fail(at + start, "a note length of more than 6 digits");
        return std::stol(std::string(line.substr(start, i - start)));
    };
    const std::size_t start = i;
    // "3/2" is 3 / 2 = 1.5. A missing number above counts as 1 and one below as 2, so "/" is 0.5
    // and "//" halves twice to 0.25.
    double length = static_cast<double>(number(1));
    while (i < line.size() && line[i] == '/') {
        ++i;
        const long bottom = number(2);
        if (bottom == 0) Fail(at + start, "a note length divided by 0");
        length /= static_cast<double>(bottom);
    }
    // The result is thus above 0, and the chord code in Music can use a length of 0 to mean "no
    // member read yet".
    if (length == 0) Fail(at + start, "a note length of 0");
    return length;
}

// Reads one note or rest with its accidentals, octave marks, length and tie, in that order, and
// leaves i behind them. It returns a value or fails, so callers use the result without testing it.
std::optional<Note> TuneReader::ReadNote(std::string_view line, std::size_t& i, std::size_t at) {
    const std::size_t start = i;
    std::optional<int> accidental;
    while (i < line.size() && (line[i] == '^' || line[i] == '_' || line[i] == '=')) {
        if (i - start == 2) Fail(at + start, "more than two accidentals on a note");
        // A natural sets the value to 0, which is not the same as no accidental: only a set value
        // overrides the key signature.
        accidental = accidental.value_or(0) + (line[i] == '^' ? 1 : line[i] == '_' ? -1 : 0);
        ++i;
    }
    if (i >= line.size()) Fail(at + start, "an accidental without a note");
    const char c = line[i];
    Voice& voice = Current();
    if (c == 'z' || c == 'x' || c == 'Z' || c == 'X') {
        if (accidental) Fail(at + start, "an accidental before a rest");
        ++i;
        // These count in bars of the voice's meter and ignore the unit: Z2 in 6/8 is 2 * 0.75 =
        // 1.5 whole notes.
        if (c == 'Z' || c == 'X') {  // whole bars of rest
            const double bars = Length(line, i, at);
            return Note{-1, bars * voice.Time.Bar(), false};
        }
        return Note{-1, Length(line, i, at) * voice.Unit, false};
    }
    const int letter = LetterIndex(Upper(c));
    if (letter < 0) Fail(at + i, Shown(c) + " is not a note");
    ++i;
    // C is middle C, key 60, and c the one above, 72. Each ' or , moves an octave: c' is 84 and C,
    // is 48.
    int key = 60 + LetterSemitones[letter] + (c >= 'a' ? 12 : 0);
    while (i < line.size() && (line[i] == '\'' || line[i] == ',')) key += line[i++] == '\'' ? 12 : -12;
    // An accidental holds for that letter to the end of the bar.
    if (accidental) voice.BarAlters[static_cast<std::size_t>(letter)] = *accidental;
    // Looked up after this note's own accidental is stored, so that it applies to the note too. In
    // D major F is 65 + 1 = 66; after =F the bar's 0 is found first and F is 65, in whatever
    // octave, until the bar line.
    key += voice.BarAlters[static_cast<std::size_t>(letter)].value_or(voice.Signature.Alters[static_cast<std::size_t>(letter)]);
    if (key < 0 || key > 127) Fail(at + start, "a note outside MIDI keys 0 to 127");
    Note note{key, Length(line, i, at) * voice.Unit, false};
    // Only a - straight after the length makes a tie; Music skips one that stands elsewhere.
    if (i < line.size() && line[i] == '-') {
        note.Tie = true;
        ++i;
    }
    return note;
}

// Notes, chords and rests all come through here, so broken rhythms and tuplets are applied in one
// place. A chord or a rest uses up one place of a tuplet, like a note.
void TuneReader::AddItem(Item item) {
    Voice& voice = Current();
    double factor = voice.BrokenNext;
    // Used up by this one item; without the reset every later note would be scaled as well.
    voice.BrokenNext = 1;
    if (voice.TupletLeft > 0) {
        factor *= voice.TupletFactor;
        --voice.TupletLeft;
    }
    item.Length *= factor;
    // The notes are scaled along with the item, or they would sound longer or shorter than the
    // time they take up.
    for (Note& note : item.Notes) note.Length *= factor;
    voice.Bars.back().Items.push_back(std::move(item));
}

// Ends the bar being filled and makes ready the next. Marks that end something go on the bar
// before the line, marks that start something on the bar after it.
void TuneReader::CloseBar(bool endRepeat, bool sectionEnd, bool startRepeat) {
    Voice& voice = Current();
    // Accidentals end with the bar, and the key signature holds again.
    voice.BarAlters = {};
    // A bar line right after another one marks the bar before them.
    Bar& closed = voice.Bars.back().Items.empty() && voice.Bars.size() > 1 ? voice.Bars[voice.Bars.size() - 2]
                                                                           : voice.Bars.back();
    if (endRepeat) closed.Marks.EndRepeat = 2;
    // A plain bar line leaves the ending open, so an ending can last several bars.
    if (sectionEnd && voice.EndingOpen) {
        closed.Marks.EndsEnding = true;
        voice.EndingOpen = false;
    }
    // An empty bar is used again, so a double line, or a line's last bar line followed by one
    // opening the next line, adds no empty bar that would upset the bar count.
    if (!voice.Bars.back().Items.empty()) voice.Bars.emplace_back();
    Bar& next = voice.Bars.back();
    if (startRepeat) next.Marks.StartRepeat = true;
    next.Marks.Endings = voice.EndingOpen ? voice.Endings : std::vector<int>{};
}

void TuneReader::StartEnding(std::vector<int> numbers) {
    Voice& voice = Current();
    // A new ending closes the one before it, even when only a plain bar line stands between them,
    // as in |1 ... |2. The last bar of the old ending is the one before the bar now open.
    if (voice.EndingOpen && voice.Bars.size() > 1) voice.Bars[voice.Bars.size() - 2].Marks.EndsEnding = true;
    voice.EndingOpen = true;
    voice.Endings = std::move(numbers);
    voice.Bars.back().Marks.Endings = voice.Endings;
}

// A jump's marks: a segno or coda where the bar starts; a Fine, a To Coda
// (!dacoda!) or a D.C. or D.S. after the bar they end, the one before a
// bar line when no note follows it yet.
void TuneReader::Mark(JumpMarks marks) {
    Voice& voice = Current();
    const bool after = marks.Fine || marks.ToCoda || marks.Jump != JumpTo::None;
    Bar& bar = after && voice.Bars.back().Items.empty() && voice.Bars.size() > 1 ? voice.Bars[voice.Bars.size() - 2]
                                                                                 : voice.Bars.back();
    bar.Marks.Jumps.Merge(marks);
}

// !segno!, !coda!, !dacoda!, !fine!, !D.C.!, !D.S.!, !dacapo! and
// !D.C.alfine! and the like; the others change nothing. A plain D.C. or D.S.
// plays to the fine or the To Coda, whichever comes first.
void TuneReader::Decoration(std::string_view name) {
    JumpMarks marks;
    if (name == "segno") marks.Segno = "";
    else if (name == "coda") marks.Coda = "";
    else if (name == "dacoda") marks.ToCoda = "";
    else if (!ReadJumpWords(name, marks)) return;
    if (marks.Jump != JumpTo::None && marks.Until == JumpUntil::End) marks.Until = JumpUntil::FineOrCoda;
    Mark(std::move(marks));
}

// "^D.C. al Fine" and the like, above or below the staff, are jumps too.
void TuneReader::Annotation(std::string_view text) {
    // The first character only tells where the text is printed. Chord symbols come through here as
    // well and have no effect unless they read as a jump.
    if (!text.empty() && std::string_view("^_<>@").find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    JumpMarks marks;
    if (!ReadJumpWords(text, marks)) return;
    if (marks.Jump != JumpTo::None && marks.Until == JumpUntil::End) marks.Until = JumpUntil::FineOrCoda;
    Mark(std::move(marks));
}

// 1, 1,3 or 1-3 after a bar line or [.
std::vector<int> TuneReader::EndingNumbers(std::string_view line, std::size_t& i, std::size_t at) {
    std::vector<int> numbers;
    const std::size_t start = i;
    while (i < line.size() && IsDigit(line[i])) {
        int first = 0;
        while (i < line.size() && IsDigit(line[i])) {
            first = first * 10 + (line[i++] - '0');
            // Tested at each digit, so a long row of digits fails before the number can overflow.
            if (first > 16) Fail(at + start, "an ending past the 16th pass");
        }
        int last = first;
        // A - or a comma counts only with a digit behind it; otherwise it is left in the line for
        // Music.
        if (i + 1 < line.size() && line[i] == '-' && IsDigit(line[i + 1])) {
            ++i;
            last = 0;
            while (i < line.size() && IsDigit(line[i])) {
                last = last * 10 + (line[i++] - '0');
                if (last > 16) Fail(at + start, "an ending past the 16th pass");
            }
        }
        for (int n = first; n <= last; ++n) numbers.push_back(n);
        if (i + 1 < line.size() && line[i] == ',' && IsDigit(line[i + 1])) ++i;
    }
    return numbers;
}

// | || |] [| |: :| :: :|: and an ending after them (|1, :|2, |[2).
void TuneReader::ReadBar(std::string_view line, std::size_t& i, std::size_t at) {
    // Colons are counted before and after the strokes. ":|2" has one before and one stroke: a
    // repeat ends and ending 2 starts. "::" has two and no stroke, so one repeat ends and another
    // starts.
    int before = 0, after = 0, bars = 0;
    bool thick = false;
    // The characters that make Music call this are taken by the first round at the latest, so i
    // moves on even when no bar is closed.
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ':') (bars == 0 ? before : after)++;
        else if (c == '|') {
            if (after > 0) break;  // :|:| is two bar lines
            ++bars;
        } else if (c == ']' && i > 0 && line[i - 1] == '|') thick = true;
        else if (c == '[' && i + 1 < line.size() && line[i + 1] == '|' && bars == 0) thick = true;
        else break;
    }
    const bool endRepeat = before > 0 && (bars > 0 || before >= 2);
    const bool startRepeat = after > 0 || (bars == 0 && before >= 2);
    if (bars == 0 && before < 2) return;  // a lone dot of a dotted bar line
    // Has to come before StartEnding, so that the ending's number lands on the new bar and not on
    // the one just finished. Any line but a single plain one ends a section and with it an open
    // ending.
    CloseBar(endRepeat, endRepeat || startRepeat || bars >= 2 || thick, startRepeat);
    if (i + 1 < line.size() && line[i] == '[' && IsDigit(line[i + 1])) ++i;
    if (i < line.size() && IsDigit(line[i]) && !startRepeat) StartEnding(EndingNumbers(line, i, at));
}

// Chooses by the character at i; each branch moves i on or fails, so the loop ends. What reaches
// past a line's end, such as a tuplet or a broken rhythm, is kept in the voice, and the next line
// continues it.
void TuneReader::Music(std::string_view line, std::size_t at) {
    std::size_t i = 0;
    // Finds the closing character of what opens at i. The search ends with the line, so such a
    // group cannot run on into the next one.
    auto closing = [&](char close, const char* what) {
        const std::size_t end = line.find(close, i + 1);
        if (end == std::string_view::npos) Fail(at + i, std::string(what) + " without its closing " + close);
        return end;
    };
    while (i < line.size()) {
        const char c = line[i];
        if (IsSpace(c) || c == '`' || c == 'y' || c == '$' || c == ')' || c == '\\' || c == '-') {
            ++i;
        } else if (c == 'S' || c == 'O') {
            Decoration(c == 'S' ? "segno" : "coda");
            ++i;
        } else if (c == '.' || c == '~' || c == 'H' || c == 'L' || c == 'M' || c == 'P' || c == 'T' || c == 'u' ||
                   c == 'v') {
            ++i;  // decorations: they change no note's time or key
        } else if (c == '!' || c == '+') {
            const std::size_t end = closing(c, "a decoration");
            Decoration(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '"') {
            const std::size_t end = closing('"', "a chord symbol or annotation");
            Annotation(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '{') {
            const std::size_t end = closing('}', "a grace note group");
            // Grace notes take no time and are only counted, for the report.
            for (std::size_t j = i + 1; j < end; ++j) graceNotes_ += LetterIndex(Upper(line[j])) >= 0;
            i = end + 1;
        } else if (c == '&') {
            Fail(at + i, "voice overlays (&) are not read; write the overlaid notes as a voice of their own (V:)");
        } else if (c == '(') {
            ++i;
            if (i >= line.size() || !IsDigit(line[i])) continue;  // a slur
            // (p:q:r: p notes in the time of q, for the next r notes.
            auto number = [&]() -> int {
                int n = 0;
                const std::size_t start = i;
                while (i < line.size() && IsDigit(line[i])) {
                    n = n * 10 + (line[i++] - '0');
                    if (n > 64) Fail(at + start, "a tuplet of more than 64 notes");
                }
                return n;
            };
            const std::size_t start = i - 1;
            const int p = number();
            int q = 0, r = p;
            if (i < line.size() && line[i] == ':') {
                ++i;
                // Is 0 when left out, as in (3::2, which the default below then fills in. A
                // missing r keeps the value of p.
                q = number();
                if (i < line.size() && line[i] == ':') {
                    ++i;
                    if (i < line.size() && IsDigit(line[i])) r = number();
                }
            }
            if (p < 2) Fail(at + start, "a tuplet needs at least 2 notes");
            if (q == 0) {
                const Meter& time = Current().Time;
                // 6/8, 9/8 and 12/8 are compound, 3/4 is not.
                const bool compound = !time.Free && time.Beats % 3 == 0 && time.Beats > 3;
                // Threes and sixes go in the time of 2, twos, fours and eights in the time of 3.
                // For the other counts the meter decides: (5 is played in the time of 3 in 6/8 and
                // of 2 in 4/4.
                q = p == 3 || p == 6 ? 2 : p == 2 || p == 4 || p == 8 ? 3 : compound ? 3 : 2;
            }
            if (r < 1) Fail(at + start, "a tuplet needs at least one note");
            // Replaces whatever was left of an earlier tuplet. With (3 and a unit of an eighth,
            // three items take 2/3 of 0.125 each, together a quarter.
            Current().TupletLeft = r;
            Current().TupletFactor = static_cast<double>(q) / p;
        } else if (c == '[' && i + 2 < line.size() && std::isalpha(static_cast<unsigned char>(line[i + 1])) &&
                   line[i + 2] == ':') {
            // A [ may open a field, an ending, a bar line or a chord. The chord is tested last,
            // because it accepts whatever follows.
            const std::size_t end = closing(']', "an inline field");
            Field(line[i + 1], line.substr(i + 3, end - i - 3), at + i);
            i = end + 1;
        } else if (c == '[' && i + 1 < line.size() && IsDigit(line[i + 1])) {
            ++i;
            StartEnding(EndingNumbers(line, i, at));
        } else if (c == '|' || c == ':' || (c == '[' && i + 1 < line.size() && line[i + 1] == '|')) {
            ReadBar(line, i, at);
        } else if (c == '[') {
            const std::size_t start = i++;
            Item chord;
            while (true) {
                while (i < line.size() && (IsSpace(line[i]) || line[i] == '.' || line[i] == '~')) ++i;
                if (i >= line.size()) Fail(at + start, "a chord without its closing ]");
                if (line[i] == ']') break;
                if (line[i] == '!' || line[i] == '"') {
                    // Skipped without a call to Decoration or Annotation, so a jump written inside
                    // a chord has no effect.
                    i = closing(line[i], "a decoration") + 1;
                    continue;
                }
                const std::optional<Note> note = ReadNote(line, i, at);
                // A rest inside a chord adds no note but can still set the chord's length.
                if (note->Key >= 0) chord.Notes.push_back(*note);
                // The first member sets how long the chord lasts: [C2E] takes two units, although
                // E sounds for one.
                if (chord.Length == 0) chord.Length = note->Length;
            }
            ++i;
            if (chord.Length == 0) Fail(at + start, "an empty chord");
            // A length behind the bracket multiplies those inside: [C2E2]3 lasts six units.
            const double factor = Length(line, i, at);
            chord.Length *= factor;
            for (Note& note : chord.Notes) note.Length *= factor;
            if (i < line.size() && line[i] == '-') {
                for (Note& note : chord.Notes) note.Tie = true;
                ++i;
            }
            AddItem(std::move(chord));
        } else if (c == '>' || c == '<') {
            const std::size_t start = i;
            int n = 0;
            while (i < line.size() && line[i] == c) ++n, ++i;
            if (n > 3) Fail(at + start, "a broken rhythm of more than three " + Shown(c));
            Voice& voice = Current();
            if (voice.Bars.back().Items.empty()) Fail(at + start, "a broken rhythm needs a note before it in its bar");
            // The two always make 2, so the pair keeps its total time: > gives 1.5 and 0.5, >>
            // gives 1.75 and 0.25, >>> gives 1.875 and 0.125.
            const double shorter = 1.0 / (1 << n), longer = 2 - shorter;
            Item& previous = voice.Bars.back().Items.back();
            const double factor = c == '>' ? longer : shorter;
            // The earlier note is stored already, perhaps scaled by a tuplet, so it is multiplied
            // where it stands; the later one gets its share from BrokenNext when AddItem stores
            // it.
            previous.Length *= factor;
            for (Note& note : previous.Notes) note.Length *= factor;
            voice.BrokenNext = c == '>' ? shorter : longer;
        } else if (c == '^' || c == '_' || c == '=' || LetterIndex(Upper(c)) >= 0 || c == 'z' || c == 'x' ||
                   c == 'Z' || c == 'X') {
            const Note note = *ReadNote(line, i, at);
            Item item;
            item.Length = note.Length;
            if (note.Key >= 0) item.Notes.push_back(note);
            AddItem(std::move(item));
        } else {
            Fail(at + i, Shown(c) + " is not ABC music");
        }
    }
}

// A music line may have a colon in second place too, as in "|:", hence the test of the first
// character. A +: line counts as a field so that Field ignores it instead of Music refusing it.
bool IsFieldLine(std::string_view line) {
    return line.size() >= 2 && line[1] == ':' && (std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '+');
}

// The line without its comment (a % that is not escaped).
std::string_view WithoutComment(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '%' && (i == 0 || line[i - 1] != '\\')) return line.substr(0, i);
    return line;
}

// Has to run before Read, while inHeader_ is still set, so that the fields become defaults of the
// tune. A K: is not let through, as it would end the header too early.
void TuneReader::FileHeader(const std::vector<std::pair<std::size_t, std::size_t>>& lines, std::size_t end) {
    for (std::size_t n = 0; n < end; ++n) {
        const std::string_view line = WithoutComment(text_.substr(lines[n].first, lines[n].second));
        if (IsFieldLine(line) && (line[0] == 'M' || line[0] == 'L' || line[0] == 'Q'))
            Field(line[0], line.substr(2), lines[n].first);
    }
}

Melody TuneReader::Read(const std::vector<std::pair<std::size_t, std::size_t>>& lines, std::size_t first,
                             std::size_t end, int maxVoices) {
    for (std::size_t n = first; n < end; ++n) {
        const std::size_t at = lines[n].first;
        std::string_view line = text_.substr(at, lines[n].second);
        if (line.starts_with("%%")) continue;  // directives for typesetting and MIDI
        line = WithoutComment(line);
        if (IsFieldLine(line)) {
            // The next X: ends the tune even without an empty line between them.
            if (line[0] == 'X' && n != first) break;
            Field(line[0], line.substr(2), at);
        } else if (!Trimmed(line).empty()) {
            if (inHeader_) Fail(at, "music before the K: field that ends the tune header");
            Music(line, at);
        }
    }
    if (inHeader_) Fail(lines[first].first, "the tune has no K: field (its header ends with one)");

    Melody melody;
    melody.Name = title_;
    // Without a tempo the melody keeps its own default.
    if (quarterMs_) melody.QuarterMs = *quarterMs_;
    if (!meter_.Free) {
        // A power of two shares no bit with the number below it: 8 & 7 is 0, 6 & 5 is 4. A unit of
        // 64 passes ReadMeter but is not kept here.
        const bool power = (meter_.Unit & (meter_.Unit - 1)) == 0 && meter_.Unit <= 32;
        if (power) melody.BeatsPerBar = meter_.Beats, melody.BeatUnit = meter_.Unit;
        else report_.Note("meter " + std::to_string(meter_.Beats) + "/" + std::to_string(meter_.Unit) + " written as 4/4");
    }
    melody.Key = key_.Signature;

    // A jump, often written in one voice, holds for every voice: the marks
    // of each bar from all of them. Two coda signs and no To Coda: the first
    // is where the music leaves for the second.
    std::vector<JumpMarks> jumps;
    for (const auto& voice : voices_) {
        // Voices may differ in their number of bars. The list grows to the longest, so jumps[b]
        // exists for every bar of every voice below.
        if (jumps.size() < voice->Bars.size()) jumps.resize(voice->Bars.size());
        for (std::size_t b = 0; b < voice->Bars.size(); ++b) jumps[b].Merge(voice->Bars[b].Marks.Jumps);
    }
    const auto coda = [](const JumpMarks& m) { return m.Coda.has_value(); };
    if (std::none_of(jumps.begin(), jumps.end(), [](const JumpMarks& m) { return m.ToCoda.has_value(); }) &&
        std::count_if(jumps.begin(), jumps.end(), coda) >= 2) {
        JumpMarks& first = *std::find_if(jumps.begin(), jumps.end(), coda);
        first.Coda.reset();
        first.ToCoda = "";
    }

    std::vector<NoteGroup> groups;
    bool exact = true;  // every time on a unit: the song keeps the places as written
    for (const auto& voice : voices_) {
        // The reference is good for this round only, since adding the next group may move the
        // others.
        NoteGroup& group = groups.emplace_back(voice->Name);
        std::vector<BarMarks> marks;
        for (std::size_t b = 0; b < voice->Bars.size(); ++b) {
            marks.push_back(voice->Bars[b].Marks);
            // The merged jumps replace the voice's own, so that all voices leap at the same bar
            // and stay together.
            marks.back().Jumps = jumps[b];
        }
        // The time in whole notes since the start. Both ends of a note are converted from this
        // running sum, not from lengths already converted, so rounding does not build up from note
        // to note.
        double t = 0;
        for (const std::size_t b : PlayOrder(marks, voice->Bars.size() * 16, &report_)) {
            for (const Item& item : voice->Bars[b].Items) {
                for (const Note& note : item.Notes)
                    group.Add({UnitsOfWholes(t, &exact), UnitsOfWholes(t + note.Length, &exact), note.Key}, note.Tie);
                // Notes of a chord share one start; only the item's length moves the time on, and
                // for a rest that is all that happens.
                t += item.Length;
            }
            // Stops a tune whose repeats run past the longest time a song can hold. The test comes
            // after a whole bar, so the last one may reach beyond it.
            if (UnitsOfWholes(t) >= MaxTime) break;
        }
    }
    AddVoiceTracks(melody, groups, report_, maxVoices);
    melody.ExactUnits = exact;
    if (graceNotes_) report_.Note("grace notes left out (" + std::to_string(graceNotes_) + ")");
    if (parts_) report_.Note("parts (P:) not played out: the tune sounds as written");
    return melody;
}

}  // namespace

// Reads the tune whose X: number is given, or the first one when tune is 0.
Melody ReadAbc(std::string_view text, ConversionReport& report, int tune, int maxVoices) {
    // Lines as (offset, length), without their line ends.
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    // Running up to and including the text's size gives even an empty text one line, so the reader
    // has a first line to work on and to point errors at.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::size_t length = end - at;
        if (length > 0 && text[at + length - 1] == '\r') --length;
        lines.push_back({at, length});
        at = end + 1;
    }
    auto line = [&](std::size_t n) { return text.substr(lines[n].first, lines[n].second); };
    // A line with only a % comment is not blank, so it does not end a tune.
    auto blank = [&](std::size_t n) { return Trimmed(line(n)).empty(); };

    // A tune runs from its X: line to the next empty line.
    std::optional<std::size_t> first;
    std::vector<std::string> numbers;
    // The numbers passed on the way are kept for the error message, which lists them when none
    // matches.
    for (std::size_t n = 0; n < lines.size() && !first; ++n) {
        const std::string_view l = line(n);
        if (!l.starts_with("X:")) continue;
        const std::string_view number = Trimmed(WithoutComment(l.substr(2)));
        numbers.emplace_back(number);
        // At most nine digits, so that std::stol cannot overflow; an X: with other text is listed
        // but cannot be chosen by number.
        if (tune == 0 || (number.size() <= 9 && std::all_of(number.begin(), number.end(), IsDigit) &&
                          !number.empty() && std::stol(std::string(number)) == tune))
            first = n;
    }
    if (!first && tune != 0) {
        std::string known;
        for (const std::string& n : numbers) known += (known.empty() ? "" : ", ") + n;
        throw BrimoletError("the file has no tune X:" + std::to_string(tune) +
                                (known.empty() ? std::string(" (no X: line at all)") : " (its tunes: " + known + ")"),
                            {{}, 1, 1});
    }
    // A file without X: is one tune from its start.
    const std::size_t start = first.value_or(0);
    // Starts one past the first line, so the range holds at least that line even when it is empty.
    std::size_t end = start + 1;
    while (end < lines.size() && !blank(end)) ++end;

    TuneReader reader(text, report);
    // The file header (before the first tune, up to an empty line) sets a meter, unit and tempo for every tune.
    std::size_t headerEnd = 0;
    while (first && headerEnd < start && !blank(headerEnd) && !line(headerEnd).starts_with("X:")) ++headerEnd;
    // Without an X: the range is empty, since the whole start of the file belongs to the tune
    // itself. A tune's own M: and L: replace what is set here.
    reader.FileHeader(lines, headerEnd);
    return reader.Read(lines, start, end, maxVoices);
}

}  // namespace brimolet
