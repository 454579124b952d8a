#include "formats/MusicXmlWriter.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string_view>

#include "notation/SongScore.h"
#include "song/BrimoletError.h"

namespace brimolet {

namespace {

using namespace notation;

// Song texts as the window shows them (UTF-8 when the bytes are UTF-8,
// else Latin-1), trimmed. XML cannot carry control characters: they
// become blanks.
std::string SongString(std::string_view bytes) {
    auto validUtf8 = [&] {
        for (std::size_t i = 0; i < bytes.size();) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            const int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (length == 0 || i + static_cast<std::size_t>(length) > bytes.size()) return false;
            std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
            for (int k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
                if ((next >> 6) != 2) return false;
                code = code << 6 | (next & 0x3F);
            }
            static constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < Least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
                code == 0xFFFF)
                return false;
            i += static_cast<std::size_t>(length);
        }
        return true;
    };
    std::string text;
    if (validUtf8()) {
        text = bytes;
    } else {
        for (const char byte : bytes) {
            const auto c = static_cast<unsigned char>(byte);
            if (c < 0x80) {
                text += byte;
            } else {
                text += static_cast<char>(0xC0 | c >> 6);
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A small XML writer: elements indented by two blanks, text escaped.
class Xml {
public:
    void Open(std::string_view name, std::string_view attributes = {}) {
        Indent();
        out_ += '<';
        out_ += name;
        out_ += attributes;
        out_ += ">\n";
        ++depth_;
    }
    void Close(std::string_view name) {
        --depth_;
        Indent();
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }
    void Text(std::string_view name, std::string_view text, std::string_view attributes = {}) {
        Indent();
        out_ += '<';
        out_ += name;
        out_ += attributes;
        out_ += '>';
        Escape(text);
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }
    void Text(std::string_view name, long long number) { Text(name, std::to_string(number)); }
    void Empty(std::string_view name, std::string_view attributes = {}) {
        Indent();
        out_ += '<';
        out_ += name;
        out_ += attributes;
        out_ += "/>\n";
    }
    void Raw(std::string_view text) { out_ += text; }
    std::string Take() { return std::move(out_); }

    static std::string Attribute(std::string_view name, std::string_view value) {
        return " " + std::string(name) + "=\"" + std::string(value) + "\"";
    }

private:
    void Indent() { out_.append(static_cast<std::size_t>(2 * depth_), ' '); }
    void Escape(std::string_view text) {
        for (const char c : text) {
            switch (c) {
                case '&': out_ += "&amp;"; break;
                case '<': out_ += "&lt;"; break;
                case '>': out_ += "&gt;"; break;
                default: out_ += c;
            }
        }
    }

    std::string out_;
    int depth_ = 0;
};

const char* TypeName(int type) {
    static constexpr const char* Names[] = {"long", "breve", "whole", "half",  "quarter", "eighth", "16th",
                                            "32nd", "64th",  "128th", "256th", "512th",   "1024th"};
    return Names[type + 2];
}

const char* AccidentalName(Accidental a) {
    switch (a) {
        case Accidental::DoubleFlat: return "flat-flat";
        case Accidental::Flat: return "flat";
        case Accidental::Natural: return "natural";
        case Accidental::Sharp: return "sharp";
        case Accidental::DoubleSharp: return "double-sharp";
        case Accidental::None: break;
    }
    return nullptr;
}

std::string Number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class ScoreWriter {
public:
    ScoreWriter(const TrackStore& store, const MusicXmlScore& score) : score_(score) {
        ScoreRequest request;
        request.BeatsPerBar = score.BeatsPerBar;
        request.BeatUnit = score.BeatUnit;
        request.Key = score.Key;
        request.Written = score.Written;
        model_ = ScoreOfTracks(store, request);
        // A score needs a part: a song without notes (or only empty tracks
        // chosen) is one measure of rest, named after the first track chosen.
        if (model_.Parts.empty()) {
            Voice rest;
            for (int t = TrackCount - 1; t >= 0; --t)
                if (score.Written[static_cast<std::size_t>(t)]) rest.Track = t;
            rest.Notes.push_back({-1, model_.Time.BarLength()});
            const double quarterMs = model_.QuarterMs;
            model_ = MakeScore({rest}, model_.Time, model_.Key);
            model_.QuarterMs = quarterMs;
        }
        // Divisions of a quarter note: every value a whole number of them.
        std::int64_t divisions = 1;
        for (const Part& part : model_.Parts)
            for (const Measure& measure : part.Measures)
                for (const Symbol& s : measure.Symbols) {
                    const Fraction quarters = s.Length * Fraction(4);
                    divisions = std::lcm(divisions, quarters.Den);
                    if (divisions > std::numeric_limits<std::int32_t>::max()) throw NotationOverflow();
                }
        divisions_ = divisions;
    }

    std::string Write() {
        xml_.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        xml_.Raw(
            "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
            "\"http://www.musicxml.org/dtds/partwise.dtd\">\n");
        xml_.Open("score-partwise", Xml::Attribute("version", "3.1"));
        const std::string title = SongString(score_.Name);
        if (!title.empty()) {
            xml_.Open("work");
            xml_.Text("work-title", title);
            xml_.Close("work");
            xml_.Text("movement-title", title);
        }
        xml_.Open("identification");
        xml_.Open("encoding");
        xml_.Text("software", "brimolet-convert");
        xml_.Close("encoding");
        xml_.Close("identification");
        WritePartList();
        for (std::size_t i = 0; i < model_.Parts.size(); ++i) WritePart(model_.Parts[i], i == 0);
        xml_.Close("score-partwise");
        return xml_.Take();
    }

private:
    static std::string PartId(const Part& part) { return "P" + std::to_string(part.Track + 1); }

    void WritePartList() {
        xml_.Open("part-list");
        for (const Part& part : model_.Parts) {
            const std::string id = PartId(part);
            xml_.Open("score-part", Xml::Attribute("id", id));
            const std::string name = SongString(score_.TrackNames[static_cast<std::size_t>(part.Track)]);
            xml_.Text("part-name", name.empty() ? "Track " + std::to_string(part.Track + 1) : name);
            xml_.Open("score-instrument", Xml::Attribute("id", id + "-I1"));
            xml_.Text("instrument-name", "General MIDI " + std::to_string(score_.Program + 1));
            xml_.Close("score-instrument");
            xml_.Open("midi-instrument", Xml::Attribute("id", id + "-I1"));
            xml_.Text("midi-channel", part.Track + 1);
            xml_.Text("midi-program", score_.Program + 1);
            xml_.Close("midi-instrument");
            xml_.Close("score-part");
        }
        xml_.Close("part-list");
    }

    void WritePart(const Part& part, bool withTempo) {
        xml_.Open("part", Xml::Attribute("id", PartId(part)));
        for (const Measure& measure : part.Measures) {
            xml_.Open("measure", Xml::Attribute("number", std::to_string(measure.Number)));
            if (measure.Number == 1) WriteAttributes(part);
            if (measure.Number == 1 && withTempo && model_.QuarterMs > 0) WriteTempo(60000.0 / model_.QuarterMs);
            for (std::size_t i = 0; i < measure.Symbols.size(); ++i) WriteNote(measure, i);
            xml_.Close("measure");
        }
        xml_.Close("part");
    }

    void WriteAttributes(const Part& part) {
        xml_.Open("attributes");
        xml_.Text("divisions", divisions_);
        xml_.Open("key");
        xml_.Text("fifths", model_.Key.Fifths);
        xml_.Text("mode", model_.Key.Minor ? "minor" : "major");
        xml_.Close("key");
        xml_.Open("time");
        xml_.Text("beats", model_.Time.Beats);
        xml_.Text("beat-type", model_.Time.Unit);
        xml_.Close("time");
        const bool bass = part.StaffClef == Clef::Bass;
        xml_.Open("clef");
        xml_.Text("sign", bass ? "F" : "G");
        xml_.Text("line", bass ? "4" : "2");
        xml_.Close("clef");
        xml_.Close("attributes");
    }

    // The tempo as musicians read it (a whole number of beats a minute)
    // and as it sounds.
    void WriteTempo(double bpm) {
        xml_.Open("direction", Xml::Attribute("placement", "above"));
        xml_.Open("direction-type");
        xml_.Open("metronome");
        xml_.Text("beat-unit", "quarter");
        xml_.Text("per-minute", Number(bpm, 1));
        xml_.Close("metronome");
        xml_.Close("direction-type");
        xml_.Empty("sound", Xml::Attribute("tempo", Number(bpm, 6)));
        xml_.Close("direction");
    }

    void WriteNote(const Measure& measure, std::size_t index) {
        const Symbol& s = measure.Symbols[index];
        xml_.Open("note");
        if (s.Rest) {
            xml_.Empty("rest", s.WholeBarRest ? Xml::Attribute("measure", "yes") : "");
        } else {
            xml_.Open("pitch");
            xml_.Text("step", std::string(1, s.Pitch.StepName()));
            if (s.Pitch.Alter != 0) xml_.Text("alter", s.Pitch.Alter);
            xml_.Text("octave", s.Pitch.Octave);
            xml_.Close("pitch");
        }
        const Fraction divisions = s.Length * Fraction(4 * divisions_);
        xml_.Text("duration", divisions.Num / divisions.Den);
        if (s.TieStop) xml_.Empty("tie", Xml::Attribute("type", "stop"));
        if (s.TieStart) xml_.Empty("tie", Xml::Attribute("type", "start"));
        xml_.Text("voice", "1");
        if (!s.WholeBarRest) {
            xml_.Text("type", TypeName(s.Type));
            for (int d = 0; d < s.Dots; ++d) xml_.Empty("dot");
        }
        if (const char* accidental = AccidentalName(s.Shown)) xml_.Text("accidental", accidental);
        const Tuplet* tuplet = s.Tuplet >= 0 ? &measure.Tuplets[static_cast<std::size_t>(s.Tuplet)] : nullptr;
        if (tuplet) {
            xml_.Open("time-modification");
            xml_.Text("actual-notes", tuplet->Actual);
            xml_.Text("normal-notes", tuplet->Normal);
            xml_.Text("normal-type", TypeName(tuplet->NormalType));
            xml_.Close("time-modification");
        }
        if (!s.Rest && s.Type >= 1) xml_.Text("stem", s.Stem == StemDirection::Up ? "up" : "down");
        if (s.Beam >= 0) WriteBeams(measure, index);
        const bool tupletStart = tuplet && tuplet->First == static_cast<int>(index);
        const bool tupletStop = tuplet && tuplet->Last == static_cast<int>(index);
        if (s.TieStop || s.TieStart || tupletStart || tupletStop) {
            xml_.Open("notations");
            if (s.TieStop) xml_.Empty("tied", Xml::Attribute("type", "stop"));
            if (s.TieStart) xml_.Empty("tied", Xml::Attribute("type", "start"));
            if (tupletStart)
                xml_.Empty("tuplet", Xml::Attribute("type", "start") +
                                         Xml::Attribute("bracket", tuplet->Bracket ? "yes" : "no"));
            if (tupletStop) xml_.Empty("tuplet", Xml::Attribute("type", "stop"));
            xml_.Close("notations");
        }
        xml_.Close("note");
    }

    // One <beam> for each beam the note carries: the primary joins the
    // group; a shorter note's further beams join its neighbours that carry
    // them too, or hook towards the group's inside.
    void WriteBeams(const Measure& measure, std::size_t index) {
        const Symbol& s = measure.Symbols[index];
        const Beam& beam = measure.Beams[static_cast<std::size_t>(s.Beam)];
        const int at = static_cast<int>(index);
        for (int level = 1; level <= s.BeamCount(); ++level) {
            const bool before = at > beam.First && measure.Symbols[index - 1].BeamCount() >= level;
            const bool after = at < beam.Last && measure.Symbols[index + 1].BeamCount() >= level;
            const char* kind = before && after ? "continue"
                               : after         ? "begin"
                               : before        ? "end"
                               : at == beam.First ? "forward hook"
                                                  : "backward hook";
            xml_.Text("beam", kind, Xml::Attribute("number", std::to_string(level)));
        }
    }

    const MusicXmlScore& score_;
    Score model_;
    std::int64_t divisions_ = 1;
    Xml xml_;
};

}  // namespace

std::string WriteMusicXml(const TrackStore& store, const MusicXmlScore& score) {
    return ScoreWriter(store, score).Write();
}

}  // namespace brimolet
