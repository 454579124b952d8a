#include "score/PaperScore.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>

#include "score/NoteLayout.h"
#include "score/ScoreRenderer.h"
#include "score/SongText.h"
#include "song/BrimoletError.h"

namespace brimolet {

namespace {

using Ticks = std::int64_t;

// Note values in grid units, a whole note being 96: every value the score
// has a glyph for, and what a split leaves over, is a whole number of them.
constexpr int Grid = 96;

// A value as written: Type 0 whole, 1 half, 2 quarter, 3 eighth, 4 16th,
// 5 32nd; a triplet value is two thirds of its plain value and shows a 3.
struct WrittenValue {
    int Units = 0;
    int Type = 0;
    bool Dotted = false;
    bool Triplet = false;
};

// Longest first: a split part is written with as few values as it can, and
// without triplets where plain values do.
constexpr WrittenValue WrittenValues[] = {
    {96, 0, false, false}, {72, 1, true, false}, {48, 1, false, false}, {36, 2, true, false},  {32, 1, false, true},
    {24, 2, false, false}, {18, 3, true, false}, {16, 2, false, true},  {12, 3, false, false}, {9, 4, true, false},
    {8, 3, false, true},   {6, 4, false, false}, {4, 4, false, true},   {3, 5, false, false},  {2, 5, false, true},
};

// Grid units of the glyphs of DurationGlyphs (index = glyph).
constexpr std::array<int, 10> UnitsOfGlyph = {0, 96, 48, 72, 24, 36, 12, 18, 8, 6};

// The values that write `units` (0..Grid) tied, longest first; empty for a
// length no value sum makes (one unit).
const std::vector<WrittenValue>& Decomposition(int units) {
    static const std::array<std::vector<WrittenValue>, Grid + 1> table = [] {
        constexpr int Unreachable = INT_MAX / 2;
        std::array<int, Grid + 1> cost{};
        std::array<int, Grid + 1> choice{};
        cost.fill(Unreachable);
        choice.fill(-1);
        cost[0] = 0;
        for (int n = 1; n <= Grid; ++n)
            for (int v = 0; v < int(std::size(WrittenValues)); ++v) {
                const WrittenValue& value = WrittenValues[v];
                if (value.Units > n || cost[n - value.Units] == Unreachable) continue;
                const int c = cost[n - value.Units] + (value.Triplet ? 3 : 2);
                if (c < cost[n]) {
                    cost[n] = c;
                    choice[n] = v;
                }
            }
        std::array<std::vector<WrittenValue>, Grid + 1> lists;
        for (int n = 1; n <= Grid; ++n) {
            if (cost[n] == Unreachable) continue;
            for (int rest = n; rest > 0; rest -= WrittenValues[choice[rest]].Units)
                lists[n].push_back(WrittenValues[choice[rest]]);
            std::sort(lists[n].begin(), lists[n].end(),
                      [](const WrittenValue& a, const WrittenValue& b) { return a.Units > b.Units; });
        }
        return lists;
    }();
    return table[static_cast<std::size_t>(std::clamp(units, 0, Grid))];
}

// Letters from C (0) to B (6) of the rows of NoteNames.
constexpr std::array<int, 12> LetterOfName = {5, 5, 6, 0, 0, 1, 1, 2, 3, 3, 4, 4};
// Steps from C0 (7 a octave) of the bottom line of each clef: E4 and G2.
constexpr int TrebleBottomLine = 7 * 4 + 2;
constexpr int BassBottomLine = 7 * 2 + 4;

// One written note or rest: a whole record, or the part of it in one bar.
struct Piece {
    int Track = 0;
    int Slot = 0;
    Ticks At = 0;  // ticks from the start of the song
    WrittenValue Value;
    bool Rest = false;
    bool Hidden = false;  // an unknown name: takes its time, draws nothing
    int Position = 0;     // staff position of the head, 0 the bottom line
    bool Sharp = false;
    bool TieToNext = false;
    bool TiedIn = false;      // continues the piece before
    int Accidental = 0;       // drawn before the head: 0 none, 1 sharp, 2 natural
    bool ShowTriplet = true;  // a triplet value shows its 3 (once for a group of three)
    bool FillsBar = false;    // a rest of the whole bar, drawn as a bar's rest
    std::size_t Measure = 0;
    // Where it was drawn: the system and the x of its head.
    std::size_t System = SIZE_MAX;
    double X = 0;
};

struct Meter {
    int Beats = 4, Unit = 4;
    Ticks PerWhole = Grid;  // ticks of a whole note
    Ticks PerUnit = 1;      // ticks of a grid unit
    Ticks Bar = Grid;       // ticks of a bar
};

// A time signature without a beat (0/4, 4/0), or with bars shorter than a
// sixteenth, which no note fits in, is written as 4/4.
Meter MeterOf(const PaperSong& song) {
    Meter m;
    if (song.BeatsPerBar > 0 && song.BeatUnit > 0 && song.BeatsPerBar * 16 >= song.BeatUnit) {
        m.Beats = song.BeatsPerBar;
        m.Unit = song.BeatUnit;
    }
    m.PerWhole = std::lcm<Ticks>(Grid, m.Unit);
    m.PerUnit = m.PerWhole / Grid;
    m.Bar = m.PerWhole / m.Unit * m.Beats;
    return m;
}

// The pieces of one track, in time order, and where the track ends.
struct TrackPieces {
    int Track = 0;
    bool Bass = false;  // in the bass clef
    std::vector<Piece> Pieces;
    Ticks End = 0;
    std::vector<std::size_t> BarStarts;  // index of the first piece of each bar, and the end

