// What a page of the score on paper holds, positioned, in points from the
// page's top-left corner with y downwards: music symbols, lines, texts and
// filled shapes. The layout makes them; the painters (QPainter for PDF and
// printing, the SVG writer) only draw them.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace brimolet {

enum class MusicSymbol : std::size_t;

struct Point {
    double X = 0, Y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A closed outline of moves, lines and cubic curves, filled nonzero.
struct PathStep {
    enum Kind : unsigned char { Move, Line, Cubic, Close } Op = Move;
    Point P[3];  // Move and Line: P[0]; Cubic: two controls and the end
};
struct Path {
    std::vector<PathStep> Steps;
    void MoveTo(Point p) { Steps.push_back({PathStep::Move, {p, {}, {}}}); }
    void LineTo(Point p) { Steps.push_back({PathStep::Line, {p, {}, {}}}); }
    void CubicTo(Point c1, Point c2, Point to) { Steps.push_back({PathStep::Cubic, {c1, c2, to}}); }
    void Close() { Steps.push_back({PathStep::Close, {}}); }
    // A polygon of the given corners, closed.
    static Path Polygon(std::initializer_list<Point> corners);
    struct Bounds {
        double Left = 0, Top = 0, Right = 0, Bottom = 0;
    };
    Bounds Box() const;  // of every point, controls included
};

struct PaperGlyph {
    MusicSymbol Symbol;
    Point At;       // the symbol's origin
    double Em = 0;  // font size in points: 4 staff spaces
};

enum class LineKind { Staff, Ledger, Stem, Bar, System, TupletBracket };
struct PaperLine {
    LineKind Kind;
    Point From, To;
    double Width = 0;
};

enum class TextRole { Title, Tempo, TrackName, PageNumber };
struct PaperText {
    TextRole Role;
    std::string Text;  // UTF-8
    Point At;          // baseline: its left end, its middle or its right end
    double Size = 0;   // points
    int Align = 0;     // -1 left, 0 centre, 1 right
    bool Bold = false;
};

enum class ShapeKind { Tie, Bracket, Beam };
struct PaperShape {
    ShapeKind Kind;
    Path Outline;
};

// One staff of a system: its top line, its left and right ends, and how far
// what it holds reaches above its top line and below its bottom line.
struct PaperStaff {
    int Track = 0;
    int System = 0;  // on its page, from 0
    double Top = 0, Left = 0, Right = 0;
    double Above = 0, Below = 0;
};

// Where a note or rest of a record was put: its head (or rest) and the
// staff position of the head (0 the bottom line, 8 the top line).
struct PaperNote {
    int Track = 0;
    int Slot = 0;  // the note-on record's slot in its track
    bool Rest = false;
    int Position = 0;
    Point At;
    bool TiedOn = false;  // a tie leaves it for the next piece
};

struct PaperPage {
    std::vector<PaperGlyph> Glyphs;
    std::vector<PaperLine> Lines;
    std::vector<PaperText> Texts;
    std::vector<PaperShape> Shapes;  // ties, beams and the systems' brackets, filled
    std::vector<PaperStaff> Staves;
    std::vector<PaperNote> Notes;
};

enum class PaperSize { A4, Letter };

struct PaperScore {
    PaperSize Size = PaperSize::A4;
    double Width = 0, Height = 0;  // of the page, points
    double StaffSpace = 0;
    std::vector<PaperPage> Pages;
};

inline constexpr double PointsPerStaffSpace = 5.0;  // a 20 pt staff, 7 mm high

// The page in whole points, as a PDF's page box has it: A4 595 x 842, Letter 612 x 792.
inline void PageSizeOf(PaperSize size, double& width, double& height) {
    width = size == PaperSize::Letter ? 612 : 595;
    height = size == PaperSize::Letter ? 792 : 842;
}

}  // namespace brimolet
