#include "notation/Score.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace brimolet::notation {

namespace {

// Inside the model time counts in ticks, a whole note being ticksPerWhole
// of them: the least common multiple of every length's denominator and the
// bar's, so that every position is a whole number. The bound keeps every
// product below far inside 64 bits.
using Ticks = std::int64_t;
constexpr Ticks MaxTicksPerWhole = Ticks{1} << 20;
constexpr int LongestType = -2;
constexpr int ShortestType = 10;

Ticks LeastCommonMultiple(Ticks a, Ticks b) {
    const Ticks product = a / std::gcd(a, b) * b;
    if (product > MaxTicksPerWhole || product <= 0) throw NotationOverflow();
    return product;
}

bool IsPowerOfTwo(Ticks value) { return value > 0 && (value & (value - 1)) == 0; }

Ticks OddPart(Ticks value) {
    while (value > 0 && value % 2 == 0) value /= 2;
    return value;
}

int Log2(Ticks powerOfTwo) {
    int exponent = 0;
    while ((Ticks{1} << exponent) < powerOfTwo) ++exponent;
    return exponent;
}

// A plain value: 2^-Type of a whole note with its dots, Count times over
// (only for lengths beyond a long).
struct PlainValue {
    int Type = 0;
    int Dots = 0;
    Ticks Count = 1;
};

// A shown length of numerator / 2^exponent whole notes as the fewest plain
// values, longest first, two neighbouring powers of two joined into a
// dotted value.
std::vector<PlainValue> Notate(Ticks numerator, int exponent) {
    std::vector<PlainValue> values;
    for (int bit = 62; bit >= 0; --bit) {
        if (!(numerator & (Ticks{1} << bit))) continue;
        int type = exponent - bit;
        Ticks count = 1;
        if (type < LongestType) {  // longer than a long: that many longs
            count = Ticks{1} << (LongestType - type);
            type = LongestType;
        }
        if (type > ShortestType) throw NotationOverflow();
        if (!values.empty() && count == 1 && values.back().Count == 1 && values.back().Dots == 0 &&
            values.back().Type == type - 1) {
            values.back().Dots = 1;
            continue;
        }
        values.push_back({type, 0, count});
    }
    return values;
}

struct Span {
    Ticks Start = 0, End = 0;
    const VoiceNote* Note = nullptr;  // none: the rest that fills the last measure
    bool TiedIn = false;   // continues the span before
    bool TiedOut = false;  // the span after continues it
};

bool IsRest(const Span& span) { return span.Note == nullptr || span.Note->Key < 0; }

// A stretch of one span inside a window.
struct Piece {
    Ticks Start = 0, End = 0;
    const Span* From = nullptr;
    bool First = false, Last = false;  // the span's first or last piece
    bool Rest() const { return IsRest(*From); }
};

class PartWriter {
public:
    PartWriter(const Meter& meter, Ticks ticksPerWhole) : meter_(meter), ticksPerWhole_(ticksPerWhole) {
        measureTicks_ = ticksPerWhole_ / meter_.Unit * meter_.Beats;
        for (const Fraction& f : meter_.BeamGroups()) beamGroups_.push_back(ToTicks(f));
        for (const Fraction& f : meter_.MainDivisions()) mainDivisions_.push_back(ToTicks(f));
    }

    Fraction ToWhole(Ticks ticks) const { return {ticks, ticksPerWhole_}; }
    Ticks ToTicks(Fraction f) const { return ticksPerWhole_ / f.Den * f.Num; }

