// Pages: the title, systems stacked down the page (a new page where the next
// one does not fit above the bottom margin), tempo marks and page numbers.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "paper/LayoutParts.h"

namespace brimolet::layout {

namespace {

// "= 89" for a whole number of beats per minute, else "≈ 89".
std::string TempoText(double perMinute) {
    const double rounded = std::round(perMinute);
    const bool whole = std::abs(rounded - perMinute) <= 1e-6 * perMinute;
    char number[32];
    std::snprintf(number, sizeof number, "%.0f", rounded);
    return std::string(whole ? "= " : "\u2248 ") + number;
}

// A quarter note and its number, standing on `baseline`.
void DrawTempo(const Layout& l, PaperPage& page, const TempoMark& mark, double baseline) {
    const Geometry& g = l.G;
    const double em = 0.7 * g.Em();
    const double head = Glyph(MusicSymbol::BlackHead).Box.Right * em / 1000;
    const double y = baseline - 0.25 * em / 4;
    page.Glyphs.push_back({MusicSymbol::BlackHead, {mark.X, y}, em});
    const double stemX = mark.X + head - g.StemWidth() / 2;
    page.Lines.push_back({LineKind::Stem, {stemX, y}, {stemX, y - 3.2 * em / 4}, g.StemWidth()});
    page.Texts.push_back(
        {TextRole::Tempo, TempoText(mark.PerMinute), {mark.X + head + 0.5 * g.ss, baseline}, TempoSize, -1, false});
}

// Moves a staff's items onto the page, its top line at `top`.
void Place(StaffDraft& d, double top, int system, PaperPage& page) {
    for (PaperGlyph gl : d.Items.Glyphs) {
        gl.At.Y += top;
        page.Glyphs.push_back(gl);
    }
    for (PaperLine line : d.Items.Lines) {
        line.From.Y += top;
        line.To.Y += top;
        page.Lines.push_back(line);
    }
    for (PaperText t : d.Items.Texts) {
        t.At.Y += top;
        page.Texts.push_back(std::move(t));
    }
    for (PaperShape& shape : d.Items.Shapes) {
        for (PathStep& step : shape.Outline.Steps)
            for (Point& p : step.P) p.Y += top;
        page.Shapes.push_back(std::move(shape));
    }
    for (PaperNote n : d.Items.Notes) {
        n.At.Y += top;
        page.Notes.push_back(n);
    }
    page.Staves.push_back({d.Track, system, top, d.Left, d.Right, d.Above, d.Below});
}

}  // namespace

void StackPages(Layout& l, const std::function<void(std::size_t done, std::size_t systems)>& systemDone) {
    const Geometry& g = l.G;
    const double width = l.Score.Width, height = l.Score.Height;
    const double bottom = height - MarginBottom;
    auto newPage = [&]() -> PaperPage& { return l.Score.Pages.emplace_back(); };
    PaperPage* page = &newPage();
    double y = MarginTop;
    const std::string title = TextOfSong(l.Song.Name);
    if (!title.empty()) {
        page->Texts.push_back({TextRole::Title, title, {width / 2, y + TitleSize}, TitleSize, 0, true});
        y += TitleSize * 2;
    }
    int systemOnPage = 0;
    for (std::size_t i = 0; i < l.Systems.size(); ++i) {
        if (systemDone && i > 0) systemDone(i, l.Systems.size());  // the one before is placed
        std::vector<StaffDraft> drafts = DraftSystem(l, i);
        // The tempo marks of this system stand above its top staff.
        const double markRise = 2.2 * g.ss;
        bool marked = false;
        for (const TempoMark& mark : l.TempoMarks) marked = marked || mark.System == i;
        if (drafts.empty()) continue;
        const double above = drafts.front().Above + (marked ? markRise + 1.2 * g.ss : 0.0);
        // Staff tops from the first: at least 9 staff spaces apart, more
        // where the notes of one and the next need it.
        std::vector<double> tops{0.0};
        for (std::size_t k = 1; k < drafts.size(); ++k) {
            const double gap = std::max(5.0 * g.ss, drafts[k - 1].Below + drafts[k].Above + 1.5 * g.ss);
            tops.push_back(tops.back() + 4 * g.ss + gap);
        }
        double span = tops.back() + 4 * g.ss + drafts.back().Below;
        const double room = bottom - MarginTop - above;
        if (span > room && tops.back() > 0) {  // a system taller than a page is pressed to fit it
            const double scale = std::max(0.0, room - 4 * g.ss - drafts.back().Below) / tops.back();
            for (double& t : tops) t *= scale;
            span = room;
        }
        if (systemOnPage > 0 && y + above + span > bottom) {
            page = &newPage();
            y = MarginTop;
            systemOnPage = 0;
        }
        const double first = y + above;
        for (std::size_t k = 0; k < drafts.size(); ++k) Place(drafts[k], first + tops[k], systemOnPage, *page);
        const double last = first + tops.back() + 4 * g.ss;
        // Joined at the left: a line through every staff, and a bracket
        // when there are several.
        const double left = drafts.front().Left;
        page->Lines.push_back({LineKind::System, {left, first}, {left, last}, g.BarWidth()});
        if (drafts.size() > 1) {
            const double x0 = left - 1.1 * g.ss, x1 = x0 + 0.45 * g.ss;
            const double y0 = first - 0.4 * g.ss, y1 = last + 0.4 * g.ss;
            page->Shapes.push_back({ShapeKind::Bracket, Path::Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})});
        }
        for (const TempoMark& mark : l.TempoMarks)
            if (mark.System == i) DrawTempo(l, *page, mark, first - drafts.front().Above - 1.0 * g.ss);
        y = last + drafts.back().Below + 2.5 * g.ss;
        ++systemOnPage;
    }
    if (systemDone && !l.Systems.empty()) systemDone(l.Systems.size(), l.Systems.size());
    const std::size_t count = l.Score.Pages.size();
    for (std::size_t n = 0; n < count; ++n)
        l.Score.Pages[n].Texts.push_back({TextRole::PageNumber,
                                          "Page " + std::to_string(n + 1) + " of " + std::to_string(count),
                                          {width / 2, height - MarginBottom / 2},
                                          NumberSize,
                                          0,
                                          false});
}

}  // namespace brimolet::layout
