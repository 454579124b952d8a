// The off-screen score picture: as wide as the whole song, 380 pixels high.
//
// A long song is far too wide for one image (an hour of music is more than a
// million pixels), so the surface keeps the drawing as a compact list of
// drawing steps, in the order they were drawn, and paints tiles from it on
// demand. A tile holds exactly the pixels that one large picture drawn with
// the same steps would have there. A few tiles are cached; memory stays
// bounded by the size of the song (about 12 bytes per note and bar line, plus
// an index of 8 bytes per step, plus the cache), far under 64 MB for anything
// the track store can hold.
//
// Pixels are drawn at a scale: 1, or 2 for a screen of two device pixels per
// pixel, where each pixel of the picture is 2 x 2 device pixels and glyphs,
// lines and arcs are drawn at that resolution. Positions are pixels at
// either scale. The cache holds tiles of both up to one byte bound.
//
// Outside its width the surface has no pixels; inside, anything not drawn is
// white. Only the renderer (ScoreRenderer.h) writes it.
#pragma once

#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

class QPainter;

namespace brimolet {

class ScoreSurface {
public:
    static constexpr int Height = 380;         // the paint box height
    static constexpr int InitialWidth = 5000;  // before the first render
    static constexpr int TileWidth = 512;
    // Sixteen tiles at scale 1, four at scale 2.
    static constexpr std::size_t CachedTileBytes = 16 * std::size_t{TileWidth} * Height * 4;

    ScoreSurface();

    int Width() const { return width_; }

    // Paints the surface pixels of `area` (surface coordinates, clipped to the
    // surface) onto `painter` at the same coordinates, at the scale of the
    // painter's device (DrawingScale).
    void Paint(QPainter& painter, const QRect& area) const;

    // The pixels of `area` (clipped to the surface) as an RGB32 image whose
    // top-left pixel is the area's top-left; for export and tests. At scale 2
    // it has twice the pixels each way and a device pixel ratio of 2.
    QImage Image(const QRect& area, int scale = 1) const;

    // Bytes held by the drawing steps, their index and the tile cache.
    std::size_t MemoryBytes() const;
    std::size_t TileBytes() const;  // of the cache alone

    // ---- written by the renderer ----

    // One drawing step. Note: ImageList1 glyph `Glyph` at (X, Y), then the
    // sharp at (X - 8, Y - 1), then the tie arc from ArcLeft, then the ledger
    // lines of row LedgerRow (see NoteLayout.h). Numeral: ImageList3 cell
    // `Glyph` at (X, Y). BarLine: a line from (X, Y) down to Y + 33 exclusive.
    enum class StepKind : std::uint8_t { Note, Numeral, BarLine, StaffLines };
    struct Step {
        std::int32_t X = 0;
        std::int32_t ArcLeft = NoArc;  // P + 3 of the tie arc, or NoArc
        std::int16_t Y = 0;
        std::uint8_t Glyph = 0;
        std::uint8_t Bits = 0;  // kind, sharp, disabled, ledger row; use the accessors

        static constexpr std::int32_t NoArc = INT32_MIN;

        StepKind Kind() const { return static_cast<StepKind>(Bits & 3); }
        bool Sharp() const { return Bits & 4; }
        bool Disabled() const { return Bits & 8; }
        int LedgerRow() const { return Bits >> 4; }  // 0: none, else row + 1
        static std::uint8_t MakeBits(StepKind kind, bool sharp, bool disabled, int ledgerRow) {
            return static_cast<std::uint8_t>(static_cast<int>(kind) | (sharp ? 4 : 0) | (disabled ? 8 : 0) |
                                             (ledgerRow << 4));
        }
    };

    // Starts a new picture: white and empty; the width stays until SetWidth.
    void Clear();
    void Add(const Step& step);
    // The five staff lines of the staff at `top`, over the whole width.
    void AddStaffLines(int top);
    void SetWidth(int width);

    const std::vector<Step>& Steps() const { return steps_; }

private:
    QImage Tile(int tileIndex, int scale) const;
    QImage DrawTile(int tileIndex, int scale) const;
    void BuildIndex() const;
    void ForgetTiles() const;

    int width_ = InitialWidth;
    std::vector<Step> steps_;
    // Steps by their leftmost pixel (left, step number), short steps only;
    // steps wider than LongStep are checked one by one for every tile.
    static constexpr int LongStep = 2048;
    mutable std::vector<std::pair<std::int32_t, std::uint32_t>> byLeft_;
    mutable std::vector<std::uint32_t> longSteps_;
    mutable bool indexed_ = false;
    struct CachedTile {
        int Index;
        int Scale;
        QImage Pixels;
    };
    mutable std::list<CachedTile> tiles_;  // most recently used first
    mutable std::size_t tileBytes_ = 0;
};

}  // namespace brimolet