    std::span<Piece> InBar(std::size_t bar) {
        if (bar + 1 >= BarStarts.size()) return {};
        return std::span<Piece>(Pieces).subspan(BarStarts[bar], BarStarts[bar + 1] - BarStarts[bar]);
    }
};

TrackPieces PiecesOf(const PaperSong& song, int track, const Meter& meter) {
    TrackPieces out;
    out.Track = track;
    const std::span<const NoteEvent> records = song.Records[static_cast<std::size_t>(track)];
    Ticks at = 0;
    for (std::size_t i = 0; i < records.size(); i += 2) {
        const NoteEvent& on = records[i];
        // The window's score fails on a duration without a glyph: so does this.
        try {
            RecordGlyph(on);
        } catch (const BrimoletError& error) {
            throw ExplainNoGlyph(error, on, track);
        }
        const Ticks length =
            Ticks{UnitsOfGlyph[static_cast<std::size_t>(std::clamp(NoteGlyphOf(on), 0, 9))]} * meter.PerUnit;
        Piece base;
        base.Track = track;
        base.Slot = on.Index;
        base.Rest = on.NoteIndex == RestNoteIndex;
        base.Hidden = !base.Rest && (on.NoteIndex < 0 || on.NoteIndex >= 12);
        if (!base.Rest && !base.Hidden) {
            const int octave = 4 + std::clamp(on.OctaveShift, -4, 4);
            base.Position = 7 * octave + LetterOfName[static_cast<std::size_t>(on.NoteIndex)] - TrebleBottomLine;
            base.Sharp = PitchTable[static_cast<std::size_t>(on.NoteIndex)].Sharp;
        }
        const bool tiedOn = !base.Rest && !base.Hidden && on.Tied && i + 2 < records.size() && records[i + 2].TiedIn &&
                            records[i + 2].NoteIndex != RestNoteIndex;
        const bool tiedIn =
            !base.Rest && !base.Hidden && on.TiedIn && !out.Pieces.empty() && out.Pieces.back().TieToNext;
        // Split at every bar line the note crosses, each part tied on.
        const Ticks end = at + length;
        bool first = true;
        for (Ticks from = at; from < end;) {
            const Ticks barEnd = (from / meter.Bar + 1) * meter.Bar;
            const Ticks to = std::min(end, barEnd);
            Ticks piece = from;
            for (const WrittenValue& value : Decomposition(int((to - from) / meter.PerUnit))) {
                Piece p = base;
                p.At = piece;
                p.Value = value;
                p.Measure = static_cast<std::size_t>(piece / meter.Bar);
                p.TiedIn = first ? tiedIn : !p.Rest && !p.Hidden;
                p.TieToNext = !p.Rest && !p.Hidden;  // the last one is set below
                first = false;
                out.Pieces.push_back(p);
                piece += value.Units * meter.PerUnit;
            }
            from = to;
        }
        if (!first) out.Pieces.back().TieToNext = tiedOn;
        at = end;
    }
    out.End = at;
    // A track whose notes lie mostly below middle C is written in the bass clef.
    int low = 0, notes = 0;
    for (const Piece& p : out.Pieces)
        if (!p.Rest && !p.Hidden && !p.TiedIn) {
            ++notes;
            low += p.Position < -2;
        }
    out.Bass = 2 * low > notes;
    if (out.Bass)
        for (Piece& p : out.Pieces) p.Position += TrebleBottomLine - BassBottomLine;
    return out;
}

// Three triplet values of one kind in a row, from where three of them fill a
// plain value, show one 3 over the middle one; others show their own. A rest
// that is all its bar has is drawn as a bar's rest.
void MarkGroups(std::vector<Piece>& pieces, const Meter& meter) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.Rest && p.At % meter.Bar == 0 && (i + 1 == pieces.size() || pieces[i + 1].Measure != p.Measure) &&
            p.Value.Units * meter.PerUnit == meter.Bar)
            pieces[i].FillsBar = true;
        if (!p.Value.Triplet || i + 2 >= pieces.size() || p.At % (3 * p.Value.Units * meter.PerUnit) != 0) continue;
        const Ticks step = p.Value.Units * meter.PerUnit;
        bool group = true;
        for (std::size_t k = 1; k <= 2; ++k)
            group = group && pieces[i + k].Value.Units == p.Value.Units && pieces[i + k].Value.Triplet &&
                    pieces[i + k].At == p.At + Ticks(k) * step;
        if (!group) continue;
        pieces[i].ShowTriplet = pieces[i + 2].ShowTriplet = false;
        i += 2;
    }
}

// Sharps hold to the end of their bar; a natural note after a sharp one on
// the same line or space gets a natural. A tied-in part shows none.
void MarkAccidentals(std::vector<Piece>& pieces) {
    std::map<int, bool> sharpened;
    std::size_t measure = SIZE_MAX;
    for (Piece& p : pieces) {
        if (p.Measure != measure) {
            sharpened.clear();
            measure = p.Measure;
        }
        if (p.Rest || p.Hidden || p.TiedIn) continue;
        const bool was = sharpened[p.Position];
        if (p.Sharp != was) p.Accidental = p.Sharp ? 1 : 2;
        sharpened[p.Position] = p.Sharp;
    }
}

