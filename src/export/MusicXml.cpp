#include "export/MusicXml.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include "score/SongText.h"
#include "song/BrimoletError.h"

namespace brimolet {

namespace {

// Time is counted in ticks, a whole note being TicksPerWhole of them: the
// least common multiple of every note value's denominator, the beat unit and
// 4, so that every note, measure and quarter is a whole number of ticks.
// The bound keeps every product below (tuplet ratios, shares of a measure)
// far inside 64 bits.
using Ticks = std::int64_t;
constexpr Ticks MaxTicksPerWhole = Ticks{1} << 20;

struct Fraction {
    Ticks Numerator = 0;
    Ticks Denominator = 1;
};

Fraction Reduced(Ticks numerator, Ticks denominator) {
    const Ticks divisor = std::gcd(numerator, denominator);
    return {numerator / divisor, denominator / divisor};
}

// The note value of a record in whole notes: 1/number, half as long again
// when dotted. Null when the duration text holds no positive number.
std::optional<Fraction> NoteValue(const NoteEvent& record) {
    const std::string_view text = record.DurationText.View();
    Ticks number = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) number = number * 10 + (text[i] - '0');
    if (i == 0 || number <= 0) return std::nullopt;
    const bool dotted = i < text.size() && text[i] == '.';
    return dotted ? Reduced(3, 2 * number) : Reduced(1, number);
}

Ticks LeastCommonMultiple(Ticks a, Ticks b) {
    const Ticks product = a / std::gcd(a, b) * b;
    if (product > MaxTicksPerWhole || product < 0)
        throw BrimoletError("The song's note values are too many different ones for MusicXML");
    return product;
}

// One note or rest of a track.
struct TrackNote {
    bool Rest = true;
    int Key = 0;
    Ticks Length = 0;
    bool TiedIn = false;   // continues the note before
    bool TiedOut = false;  // the next note continues it
    double QuarterMs = 0;  // the tempo it sounds at: its time over its value
    Ticks Speed = 0;       // the song's speed it was read at; 0 when its time tells none
};

struct Part {
    int Track = 0;
    std::vector<TrackNote> Notes;
    Ticks Length = 0;
};

// One <note> element: a notated value, in a tuplet when Actual > 1.
struct NotatedValue {
    bool Rest = true;
    int Key = 0;
    Fraction Duration;  // real time in whole notes
    int Type = 0;       // 0 whole, 1 half, 2 quarter ... 10 1024th; -1 breve, -2 long
    bool Dotted = false;
    Ticks Actual = 1, Normal = 1;
    int NormalType = 0;  // the tuplet's unit
    bool TieStart = false, TieStop = false;
    bool TupletStart = false, TupletStop = false;
    std::optional<double> Tempo;  // quarter notes per minute, set before this note
};

constexpr int LongestType = -2;
constexpr int ShortestType = 10;
const char* TypeName(int type) {
    static constexpr const char* Names[] = {"long", "breve", "whole", "half",  "quarter", "eighth", "16th",
                                            "32nd", "64th",  "128th", "256th", "512th",   "1024th"};
    return Names[type - LongestType];
}

// The reader's speed that makes a quarter note last quarterMs (1350 / speed
// ms); 0 when no whole-number speed does.
Ticks SpeedOf(double quarterMs) {
    if (!(quarterMs > 0)) return 0;
    const double speed = 1350.0 / quarterMs;
    if (!(speed >= 1 && speed < 1e9)) return 0;
    const auto rounded = static_cast<Ticks>(std::llround(speed));
    return std::abs(speed - static_cast<double>(rounded)) <= 1e-9 * speed ? rounded : 0;
}

Ticks OddPart(Ticks value) {
    while (value % 2 == 0) value /= 2;
    return value;
}

bool IsPowerOfTwo(Ticks value) { return value > 0 && (value & (value - 1)) == 0; }

int Log2(Ticks powerOfTwo) {
    int exponent = 0;
    while ((Ticks{1} << exponent) < powerOfTwo) ++exponent;
    return exponent;
}

// A shown length of numerator / 2^exponent whole notes as tied values:
// powers of two, two neighbours joined into a dotted value. Each value's
// real time is its shown time * normal / actual.
std::vector<NotatedValue> Notate(Ticks numerator, int exponent, Ticks actual, Ticks normal) {
    std::vector<NotatedValue> values;
    for (int bit = 62; bit >= 0; --bit) {
        if (!(numerator & (Ticks{1} << bit))) continue;
        int type = exponent - bit;
        Ticks count = 1;
        if (type < LongestType) {  // longer than a long: that many longs
            count = Ticks{1} << (LongestType - type);
            type = LongestType;
        }
        if (type > ShortestType) throw BrimoletError("The song has a note value below a 1024th, which MusicXML lacks");
        // 2^-type whole notes shown, in the tuplet's time.
        const Fraction real = type >= 0 ? Reduced(normal, actual << type) : Reduced(normal << -type, actual);
        if (!values.empty() && count == 1 && !values.back().Dotted && values.back().Type == type - 1) {
            values.back().Dotted = true;
            values.back().Duration = Reduced(values.back().Duration.Numerator * real.Denominator +
                                                 real.Numerator * values.back().Duration.Denominator,
                                             values.back().Duration.Denominator * real.Denominator);
            continue;
        }
        NotatedValue value;
        value.Duration = real;
        value.Type = type;
        value.Actual = actual;
        value.Normal = normal;
        values.insert(values.end(), static_cast<std::size_t>(count), value);
    }
    return values;
}

struct Pitch {
    const char* Step;
    int Alter;
    int Octave;
};
Pitch PitchOf(int key) {
    static constexpr std::pair<const char*, int> Steps[12] = {{"C", 0}, {"C", 1}, {"D", 0}, {"D", 1},
                                                              {"E", 0}, {"F", 0}, {"F", 1}, {"G", 0},
                                                              {"G", 1}, {"A", 0}, {"A", 1}, {"B", 0}};
    return {Steps[key % 12].first, Steps[key % 12].second, key / 12 - 1};
}

// Song texts as the window shows them. XML cannot carry control
// characters: they become blanks.
QString SongString(const std::string& bytes) {
    QString text = SongText(bytes);
    for (QChar& c : text)
        if (c.unicode() < 0x20 && c != u'\t') c = u' ';
    return text.trimmed();
}

class ScoreWriter {
public:
    ScoreWriter(const TrackStore& store, const MusicXmlScore& score) : score_(score) {
        const bool meter = score.BeatsPerBar > 0 && IsPowerOfTwo(score.BeatUnit);
        beats_ = meter ? score.BeatsPerBar : 4;
        beatUnit_ = meter ? score.BeatUnit : 4;
        ticksPerWhole_ = LeastCommonMultiple(4, beatUnit_);
        for (int t = 0; t < TrackCount; ++t)
            if (score.Written[t] && store.Tracks[t].EventCount() != 0) ReadTrack(store.Tracks[t], t);
        // The score has one tempo, its first note's. A note read at another
        // speed (a later header, a track under a header of its own) gets the
        // value that lasts as long at that tempo, so that it sounds when the
        // song plays it: its written value times the score's speed over its own.
        Ticks scoreSpeed = 0;
        if (!parts_.empty() && !parts_[0].Notes.empty()) {
            scoreSpeed = parts_[0].Notes[0].Speed;
            quarterMs_ = parts_[0].Notes[0].QuarterMs;
        }
        for (std::size_t p = 0; p < parts_.size(); ++p)
            for (std::size_t i = 0; i < parts_[p].Notes.size(); ++i) {
                Fraction& value = values_[p][i];
                const Ticks speed = parts_[p].Notes[i].Speed;
                if (scoreSpeed > 0 && speed > 0 && speed != scoreSpeed)
                    value = Reduced(value.Numerator * scoreSpeed, value.Denominator * speed);
                ticksPerWhole_ = LeastCommonMultiple(ticksPerWhole_, value.Denominator);
            }
        for (std::size_t p = 0; p < parts_.size(); ++p) {
            for (std::size_t i = 0; i < parts_[p].Notes.size(); ++i) {
                const Fraction value = values_[p][i];
                parts_[p].Notes[i].Length = ticksPerWhole_ / value.Denominator * value.Numerator;
                parts_[p].Length += parts_[p].Notes[i].Length;
            }
        }
        // A score needs a part: a song without notes (or only empty tracks
        // chosen) is one measure of rest.
        if (parts_.empty()) {
            Part empty;
            for (int t = TrackCount - 1; t >= 0; --t)
                if (score.Written[t]) empty.Track = t;
            parts_.push_back(empty);
        }
        measureTicks_ = beats_ * (ticksPerWhole_ / beatUnit_);
    }