    std::vector<Measure> Write(const std::vector<Span>& spans, Ticks measures) {
        std::vector<Measure> result(static_cast<std::size_t>(measures));
        std::size_t next = 0;  // the first span that may reach into a window
        const Fraction length = ToWhole(measureTicks_);
        const bool binaryBar = length.IsPowerOfTwo();
        for (Ticks m = 0; m < measures; ++m) {
            Measure& out = result[static_cast<std::size_t>(m)];
            const Ticks start = m * measureTicks_;
            out.Number = static_cast<int>(m + 1);
            out.Start = ToWhole(start);
            out.Length = length;
            measureStart_ = start;
            auto piecesIn = [&](Ticks at, Ticks window) {
                std::vector<Piece> pieces;
                while (next < spans.size() && spans[next].End <= at) ++next;
                for (std::size_t i = next; i < spans.size() && spans[i].Start < at + window; ++i) {
                    const Span& span = spans[i];
                    const Ticks from = std::max(span.Start, at), to = std::min(span.End, at + window);
                    pieces.push_back({from, to, &span, from == span.Start, to == span.End});
                }
                return pieces;
            };
            if (binaryBar) {
                LayOut(piecesIn(start, measureTicks_), start, measureTicks_, out);
            } else {
                // A bar of three beats, say: plain over the whole of it when
                // every note starts on the binary grid, else beat by beat.
                const std::vector<Piece> pieces = piecesIn(start, measureTicks_);
                if (std::all_of(pieces.begin(), pieces.end(),
                                [&](const Piece& p) { return IsPowerOfTwo(ToWhole(p.Start).Den); })) {
                    Emit(pieces, 1, 1, measureTicks_, out);
                } else {
                    const Ticks beat = ticksPerWhole_ / meter_.Unit;
                    for (Ticks at = start; at < start + measureTicks_; at += beat)
                        LayOut(piecesIn(at, beat), at, beat, out);
                }
            }
        }
        return result;
    }

private:
    // Writes a window's pieces: halves on their own where no note crosses
    // the middle; otherwise plain values when every boundary lies on the
    // window's binary grid, else all of it in one tuplet m:p, m the odd
    // factor the boundaries need, p the power of two below it.
    void LayOut(const std::vector<Piece>& pieces, Ticks start, Ticks window, Measure& out) {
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
                LayOut(left, start, window / 2, out);
                LayOut(right, middle, window / 2, out);
                return;
            }
        }
        Ticks normal = 1;
        while (normal * 2 <= actual) normal *= 2;
        Emit(pieces, actual, normal, window, out);
    }

    // Writes pieces as values shown actual / normal times as long as they
    // last, in one tuplet when actual > 1 (window: its length).
    void Emit(const std::vector<Piece>& pieces, Ticks actual, Ticks normal, Ticks window, Measure& out) {
        const std::size_t first = out.Symbols.size();
        for (const Piece& whole : pieces) {
            if (whole.Rest() && actual == 1) {
                EmitRest(whole, out);
                continue;
            }
            for (const Piece& piece : actual == 1 ? ShowingTheMiddle(whole) : std::vector<Piece>{whole}) {
            const Fraction shown = Fraction(piece.End - piece.Start, ticksPerWhole_) * Fraction(actual, normal);
            if (!IsPowerOfTwo(shown.Den)) throw NotationOverflow();
            const std::vector<PlainValue> values = Notate(shown.Num, Log2(shown.Den));
            std::size_t count = 0;
            for (const PlainValue& v : values) count += static_cast<std::size_t>(v.Count);
            Ticks at = piece.Start;
            std::size_t k = 0;
            for (const PlainValue& v : values)
                for (Ticks c = 0; c < v.Count; ++c, ++k) {
                    Symbol s = Base(piece, v);
                    const Fraction shownLength = ShownLength(v);
                    s.Length = shownLength * Fraction(normal, actual);
                    s.Start = ToWhole(at);
                    at += ToTicks(s.Length);
                    if (!s.Rest) {
                        s.TieStop = k > 0 || !piece.First || piece.From->TiedIn;
                        s.TieStart = k + 1 < count || !piece.Last || piece.From->TiedOut;
                    }
                    out.Symbols.push_back(s);
                }
            }
        }
        if (actual > 1 && out.Symbols.size() > first) {
            Tuplet t;
            t.First = static_cast<int>(first);
            t.Last = static_cast<int>(out.Symbols.size() - 1);
            t.Actual = static_cast<int>(actual);
            t.Normal = static_cast<int>(normal);
            // The tuplet's unit: the window shown as `actual` of them.
            const Fraction unit = ToWhole(window) * Fraction(1, normal);
            if (!unit.IsPowerOfTwo()) throw NotationOverflow();
            t.NormalType = Log2(unit.Den) - Log2(unit.Num);
            if (t.NormalType < LongestType || t.NormalType > ShortestType) throw NotationOverflow();
            const int index = static_cast<int>(out.Tuplets.size());
            for (std::size_t i = first; i < out.Symbols.size(); ++i) out.Symbols[i].Tuplet = index;
            out.Tuplets.push_back(t);
        }
    }

    // A note that starts off the beat and crosses the middle of a bar in
    // halves (4/4, 2/2, 12/8), or a beat of a compound meter, is tied over
    // it, so that the bar's divisions show; one that starts on a beat
    // stays whole (a half on the second beat of 4/4).
    std::vector<Piece> ShowingTheMiddle(const Piece& piece) const {
        const bool halves = mainDivisions_.size() == 2 && mainDivisions_[0] == mainDivisions_[1];
        if (!halves && !meter_.Compound()) return {piece};
        const Ticks beat = ticksPerWhole_ / meter_.Unit * (meter_.Compound() ? 3 : 1);
        if ((piece.Start - measureStart_) % beat == 0) return {piece};
        std::vector<Piece> parts{piece};
        Ticks at = measureStart_;
        for (const Ticks division : mainDivisions_) {
            at += division;
            Piece& last = parts.back();
            if (last.Start < at && last.End > at) {
                Piece rest = last;
                last.End = at;
                last.Last = false;
                rest.Start = at;
                rest.First = false;
                parts.push_back(rest);
                break;  // the part after starts on a division: whole from there
            }
        }
        return parts;
    }

    static Fraction ShownLength(const PlainValue& v) {
        const Fraction plain = v.Type >= 0 ? Fraction(1, Ticks{1} << v.Type) : Fraction(Ticks{1} << -v.Type);
        return v.Dots ? plain * Fraction(3, 2) : plain;
    }

    static Symbol Base(const Piece& piece, const PlainValue& v) {
        Symbol s;
        s.Type = v.Type;
        s.Dots = v.Dots;
        s.Rest = piece.Rest();
        if (!s.Rest) s.Pitch.Key = piece.From->Note->Key;
        if (piece.From->Note) s.Source = piece.From->Note->Source;
        return s;
    }

    // A rest outside tuplets keeps the meter's divisions: it fills the bar
    // as the whole-bar rest, or else never hides the bar's main divisions
    // (the middle of 4/4) and takes one value for each whole beat or
    // division it covers.
    void EmitRest(const Piece& piece, Measure& out) {
        if (piece.Start == measureStart_ && piece.End == measureStart_ + measureTicks_) {
            Symbol s = Base(piece, {0, 0, 1});
            s.WholeBarRest = true;
            s.Start = ToWhole(piece.Start);
            s.Length = ToWhole(measureTicks_);
            out.Symbols.push_back(s);
            return;
        }
        std::vector<std::pair<Ticks, Ticks>> stretches;
        Ticks at = measureStart_;
        for (const Ticks division : mainDivisions_) {
            SplitRest(piece.Start, piece.End, at, division, stretches);
            at += division;
        }
        for (const auto& [from, to] : stretches) {
            const Fraction shown(to - from, ticksPerWhole_);
            if (!IsPowerOfTwo(shown.Den)) throw NotationOverflow();
            Ticks position = from;
            for (const PlainValue& v : Notate(shown.Num, Log2(shown.Den)))
                for (Ticks c = 0; c < v.Count; ++c) {
                    Symbol s = Base(piece, v);
                    s.Length = ShownLength(v);
                    s.Start = ToWhole(position);
                    position += ToTicks(s.Length);
                    out.Symbols.push_back(s);
                }
        }
    }

    // The part of from..to in the node nodeStart + nodeLength: one stretch
    // when it fills a node that one value shows, else split by the node's
    // own divisions.
    void SplitRest(Ticks from, Ticks to, Ticks nodeStart, Ticks nodeLength, std::vector<std::pair<Ticks, Ticks>>& out) {
        const Ticks nodeEnd = nodeStart + nodeLength;
        if (to <= nodeStart || from >= nodeEnd) return;
        const Ticks a = std::max(from, nodeStart), b = std::min(to, nodeEnd);
        const Fraction length = ToWhole(nodeLength);
        const bool oneValue = length.IsPowerOfTwo() || (length * Fraction(2, 3)).IsPowerOfTwo();
        if (a == nodeStart && b == nodeEnd && oneValue) {
            out.emplace_back(a, b);
            return;
        }
        const Ticks unit = ticksPerWhole_ / meter_.Unit;
        std::vector<Ticks> children;
        if (nodeLength > unit && nodeLength % unit == 0) {
            const Ticks n = nodeLength / unit;
            if (meter_.Compound() && n % 3 == 0 && n > 3) children.assign(static_cast<std::size_t>(n / 3), 3 * unit);
            else if (n % 2 == 0) children.assign(2, nodeLength / 2);
            else children.assign(static_cast<std::size_t>(n), unit);
        } else if (nodeLength % 2 == 0 && length.IsPowerOfTwo()) {
            children.assign(2, nodeLength / 2);
        }
        if (children.empty()) {
            out.emplace_back(a, b);
            return;
        }
        Ticks at = nodeStart;
        for (const Ticks child : children) {
            SplitRest(a, b, at, child, out);
            at += child;
        }
    }

    Meter meter_;
    Ticks ticksPerWhole_;
    Ticks measureTicks_ = 0;
    Ticks measureStart_ = 0;
    std::vector<Ticks> beamGroups_;
    std::vector<Ticks> mainDivisions_;