// The tempo a record sounds at, in quarter notes per minute: its time over
// its value. Null when its time does not run forward.
std::optional<double> QuarterTempo(std::span<const NoteEvent> records, std::size_t i) {
    if (i + 1 >= records.size()) return std::nullopt;
    int glyph = 0;
    try {
        glyph = NoteGlyphOf(records[i]);
    } catch (const BrimoletError&) {
        return std::nullopt;
    }
    const double ms = records[i + 1].StartTime - records[i].StartTime;
    const double quarters = UnitsOfGlyph[static_cast<std::size_t>(std::clamp(glyph, 0, 9))] / 24.0;
    if (!(ms > 0) || quarters <= 0) return std::nullopt;
    return 60000.0 * quarters / ms;
}

QString TempoText(double perMinute) {
    const double rounded = std::round(perMinute);
    if (std::abs(rounded - perMinute) < 0.05 || perMinute >= 100) return "= " + QString::number(rounded, 'f', 0);
    return "= " + QString::number(perMinute, 'f', 1);
}

// Text is measured and drawn at 100 pixels and scaled, so its size in
// points holds on every device.
constexpr int TextPixels = 100;
QFont TextFont(bool bold) {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(TextPixels);
    font.setBold(bold);
    return font;
}
double TextWidth(const QString& text, double size, bool bold) {
    return QFontMetricsF(TextFont(bold)).horizontalAdvance(text) * size / TextPixels;
}

// ---- geometry, in staff spaces scaled to points ----

struct Geometry {
    double ss = PointsPerStaffSpace;
    double Em() const { return 4 * ss; }
    double StaffLine() const { return 0.1 * ss; }
    double StemWidth() const { return 0.13 * ss; }
    double LedgerWidth() const { return 0.16 * ss; }
    double BarWidth() const { return 0.16 * ss; }
    double ThickBar() const { return 0.5 * ss; }
    // y of a staff position below the staff's top line.
    double Y(int position) const { return (8 - position) * ss / 2; }
};

// Everything of one staff of a system, y from its top line.
struct StaffDraft {
    int Track = 0;
    PaperPage Items;  // only the item lists are used
    double Left = 0, Right = 0;
    double Above = 0, Below = 0;  // reach beyond the top and bottom lines

    void Glyph(MusicSymbol s, double x, double y, double em) { Items.Glyphs.push_back({s, QPointF(x, y), em}); }
    void Line(LineKind kind, double x1, double y1, double x2, double y2, double width) {
        Items.Lines.push_back({kind, QPointF(x1, y1), QPointF(x2, y2), width});
    }
};

// One column: the pieces of every track that start at one moment.
struct Column {
    Ticks At = 0;
    Ticks Length = 0;  // to the next column or the bar's end
    double Lead = 0;   // room for accidentals before the heads
    double Body = 0;   // from the heads to the next column
    double X = 0;      // of the heads
};

// A bar, or the part of one too wide for a line.
struct Unit {
    std::size_t Measure = 0;
    std::vector<Column> Columns;
    double Pad = 0;  // after the bar line before it
    bool EndsBar = true;
    bool Last = false;  // ends the song: a final bar line
    double Start = 0, End = 0;
    double Natural() const {
        double w = Pad;
        for (const Column& c : Columns) w += c.Lead + c.Body;
        return w;
    }
};

class Layout {
public:
    Layout(const PaperSong& song, PaperSize size, const MusicFont& font)
        : song_(song), font_(font), meter_(MeterOf(song)) {
        score_.PageSize = PaperPageSize(size);
        score_.StaffSpace = g_.ss;
    }

    PaperScore Run() {
        CollectPieces();
        BuildUnits();
        BreakSystems();
        StackPages();
        return std::move(score_);
    }

private:
    // ---- pieces and columns ----

    void CollectPieces() {
        for (int t = 0; t < TrackCount; ++t) {
            if (!song_.Played[static_cast<std::size_t>(t)]) continue;
            TrackPieces pieces = PiecesOf(song_, t, meter_);
            MarkAccidentals(pieces.Pieces);
            MarkGroups(pieces.Pieces, meter_);
            end_ = std::max(end_, pieces.End);
            tracks_.push_back(std::move(pieces));
        }
        measures_ = static_cast<std::size_t>((end_ + meter_.Bar - 1) / meter_.Bar);
        for (TrackPieces& track : tracks_) {
            std::size_t i = 0;
            for (std::size_t bar = 0; bar <= measures_; ++bar) {
                while (i < track.Pieces.size() && track.Pieces[i].Measure < bar) ++i;
                track.BarStarts.push_back(i);
            }
        }
        // Tempo marks: where the top staff's notes change tempo.
        if (!tracks_.empty()) {
            const std::span<const NoteEvent> records = song_.Records[static_cast<std::size_t>(tracks_[0].Track)];
            std::optional<double> current;
            Ticks at = 0;
            for (std::size_t i = 0; i < records.size(); i += 2) {
                const std::optional<double> tempo = QuarterTempo(records, i);
                if (tempo && (!current || std::abs(*tempo - *current) > 1e-9 * *current)) {
                    tempos_[at] = *tempo;
                    current = tempo;
                }
                at += Ticks{UnitsOfGlyph[static_cast<std::size_t>(std::clamp(NoteGlyphOf(records[i]), 0, 9))]} *
                      meter_.PerUnit;
            }
        }
    }

    double HeadWidth(const WrittenValue& v) const {
        const MusicSymbol head = v.Type == 0   ? MusicSymbol::WholeHead
                                 : v.Type == 1 ? MusicSymbol::HalfHead
                                               : MusicSymbol::BlackHead;
        return Scaled(font_.Box(head).right());
    }
    double Scaled(double fontUnits) const { return fontUnits * g_.Em() / 1000.0; }

