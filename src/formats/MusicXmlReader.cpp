/*
 * Turns a MusicXML score into a Melody. Read first walks the parts one after another with a time
 * cursor in whole notes, storing notes relative to the start of their measure, and gathers tempos,
 * meters and jump marks on the way. It then asks PlayOrder for the sequence of measures in each
 * part and lays the stored notes end to end in units, so a repeated measure is parsed once and
 * added several times. AddVoiceTracks finally makes tracks of the note groups, one group per part
 * and voice. Malformed content ends in an error at the byte offset of its element.
 */
#include "formats/MusicXmlReader.h"


#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "formats/Repeats.h"
#include "formats/TextPlace.h"
#include "formats/TimedNotes.h"
#include "song/BrimoletError.h"

namespace brimolet {

namespace {

// Good for one Read: the groups, tempos, meters and counters pile up in members and are not
// cleared. It keeps a view of the bytes and a reference to the report, so both must outlive it.
class ScoreReader {
public:
    ScoreReader(std::string_view bytes, ConversionReport& report) : bytes_(bytes), report_(report) {}

    Melody Read(int maxVoices);

private:
    // A note as written, before repeats are played out; Read adds the measure's playing position
    // to Start and End, once for each time the measure is played.
    struct LocalNote {
        double Start = 0, End = 0;  // whole notes from the start of the measure
        int Key = 0;
        std::size_t Group = 0;
        bool TieOn = false;
    };
    // Length is the furthest point the time cursor reached, not where it stood at the end, so a
    // backup does not shorten the measure.
    struct Measure {
        double Length = 0;
        std::vector<LocalNote> Notes;
        BarMarks Marks;
    };
    struct Timed {  // a tempo or meter at its place, the first in playing order wins
        std::size_t Measure = 0;
        double At = 0;
        std::size_t Order = 0;
        double Value = 0;
    };
    struct Part {
        std::string Id, Name;
        std::vector<pugi::xml_node> Measures;
    };

    // Without a node or a known offset the error points at byte 0. Since bytes_ is the text the
    // document was loaded from, pugixml's offset can be used on it directly.
    [[noreturn]] void Fail(pugi::xml_node node, const std::string& message) const {
        const std::ptrdiff_t offset = node ? node.offset_debug() : -1;
        FailAt(bytes_, offset < 0 ? 0 : static_cast<std::size_t>(offset), message);
    }
    double Number(pugi::xml_node node, const char* what) const;
    // The number in parent's child element `name`, which it must have.
    double ChildNumber(pugi::xml_node parent, const char* name) const {
        const pugi::xml_node child = parent.child(name);
        const bool vowel = std::string_view("aeiou").find(*name) != std::string_view::npos;
        if (!child) Fail(parent, std::string("a <") + parent.name() + "> needs " + (vowel ? "an <" : "a <") + name + ">");
        return Number(child, ("<" + std::string(name) + ">").c_str());
    }
    double Number(pugi::xml_attribute attribute, pugi::xml_node owner, const char* what) const;
    // Divisions count per quarter note, hence the 4: with 480 divisions a duration of 240 is 240 /
    // 1920 = 0.125, an eighth.
    double Wholes(pugi::xml_node duration) const {
        return Number(duration, "a duration") / (4.0 * divisions_);
    }
    double TypeWholes(pugi::xml_node note) const;
    void ReadAttributes(pugi::xml_node attributes, std::size_t measure, double at);
    void ReadTempo(pugi::xml_node node, std::size_t measure, double at);
    void ReadNote(pugi::xml_node note, Measure& measure, double& at, double& chordAt, std::size_t partIndex);
    void ReadBarline(pugi::xml_node barline, Measure& measure, bool& inEnding);
    std::vector<Part> Parts(pugi::xml_node root);