public:
    const std::vector<Ticks>& BeamGroupTicks() const { return beamGroups_; }
};

Clef ClefOf(const Voice& voice) {
    // A bass clef for a voice that lies mostly below A3.
    std::vector<int> keys;
    for (const VoiceNote& note : voice.Notes)
        if (note.Key >= 0) keys.push_back(note.Key);
    if (keys.empty()) return Clef::Treble;
    std::nth_element(keys.begin(), keys.begin() + static_cast<long>(keys.size() / 2), keys.end());
    return keys[keys.size() / 2] < 57 ? Clef::Bass : Clef::Treble;
}

// Spelling in the key, and accidentals by the bar's rule: one holds for
// its line or space to the end of the bar; a note tied over the bar line
// shows none.
void SpellMeasure(Measure& measure, const KeySignature& key) {
    constexpr int Lowest = -14, Lines = 100;
    std::array<int, Lines> alter{};
    std::array<bool, Lines> set{};
    for (Symbol& s : measure.Symbols) {
        if (s.Rest) continue;
        s.Pitch = Spell(s.Pitch.Key, key);
        const int line = std::clamp(s.Pitch.Diatonic() - Lowest, 0, Lines - 1);
        const int current = set[line] ? alter[line] : SignatureAlter(key, s.Pitch.Step);
        const bool tiedOver = s.TieStop && &s == &measure.Symbols.front();
        if (s.Pitch.Alter != current && !tiedOver) {
            static constexpr Accidental Signs[] = {Accidental::DoubleFlat, Accidental::Flat, Accidental::Natural,
                                                   Accidental::Sharp, Accidental::DoubleSharp};
            s.Shown = Signs[std::clamp(s.Pitch.Alter, -2, 2) + 2];
            alter[line] = s.Pitch.Alter;
            set[line] = true;
        }
    }
}