    // Width a note value takes, from its time (in whole notes).
    double SpaceFor(Ticks length) const {
        const double wholes = double(length) / double(meter_.PerWhole);
        return g_.ss * (1.2 + 1.3 * std::log2(1.0 + 32.0 * wholes));
    }

    void BuildUnits() {
        for (std::size_t m = 0; m < measures_; ++m) {
            const Ticks barStart = Ticks(m) * meter_.Bar;
            const Ticks barEnd = std::min(barStart + meter_.Bar, end_);
            std::map<Ticks, Column> columns;
            for (TrackPieces& track : tracks_)
                for (const Piece& p : track.InBar(m)) {
                    Column& c = columns[p.At];
                    c.At = p.At;
                    if (p.Accidental) c.Lead = 1.45 * g_.ss;
                    // Room for the head, its dot and an upward flag.
                    double content = p.Rest ? 1.6 * g_.ss : HeadWidth(p.Value);
                    if (p.Value.Dotted) content += 0.9 * g_.ss;
                    if (!p.Rest && p.Value.Type >= 3 && p.Position < 4) content += 0.9 * g_.ss;
                    c.Body = std::max(c.Body, content + 0.6 * g_.ss);
                }
            Unit unit;
            unit.Measure = m;
            unit.Pad = 1.0 * g_.ss;
            unit.Last = m + 1 == measures_;
            for (auto it = columns.begin(); it != columns.end(); ++it) {
                const auto next = std::next(it);
                Column c = it->second;
                c.Length = (next == columns.end() ? barEnd : next->first) - c.At;
                c.Body = std::max(c.Body, SpaceFor(c.Length));
                unit.Columns.push_back(c);
            }
            if (unit.Columns.empty()) {  // cannot happen for a bar before the end, but keeps a bar a bar
                Column c;
                c.At = barStart;
                c.Length = barEnd - barStart;
                c.Body = SpaceFor(c.Length);
                unit.Columns.push_back(c);
            }
            units_.push_back(std::move(unit));
        }
    }

    // ---- systems ----

    struct System {
        std::vector<Unit> Units;
        double Left = 0;    // of the staves
        double Header = 0;  // clef (and time signature) width after Left
        bool First = false;
    };

    double ClefWidth() const {
        const double clef = std::max(font_.Advance(MusicSymbol::TrebleClef), font_.Advance(MusicSymbol::BassClef));
        return 0.6 * g_.ss + Scaled(clef) + 0.8 * g_.ss;
    }
    double NumberWidth(int value) const {
        double w = 0;
        for (const QChar c : QString::number(value)) w += Scaled(font_.Advance(DigitSymbol(c.digitValue())));
        return w;
    }
    double TimeSignatureWidth() const {
        return std::max(NumberWidth(meter_.Beats), NumberWidth(meter_.Unit)) + 0.8 * g_.ss;
    }

    QString TrackName(int track) const {
        const std::string& name = song_.TrackNames[static_cast<std::size_t>(track)];
        return name.empty() ? QStringLiteral("Track %1").arg(track + 1) : SongText(name).trimmed();
    }
    // Names stand before the first system when there is more than one staff
    // or a track has a name of its own.
    bool ShowNames() const {
        if (tracks_.size() > 1) return true;
        return !tracks_.empty() &&
               !SongText(song_.TrackNames[static_cast<std::size_t>(tracks_[0].Track)]).trimmed().isEmpty();
    }

    void BreakSystems() {
        const double marginLeft = MarginSide(), right = score_.PageSize.width() - MarginSide();
        const double bracket = tracks_.size() > 1 ? 1.6 * g_.ss : 0.0;
        double names = 0;
        if (ShowNames())
            for (const TrackPieces& t : tracks_)
                names = std::max(names, TextWidth(TrackName(t.Track), NameSize, false) + g_.ss);
        names = std::min(names, (right - marginLeft) / 3);

        auto newSystem = [&](bool first) {
            System s;
            s.First = first;
            s.Left = marginLeft + bracket + (first ? names : 0.0);
            s.Header = ClefWidth() + (first ? TimeSignatureWidth() : 0.0) + 0.7 * g_.ss;
            return s;
        };
        System current = newSystem(true);
        double used = 0;
        for (Unit& whole : units_) {
            // A bar wider than a line is cut into parts that fit.
            const double room = right - newSystem(false).Left - newSystem(false).Header;
            std::vector<Unit> parts;
            Unit part = whole;
            part.Columns.clear();
            for (const Column& c : whole.Columns) {
                if (!part.Columns.empty() && part.Natural() + c.Lead + c.Body > room) {
                    part.EndsBar = false;
                    part.Last = false;
                    parts.push_back(part);
                    part.Columns.clear();
                    part.Pad = 0.5 * g_.ss;
                }
                part.Columns.push_back(c);
            }
            part.EndsBar = true;
            part.Last = whole.Last;
            parts.push_back(part);
            for (Unit& u : parts) {
                const double available = right - current.Left - current.Header;
                if (!current.Units.empty() && used + u.Natural() > available) {
                    systems_.push_back(std::move(current));
                    current = newSystem(false);
                    used = 0;
                }
                used += u.Natural();
                current.Units.push_back(std::move(u));
            }
        }
        systems_.push_back(std::move(current));

        // Justified to the right margin; the last system only when it is
        // mostly full already.
        for (std::size_t i = 0; i < systems_.size(); ++i) {
            System& s = systems_[i];
            const double available = right - s.Left - s.Header;
            double natural = 0, bodies = 0;
            for (const Unit& u : s.Units) {
                natural += u.Natural();
                for (const Column& c : u.Columns) bodies += c.Body;
            }
            double stretch = 1.0;
            const bool last = i + 1 == systems_.size();
            if (bodies > 0 && natural < available && (!last || natural > 0.6 * available))
                stretch = 1.0 + (available - natural) / bodies;
            double x = s.Left + s.Header;
            for (Unit& u : s.Units) {
                u.Start = x;
                x += u.Pad;
                for (Column& c : u.Columns) {
                    c.Body *= stretch;
                    c.X = x + c.Lead;
                    x += c.Lead + c.Body;
                }
                u.End = x;
            }
        }
    }