    std::string_view bytes_;
    ConversionReport& report_;
    // divisions_, transpose_ and barWholes_ follow the part being read and are reset by Read when
    // the next part starts.
    double divisions_ = 1;  // per quarter note
    int transpose_ = 0;     // semitones from written to sounding
    std::vector<NoteGroup> groups_;
    // Voice names repeat from part to part, so the part's index belongs to the key. The value is
    // an index into groups_, which stays valid while that vector grows.
    std::map<std::pair<std::size_t, std::string>, std::size_t> groupOf_;  // (part, voice) -> group
    std::string partName_;
    std::vector<Timed> tempos_, meters_;
    std::size_t order_ = 0;
    // The first key signature read; later ones, in this part or the next, do not replace it.
    std::optional<notation::KeySignature> key_;
    double barWholes_ = 1;  // the current time signature's bar
    int graceNotes_ = 0, unpitched_ = 0;
    bool dynamics_ = false, microtones_ = false;
};

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Accepts the text only if the whole of it, apart from surrounding blanks, is one finite number.
// from_chars takes no leading plus, so that is stripped first; value may have been changed even
// when the result is false.
bool ParseNumber(std::string_view text, double& value) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

double ScoreReader::Number(pugi::xml_node node, const char* what) const {
    double value = 0;
    if (!ParseNumber(node.text().get(), value))
        Fail(node, std::string(what) + " needs a number, not '" + std::string(Trimmed(node.text().get())) + "'");
    return value;
}

double ScoreReader::Number(pugi::xml_attribute attribute, pugi::xml_node owner, const char* what) const {
    double value = 0;
    if (!ParseNumber(attribute.value(), value))
        Fail(owner, std::string(what) + " needs a number, not '" + attribute.value() + "'");
    return value;
}

// A note value's name as a fraction of a whole note; 0 for none.
double TypeValue(std::string_view type) {
    static const std::pair<const char*, double> Types[] = {
        {"maxima", 8},       {"long", 4},         {"breve", 2},        {"whole", 1},         {"half", 0.5},
        {"quarter", 0.25},   {"eighth", 0.125},   {"16th", 1.0 / 16},  {"32nd", 1.0 / 32},   {"64th", 1.0 / 64},
        {"128th", 1.0 / 128}, {"256th", 1.0 / 256}, {"512th", 1.0 / 512}, {"1024th", 1.0 / 1024}};
    type = Trimmed(type);
    for (const auto& [name, value] : Types)
        if (type == name) return value;
    return 0;
}

// Each dot adds half of what the one before added: a quarter with two dots is 0.25 + 0.125 +
// 0.0625 = 0.4375.
double Dotted(double value, int dots) {
    double total = value;
    for (int i = 0; i < dots; ++i) total += value / (2 << i);
    return total;
}

// A note without a duration (which notation programs always write) lasts
// its written value: the type, its dots and its tuplet's ratio.
double ScoreReader::TypeWholes(pugi::xml_node note) const {
    const pugi::xml_node type = note.child("type");
    const double value = TypeValue(type.text().get());
    if (value == 0) Fail(note, "a note needs a <duration> or a known <type>");
    int dots = 0;
    for (pugi::xml_node dot = note.child("dot"); dot; dot = dot.next_sibling("dot")) ++dots;
    // Capped because the divisor in Dotted is a shifted int, which a long run of dots would
    // overflow.
    double wholes = Dotted(value, std::min(dots, 8));
    // An eighth in a triplet has 3 actual notes in the time of 2 normal ones: 0.125 * 2 / 3 =
    // 0.0833 of a whole note.
    if (const pugi::xml_node ratio = note.child("time-modification")) {
        const double actual = ChildNumber(ratio, "actual-notes");
        const double normal = ChildNumber(ratio, "normal-notes");
        if (actual <= 0 || normal <= 0) Fail(ratio, "a time modification needs numbers above 0");
        wholes = wholes * normal / actual;
    }
    return wholes;
}

// The values set here apply from this point in the part onwards, so Read must meet attributes and
// notes in document order. Tempo-like facts are stored with measure and place instead, because
// parts are read one after another and not in time order.
void ScoreReader::ReadAttributes(pugi::xml_node attributes, std::size_t measure, double at) {
    if (const pugi::xml_node divisions = attributes.child("divisions")) {
        divisions_ = Number(divisions, "<divisions>");
        if (!(divisions_ > 0 && divisions_ <= 1e9)) Fail(divisions, "<divisions> must be above 0");
    }
    // A key element without fifths leaves key_ empty, so a later one can still fill it.
    if (const pugi::xml_node key = attributes.child("key"); key && !key_) {
        if (const pugi::xml_node fifths = key.child("fifths")) {
            const double value = Number(fifths, "<fifths>");
            if (value < -7 || value > 7 || value != std::floor(value)) Fail(fifths, "<fifths> must be -7 to 7");
            key_ = notation::KeySignature{static_cast<int>(value), Trimmed(key.child("mode").text().get()) == "minor"};
        }
    }
    if (const pugi::xml_node time = attributes.child("time"); time && time.child("beats")) {
        // Compound counts such as 3+2 add up.
        int beats = 0;
        std::string_view text = Trimmed(time.child("beats").text().get());
        // For "3+2" the first round adds 3 and leaves "2", the second adds 2 and empties the text,
        // giving 5.
        while (!text.empty()) {
            const std::size_t plus = text.find('+');
            double part = 0;
            if (!ParseNumber(text.substr(0, plus), part) || part < 1 || part > 255 || part != std::floor(part))
                Fail(time.child("beats"), "<beats> needs whole numbers from 1, not '" +
                                              std::string(Trimmed(time.child("beats").text().get())) + "'");
            beats += static_cast<int>(part);
            text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
        }
        const double unit = ChildNumber(time, "beat-type");
        if (beats < 1 || beats > 255 || !(unit >= 1 && unit <= 64)) Fail(time, "a time signature out of range");
        // Kept as the length for measures in which nothing moves the cursor: 6/8 gives 0.75 of a
        // whole note.
        barWholes_ = beats / unit;
        // Both numbers travel in one value so that a meter fits the same struct as a tempo: 3/4
        // becomes 3 * 256 + 4 = 772. The range check above keeps the beat unit below 256, so Read
        // can split them again.
        meters_.push_back({measure, at, order_++, static_cast<double>(beats * 256 + static_cast<int>(unit))});
    }
    if (const pugi::xml_node transpose = attributes.child("transpose")) {
        const double chromatic = transpose.child("chromatic") ? Number(transpose.child("chromatic"), "<chromatic>") : 0;
        const double octaves =
            transpose.child("octave-change") ? Number(transpose.child("octave-change"), "<octave-change>") : 0;
        if (std::abs(chromatic) > 48 || std::abs(octaves) > 4) Fail(transpose, "a transposition out of range");
        // Chromatic steps and octaves combine into semitones: -2 with an octave change of -1 gives
        // -14.
        transpose_ = static_cast<int>(std::lround(chromatic + 12 * octaves));
    }
}

// Takes either a direction or a sound element and stores tempos as milliseconds per quarter note.
// It also notes whether dynamics occur, for the report.
void ScoreReader::ReadTempo(pugi::xml_node node, std::size_t measure, double at) {
    // <sound tempo> counts quarter notes a minute; a metronome mark its beat unit.
    if (const pugi::xml_attribute tempo = node.attribute("tempo")) {
        const double perMinute = Number(tempo, node, "a tempo");
        if (perMinute > 0) tempos_.push_back({measure, at, order_++, 60000.0 / perMinute});
    }
    if (node.attribute("dynamics")) dynamics_ = true;
    // The playback tempo of a direction wins over its mark, which is often rounded.
    const bool sounding = node.child("sound").attribute("tempo");
    for (pugi::xml_node type : node.children("direction-type")) {
        if (type.child("dynamics")) dynamics_ = true;
        const pugi::xml_node metronome = type.child("metronome");
        if (!metronome || !metronome.child("per-minute") || sounding) continue;
        const double unit = TypeValue(metronome.child("beat-unit").text().get());
        double perMinute = 0;
        // A mark such as "c. 120" still gives its number; one that gives none is only text.
        std::string_view text = Trimmed(metronome.child("per-minute").text().get());
        const std::size_t digit = text.find_first_of("0123456789");
        if (digit != std::string_view::npos) {
            // from_chars stops at the first character that does not fit, so "c. 120-126" gives
            // 120. Its result goes unchecked because perMinute then stays 0 and the mark is
            // skipped below.
            text = text.substr(digit);
            std::from_chars(text.data(), text.data() + text.size(), perMinute);
        }
        int dots = 0;
        for (pugi::xml_node dot = metronome.child("beat-unit-dot"); dot; dot = dot.next_sibling("beat-unit-dot"))
            ++dots;
        // Converts the mark's beat to quarters: a dotted quarter at 60 is 0.375 * 4 = 1.5 quarters
        // a beat, so 60000 / 90 = 666.7 ms.
        if (unit > 0 && perMinute > 0 && std::isfinite(perMinute))
            tempos_.push_back({measure, at, order_++, 60000.0 / (perMinute * Dotted(unit, std::min(dots, 8)) * 4)});
    }
    // A direction's own sound child is read by the same function, which picks up its tempo
    // attribute and ends there unless that element nests another.
    if (const pugi::xml_node sound = node.child("sound")) ReadTempo(sound, measure, at);
}

// The jump marks of a <direction> (its words and signs, and its <sound>)
// or of a <sound> of its own. The words say how far a jump plays (D.C. al
// Fine, D.S. al Coda, a plain D.C.); a <sound> jump without such words
// plays to the Fine or the To Coda, whichever comes first.
JumpMarks ReadJumps(pugi::xml_node node) {
    JumpMarks marks;
    std::string words;
    bool codaSign = false;
    for (pugi::xml_node type : node.children("direction-type")) {
        // Joined with blanks, so that a phrase split over several words elements is still read as
        // one.
        for (pugi::xml_node text : type.children("words")) words += std::string(text.text().get()) + " ";
        if (type.child("segno")) marks.Segno = "";
        if (type.child("coda")) codaSign = true;
    }
    // ReadJumpWords has to run first because it fills marks. Words that set no jump, such as a
    // lone "Fine", do not count as saying how far a jump plays.
    const bool saidInWords = ReadJumpWords(words, marks) && marks.Jump != JumpTo::None;
    const pugi::xml_node sound = std::string_view(node.name()) == "sound" ? node : node.child("sound");
    // Any value but "no" counts as yes; a missing attribute, or no sound element at all, counts as
    // no.
    auto yes = [&](const char* name) {
        const pugi::xml_attribute attribute = sound.attribute(name);
        return attribute && Trimmed(attribute.value()) != "no";
    };
    if (sound.attribute("segno")) marks.Segno = sound.attribute("segno").value();
    if (sound.attribute("tocoda")) marks.ToCoda = sound.attribute("tocoda").value();
    if (sound.attribute("coda")) marks.Coda = sound.attribute("coda").value();
    else if (codaSign && !marks.ToCoda) marks.Coda = "";  // the sign beside "To Coda" is no coda
    if (yes("fine")) marks.Fine = true;
    const JumpUntil until = saidInWords ? marks.Until : JumpUntil::FineOrCoda;
    // Da capo is tested first and wins if both attributes are present. The attribute sets where
    // the jump goes, while the words, if they named a jump, still decide where it ends.
    if (yes("dacapo")) {
        marks.Jump = JumpTo::Start;
        marks.Until = until;
    } else if (sound.attribute("dalsegno")) {
        marks.Jump = JumpTo::Segno;
        marks.Until = until;
        marks.SegnoName = sound.attribute("dalsegno").value();
    }
    return marks;
}

// Semitones above C within the octave; -1 marks a letter that is no step, which ReadNote turns
// into an error.
constexpr int StepSemitones(char step) {
    switch (step) {
        case 'C': return 0;
        case 'D': return 2;
        case 'E': return 4;
        case 'F': return 5;
        case 'G': return 7;
        case 'A': return 9;
        case 'B': return 11;
        default: return -1;
    }
}

// Reads one note element at the cursor and moves the cursor past it. at is where the next note
// starts, chordAt where the latest non-chord note started; both belong to the measure and live in
// Read.
void ScoreReader::ReadNote(pugi::xml_node note, Measure& measure, double& at, double& chordAt,
                           std::size_t partIndex) {
    if (note.child("grace")) {
        ++graceNotes_;  // grace notes take no time of their own
        return;
    }
    const pugi::xml_node duration = note.child("duration");
    // A duration element wins over the written type, which matters when the two disagree.
    const double wholes = duration ? Wholes(duration) : TypeWholes(note);
    if (wholes < 0) Fail(duration, "a duration must not be negative");
    const bool chord = note.child("chord");
    const double start = chord ? chordAt : at;
    // Chord members share the start of the note before them and leave the cursor alone, otherwise
    // a three-note chord would take three times its length.
    if (!chord) {
        chordAt = at;
        at += wholes;
        measure.Length = std::max(measure.Length, at);
    }
    // Rests, cue notes and, below, unpitched notes are dropped only after the cursor has moved, so
    // the notes behind them keep their place.
    if (note.child("rest") || note.child("cue")) return;
    if (note.child("unpitched")) {
        ++unpitched_;
        return;
    }
    const pugi::xml_node pitch = note.child("pitch");
    if (!pitch) Fail(note, "a note needs a <pitch>, <unpitched> or <rest>");
    const std::string_view stepText = Trimmed(pitch.child("step").text().get());
    const int step = stepText.size() == 1 ? StepSemitones(stepText[0]) : -1;
    if (step < 0) Fail(pitch, "a <step> must be one of A to G, not '" + std::string(stepText) + "'");
    const double octave = ChildNumber(pitch, "octave");
    // Fractions of a semitone round to the nearest key, halves away from zero: 0.5 becomes 1 and
    // -0.5 becomes -1.
    const double alter = pitch.child("alter") ? Number(pitch.child("alter"), "<alter>") : 0;
    if (alter != std::round(alter)) microtones_ = true;
    // Octave 4 starts at key 60, so A4 is (4 + 1) * 12 + 9 = 69. The range check applies to the
    // sounding key, with the transposition included.
    const double key = (octave + 1) * 12 + step + std::round(alter) + transpose_;
    if (!(key >= 0 && key <= 127)) Fail(pitch, "a pitch outside MIDI keys 0 to 127");

    std::string voice(Trimmed(note.child_value("voice")));
    if (voice.empty()) voice = "1";
    // A group is made at the voice's first pitched note, so a voice of rests alone makes none, and
    // groups stand in order of first appearance. The group takes its name from partName_, which
    // Read must set before reading the part.
    auto [found, added] = groupOf_.try_emplace({partIndex, voice}, groups_.size());
    if (added) groups_.emplace_back(partName_);
    bool tieOn = false;
    // A note in the middle of a tied chain has both a stop and a start; only the start matters
    // here, as it says the sound goes on.
    for (pugi::xml_node tie : note.children("tie"))
        if (std::string_view(tie.attribute("type").value()) == "start") tieOn = true;
    measure.Notes.push_back({start, start + wholes, static_cast<int>(key), found->second, tieOn});
}

// inEnding carries an open ending from one measure to the next. Read owns it and clears it at the
// start of each part.
void ScoreReader::ReadBarline(pugi::xml_node barline, Measure& measure, bool& inEnding) {
    if (const pugi::xml_node repeat = barline.child("repeat")) {
        const std::string_view direction = repeat.attribute("direction").value();
        if (direction == "forward") measure.Marks.StartRepeat = true;
        if (direction == "backward") {
            // A backward repeat without a count plays twice; a given count is held to 1 to 16.
            double times = 2;
            if (const pugi::xml_attribute count = repeat.attribute("times")) times = Number(count, repeat, "times");
            measure.Marks.EndRepeat = static_cast<int>(std::clamp(times, 1.0, 16.0));
        }
    }
    if (const pugi::xml_node ending = barline.child("ending")) {
        const std::string_view type = ending.attribute("type").value();
        if (type == "start") {
            // "1, 2" or "1 2": the passes that play it.
            std::string_view numbers = ending.attribute("number").value();
            measure.Marks.Endings.clear();
            while (!numbers.empty()) {
                // Splitting at single separators yields an empty piece between the comma and the
                // blank of "1, 2". ParseNumber refuses it and it is skipped, leaving 1 and 2.
                const std::size_t end = numbers.find_first_of(", ");
                double pass = 0;
                if (ParseNumber(numbers.substr(0, end), pass) && pass >= 1 && pass <= 16)
                    measure.Marks.Endings.push_back(static_cast<int>(pass));
                numbers = end == std::string_view::npos ? std::string_view{} : numbers.substr(end + 1);
            }
            // An ending whose number names no pass from 1 to 16 is treated as no ending, and its
            // stop then sets no EndsEnding.
            inEnding = !measure.Marks.Endings.empty();
        } else if (type == "stop" || type == "discontinue") {
            measure.Marks.EndsEnding = inEnding;
            inEnding = false;
        }
    }
}

// Brings both layouts into one shape: for each part, the nodes that hold its notes, in measure
// order. The part list is read first, so it fixes the order of parts and supplies their names; a
// part missing from it is still added, without a name.
std::vector<ScoreReader::Part> ScoreReader::Parts(pugi::xml_node root) {
    std::vector<Part> parts;
    std::map<std::string, std::size_t> index;
    // The reference points into parts and holds only until another part is added, so callers use
    // it at once.
    auto partOf = [&](pugi::xml_node node) -> Part& {
        const std::string id = node.attribute("id").value();
        auto [found, added] = index.try_emplace(id, parts.size());
        if (added) parts.push_back({id, {}, {}});
        return parts[found->second];
    };
    for (pugi::xml_node scorePart : root.child("part-list").children("score-part"))
        partOf(scorePart).Name = Trimmed(scorePart.child_value("part-name"));
    if (std::string_view(root.name()) == "score-partwise") {
        for (pugi::xml_node part : root.children("part"))
            for (pugi::xml_node measure : part.children("measure")) partOf(part).Measures.push_back(measure);
    } else {
        // In the timewise layout the part element inside a measure holds the notes, so it is
        // stored as that part's measure.
        for (pugi::xml_node measure : root.children("measure"))
            for (pugi::xml_node part : measure.children("part")) partOf(part).Measures.push_back(part);
    }
    return parts;
}

Melody ScoreReader::Read(int maxVoices) {
    pugi::xml_document document;
    // No DTD is loaded and no entity but XML's own is expanded: pugixml
    // reads nothing beyond these bytes.
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes_.data(), bytes_.size(), pugi::parse_default);
    // There is no node to point at when parsing fails, so the place comes from the parser's own
    // offset.
    if (!parsed) FailAt(bytes_, static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, parsed.offset)),
                        std::string("not well-formed XML: ") + parsed.description());
    const pugi::xml_node root = document.document_element();
    const std::string_view rootName = root.name();
    if (rootName != "score-partwise" && rootName != "score-timewise")
        Fail(root, "not a MusicXML score: the root element is <" + std::string(rootName) + ">");

    Melody melody;
    melody.Name = Trimmed(root.child("work").child_value("work-title"));
    // The movement title stands in when the work has no title; with neither the name stays empty.
    if (melody.Name.empty()) melody.Name = Trimmed(root.child_value("movement-title"));
    const std::vector<Part> parts = Parts(root);
    if (parts.empty()) Fail(root, "the score has no part");
    // Every time on a unit: the song keeps the places as written.
    bool exact = true;

    std::vector<std::vector<Measure>> partMeasures(parts.size());
    // A jump, wherever written (often in the top part alone), holds for
    // every part: the marks of a measure from all parts.
    std::vector<JumpMarks> jumps;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        partName_ = parts[p].Name;
        // Reset so that one instrument's divisions or transposition do not carry into the next
        // part.
        divisions_ = 1;
        transpose_ = 0;
        barWholes_ = 1;
        std::vector<Measure>& measures = partMeasures[p];
        bool inEnding = false;
        for (pugi::xml_node node : parts[p].Measures) {
            Measure& measure = measures.emplace_back();
            const std::size_t index = measures.size() - 1;
            // Only the first measure of a longer ending has the start mark, so the measures after
            // it copy its passes. This happens before the children are read, so a new start in
            // this measure replaces the copy.
            if (inEnding && measures.size() > 1) measure.Marks.Endings = measures[index - 1].Marks.Endings;
            double at = 0, chordAt = 0;
            for (pugi::xml_node child : node.children()) {
                const std::string_view name = child.name();
                if (name == "note") {
                    ReadNote(child, measure, at, chordAt, p);
                } else if (name == "backup" || name == "forward") {
                    // Called for its error alone: it names the duration missing from the element.
                    if (!child.child("duration")) ChildNumber(child, "duration");
                    const double wholes = Wholes(child.child("duration"));
                    if (wholes < 0) Fail(child, "a duration must not be negative");
                    // A backup past the start of the measure stops at 0. After four quarters and a
                    // full backup, a half note of the second voice moves the cursor to 0.5 while
                    // Length stays 1.
                    at = name == "backup" ? std::max(0.0, at - wholes) : at + wholes;
                    measure.Length = std::max(measure.Length, at);
                } else if (name == "attributes") {
                    ReadAttributes(child, index, at);
                } else if (name == "direction" || name == "sound") {
                    ReadTempo(child, index, at);
                    measure.Marks.Jumps.Merge(ReadJumps(child));
                } else if (name == "barline") {
                    ReadBarline(child, measure, inEnding);
                }
                // The cursor is in whole notes, so the limit in units is converted before
                // comparing.
                if (at > 4.0 * MaxTime / UnitsPerWhole) Fail(child, "the measure is far too long");
            }
            // A measure without notes or rests still lasts a bar.
            if (measure.Length == 0) measure.Length = barWholes_;
            // Parts may differ in their number of measures; the list grows to the longest, so
            // indexing it by any part's measure below is within range.
            if (jumps.size() <= index) jumps.resize(index + 1);
            jumps[index].Merge(measure.Marks.Jumps);
        }
    }

    for (const std::vector<Measure>& measures : partMeasures) {
        std::vector<BarMarks> marks;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            marks.push_back(measures[m].Marks);
            // Replaces the part's own jumps with the merged ones; repeats and endings remain those
            // of the part.
            marks.back().Jumps = jumps[m];
        }
        // Each part is laid out from 0 again, with t as the start of the measure being played, so
        // a measure met a second time adds its notes at a later place.
        double t = 0;
        for (const std::size_t m : PlayOrder(marks, measures.size() * 16, &report_)) {
            for (const LocalNote& note : measures[m].Notes)
                groups_[note.Group].Add(
                    {UnitsOfWholes(t + note.Start, &exact), UnitsOfWholes(t + note.End, &exact), note.Key}, note.TieOn);
            t += measures[m].Length;
            // Ends the part once its position reaches the longest time allowed, however many
            // repeats are left.
            if (UnitsOfWholes(t) >= MaxTime) break;
        }
    }

    // Picks the earliest by written measure and place. The sort is stable and parts were read in
    // order, so of two at the same place the one from the upper part wins.
    auto first = [](std::vector<Timed>& values) -> const Timed* {
        std::stable_sort(values.begin(), values.end(), [](const Timed& a, const Timed& b) {
            return a.Measure != b.Measure ? a.Measure < b.Measure : a.At < b.At;
        });
        return values.empty() ? nullptr : &values.front();
    };
    if (const Timed* tempo = first(tempos_)) {
        melody.QuarterMs = tempo->Value;
        // The tolerance is relative, so the same tempo written in two parts, or once as a mark and
        // once as a sound, does not count as a change through rounding.
        for (const Timed& t : tempos_)
            if (std::abs(t.Value - tempo->Value) > 1e-9 * tempo->Value) report_.TempoChangeDropped();
    }
    if (const Timed* meter = first(meters_)) {
        // Undoes the packing of ReadAttributes: 772 / 256 = 3 beats and 772 % 256 = 4 as the unit.
        melody.BeatsPerBar = static_cast<int>(meter->Value) / 256;
        melody.BeatUnit = static_cast<int>(meter->Value) % 256;
        for (const Timed& m : meters_)
            if (m.Value != meter->Value) {
                report_.Note("time signature changes dropped: the song keeps its first");
                break;
            }
    }
    melody.Key = key_;
    // Settled only after the layout loop, since the conversions to units there are what can change
    // it.
    melody.ExactUnits = exact;
    AddVoiceTracks(melody, groups_, report_, maxVoices);
    if (graceNotes_) report_.Note("grace notes left out (" + std::to_string(graceNotes_) + ")");
    if (unpitched_) report_.Note("unpitched (percussion) notes left out (" + std::to_string(unpitched_) + ")");
    if (microtones_) report_.Note("quarter tones rounded to the nearest key");
    if (dynamics_) report_.Note("dynamics left out: a song's track has one volume");
    return melody;
}

}  // namespace

// The reader lives for this one call, so no state carries over between scores.
Melody ReadMusicXml(std::string_view bytes, ConversionReport& report, int maxVoices) {
    return ScoreReader(bytes, report).Read(maxVoices);
}

}  // namespace brimolet