    std::string Write() {
        QByteArray bytes;
        QXmlStreamWriter xml(&bytes);
        xml.setAutoFormatting(true);
        xml.setAutoFormattingIndent(2);
        xml.writeStartDocument();
        xml.writeDTD(
            QStringLiteral("<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
                           "\"http://www.musicxml.org/dtds/partwise.dtd\">"));
        xml.writeStartElement("score-partwise");
        xml.writeAttribute("version", "3.1");
        const QString title = SongString(score_.Name);
        if (!title.isEmpty()) {
            xml.writeStartElement("work");
            xml.writeTextElement("work-title", title);
            xml.writeEndElement();
            xml.writeTextElement("movement-title", title);
        }
        xml.writeStartElement("identification");
        xml.writeStartElement("encoding");
        xml.writeTextElement("software", "brimolet-convert");
        xml.writeEndElement();
        xml.writeEndElement();
        WritePartList(xml);
        Ticks length = 0;
        for (const Part& part : parts_) length = std::max(length, part.Length);
        const Ticks measures = std::max<Ticks>(1, (length + measureTicks_ - 1) / measureTicks_);
        std::vector<std::vector<std::vector<NotatedValue>>> laidOut;
        for (std::size_t i = 0; i < parts_.size(); ++i) laidOut.push_back(Measures(parts_[i], measures, i == 0));
        // Divisions of a quarter note: every value a whole number of them.
        divisions_ = 1;
        for (const auto& part : laidOut)
            for (const auto& measure : part)
                for (const NotatedValue& value : measure) {
                    const Fraction quarters = Reduced(value.Duration.Numerator * 4, value.Duration.Denominator);
                    divisions_ = LeastCommonMultiple(divisions_, quarters.Denominator);
                }
        if (divisions_ > std::numeric_limits<std::int32_t>::max())
            throw BrimoletError("The song's note values are too many different ones for MusicXML");
        for (std::size_t i = 0; i < parts_.size(); ++i) WritePart(xml, parts_[i], laidOut[i]);
        xml.writeEndElement();
        xml.writeEndDocument();
        return bytes.toStdString();
    }

private:
    // Collects the track's notes and their values, whose denominators go
    // into ticksPerWhole_; the constructor turns the values into ticks.
    void ReadTrack(const Track& track, int index) {
        Part part;
        part.Track = index;
        std::vector<Fraction> values;
        for (int i = 0; i + 1 < track.EventCount(); i += 2) {
            const NoteEvent& on = track.Events[i];
            const NoteEvent& off = track.Events[i + 1];
            const std::optional<Fraction> value = NoteValue(on);
            if (!value) throw BrimoletError("A note value of track " + std::to_string(index + 1) + " is not a number");
            TrackNote note;
            note.Rest = on.NoteIndex < 0 || on.NoteIndex >= static_cast<int>(NoteNames.size());
            note.Key = static_cast<int>((on.Message >> 8) & 0x7F);
            note.TiedIn = !note.Rest && on.TiedIn;
            note.QuarterMs = (off.StartTime - on.StartTime) * static_cast<double>(value->Denominator) /
                             (4.0 * static_cast<double>(value->Numerator));
            note.Speed = SpeedOf(note.QuarterMs);
            part.Notes.push_back(note);
            values.push_back(*value);
        }
        for (std::size_t i = 0; i + 1 < part.Notes.size(); ++i) part.Notes[i].TiedOut = part.Notes[i + 1].TiedIn;
        values_.push_back(std::move(values));
        parts_.push_back(std::move(part));
    }