    // ---- drawing a system's staves ----

    double StaffRight(const System& s) const {
        if (s.Units.empty()) return s.Left + s.Header + 10 * g_.ss;
        return s.Units.back().End;
    }

    void DrawNote(StaffDraft& d, const Piece& p, double x, double barMiddle) {
        const WrittenValue& v = p.Value;
        if (p.Hidden) return;
        const double em = g_.Em();
        if (p.Rest) {
            static constexpr MusicSymbol Rests[] = {MusicSymbol::WholeRest,     MusicSymbol::HalfRest,
                                                    MusicSymbol::QuarterRest,   MusicSymbol::EighthRest,
                                                    MusicSymbol::SixteenthRest, MusicSymbol::ThirtySecondRest};
            const MusicSymbol rest = p.FillsBar ? MusicSymbol::WholeRest : Rests[v.Type];
            const double y = g_.Y(p.FillsBar || v.Type == 0 ? 6 : 4);
            const double width = Scaled(font_.Box(rest).right());
            if (p.FillsBar) {
                x = barMiddle - width / 2;
                d.Glyph(rest, x, y, em);
                d.Items.Notes.push_back({p.Track, p.Slot, true, 6, QPointF(x, y), false});
                return;
            }
            d.Glyph(rest, x, y, em);
            if (v.Dotted) d.Glyph(MusicSymbol::Dot, x + width + 0.5 * g_.ss, g_.Y(5), em);
            if (v.Triplet && p.ShowTriplet) Triplet(d, x + width / 2, g_.Y(10) - 0.2 * g_.ss);
            d.Items.Notes.push_back({p.Track, p.Slot, true, 4, QPointF(x, y), false});
            return;
        }
        const double y = g_.Y(p.Position);
        const double hw = HeadWidth(v);
        const MusicSymbol head = v.Type == 0   ? MusicSymbol::WholeHead
                                 : v.Type == 1 ? MusicSymbol::HalfHead
                                               : MusicSymbol::BlackHead;
        d.Glyph(head, x, y, em);
        d.Items.Notes.push_back({p.Track, p.Slot, false, p.Position, QPointF(x, y), p.TieToNext});
        // Ledger lines for every line between the head and the staff.
        for (int line = -2; line >= p.Position; line -= 2)
            d.Line(LineKind::Ledger, x - 0.4 * g_.ss, g_.Y(line), x + hw + 0.4 * g_.ss, g_.Y(line), g_.LedgerWidth());
        for (int line = 10; line <= p.Position; line += 2)
            d.Line(LineKind::Ledger, x - 0.4 * g_.ss, g_.Y(line), x + hw + 0.4 * g_.ss, g_.Y(line), g_.LedgerWidth());
        if (p.Accidental) {
            const MusicSymbol sign = p.Accidental == 1 ? MusicSymbol::Sharp : MusicSymbol::Natural;
            d.Glyph(sign, x - 0.25 * g_.ss - Scaled(font_.Box(sign).right()), y, em);
        }
        if (v.Dotted) d.Glyph(MusicSymbol::Dot, x + hw + 0.55 * g_.ss, p.Position % 2 == 0 ? y - g_.ss / 2 : y, em);
        if (v.Type == 0) return;
        // Stem: up on the right of heads below the middle line, down on the
        // left of the others, reaching the middle line from far outside.
        const bool up = p.Position < 4;
        double length = v.Type <= 3 ? 3.5 * g_.ss : v.Type == 4 ? 4.0 * g_.ss : 4.75 * g_.ss;
        length = std::max(length, std::abs(4 - p.Position) * g_.ss / 2);
        const double sw = g_.StemWidth();
        const double stemX = up ? x + hw - sw / 2 : x + sw / 2;
        const double tip = up ? y - length : y + length;
        d.Line(LineKind::Stem, stemX, y + (up ? -0.15 : 0.15) * g_.ss, stemX, tip, sw);
        if (v.Type >= 3) {
            static constexpr MusicSymbol Up[] = {MusicSymbol::FlagUp8, MusicSymbol::FlagUp16, MusicSymbol::FlagUp32};
            static constexpr MusicSymbol Down[] = {MusicSymbol::FlagDown8, MusicSymbol::FlagDown16,
                                                   MusicSymbol::FlagDown32};
            d.Glyph((up ? Up : Down)[v.Type - 3], stemX - sw / 2, tip, em);
        }
        if (v.Triplet && p.ShowTriplet) Triplet(d, stemX, up ? tip - 0.4 * g_.ss : tip + 0.4 * g_.ss + 1.1 * g_.ss);
    }

