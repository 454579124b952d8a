// Drawing a system's staves: clefs, time signature, notes with their stems,
// flags, dots, ledger lines and accidentals, rests, bar lines and ties.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "paper/LayoutParts.h"

namespace brimolet::layout {

namespace {

using notation::Accidental;

MusicSymbol HeadOf(int type) {
    return type <= 0 ? MusicSymbol::WholeHead : type == 1 ? MusicSymbol::HalfHead : MusicSymbol::BlackHead;
}

void DrawNumber(const Layout& l, StaffDraft& d, int value, double centre, double baseline, double em) {
    double x = centre - l.NumberWidth(value) * em / l.G.Em() / 2;
    for (const char c : std::to_string(value)) {
        d.Glyph(DigitSymbol(c - '0'), x, baseline, em);
        x += Glyph(DigitSymbol(c - '0')).Advance * em / 1000;
    }
}

// The key signature after the clef: sharps from F, flats from B, at the
// places engravers give them (the bass clef's a line lower).
double DrawKey(const Layout& l, StaffDraft& d, bool bass, double x) {
    static constexpr int Sharps[] = {8, 5, 9, 6, 3, 7, 4};
    static constexpr int Flats[] = {4, 7, 3, 6, 2, 5, 1};
    const int fifths = std::clamp(l.Song.Music.Key.Fifths, -7, 7);
    for (int i = 0; i < std::abs(fifths); ++i) {
        const int position = (fifths > 0 ? Sharps : Flats)[i] - (bass ? 2 : 0);
        d.Glyph(fifths > 0 ? MusicSymbol::Sharp : MusicSymbol::Flat, x, l.G.Y(position), l.G.Em());
        x += 1.05 * l.G.ss;
    }
    return x;
}

// Stem length from the head to the tip, for a lone note of `type`.
double StemLength(const Geometry& g, const Piece& p) {
    const double length = p.Type <= 3 ? 3.5 * g.ss : p.Type == 4 ? 4.0 * g.ss : 4.75 * g.ss;
    return std::max(length, std::abs(4 - p.Position) * g.ss / 2);
}

void DrawStemAndFlag(const Layout& l, StaffDraft& d, const Piece& p);

void DrawNote(const Layout& l, StaffDraft& d, Piece& p, double x, double barMiddle) {
    const Geometry& g = l.G;
    const double em = g.Em();
    if (p.Rest) {
        static constexpr MusicSymbol Rests[] = {MusicSymbol::WholeRest,     MusicSymbol::HalfRest,
                                                MusicSymbol::QuarterRest,   MusicSymbol::EighthRest,
                                                MusicSymbol::SixteenthRest, MusicSymbol::ThirtySecondRest};
        const MusicSymbol rest = p.FillsBar ? MusicSymbol::WholeRest : Rests[p.Type < 5 ? p.Type : 5];
        const double y = g.Y(p.FillsBar || p.Type == 0 ? 6 : 4);
        const double width = g.Scaled(Glyph(rest).Box.Right);
        if (p.FillsBar) x = barMiddle - width / 2;
        d.Glyph(rest, x, y, em);
        for (int dot = 0; dot < p.Dots && !p.FillsBar; ++dot)
            d.Glyph(MusicSymbol::Dot, x + width + (0.5 + 0.6 * dot) * g.ss, g.Y(5), em);
        d.Items.Notes.push_back({p.Track, p.Slot, true, p.FillsBar ? 6 : 4, {x, y}, false});
        return;
    }
    const double y = g.Y(p.Position);
    const double hw = l.HeadWidth(p.Type);
    d.Glyph(HeadOf(p.Type), x, y, em);
    d.Items.Notes.push_back({p.Track, p.Slot, false, p.Position, {x, y}, p.TieToNext});
    // Ledger lines for every line between the head and the staff.
    for (int line = -2; line >= p.Position; line -= 2)
        d.Line(LineKind::Ledger, x - 0.4 * g.ss, g.Y(line), x + hw + 0.4 * g.ss, g.Y(line), g.LedgerWidth());
    for (int line = 10; line <= p.Position; line += 2)
        d.Line(LineKind::Ledger, x - 0.4 * g.ss, g.Y(line), x + hw + 0.4 * g.ss, g.Y(line), g.LedgerWidth());
    if (p.Shown != Accidental::None) {
        const MusicSymbol sign = SignOf(p.Shown);
        const bool twice = p.Shown == Accidental::DoubleSharp || p.Shown == Accidental::DoubleFlat;
        const double width = g.Scaled(Glyph(sign).Box.Right);
        d.Glyph(sign, x - 0.25 * g.ss - width, y, em);
        if (twice) d.Glyph(sign, x - 0.35 * g.ss - 2 * width, y, em);
    }
    for (int dot = 0; dot < p.Dots; ++dot)
        d.Glyph(MusicSymbol::Dot, x + hw + (0.55 + 0.6 * dot) * g.ss, p.Position % 2 == 0 ? y - g.ss / 2 : y, em);
    const double sw = g.StemWidth();
    p.StemX = p.StemUp ? x + hw - sw / 2 : x + sw / 2;
    if (p.Beam < 0) DrawStemAndFlag(l, d, p);  // a beamed note's stem goes to its beam
}

// A lone note's stem, and a flag from the eighth on.
void DrawStemAndFlag(const Layout& l, StaffDraft& d, const Piece& p) {
    const Geometry& g = l.G;
    if (p.Type == 0) return;
    const double em = g.Em(), sw = g.StemWidth();
    const double y = g.Y(p.Position);
    const double length = StemLength(g, p);
    const double tip = p.StemUp ? y - length : y + length;
    d.Line(LineKind::Stem, p.StemX, y + (p.StemUp ? -0.15 : 0.15) * g.ss, p.StemX, tip, sw);
    if (p.Type >= 3) {
        static constexpr MusicSymbol Up[] = {MusicSymbol::FlagUp8, MusicSymbol::FlagUp16, MusicSymbol::FlagUp32};
        static constexpr MusicSymbol Down[] = {MusicSymbol::FlagDown8, MusicSymbol::FlagDown16,
                                               MusicSymbol::FlagDown32};
        d.Glyph((p.StemUp ? Up : Down)[(p.Type < 5 ? p.Type : 5) - 3], p.StemX - sw / 2, tip, em);
    }
}

// A beam's notes: stems to one sloped line (the heads' slope, halved and
// kept gentle), at least 3.25 spaces long; a beam for each value level
// over the notes that have it, a short one for a note alone at its level.
// Returns the y of the beam at the group's middle, on the stems' side.
double DrawBeam(const Layout& l, StaffDraft& d, std::vector<Piece>& pieces, const Group& beam) {
    const Geometry& g = l.G;
    std::vector<Piece*> notes;
    for (std::size_t i = beam.First; i <= beam.Last; ++i)
        if (!pieces[i].Rest) notes.push_back(&pieces[i]);
    const double dir = beam.Up ? -1.0 : 1.0;  // from the heads towards the beam
    const double x0 = notes.front()->StemX, x1 = notes.back()->StemX;
    const double span = std::max(x1 - x0, 0.01);
    const double rise = g.Y(notes.back()->Position) - g.Y(notes.front()->Position);
    const double slope = std::clamp(0.5 * rise / span, -1.0 * g.ss / span, 1.0 * g.ss / span);
    const int levels = std::max_element(notes.begin(), notes.end(), [](const Piece* a, const Piece* b) {
                           return a->Type < b->Type;
                       })[0]->Type - 2;
    const double minimum = (3.25 + 0.5 * std::max(0, levels - 2)) * g.ss;
    // The beam's line y = b + slope (x - x0): as close to the heads as the shortest stem allows.
    double b = beam.Up ? 1e9 : -1e9;
    for (const Piece* p : notes) {
        const double need = g.Y(p->Position) + dir * minimum - slope * (p->StemX - x0);
        b = beam.Up ? std::min(b, need) : std::max(b, need);
    }
    // Stems reach the middle line at least.
    const double middle = g.Y(4);
    for (const Piece* p : notes) {
        const double at = b + slope * (p->StemX - x0);
        if (beam.Up ? at > middle : at < middle) b += middle - at;
    }
    auto beamY = [&](double x) { return b + slope * (x - x0); };
    for (const Piece* p : notes)
        d.Line(LineKind::Stem, p->StemX, g.Y(p->Position) + dir * 0.15 * g.ss, p->StemX, beamY(p->StemX),
               g.StemWidth());
    const double thick = 0.5 * g.ss, step = 0.75 * g.ss, sw = g.StemWidth();
    auto segment = [&](double xa, double xb, int level) {
        const double ya = beamY(xa) - dir * level * step, yb = beamY(xb) - dir * level * step;
        // The beam lies from the stems' tips back towards the heads.
        const double t = -dir * thick;
        d.Items.Shapes.push_back({ShapeKind::Beam, Path::Polygon({{xa, ya}, {xb, yb}, {xb, yb + t}, {xa, ya + t}})});
    };
    for (int level = 0; level < levels; ++level) {
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (notes[i]->Type - 2 <= level) continue;
            std::size_t j = i;
            while (j + 1 < notes.size() && notes[j + 1]->Type - 2 > level) ++j;
            if (j > i) {
                segment(notes[i]->StemX - sw / 2, notes[j]->StemX + sw / 2, level);
            } else {
                // Alone at its level: a short beam towards its neighbour.
                const bool right = i == 0;
                const double x = notes[i]->StemX;
                segment(right ? x - sw / 2 : x - 1.1 * g.ss, right ? x + 1.1 * g.ss : x + sw / 2, level);
            }
            i = j;
        }
    }
    return beamY((x0 + x1) / 2) - dir * (levels - 1) * step;
}

// A tuplet's number over (or under) its notes, on their stems' side, with a
// bracket where no single beam shows the group.
void DrawTuplet(const Layout& l, StaffDraft& d, const std::vector<Piece>& pieces, const Group& tuplet,
                const std::map<std::size_t, double>& beamEdges) {
    const Geometry& g = l.G;
    const Piece& first = pieces[tuplet.First];
    const Piece& last = pieces[tuplet.Last];
    bool up = true;
    for (std::size_t i = tuplet.First; i <= tuplet.Last; ++i)
        if (!pieces[i].Rest) {
            up = pieces[i].StemUp;
            break;
        }
    // Outside every note, stem and beam of the group.
    double edge = up ? g.Y(8) - 1.0 * g.ss : g.Y(0) + 1.0 * g.ss;
    for (std::size_t i = tuplet.First; i <= tuplet.Last; ++i) {
        const Piece& p = pieces[i];
        const double head = p.Rest ? g.Y(4) : g.Y(p.Position);
        double tip = p.Rest ? head : head + (up ? -1 : 1) * (p.Type == 0 ? 0.6 * g.ss : StemLength(g, p));
        if (const auto beam = beamEdges.find(i); beam != beamEdges.end()) tip = beam->second;
        edge = up ? std::min({edge, head - 1.0 * g.ss, tip - 0.9 * g.ss}) : std::max({edge, head + 1.0 * g.ss, tip + 0.9 * g.ss});
    }
    const double left = first.X, right = last.X + l.HeadWidth(last.Type);
    const double centre = (left + right) / 2;
    const double em = 0.55 * g.Em();
    const double numberY = up ? edge : edge + 1.6 * g.ss;  // the digits' baseline
    DrawNumber(l, d, tuplet.Number, centre, numberY, em);
    if (!tuplet.Bracket) return;
    const double y = numberY - 0.55 * g.ss, half = 0.5 * l.NumberWidth(tuplet.Number) * em / g.Em() + 0.3 * g.ss;
    const double hook = up ? 0.6 * g.ss : -0.6 * g.ss, w = 0.1 * g.ss;
    d.Line(LineKind::TupletBracket, left, y + hook, left, y, w);
    d.Line(LineKind::TupletBracket, left, y, centre - half, y, w);
    d.Line(LineKind::TupletBracket, centre + half, y, right, y, w);
    d.Line(LineKind::TupletBracket, right, y, right, y + hook, w);
}

// A tie from x1 to x2 at y, bowed down (dir 1) or up (-1).
PaperShape Tie(const Geometry& g, double x1, double x2, double y, double dir) {
    Path path;
    const double length = std::max(x2 - x1, 0.5 * g.ss);
    const double h = std::clamp(0.12 * length, 0.35 * g.ss, 0.9 * g.ss);
    const double thick = 0.16 * g.ss;
    path.MoveTo({x1, y});
    path.CubicTo({x1 + length / 4, y + dir * h}, {x1 + length * 3 / 4, y + dir * h}, {x1 + length, y});
    path.CubicTo({x1 + length * 3 / 4, y + dir * (h - thick)}, {x1 + length / 4, y + dir * (h - thick)}, {x1, y});
    path.Close();
    return {ShapeKind::Tie, std::move(path)};
}

// How far a staff's items reach above its top and below its bottom line.
void Measure(const Geometry& g, StaffDraft& d) {
    double top = 0, bottom = 4 * g.ss;
    auto take = [&](double y0, double y1) {
        top = std::min(top, y0);
        bottom = std::max(bottom, y1);
    };
    for (const PaperGlyph& gl : d.Items.Glyphs) {
        const GlyphBox& box = Glyph(gl.Symbol).Box;
        take(gl.At.Y + box.Top * gl.Em / 1000, gl.At.Y + box.Bottom * gl.Em / 1000);
    }
    for (const PaperLine& line : d.Items.Lines) take(std::min(line.From.Y, line.To.Y), std::max(line.From.Y, line.To.Y));
    for (const PaperShape& shape : d.Items.Shapes) {
        const Path::Bounds box = shape.Outline.Box();
        take(box.Top, box.Bottom);
    }
    d.Above = -top;
    d.Below = bottom - 4 * g.ss;
}

double StaffRight(const Layout& l, const System& s) {
    if (s.Units.empty()) return s.Left + s.Header + 10 * l.G.ss;
    return s.Units.back().End;
}

}  // namespace

