/*
 * Keeps the picture as a list of steps and turns it into pixels one tile at a time. Paint cuts the
 * wanted area into tiles, Tile answers from the cache or calls DrawTile, and DrawTile finds the
 * steps that touch the tile through an index built on first need after a change. Image runs Paint
 * on a new image. The index and the tiles are filled by const methods without a lock, so one
 * surface must not be painted from two threads at once.
 */
#include "score/ScoreSurface.h"

#include <QPainter>
#include <algorithm>

#include "score/Canvas.h"
#include "score/GlyphSheet.h"
#include "score/NoteLayout.h"

namespace brimolet {

namespace {

using Step = ScoreSurface::Step;
using StepKind = ScoreSurface::StepKind;

// Leftmost and one-past-rightmost column a step can touch.
std::pair<std::int64_t, std::int64_t> Extent(const Step& s) {
    switch (s.Kind()) {
        case StepKind::Note: {
            // The right bound of X + 19 also covers the arc's end at X + 5 and the ledger lines up
            // to X + 13. If a step is ever drawn wider, these bounds must grow with it, or
            // DrawTile leaves it out of a neighbouring tile and it is cut at the edge.
            std::int64_t left = std::int64_t{s.X} - 8;  // sharp; ledger lines start at X - 5
            if (s.ArcLeft != Step::NoArc) left = std::min<std::int64_t>(left, s.ArcLeft);
            return {left, std::int64_t{s.X} + 19};
        }
        case StepKind::Numeral: return {s.X, std::int64_t{s.X} + 20};
        case StepKind::BarLine: return {s.X, std::int64_t{s.X} + 1};
        case StepKind::StaffLines: break;
    }
    // Staff lines count as reaching everywhere, which makes them long steps that are tested for
    // every tile.
    return {INT32_MIN, INT32_MAX};
}

void DrawStep(Canvas& canvas, const Step& s, int surfaceWidth, int scale) {
    QPainter& painter = canvas.Painter();
    switch (s.Kind()) {
        case StepKind::Note: {
            const GlyphSheet& signs = ImageList1(scale);
            signs.Draw(painter, s.X, s.Y, s.Glyph, !s.Disabled());
            if (s.Sharp()) signs.Draw(painter, s.X - 8, s.Y - 1, SharpGlyph, !s.Disabled());
            // The last two points share the row Y + 47, halfway between Y + 42 and Y + 52, and lie
            // 1000 pixels beyond the arc's left and right ends.
            if (s.ArcLeft != Step::NoArc)
                canvas.Arc(s.ArcLeft, s.Y + 42, s.X + 5, s.Y + 52, s.ArcLeft - 1000, s.Y + 47, s.X + 5 + 1000,
                           s.Y + 47);
            if (const int row = s.LedgerRow()) {
                const LedgerRow& ledger = LedgerRows[row - 1];
                for (int i = 0; i < ledger.Count; ++i) {
                    canvas.MoveTo(s.X - 5, s.Y + ledger.Offsets[i]);
                    canvas.LineTo(s.X + 13, s.Y + ledger.Offsets[i]);
                }
            }
            break;
        }
        case StepKind::Numeral: ImageList3(scale).Draw(painter, s.X, s.Y, s.Glyph, true); break;
        case StepKind::BarLine:
            canvas.MoveTo(s.X, s.Y);
            canvas.LineTo(s.X, s.Y + 33);
            break;
        case StepKind::StaffLines:
            for (int line = 0; line < 5; ++line) {
                canvas.MoveTo(0, s.Y + StaffLineGap * line);
                canvas.LineTo(surfaceWidth, s.Y + StaffLineGap * line);
            }
            break;
    }
}

}  // namespace

ScoreSurface::ScoreSurface() = default;

void ScoreSurface::Clear() {
    steps_.clear();
    steps_.shrink_to_fit();
    indexed_ = false;
    ForgetTiles();
}

void ScoreSurface::Add(const Step& step) {
    steps_.push_back(step);
    // The index is only flagged here and rebuilt once when the next tile is drawn, so adding many
    // steps in a row does not sort each time.
    indexed_ = false;
    ForgetTiles();
}

void ScoreSurface::AddStaffLines(int top) {
    Step s;
    s.Y = static_cast<std::int16_t>(top);
    s.Bits = Step::MakeBits(StepKind::StaffLines, false, false, 0);
    Add(s);
}

void ScoreSurface::SetWidth(int width) {
    width_ = std::max(width, 0);
    steps_.shrink_to_fit();  // the picture is complete: drop the growth slack
    // Staff lines are drawn as far as the width, so tiles made with the old one no longer match.
    // The index can stay, since no extent depends on the width.
    ForgetTiles();
}

void ScoreSurface::ForgetTiles() const {
    if (!tiles_.empty()) tiles_.clear();
    tileBytes_ = 0;
}

void ScoreSurface::BuildIndex() const {
    byLeft_.clear();
    longSteps_.clear();
    for (std::uint32_t i = 0; i < steps_.size(); ++i) {
        const auto [left, right] = Extent(steps_[i]);
        // A note becomes long through its tie arc: at X 5000 with ArcLeft 2900 it covers 2900 to
        // 5019, and 2119 columns are more than 2048. Keeping such steps apart limits how far back
        // DrawTile has to search.
        if (right - left > LongStep) longSteps_.push_back(i);
        else byLeft_.emplace_back(static_cast<std::int32_t>(left), i);
    }
    std::sort(byLeft_.begin(), byLeft_.end());
    byLeft_.shrink_to_fit();
    longSteps_.shrink_to_fit();
    indexed_ = true;
}

QImage ScoreSurface::DrawTile(int tileIndex, int scale) const {
    if (!indexed_) BuildIndex();
    const std::int64_t tileLeft = std::int64_t{tileIndex} * TileWidth;
    const std::int64_t tileRight = tileLeft + TileWidth;

    // The steps that reach into the tile, in drawing order.
    std::vector<std::uint32_t> chosen;
    // A short step that starts more than LongStep left of the tile also ends before it. For tile
    // 10, columns 5120 to 5631, candidates start at 3072 and stop before 5632; the test of the
    // right bound then drops those that end too early.
    const auto from = std::lower_bound(
        byLeft_.begin(), byLeft_.end(),
        std::make_pair(static_cast<std::int32_t>(std::max<std::int64_t>(tileLeft - LongStep, INT32_MIN)),
                       std::uint32_t{0}));
    for (auto it = from; it != byLeft_.end() && it->first < tileRight; ++it) {
        const auto [left, right] = Extent(steps_[it->second]);
        if (right > tileLeft && left < tileRight) chosen.push_back(it->second);
    }
    for (std::uint32_t i : longSteps_) {
        const auto [left, right] = Extent(steps_[i]);
        if (right > tileLeft && left < tileRight) chosen.push_back(i);
    }
    // Step numbers are the drawing order, but the index yields them by position and the long steps
    // come last. Without this sort, overlapping steps could be painted in the wrong order.
    std::sort(chosen.begin(), chosen.end());

    QImage tile(TileWidth * scale, Height * scale, QImage::Format_RGB32);
    tile.setDevicePixelRatio(scale);
    tile.fill(Qt::white);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Steps keep their surface positions; the shift brings the tile's left column to 0, and the
    // image edges cut off what reaches beyond.
    painter.translate(-static_cast<qreal>(tileLeft), 0);
    Canvas canvas(painter);
    canvas.SetPenColor(Qt::black);
    for (std::uint32_t i : chosen) DrawStep(canvas, steps_[i], width_, scale);
    return tile;
}

QImage ScoreSurface::Tile(int tileIndex, int scale) const {
    for (auto it = tiles_.begin(); it != tiles_.end(); ++it) {
        if (it->Index == tileIndex && it->Scale == scale) {
            // splice moves the entry to the front without copying it, which keeps the list in the
            // order of last use that the eviction below relies on.
            tiles_.splice(tiles_.begin(), tiles_, it);
            return tiles_.front().Pixels;
        }
    }
    tiles_.push_front({tileIndex, scale, DrawTile(tileIndex, scale)});
    tileBytes_ += static_cast<std::size_t>(tiles_.front().Pixels.sizeInBytes());
    // The bound is in bytes, so that tiles four times the size are four
    // times fewer; the tile just drawn always stays.
    while (tileBytes_ > CachedTileBytes && tiles_.size() > 1) {
        // The size is taken off before pop_back destroys the entry. At scale 1 a tile has 512 *
        // 380 * 4 = 778240 bytes, so a seventeenth pushes out the least recently used one.
        tileBytes_ -= static_cast<std::size_t>(tiles_.back().Pixels.sizeInBytes());
        tiles_.pop_back();
    }
    return tiles_.front().Pixels;
}

void ScoreSurface::Paint(QPainter& painter, const QRect& area) const {
    const QRect clipped = area.intersected(QRect(0, 0, width_, Height));
    if (clipped.isEmpty()) return;
    const int scale = DrawingScale(painter);
    const int firstTile = clipped.left() / TileWidth;
    // QRect::right() is the last column inside, not one past it: columns 500 to 1100 give tiles 0
    // to 2.
    const int lastTile = clipped.right() / TileWidth;
    for (int t = firstTile; t <= lastTile; ++t) {
        const int tileLeft = t * TileWidth;
        // Corner form: the last tile may end exactly at INT_MAX.
        const QRect part =
            clipped.intersected(QRect(QPoint(tileLeft, 0), QPoint(tileLeft + (TileWidth - 1), Height - 1)));
        const QRect source = part.translated(-tileLeft, 0);
        if (scale == 1) {
            painter.drawImage(part.topLeft(), Tile(t, 1), source);
        } else {
            // The source in the tile's device pixels.
            painter.drawImage(QRectF(part), Tile(t, scale),
                              QRectF(source.x() * scale, source.y() * scale, source.width() * scale,
                                     source.height() * scale));
        }
    }
}

QImage ScoreSurface::Image(const QRect& area, int scale) const {
    scale = DrawingScale(scale);
    const QRect clipped = area.intersected(QRect(0, 0, width_, Height));
    QImage image(clipped.size() * scale, QImage::Format_RGB32);
    // Set before the painter is used, because Paint takes its scale from the painter's device.
    image.setDevicePixelRatio(scale);
    // An area outside the surface gives an image without pixels, on which a QPainter cannot be
    // opened.
    if (clipped.isEmpty()) return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-clipped.left(), -clipped.top());
    Paint(painter, clipped);
    return image;
}

std::size_t ScoreSurface::MemoryBytes() const {
    std::size_t bytes = steps_.capacity() * sizeof(Step) + byLeft_.capacity() * sizeof(byLeft_[0]) +
                        longSteps_.capacity() * sizeof(std::uint32_t);
    return bytes + tileBytes_;
}

std::size_t ScoreSurface::TileBytes() const { return tileBytes_; }

}  // namespace brimolet