    // A small 3 centred on x, standing on y.
    void Triplet(StaffDraft& d, double x, double y) {
        const double em = 0.55 * g_.Em();
        d.Glyph(DigitSymbol(3), x - font_.Advance(DigitSymbol(3)) * em / 2000.0, y, em);
    }

    void DrawNumber(StaffDraft& d, int value, double centre, double baseline) {
        double x = centre - NumberWidth(value) / 2;
        for (const QChar c : QString::number(value)) {
            d.Glyph(DigitSymbol(c.digitValue()), x, baseline, g_.Em());
            x += Scaled(font_.Advance(DigitSymbol(c.digitValue())));
        }
    }

    // A tie from x1 to x2 at y, bowed down (dir 1) or up (-1).
    QPainterPath Tie(double x1, double x2, double y, double dir) const {
        QPainterPath path;
        const double length = std::max(x2 - x1, 0.5 * g_.ss);
        const double h = std::clamp(0.12 * length, 0.35 * g_.ss, 0.9 * g_.ss);
        const double thick = 0.16 * g_.ss;
        path.moveTo(x1, y);
        path.cubicTo(x1 + length / 4, y + dir * h, x1 + length * 3 / 4, y + dir * h, x1 + length, y);
        path.cubicTo(x1 + length * 3 / 4, y + dir * (h - thick), x1 + length / 4, y + dir * (h - thick), x1, y);
        path.closeSubpath();
        return path;
    }

    // The staves of a system; the pieces drawn learn their place, for the ties.
    std::vector<StaffDraft> DraftSystem(std::size_t index) {
        const System& s = systems_[index];
        std::vector<StaffDraft> drafts;
        const double right = StaffRight(s);
        for (std::size_t k = 0; k < tracks_.size(); ++k) {
            TrackPieces& track = tracks_[k];
            StaffDraft d;
            d.Track = track.Track;
            d.Left = s.Left;
            d.Right = right;
            for (int line = 0; line < 5; ++line)
                d.Line(LineKind::Staff, s.Left, line * g_.ss, right, line * g_.ss, g_.StaffLine());
            if (track.Bass) d.Glyph(MusicSymbol::BassClef, s.Left + 0.6 * g_.ss, g_.Y(6), g_.Em());
            else d.Glyph(MusicSymbol::TrebleClef, s.Left + 0.6 * g_.ss, g_.Y(2), g_.Em());
            if (s.First) {
                const double centre = s.Left + ClefWidth() + (TimeSignatureWidth() - 0.8 * g_.ss) / 2;
                DrawNumber(d, meter_.Beats, centre, 2 * g_.ss);
                DrawNumber(d, meter_.Unit, centre, 4 * g_.ss);
                if (ShowNames())
                    d.Items.Texts.push_back({TextRole::TrackName, TrackName(track.Track),
                                             QPointF(MarginSide(), 2 * g_.ss + 0.35 * NameSize), NameSize, -1, false});
            }
            // The pieces of this system's bars.
            for (const Unit& u : s.Units) {
                const std::span<Piece> bar = track.InBar(u.Measure);
                for (Piece& p : bar) {
                    const auto column = std::lower_bound(u.Columns.begin(), u.Columns.end(), p.At,
                                                         [](const Column& c, Ticks at) { return c.At < at; });
                    if (column == u.Columns.end() || column->At != p.At) continue;  // in another part of the bar
                    p.System = index;
                    p.X = column->X;
                    DrawNote(d, p, p.X, (u.Start + u.End) / 2);
                }
                // A bar this track has nothing in (it ended before): a bar's
                // rest in the middle of it.
                if (bar.empty() && u.Columns.front().At == Ticks(u.Measure) * meter_.Bar) {
                    const double width = Scaled(font_.Box(MusicSymbol::WholeRest).right());
                    d.Glyph(MusicSymbol::WholeRest, (u.Start + u.End) / 2 - width / 2, g_.Y(6), g_.Em());
                }
                if (u.Last) {
                    d.Line(LineKind::Bar, u.End - 0.75 * g_.ss, 0, u.End - 0.75 * g_.ss, 4 * g_.ss, g_.BarWidth());
                    d.Line(LineKind::Bar, u.End - g_.ThickBar() / 2, 0, u.End - g_.ThickBar() / 2, 4 * g_.ss,
                           g_.ThickBar());
                } else if (u.EndsBar) {
                    d.Line(LineKind::Bar, u.End, 0, u.End, 4 * g_.ss, g_.BarWidth());
                }
            }
            drafts.push_back(std::move(d));
        }
        // Ties, once every piece of this system has its place: to the next
        // piece here, or out to the end of the line and in from its start.
        for (std::size_t k = 0; k < tracks_.size() && !s.Units.empty(); ++k) {
            const std::vector<Piece>& pieces = tracks_[k].Pieces;
            for (std::size_t bar = s.Units.front().Measure; bar <= s.Units.back().Measure; ++bar)
                for (std::size_t i = tracks_[k].BarStarts[bar]; i < tracks_[k].BarStarts[bar + 1]; ++i) {
                    const Piece& p = pieces[i];
                    if (p.System != index) continue;
                    // Away from the stem: below heads with the stem up.
                    const double dir = p.Position < 4 ? 1.0 : -1.0;
                    const double y = g_.Y(p.Position) + dir * 0.55 * g_.ss;
                    if (p.TieToNext && i + 1 < pieces.size()) {
                        const Piece& next = pieces[i + 1];
                        const double to = next.System == index ? next.X - 0.15 * g_.ss : right - 0.3 * g_.ss;
                        drafts[k].Items.Shapes.push_back(Tie(p.X + HeadWidth(p.Value) + 0.15 * g_.ss, to, y, dir));
                    }
                    if (p.TiedIn && i > 0 && pieces[i - 1].System < index)
                        drafts[k].Items.Shapes.push_back(
                            Tie(s.Left + s.Header - 1.0 * g_.ss, p.X - 0.15 * g_.ss, y, dir));
                }
        }
        // The tempo where it is set, above the top staff.
        if (!drafts.empty())
            for (const Unit& u : s.Units)
                for (const Column& c : u.Columns) {
                    const auto tempo = tempos_.find(c.At);
                    if (tempo == tempos_.end()) continue;
                    const double x = c.At == 0 ? s.Left : c.X;
                    tempoMarks_.push_back({index, x, tempo->second});
                }
        for (StaffDraft& d : drafts) Measure(d);
        return drafts;
    }