    void WritePartList(QXmlStreamWriter& xml) const {
        xml.writeStartElement("part-list");
        for (const Part& part : parts_) {
            const QString id = PartId(part);
            xml.writeStartElement("score-part");
            xml.writeAttribute("id", id);
            const QString name = SongString(score_.TrackNames[part.Track]);
            xml.writeTextElement("part-name", name.isEmpty() ? QStringLiteral("Track %1").arg(part.Track + 1) : name);
            xml.writeStartElement("score-instrument");
            xml.writeAttribute("id", id + "-I1");
            xml.writeTextElement("instrument-name", QStringLiteral("General MIDI %1").arg(score_.Program + 1));
            xml.writeEndElement();
            xml.writeStartElement("midi-instrument");
            xml.writeAttribute("id", id + "-I1");
            xml.writeTextElement("midi-channel", QString::number(part.Track + 1));
            xml.writeTextElement("midi-program", QString::number(score_.Program + 1));
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    static QString PartId(const Part& part) { return QStringLiteral("P%1").arg(part.Track + 1); }

    // A stretch of one note inside a window.
    struct Piece {
        Ticks Start = 0, End = 0;
        const TrackNote* Note = nullptr;
        bool First = false, Last = false;  // the note's first or last piece
    };

    // The part's notes cut at the bar lines into notated values, measure by
    // measure, rests up to the end of the last measure.
    std::vector<std::vector<NotatedValue>> Measures(const Part& part, Ticks measures, bool withTempo) const {
        static const TrackNote rest;
        struct Span {
            Ticks Start, End;
            const TrackNote* Note;
        };
        std::vector<Span> spans;
        Ticks position = 0;
        for (const TrackNote& note : part.Notes) {
            spans.push_back({position, position + note.Length, &note});
            position += note.Length;
        }
        if (position < measures * measureTicks_) spans.push_back({position, measures * measureTicks_, &rest});

        std::vector<std::vector<NotatedValue>> result(static_cast<std::size_t>(measures));
        std::size_t next = 0;  // the first span that may reach into the window
        std::optional<double> tempo;
        for (Ticks m = 0; m < measures; ++m) {
            const Ticks start = m * measureTicks_;
            // Windows of a power of two of a whole note: the measure, or each beat.
            const Fraction length = Reduced(measureTicks_, ticksPerWhole_);
            const Ticks window = IsPowerOfTwo(length.Numerator) && IsPowerOfTwo(length.Denominator)
                                     ? measureTicks_
                                     : ticksPerWhole_ / beatUnit_;
            auto piecesIn = [&](Ticks at, Ticks length) {
                std::vector<Piece> pieces;
                while (next < spans.size() && spans[next].End <= at) ++next;
                for (std::size_t i = next; i < spans.size() && spans[i].Start < at + length; ++i) {
                    const Span& span = spans[i];
                    const Ticks from = std::max(span.Start, at), to = std::min(span.End, at + length);
                    pieces.push_back({from, to, span.Note, from == span.Start, to == span.End});
                }
                return pieces;
            };
            auto& out = result[static_cast<std::size_t>(m)];
            if (window != measureTicks_) {
                // A measure of three beats, say: plain over the whole of it
                // when every note starts on the binary grid, else beat by beat.
                const std::vector<Piece> pieces = piecesIn(start, measureTicks_);
                if (std::all_of(pieces.begin(), pieces.end(), [&](const Piece& p) {
                        return IsPowerOfTwo(Reduced(p.Start, ticksPerWhole_).Denominator);
                    })) {
                    Emit(pieces, 1, 1, Reduced(1, 1), out, withTempo, tempo);
                    continue;
                }
            }
            for (Ticks at = start; at < start + measureTicks_; at += window)
                LayOut(piecesIn(at, window), at, window, out, withTempo, tempo);
        }
        return result;
    }

    // Writes a window's pieces: halves on their own where no note crosses the
    // middle; otherwise plain values when every boundary lies on the
    // window's binary grid, else all of it in one tuplet m:p, m the odd
    // factor the boundaries need, p the power of two below it.
    void LayOut(const std::vector<Piece>& pieces, Ticks start, Ticks window, std::vector<NotatedValue>& out,
                bool withTempo, std::optional<double>& tempo) const {
        Ticks actual = 1;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            const Ticks offset = pieces[i].Start - start;
            actual = std::lcm(actual, OddPart(window / std::gcd(offset, window)));
        }
        if (actual > 1 && window % 2 == 0) {
            const Ticks middle = start + window / 2;
            const bool crossed = std::any_of(pieces.begin(), pieces.end(),
                                             [&](const Piece& p) { return p.Start < middle && p.End > middle; });
            if (!crossed) {
                std::vector<Piece> left, right;
                for (const Piece& p : pieces) (p.End <= middle ? left : right).push_back(p);
                LayOut(left, start, window / 2, out, withTempo, tempo);
                LayOut(right, middle, window / 2, out, withTempo, tempo);
                return;
            }
        }
        Ticks normal = 1;
        while (normal * 2 <= actual) normal *= 2;
        Emit(pieces, actual, normal, Reduced(window, ticksPerWhole_), out, withTempo, tempo);
    }

    // Writes pieces as values shown actual / normal times as long as they
    // last, in one tuplet when actual > 1; windowWhole, the window's length
    // in whole notes, sets the tuplet's unit.
    void Emit(const std::vector<Piece>& pieces, Ticks actual, Ticks normal, Fraction windowWhole,
              std::vector<NotatedValue>& out, bool withTempo, std::optional<double>& tempo) const {
        const std::size_t first = out.size();
        for (const Piece& piece : pieces) {
            const Fraction shown = Reduced((piece.End - piece.Start) * actual, ticksPerWhole_ * normal);
            if (!IsPowerOfTwo(shown.Denominator))
                throw BrimoletError("The song's note values cannot be written in MusicXML");
            std::vector<NotatedValue> values = Notate(shown.Numerator, Log2(shown.Denominator), actual, normal);
            const TrackNote& note = *piece.Note;
            for (std::size_t i = 0; i < values.size(); ++i) {
                NotatedValue& v = values[i];
                v.Rest = note.Rest;
                v.Key = note.Key;
                v.TieStop = !note.Rest && (i > 0 || !piece.First || note.TiedIn);
                v.TieStart = !note.Rest && (i + 1 < values.size() || !piece.Last || note.TiedOut);
                if (actual > 1) {
                    // The tuplet's unit: the window shown as `actual` of them.
                    const Fraction unit = Reduced(windowWhole.Numerator, windowWhole.Denominator * normal);
                    v.NormalType = Log2(unit.Denominator) - Log2(unit.Numerator);
                    if (v.NormalType < LongestType || v.NormalType > ShortestType)
                        throw BrimoletError("The song's note values cannot be written in MusicXML");
                }
            }
            if (withTempo && !tempo && quarterMs_ > 0) {
                tempo = quarterMs_;
                values.front().Tempo = 60000.0 / quarterMs_;
            }
            out.insert(out.end(), values.begin(), values.end());
        }
        if (actual > 1 && out.size() > first) {
            out[first].TupletStart = true;
            out.back().TupletStop = true;
        }
    }

    void WritePart(QXmlStreamWriter& xml, const Part& part, const std::vector<std::vector<NotatedValue>>& all) const {
        xml.writeStartElement("part");
        xml.writeAttribute("id", PartId(part));
        for (std::size_t m = 0; m < all.size(); ++m) {
            xml.writeStartElement("measure");
            xml.writeAttribute("number", QString::number(m + 1));
            if (m == 0) WriteAttributes(xml, part);
            for (const NotatedValue& value : all[m]) WriteNote(xml, value, divisions_);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    void WriteAttributes(QXmlStreamWriter& xml, const Part& part) const {
        xml.writeStartElement("attributes");
        xml.writeTextElement("divisions", QString::number(divisions_));
        xml.writeStartElement("key");
        xml.writeTextElement("fifths", "0");
        xml.writeEndElement();
        xml.writeStartElement("time");
        xml.writeTextElement("beats", QString::number(beats_));
        xml.writeTextElement("beat-type", QString::number(beatUnit_));
        xml.writeEndElement();
        // A bass clef for a part that lies mostly below middle C.
        std::vector<int> keys;
        for (const TrackNote& note : part.Notes)
            if (!note.Rest) keys.push_back(note.Key);
        std::nth_element(keys.begin(), keys.begin() + static_cast<long>(keys.size() / 2), keys.end());
        const bool bass = !keys.empty() && keys[keys.size() / 2] < 57;
        xml.writeStartElement("clef");
        xml.writeTextElement("sign", bass ? "F" : "G");
        xml.writeTextElement("line", bass ? "4" : "2");
        xml.writeEndElement();
        xml.writeEndElement();
    }

    static void WriteNote(QXmlStreamWriter& xml, const NotatedValue& value, Ticks divisions) {
        if (value.Tempo) {
            const QString bpm = QString::number(*value.Tempo, 'f', 6);
            xml.writeStartElement("direction");
            xml.writeAttribute("placement", "above");
            xml.writeStartElement("direction-type");
            xml.writeStartElement("metronome");
            xml.writeTextElement("beat-unit", "quarter");
            xml.writeTextElement("per-minute", QString::number(*value.Tempo, 'f', 1));
            xml.writeEndElement();
            xml.writeEndElement();
            xml.writeStartElement("sound");
            xml.writeAttribute("tempo", bpm);
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeStartElement("note");
        if (value.Rest) {
            xml.writeEmptyElement("rest");
        } else {
            const Pitch pitch = PitchOf(value.Key);
            xml.writeStartElement("pitch");
            xml.writeTextElement("step", pitch.Step);
            if (pitch.Alter != 0) xml.writeTextElement("alter", QString::number(pitch.Alter));
            xml.writeTextElement("octave", QString::number(pitch.Octave));
            xml.writeEndElement();
        }
        xml.writeTextElement("duration",
                             QString::number(value.Duration.Numerator * 4 * divisions / value.Duration.Denominator));
        for (const auto& [on, type] : {std::pair{value.TieStop, "stop"}, {value.TieStart, "start"}})
            if (on) {
                xml.writeEmptyElement("tie");
                xml.writeAttribute("type", type);
            }
        xml.writeTextElement("voice", "1");
        xml.writeTextElement("type", TypeName(value.Type));
        if (value.Dotted) xml.writeEmptyElement("dot");
        if (value.Actual > 1) {
            xml.writeStartElement("time-modification");
            xml.writeTextElement("actual-notes", QString::number(value.Actual));
            xml.writeTextElement("normal-notes", QString::number(value.Normal));
            xml.writeTextElement("normal-type", TypeName(value.NormalType));
            xml.writeEndElement();
        }
        if (value.TieStop || value.TieStart || value.TupletStart || value.TupletStop) {
            xml.writeStartElement("notations");
            for (const auto& [on, type] : {std::pair{value.TieStop, "stop"}, {value.TieStart, "start"}})
                if (on) {
                    xml.writeEmptyElement("tied");
                    xml.writeAttribute("type", type);
                }
            for (const auto& [on, type] : {std::pair{value.TupletStart, "start"}, {value.TupletStop, "stop"}})
                if (on) {
                    xml.writeEmptyElement("tuplet");
                    xml.writeAttribute("type", type);
                }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    const MusicXmlScore& score_;
    int beats_ = 4, beatUnit_ = 4;
    Ticks ticksPerWhole_ = 4;
    Ticks measureTicks_ = 4;
    Ticks divisions_ = 1;  // of a quarter note in the written score
    std::vector<Part> parts_;
    std::vector<std::vector<Fraction>> values_;  // of each part's notes, in whole notes
    double quarterMs_ = 0;                       // the score's tempo
};

}  // namespace

std::string WriteMusicXml(const TrackStore& store, const MusicXmlScore& score) {
    return ScoreWriter(store, score).Write();
}

}  // namespace brimolet
