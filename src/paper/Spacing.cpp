// Spacing and line breaks: each bar's columns get room for what they hold
// and width for their time; bars are gathered into systems that fill the
// page's width.
#include <algorithm>
#include <cmath>

#include "paper/LayoutParts.h"

namespace brimolet::layout {

namespace {

// Width a note value takes from its time: 1.6 staff spaces for a
// sixteenth, growing by 1.3 times for each doubling of the value (the
// geometric rule engravers space by: a quarter 2.7 spaces, a whole 4.6).
double SpaceFor(const Layout& l, Ticks length) {
    const double sixteenths = 16.0 * double(length) / double(l.Time.PerWhole);
    return l.G.ss * 1.6 * std::pow(sixteenths, 0.38);
}

// The ticks each beam of a bar spans, in every track: from its first
// note's to its last's.
std::vector<std::pair<Ticks, Ticks>> BeamedSpans(Layout& l, std::size_t bar) {
    std::vector<std::pair<Ticks, Ticks>> spans;
    for (TrackPieces& track : l.Tracks) {
        if (bar + 1 >= track.BarStarts.size()) continue;
        // The beams are in the order of their notes: those of this bar follow one another.
        auto beam = std::lower_bound(track.Beams.begin(), track.Beams.end(), track.BarStarts[bar],
                                     [](const Group& b, std::size_t first) { return b.First < first; });
        for (; beam != track.Beams.end() && beam->First < track.BarStarts[bar + 1]; ++beam)
            spans.push_back({track.Pieces[beam->First].At, track.Pieces[beam->Last].At});
    }
    return spans;
}

}  // namespace

void BuildUnits(Layout& l) {
    const Geometry& g = l.G;
    for (std::size_t m = 0; m < l.Bars.size(); ++m) {
        const Ticks barStart = l.Bars[m].first;
        const Ticks barEnd = barStart + l.Bars[m].second;
        std::map<Ticks, Column> columns;
        for (TrackPieces& track : l.Tracks)
            for (const Piece& p : track.InBar(m)) {
                Column& c = columns[p.At];
                c.At = p.At;
                // The accidentals, clear of what stands before them.
                if (p.Shown != notation::Accidental::None)
                    c.Lead = std::max(c.Lead, l.AccidentalWidth(p.Shown) + 0.1 * g.ss);
                // Room for the head, its dots and an upward flag, and a gap
                // after it; wide enough that ledger lines of neighbours stay apart.
                double content = p.Rest ? 1.6 * g.ss : l.HeadWidth(p.Type);
                content += p.Dots * 0.9 * g.ss;
                if (!p.Rest && p.Type >= 3 && p.Beam < 0 && p.StemUp) content += 0.9 * g.ss;
                const bool ledgers = !p.Rest && (p.Position < -1 || p.Position > 9);
                c.Body = std::max(c.Body, content + (ledgers ? 0.9 : 0.4) * g.ss);
            }
        Unit unit;
        unit.Measure = m;
        unit.Pad = 1.0 * g.ss;
        unit.Last = m + 1 == l.Bars.size();
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            const auto next = std::next(it);
            Column c = it->second;
            c.Length = (next == columns.end() ? barEnd : next->first) - c.At;
            c.Body = std::max(c.Body, SpaceFor(l, c.Length));
            unit.Columns.push_back(c);
        }
        if (unit.Columns.empty()) {  // a bar no part has anything in keeps its room
            Column c;
            c.At = barStart;
            c.Length = barEnd - barStart;
            c.Body = SpaceFor(l, c.Length);
            unit.Columns.push_back(c);
        }
        l.Units.push_back(std::move(unit));
    }
}

// A line takes a bar that brings it at most this much over its width, its
// columns then squeezed to fit: a bar a hair too wide does not start a line.
constexpr double Squeeze = 1.04;

void BreakSystems(Layout& l) {
    const Geometry& g = l.G;
    const double marginLeft = MarginSide, right = l.Score.Width - MarginSide;
    const double bracket = l.Tracks.size() > 1 ? 1.6 * g.ss : 0.0;
    double names = 0;
    if (l.ShowNames())
        for (const TrackPieces& t : l.Tracks)
            names = std::max(names, TextWidth(l.TrackName(t.Track), NameSize, false) + g.ss);
    names = std::min(names, (right - marginLeft) / 3);

    auto newSystem = [&](bool first) {
        System s;
        s.First = first;
        s.Left = marginLeft + bracket + (first ? names : 0.0);
        s.Header = l.ClefWidth() + l.KeyWidth() + (first ? l.TimeSignatureWidth() : 0.0) + 0.7 * g.ss;
        return s;
    };
    System current = newSystem(true);
    double used = 0;
    auto nextSystem = [&] {
        l.Systems.push_back(std::move(current));
        current = newSystem(false);
        used = 0;
    };
    const double lineRoom = right - newSystem(false).Left - newSystem(false).Header;
    for (Unit& whole : l.Units) {
        if (whole.Natural() <= lineRoom) {
            if (!current.Units.empty() && used + whole.Natural() > Squeeze * (right - current.Left - current.Header))
                nextSystem();
            used += whole.Natural();
            current.Units.push_back(std::move(whole));
            continue;
        }
        // A bar wider than a line is cut into parts: the first fills what
        // is left of this line, each cut falls between beamed groups where
        // one does (the latest such place that fits), else inside a group,
        // whose notes each line then beams on its own.
        const std::vector<std::pair<Ticks, Ticks>> beamed = BeamedSpans(l, whole.Measure);
        auto inBeam = [&](Ticks at) {
            for (const auto& [from, to] : beamed)
                if (at > from && at <= to) return true;
            return false;
        };
        if (right - current.Left - current.Header - used < lineRoom / 4 && !current.Units.empty()) nextSystem();
        Unit part = whole;
        part.Columns.clear();
        for (const Column& c : whole.Columns) {
            while (!part.Columns.empty() && used + part.Natural() + c.Lead + c.Body > right - current.Left - current.Header) {
                std::size_t cut = part.Columns.size();
                if (inBeam(c.At))
                    for (std::size_t k = part.Columns.size() - 1; k >= 1; --k)
                        if (!inBeam(part.Columns[k].At)) {
                            cut = k;
                            break;
                        }
                Unit rest = part;
                rest.Columns.assign(part.Columns.begin() + std::ptrdiff_t(cut), part.Columns.end());
                rest.Pad = 0.5 * g.ss;
                part.Columns.resize(cut);
                part.EndsBar = false;
                part.Last = false;
                current.Units.push_back(std::move(part));
                nextSystem();
                part = std::move(rest);
            }
            part.Columns.push_back(c);
        }
        part.EndsBar = true;
        part.Last = whole.Last;
        used += part.Natural();
        current.Units.push_back(std::move(part));
    }
    l.Systems.push_back(std::move(current));

    // Justified to the right margin (a line a little over it squeezed in);
    // the last system keeps its natural width unless it is nearly full already.
    for (std::size_t i = 0; i < l.Systems.size(); ++i) {
        System& s = l.Systems[i];
        const double available = right - s.Left - s.Header;
        double natural = 0, bodies = 0;
        for (const Unit& u : s.Units) {
            natural += u.Natural();
            for (const Column& c : u.Columns) bodies += c.Body;
        }
        double stretch = 1.0;
        const bool last = i + 1 == l.Systems.size();
        if (bodies > 0 && (natural > available || (natural < available && (!last || natural > 0.85 * available))))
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

}  // namespace brimolet::layout