    // How far a staff's items reach above its top and below its bottom line.
    void Measure(StaffDraft& d) const {
        double top = 0, bottom = 4 * g_.ss;
        auto take = [&](double y0, double y1) {
            top = std::min(top, y0);
            bottom = std::max(bottom, y1);
        };
        for (const PaperGlyph& gl : d.Items.Glyphs) {
            const QRectF box = font_.Box(gl.Symbol);
            take(gl.At.y() + box.top() * gl.Em / 1000, gl.At.y() + box.bottom() * gl.Em / 1000);
        }
        for (const PaperLine& l : d.Items.Lines) take(std::min(l.From.y(), l.To.y()), std::max(l.From.y(), l.To.y()));
        for (const QPainterPath& shape : d.Items.Shapes)
            take(shape.boundingRect().top(), shape.boundingRect().bottom());
        d.Above = -top;
        d.Below = bottom - 4 * g_.ss;
    }

    // ---- pages ----

    static constexpr double NameSize = 10.0;
    static constexpr double TitleSize = 18.0;
    static constexpr double TempoSize = 11.0;
    static constexpr double NumberSize = 9.0;
    double MarginSide() const { return 15.0 / 25.4 * 72.0; }
    double MarginTop() const { return 12.0 / 25.4 * 72.0; }
    double MarginBottom() const { return 18.0 / 25.4 * 72.0; }

    PaperPage& NewPage() {
        score_.Pages.emplace_back();
        return score_.Pages.back();
    }

    // Moves a staff's items onto the page, its top line at `top`.
    static void Place(StaffDraft& d, double top, int system, PaperPage& page) {
        for (PaperGlyph gl : d.Items.Glyphs) {
            gl.At.ry() += top;
            page.Glyphs.push_back(gl);
        }
        for (PaperLine l : d.Items.Lines) {
            l.From.ry() += top;
            l.To.ry() += top;
            page.Lines.push_back(l);
        }
        for (PaperText t : d.Items.Texts) {
            t.At.ry() += top;
            page.Texts.push_back(t);
        }
        for (const QPainterPath& shape : d.Items.Shapes) page.Shapes.push_back(shape.translated(0, top));
        for (PaperNote n : d.Items.Notes) {
            n.At.ry() += top;
            page.Notes.push_back(n);
        }
        page.Staves.push_back({d.Track, system, top, d.Left, d.Right});
    }

    void StackPages() {
        const double width = score_.PageSize.width(), height = score_.PageSize.height();
        const double bottom = height - MarginBottom();
        PaperPage* page = &NewPage();
        double y = MarginTop();
        const QString title = SongText(song_.Name).trimmed();
        if (!title.isEmpty()) {
            page->Texts.push_back({TextRole::Title, title, QPointF(width / 2, y + TitleSize), TitleSize, 0, true});
            y += TitleSize * 2;
        }
        int systemOnPage = 0;
        for (std::size_t i = 0; i < systems_.size(); ++i) {
            std::vector<StaffDraft> drafts = DraftSystem(i);
            // The tempo marks of this system stand above its top staff.
            const double markRise = 2.2 * g_.ss;
            bool marked = false;
            for (const TempoMark& mark : tempoMarks_) marked = marked || mark.System == i;
            if (drafts.empty()) continue;
            const double above = drafts.front().Above + (marked ? markRise + 1.2 * g_.ss : 0.0);
            // Staff tops from the first: at least 10 staff spaces apart,
            // more where the notes of one and the next need it.
            std::vector<double> tops{0.0};
            for (std::size_t k = 1; k < drafts.size(); ++k) {
                const double gap = std::max(6.0 * g_.ss, drafts[k - 1].Below + drafts[k].Above + 1.5 * g_.ss);
                tops.push_back(tops.back() + 4 * g_.ss + gap);
            }
            double span = tops.back() + 4 * g_.ss + drafts.back().Below;
            const double room = bottom - MarginTop() - above;
            if (span > room && tops.back() > 0) {  // a system taller than a page is pressed to fit it
                const double scale = std::max(0.0, room - 4 * g_.ss - drafts.back().Below) / tops.back();
                for (double& t : tops) t *= scale;
                span = room;
            }
            if (systemOnPage > 0 && y + above + span > bottom) {
                page = &NewPage();
                y = MarginTop();
                systemOnPage = 0;
            }
            const double first = y + above;
            for (std::size_t k = 0; k < drafts.size(); ++k) Place(drafts[k], first + tops[k], systemOnPage, *page);
            const double last = first + tops.back() + 4 * g_.ss;
            // Joined at the left: a line through every staff, and a bracket
            // when there are several.
            const double left = drafts.front().Left;
            page->Lines.push_back({LineKind::System, QPointF(left, first), QPointF(left, last), g_.BarWidth()});
            if (drafts.size() > 1) {
                QPainterPath bracket;
                bracket.addRect(
                    QRectF(left - 1.1 * g_.ss, first - 0.4 * g_.ss, 0.45 * g_.ss, last - first + 0.8 * g_.ss));
                page->Shapes.push_back(bracket);
            }
            for (const TempoMark& mark : tempoMarks_)
                if (mark.System == i) DrawTempo(*page, mark, first - drafts.front().Above - 1.0 * g_.ss);
            y = last + drafts.back().Below + 3.5 * g_.ss;
            ++systemOnPage;
        }
        const int count = int(score_.Pages.size());
        for (int n = 0; n < count; ++n)
            score_.Pages[std::size_t(n)].Texts.push_back(
                {TextRole::PageNumber, QStringLiteral("Page %1 of %2").arg(n + 1).arg(count),
                 QPointF(width / 2, height - MarginBottom() / 2), NumberSize, 0, false});
    }