std::vector<StaffDraft> DraftSystem(Layout& l, std::size_t index) {
    const Geometry& g = l.G;
    const System& s = l.Systems[index];
    std::vector<StaffDraft> drafts;
    const double right = StaffRight(l, s);
    for (TrackPieces& track : l.Tracks) {
        StaffDraft d;
        d.Track = track.Track;
        d.Left = s.Left;
        d.Right = right;
        for (int line = 0; line < 5; ++line) d.Line(LineKind::Staff, s.Left, line * g.ss, right, line * g.ss, g.StaffLine());
        if (track.Bass) d.Glyph(MusicSymbol::BassClef, s.Left + 0.6 * g.ss, g.Y(6), g.Em());
        else d.Glyph(MusicSymbol::TrebleClef, s.Left + 0.6 * g.ss, g.Y(2), g.Em());
        // The key on every system, the time signature on the first.
        DrawKey(l, d, track.Bass, s.Left + l.ClefWidth() - 0.2 * g.ss);
        if (s.First) {
            const double centre = s.Left + l.ClefWidth() + l.KeyWidth() + (l.TimeSignatureWidth() - 0.8 * g.ss) / 2;
            DrawNumber(l, d, l.Song.Music.Time.Beats, centre, 2 * g.ss, g.Em());
            DrawNumber(l, d, l.Song.Music.Time.Unit, centre, 4 * g.ss, g.Em());
            if (l.ShowNames())
                d.Items.Texts.push_back({TextRole::TrackName, l.TrackName(track.Track),
                                         {MarginSide, 2 * g.ss + 0.35 * NameSize}, NameSize, -1, false});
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
                DrawNote(l, d, p, p.X, (u.Start + u.End) / 2);
            }
            // A bar this track has nothing in: a bar's rest in the middle of it.
            if (bar.empty() && u.Columns.front().At == l.Bars[u.Measure].first) {
                const double width = g.Scaled(Glyph(MusicSymbol::WholeRest).Box.Right);
                d.Glyph(MusicSymbol::WholeRest, (u.Start + u.End) / 2 - width / 2, g.Y(6), g.Em());
            }
            if (u.Last) {
                d.Line(LineKind::Bar, u.End - 0.75 * g.ss, 0, u.End - 0.75 * g.ss, 4 * g.ss, g.BarWidth());
                d.Line(LineKind::Bar, u.End - g.ThickBar() / 2, 0, u.End - g.ThickBar() / 2, 4 * g.ss, g.ThickBar());
            } else if (u.EndsBar) {
                d.Line(LineKind::Bar, u.End, 0, u.End, 4 * g.ss, g.BarWidth());
            }
        }
        // Beams, each over its notes in this system: a beam that a bar cut
        // over two lines leaves on each line the notes that stand there,
        // beamed where two or more do, a lone one with its flag. Then tuplets.
        std::map<std::size_t, double> beamEdges;
        for (const Group& beam : track.Beams) {
            Group here = beam;
            std::size_t notes = 0;
            bool found = false;
            for (std::size_t i = beam.First; i <= beam.Last; ++i) {
                const Piece& p = track.Pieces[i];
                if (p.System != index || p.Rest) continue;
                if (!found) here.First = i;
                here.Last = i;
                found = true;
                ++notes;
            }
            if (notes == 1) DrawStemAndFlag(l, d, track.Pieces[here.First]);
            if (notes < 2) continue;
            const double edge = DrawBeam(l, d, track.Pieces, here);
            for (std::size_t i = here.First; i <= here.Last; ++i) beamEdges[i] = edge;
        }
        for (const Group& tuplet : track.Tuplets)
            if (track.Pieces[tuplet.First].System == index && track.Pieces[tuplet.Last].System == index)
                DrawTuplet(l, d, track.Pieces, tuplet, beamEdges);
        drafts.push_back(std::move(d));
    }
    // Ties, once every piece of this system has its place: to the next
    // piece here, or out to the end of the line and in from its start.
    for (std::size_t k = 0; k < l.Tracks.size() && !s.Units.empty(); ++k) {
        const std::vector<Piece>& pieces = l.Tracks[k].Pieces;
        for (std::size_t bar = s.Units.front().Measure; bar <= s.Units.back().Measure; ++bar)
            for (std::size_t i = l.Tracks[k].BarStarts[bar]; i < l.Tracks[k].BarStarts[bar + 1]; ++i) {
                const Piece& p = pieces[i];
                if (p.System != index) continue;
                // Away from the stem: below heads with the stem up.
                const double dir = p.StemUp ? 1.0 : -1.0;
                const double y = g.Y(p.Position) + dir * 0.55 * g.ss;
                if (p.TieToNext && i + 1 < pieces.size()) {
                    const Piece& next = pieces[i + 1];
                    const double to = next.System == index ? next.X - 0.15 * g.ss : right - 0.3 * g.ss;
                    drafts[k].Items.Shapes.push_back(Tie(g, p.X + l.HeadWidth(p.Type) + 0.15 * g.ss, to, y, dir));
                }
                if (p.TiedIn && i > 0 && pieces[i - 1].System < index)
                    drafts[k].Items.Shapes.push_back(Tie(g, s.Left + s.Header - 1.0 * g.ss, p.X - 0.15 * g.ss, y, dir));
            }
    }
    // The tempo where it is set, above the top staff.
    if (!drafts.empty())
        for (const Unit& u : s.Units)
            for (const Column& c : u.Columns) {
                const auto tempo = l.Tempos.find(c.At);
                if (tempo == l.Tempos.end()) continue;
                const double x = c.At == 0 ? s.Left : c.X;
                l.TempoMarks.push_back({index, x, tempo->second});
            }
    for (StaffDraft& d : drafts) Measure(g, d);
    return drafts;
}

}  // namespace brimolet::layout