bool PlainEighth(const Symbol& s) { return !s.Rest && s.Type == 3 && s.Dots == 0 && s.Tuplet < 0; }

// Beams join the notes of an eighth or shorter in one beat group (and one
// tuplet); in 2/4 and 4/4 four plain eighths fill half a bar under one beam.
void BeamAndStem(Measure& measure, const Meter& meter, const std::vector<Fraction>& groups, Clef clef) {
    std::vector<Fraction> bounds;  // group ends, measure-relative
    Fraction end;
    for (const Fraction& g : groups) bounds.push_back(end += g);
    auto groupOf = [&](Fraction at) {
        return static_cast<int>(std::upper_bound(bounds.begin(), bounds.end(), at) - bounds.begin());
    };
    std::vector<Symbol>& symbols = measure.Symbols;
    if (meter.Unit == 4 && (meter.Beats == 2 || meter.Beats == 4)) {
        // Joins groups g and g + 1 where they hold just two plain eighths each.
        for (int g = 0; g + 1 < static_cast<int>(bounds.size()); g += 2) {
            int eighths = 0, others = 0;
            for (const Symbol& s : symbols) {
                const int at = groupOf(s.Start - measure.Start);
                if (at != g && at != g + 1) continue;
                (PlainEighth(s) ? eighths : others) += 1;
            }
            if (eighths == 4 && others == 0) bounds[static_cast<std::size_t>(g)] = Fraction(-1);
        }
        std::erase(bounds, Fraction(-1));
    }
    const int middle = clef == Clef::Treble ? 4 * 7 + 6 : 3 * 7 + 1;  // B4, D3
    auto stemOf = [&](int first, int last) {
        int farthest = 0;
        for (int i = first; i <= last; ++i) {
            const int d = symbols[static_cast<std::size_t>(i)].Pitch.Diatonic() - middle;
            if (std::abs(d) > std::abs(farthest) || (std::abs(d) == std::abs(farthest) && d > 0)) farthest = d;
        }
        return farthest >= 0 ? StemDirection::Down : StemDirection::Up;
    };
    int runFirst = -1, runGroup = -1, runTuplet = -1;
    auto close = [&](int last) {
        if (runFirst >= 0 && last > runFirst) {
            Beam beam{runFirst, last, stemOf(runFirst, last)};
            for (int i = runFirst; i <= last; ++i) {
                symbols[static_cast<std::size_t>(i)].Beam = static_cast<int>(measure.Beams.size());
                symbols[static_cast<std::size_t>(i)].Stem = beam.Stem;
            }
            measure.Beams.push_back(beam);
        }
        runFirst = -1;
    };
    const Fraction tick(1, 1 << 20);
    for (int i = 0; i < static_cast<int>(symbols.size()); ++i) {
        Symbol& s = symbols[static_cast<std::size_t>(i)];
        if (!s.Rest) s.Stem = stemOf(i, i);
        const Fraction at = s.Start - measure.Start;
        const int group = groupOf(at);
        const bool beamable = s.BeamCount() > 0 && groupOf(at + s.Length - tick) == group;
        if (runFirst >= 0 && (!beamable || group != runGroup || s.Tuplet != runTuplet)) close(i - 1);
        if (beamable && runFirst < 0) runFirst = i, runGroup = group, runTuplet = s.Tuplet;
    }
    close(static_cast<int>(symbols.size()) - 1);
    for (Tuplet& t : measure.Tuplets)
        t.Bracket = !std::any_of(measure.Beams.begin(), measure.Beams.end(),
                                 [&](const Beam& b) { return b.First == t.First && b.Last == t.Last; });
}

}  // namespace