    struct TempoMark {
        std::size_t System;
        double X;
        double PerMinute;
    };

    // A quarter note and "= N", standing on `baseline`.
    void DrawTempo(PaperPage& page, const TempoMark& mark, double baseline) const {
        const double em = 0.7 * g_.Em();
        const double head = font_.Box(MusicSymbol::BlackHead).right() * em / 1000;
        const double y = baseline - 0.25 * em / 4;
        page.Glyphs.push_back({MusicSymbol::BlackHead, QPointF(mark.X, y), em});
        const double stemX = mark.X + head - g_.StemWidth() / 2;
        page.Lines.push_back({LineKind::Stem, QPointF(stemX, y), QPointF(stemX, y - 3.2 * em / 4), g_.StemWidth()});
        page.Texts.push_back({TextRole::Tempo, TempoText(mark.PerMinute),
                              QPointF(mark.X + head + 0.5 * g_.ss, baseline), TempoSize, -1, false});
    }

    const PaperSong& song_;
    const MusicFont& font_;
    const Meter meter_;
    Geometry g_;
    PaperScore score_;
    std::vector<TrackPieces> tracks_;
    Ticks end_ = 0;
    std::size_t measures_ = 0;
    std::map<Ticks, double> tempos_;
    std::vector<Unit> units_;
    std::vector<System> systems_;
    std::vector<TempoMark> tempoMarks_;
};

}  // namespace

PaperSong PaperSongOf(const TrackStore& store, std::string name, int beatsPerBar, int beatUnit,
                      const std::array<std::string, TrackCount>& trackNames,
                      const std::array<bool, TrackCount>& played) {
    PaperSong song;
    song.Name = std::move(name);
    song.BeatsPerBar = beatsPerBar;
    song.BeatUnit = beatUnit;
    song.TrackNames = trackNames;
    song.Played = played;
    for (int t = 0; t < TrackCount; ++t) {
        const Track& track = store.Tracks[static_cast<std::size_t>(t)];
        song.Records[static_cast<std::size_t>(t)] =
            std::span<const NoteEvent>(track.Events.data(), track.Events.size());
    }
    return song;
}

QSizeF PaperPageSize(PaperSize size) {
    return QPageSize(size == PaperSize::Letter ? QPageSize::Letter : QPageSize::A4).size(QPageSize::Point);
}

PaperScore LayOutPaper(const PaperSong& song, PaperSize size, const MusicFont& font) {
    PaperScore score = Layout(song, size, font).Run();
    score.Size = size;
    return score;
}

void PaintPaperPage(QPainter& painter, const PaperScore& score, std::size_t index, const MusicFont& font) {
    const PaperPage& page = score.Pages.at(index);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const PaperLine& line : page.Lines) {
        painter.setPen(QPen(Qt::black, line.Width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(line.From, line.To);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const PaperGlyph& glyph : page.Glyphs) {
        QTransform place;
        place.translate(glyph.At.x(), glyph.At.y());
        place.scale(glyph.Em / 1000, glyph.Em / 1000);
        painter.drawPath(place.map(font.Outline(glyph.Symbol)));
    }
    for (const QPainterPath& shape : page.Shapes) painter.drawPath(shape);
    painter.setPen(Qt::black);
    for (const PaperText& text : page.Texts) {
        const QFont f = TextFont(text.Bold);
        const double scale = text.Size / TextPixels;
        const double width = QFontMetricsF(f).horizontalAdvance(text.Text) * scale;
        const double left = text.Align < 0    ? text.At.x()
                            : text.Align == 0 ? text.At.x() - width / 2
                                              : text.At.x() - width;
        painter.save();
        painter.translate(left, text.At.y());
        painter.scale(scale, scale);
        painter.setFont(f);
        painter.drawText(QPointF(0, 0), text.Text);
        painter.restore();
    }
    painter.restore();
}

void PaintPaperPages(const PaperScore& score, QPagedPaintDevice& device, const MusicFont& font) {
    QPainter painter;
    if (!painter.begin(&device)) throw BrimoletError("Unable to draw the score on the page");
    for (std::size_t i = 0; i < score.Pages.size(); ++i) {
        if (i > 0 && !device.newPage()) throw BrimoletError("Unable to start a new page");
        painter.resetTransform();
        painter.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
        PaintPaperPage(painter, score, i, font);
    }
    if (!painter.end()) throw BrimoletError("Unable to finish the score on the page");
}

}  // namespace brimolet
