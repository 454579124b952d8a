// Drawing a system's staves: clefs, time signature, notes with their stems,
// flags, dots, ledger lines and accidentals, rests, bar lines and ties.
#include <algorithm>
#include <cmath>
#include <string>

#include "paper/LayoutParts.h"

namespace brimolet::layout {

namespace {

MusicSymbol HeadOf(const WrittenValue& v) {
    return v.Type == 0 ? MusicSymbol::WholeHead : v.Type == 1 ? MusicSymbol::HalfHead : MusicSymbol::BlackHead;
}

// A small 3 centred on x, standing on y.
void Triplet(const Layout& l, StaffDraft& d, double x, double y) {
    const double em = 0.55 * l.G.Em();
    d.Glyph(DigitSymbol(3), x - Glyph(DigitSymbol(3)).Advance * em / 2000.0, y, em);
}

void DrawNumber(const Layout& l, StaffDraft& d, int value, double centre, double baseline) {
    double x = centre - l.NumberWidth(value) / 2;
    for (const char c : std::to_string(value)) {
        d.Glyph(DigitSymbol(c - '0'), x, baseline, l.G.Em());
        x += l.G.Scaled(Glyph(DigitSymbol(c - '0')).Advance);
    }
}

void DrawNote(const Layout& l, StaffDraft& d, const Piece& p, double x, double barMiddle) {
    const Geometry& g = l.G;
    const WrittenValue& v = p.Value;
    if (p.Hidden) return;
    const double em = g.Em();
    if (p.Rest) {
        static constexpr MusicSymbol Rests[] = {MusicSymbol::WholeRest,     MusicSymbol::HalfRest,
                                                MusicSymbol::QuarterRest,   MusicSymbol::EighthRest,
                                                MusicSymbol::SixteenthRest, MusicSymbol::ThirtySecondRest};
        const MusicSymbol rest = p.FillsBar ? MusicSymbol::WholeRest : Rests[v.Type];
        const double y = g.Y(p.FillsBar || v.Type == 0 ? 6 : 4);
        const double width = g.Scaled(Glyph(rest).Box.Right);
        if (p.FillsBar) {
            x = barMiddle - width / 2;
            d.Glyph(rest, x, y, em);
            d.Items.Notes.push_back({p.Track, p.Slot, true, 6, {x, y}, false});
            return;
        }
        d.Glyph(rest, x, y, em);
        if (v.Dotted) d.Glyph(MusicSymbol::Dot, x + width + 0.5 * g.ss, g.Y(5), em);
        if (v.Triplet && p.ShowTriplet) Triplet(l, d, x + width / 2, g.Y(10) - 0.2 * g.ss);
        d.Items.Notes.push_back({p.Track, p.Slot, true, 4, {x, y}, false});
        return;
    }
    const double y = g.Y(p.Position);
    const double hw = l.HeadWidth(v);
    d.Glyph(HeadOf(v), x, y, em);
    d.Items.Notes.push_back({p.Track, p.Slot, false, p.Position, {x, y}, p.TieToNext});
    // Ledger lines for every line between the head and the staff.
    for (int line = -2; line >= p.Position; line -= 2)
        d.Line(LineKind::Ledger, x - 0.4 * g.ss, g.Y(line), x + hw + 0.4 * g.ss, g.Y(line), g.LedgerWidth());
    for (int line = 10; line <= p.Position; line += 2)
        d.Line(LineKind::Ledger, x - 0.4 * g.ss, g.Y(line), x + hw + 0.4 * g.ss, g.Y(line), g.LedgerWidth());
    if (p.Accidental) {
        const MusicSymbol sign = p.Accidental == 1 ? MusicSymbol::Sharp : MusicSymbol::Natural;
        d.Glyph(sign, x - 0.25 * g.ss - g.Scaled(Glyph(sign).Box.Right), y, em);
    }
    if (v.Dotted) d.Glyph(MusicSymbol::Dot, x + hw + 0.55 * g.ss, p.Position % 2 == 0 ? y - g.ss / 2 : y, em);
    if (v.Type == 0) return;
    // Stem: up on the right of heads below the middle line, down on the
    // left of the others, reaching the middle line from far outside.
    const bool up = p.Position < 4;
    double length = v.Type <= 3 ? 3.5 * g.ss : v.Type == 4 ? 4.0 * g.ss : 4.75 * g.ss;
    length = std::max(length, std::abs(4 - p.Position) * g.ss / 2);
    const double sw = g.StemWidth();
    const double stemX = up ? x + hw - sw / 2 : x + sw / 2;
    const double tip = up ? y - length : y + length;
    d.Line(LineKind::Stem, stemX, y + (up ? -0.15 : 0.15) * g.ss, stemX, tip, sw);
    if (v.Type >= 3) {
        static constexpr MusicSymbol Up[] = {MusicSymbol::FlagUp8, MusicSymbol::FlagUp16, MusicSymbol::FlagUp32};
        static constexpr MusicSymbol Down[] = {MusicSymbol::FlagDown8, MusicSymbol::FlagDown16,
                                               MusicSymbol::FlagDown32};
        d.Glyph((up ? Up : Down)[v.Type - 3], stemX - sw / 2, tip, em);
    }
    if (v.Triplet && p.ShowTriplet) Triplet(l, d, stemX, up ? tip - 0.4 * g.ss : tip + 0.4 * g.ss + 1.1 * g.ss);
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
        if (s.First) {
            const double centre = s.Left + l.ClefWidth() + (l.TimeSignatureWidth() - 0.8 * g.ss) / 2;
            DrawNumber(l, d, l.Time.Beats, centre, 2 * g.ss);
            DrawNumber(l, d, l.Time.Unit, centre, 4 * g.ss);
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
            // A bar this track has nothing in (it ended before): a bar's
            // rest in the middle of it.
            if (bar.empty() && u.Columns.front().At == Ticks(u.Measure) * l.Time.Bar) {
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
                const double dir = p.Position < 4 ? 1.0 : -1.0;
                const double y = g.Y(p.Position) + dir * 0.55 * g.ss;
                if (p.TieToNext && i + 1 < pieces.size()) {
                    const Piece& next = pieces[i + 1];
                    const double to = next.System == index ? next.X - 0.15 * g.ss : right - 0.3 * g.ss;
                    drafts[k].Items.Shapes.push_back(Tie(g, p.X + l.HeadWidth(p.Value) + 0.15 * g.ss, to, y, dir));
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