KeySignature KeyOfVoices(const std::vector<Voice>& voices) {
    PitchClassWeights weights{};
    for (const Voice& voice : voices)
        for (const VoiceNote& note : voice.Notes)
            if (note.Key >= 0) weights[static_cast<std::size_t>(note.Key % 12)] += note.Length.ToDouble();
    return FindKey(weights);
}

Score MakeScore(const std::vector<Voice>& voices, Meter meter, std::optional<KeySignature> key) {
    Score score;
    score.Time = Meter::Of(meter.Beats, meter.Unit);
    score.KeyFound = !key;
    score.Key = key ? *key : KeyOfVoices(voices);

    Ticks ticksPerWhole = LeastCommonMultiple(4, score.Time.Unit);
    for (const Voice& voice : voices)
        for (const VoiceNote& note : voice.Notes) {
            if (note.Length <= Fraction(0)) throw NotationOverflow();
            ticksPerWhole = LeastCommonMultiple(ticksPerWhole, note.Length.Den);
        }
    PartWriter writer(score.Time, ticksPerWhole);
    const Ticks measureTicks = writer.ToTicks(score.Time.BarLength());

    std::vector<std::vector<Span>> spans(voices.size());
    Ticks longest = 0;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        Ticks position = 0;
        bool tiedIn = false;
        int previousKey = -1;
        for (const VoiceNote& note : voices[v].Notes) {
            const Ticks length = writer.ToTicks(note.Length);
            if (position > (Ticks{1} << 62) / 2 - length) throw NotationOverflow();
            const bool continues = tiedIn && note.Key >= 0 && note.Key == previousKey;
            if (continues) spans[v].back().TiedOut = true;
            // Rests one after another are one silence, written by the meter.
            if (note.Key < 0 && !spans[v].empty() && IsRest(spans[v].back())) spans[v].back().End += length;
            else spans[v].push_back({position, position + length, &note, continues});
            position += length;
            tiedIn = note.TiedToNext && note.Key >= 0;
            previousKey = note.Key;
        }
        longest = std::max(longest, position);
    }
    if (voices.empty()) return score;
    const Ticks measures = std::max<Ticks>(1, (longest + measureTicks - 1) / measureTicks);
    const std::vector<Fraction> groups = score.Time.BeamGroups();
    for (std::size_t v = 0; v < voices.size(); ++v) {
        // Rests up to the end of the last measure.
        if (const Ticks end = spans[v].empty() ? 0 : spans[v].back().End; end < measures * measureTicks) {
            if (!spans[v].empty() && IsRest(spans[v].back())) spans[v].back().End = measures * measureTicks;
            else spans[v].push_back({end, measures * measureTicks, nullptr});
        }
        Part part;
        part.Track = voices[v].Track;
        part.StaffClef = ClefOf(voices[v]);
        part.Measures = writer.Write(spans[v], measures);
        for (Measure& measure : part.Measures) {
            SpellMeasure(measure, score.Key);
            BeamAndStem(measure, score.Time, groups, part.StaffClef);
        }
        score.Parts.push_back(std::move(part));
    }
    score.Length = Fraction(measures * measureTicks, ticksPerWhole);
    return score;
}

}  // namespace brimolet::notation
