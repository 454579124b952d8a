// The program's three sheets: the cell geometry the renderer relies on, the
// colours of each sheet, identical masks in the normal and highlighted
// sheets, the numerals, and the generator that drew them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <ostream>
#include <set>
#include <vector>

#include "score/GlyphSheet.h"

namespace brimolet {
namespace {

// The shades an opaque pixel of the normal sheet may have; a new edge shade in the drawing has to
// be added here.
const std::set<int> NoteGreys = {0, 49, 57, 65, 131, 164, 197};
// The staff lines within a 48-row cell: row 7 and then every 8 rows.
const std::set<int> StaffRows = {7, 15, 23, 31, 39};

// Cell 0 is the clef and 10 to 18 are the rests. Notes (1 to 9) and the sharp (19) carry no lines
// of their own.
bool IsStaffCell(int index) { return index == 0 || (index >= 10 && index <= 18); }

// Gives the colour only. Whether the pixel belongs to the sign is a separate question for Opaque.
QRgb Pixel(const GlyphSheet& sheet, int index, int column, int row) { return sheet.Cell(index).pixel(column, row); }

bool IsGrey(QRgb p) { return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p); }
bool IsBlack(QRgb p) { return p == qRgba(0, 0, 0, 255); }  // opaque black, not transparent

// Rows in which some pixel of columns first..last is opaque, within rows top..bottom.
std::set<int> InkRows(const GlyphSheet& sheet, int index, int first, int last, int top, int bottom) {
    std::set<int> rows;
    for (int row = top; row <= bottom; ++row)
        for (int column = first; column <= last; ++column)
            if (sheet.Opaque(index, column, row)) rows.insert(row);
    return rows;
}

// Both ends are included; the result is empty when last is below first.
std::set<int> Range(int first, int last) {
    std::set<int> s;
    for (int i = first; i <= last; ++i) s.insert(i);
    return s;
}

TEST(GlyphSheets, HaveTheirCellSizesAndCounts) {
    struct Case {
        const GlyphSheet* sheet;
        int width, height, count;
    };
    for (const Case& c :
         {Case{&ImageList1(), 19, 48, 20}, Case{&ImageList2(), 19, 48, 20}, Case{&ImageList3(), 20, 16, 16}}) {
        EXPECT_EQ(c.sheet->CellWidth(), c.width);
        EXPECT_EQ(c.sheet->CellHeight(), c.height);
        // Stops the test on a wrong count, since the loop after it reads cells by that count.
        ASSERT_EQ(c.sheet->Count(), c.count);
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(c.sheet->Cell(i).size(), QSize(c.width, c.height));
    }
}

TEST(GlyphSheets, StaffLinesLieOnRows7To39OfTheClefAndRestCellsOnly) {
    for (const GlyphSheet* sheet : {&ImageList1(), &ImageList2()}) {
        for (int index = 0; index < 20; ++index) {
            std::set<int> fullRows;
            for (int row = 0; row < 48; ++row) {
                bool full = true;
                // A row counts as a line only if all 19 columns are opaque, so a wide sign that
                // leaves one column open is not taken for one.
                for (int column = 0; column < 19; ++column) full = full && sheet->Opaque(index, column, row);
                if (full) fullRows.insert(row);
            }
            // Note and sharp cells must have no full row at all, hence the empty set.
            EXPECT_EQ(fullRows, IsStaffCell(index) ? StaffRows : std::set<int>{}) << "cell " << index;
            // The lines are black in both sheets where no sign lies over
            // them; the signs keep clear of columns 0 and 16..18.
            if (!IsStaffCell(index)) continue;
            for (int row : StaffRows)
                for (int column : {0, 16, 17, 18})
                    EXPECT_TRUE(IsBlack(Pixel(*sheet, index, column, row))) << index << ": " << column << "," << row;
        }
    }
}

// The columns are those of the widest row of the head. With a stem, `last` is the stem's own
// column.
struct HeadCase {
    int index;
    int first, last;  // columns of the head
    int stem;         // stem column, -1 for none
    bool filled;
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << "cell " << c.index; }

class NoteHead : public testing::TestWithParam<HeadCase> {};

// Checks one note cell of the normal sheet: the height of the head, its width on the middle row
// 35, whether it is filled, and the stem. Flags, dots and the triplet sign are left to the
// DerivedCell cases.
TEST_P(NoteHead, FillsRows32To38AboutRow35WithItsStemFromRow9) {
    const HeadCase c = GetParam();
    const GlyphSheet& sheet = ImageList1();
    // The stem column is left out of the head, because the stem runs up to row 9 and would add
    // rows 24 to 31 to the ink found. For a stem in column 7 the head is searched in columns 1 to
    // 6.
    const int headRight = c.stem >= 0 ? c.stem - 1 : c.last;
    // The window of rows 24 to 40 is larger than the head, so ink just above or below it shows up.
    // It ends before row 41, where the triplet sign may begin.
    EXPECT_EQ(InkRows(sheet, c.index, c.first, headRight, 24, 40), Range(32, 38));
    // Row 35 runs from the first to the last column of the head, nothing beside it.
    EXPECT_TRUE(sheet.Opaque(c.index, c.first, 35));
    EXPECT_TRUE(sheet.Opaque(c.index, c.last, 35));
    EXPECT_FALSE(sheet.Opaque(c.index, c.first - 1, 35));
    EXPECT_FALSE(sheet.Opaque(c.index, c.last + 1, 35));
    // Integer division: columns 1 to 7 give 4, and the whole note's 1 to 10 give 5.
    const int centre = (c.first + c.last) / 2;
    if (c.filled) {
        EXPECT_TRUE(IsBlack(Pixel(sheet, c.index, centre, 35)));
    } else {
        EXPECT_FALSE(sheet.Opaque(c.index, centre, 35)) << "a hollow head is open in its centre";
    }
    if (c.stem >= 0) {
        for (int row = 9; row <= 35; ++row) EXPECT_TRUE(IsBlack(Pixel(sheet, c.index, c.stem, row))) << "row " << row;
        // Row 8 must be clear, which fixes the top of the stem at exactly row 9.
        EXPECT_FALSE(sheet.Opaque(c.index, c.stem, 8));
        EXPECT_TRUE(InkRows(sheet, c.index, 0, 18, 0, 8).empty()) << "nothing above the stem";
    } else {
        EXPECT_TRUE(InkRows(sheet, c.index, 0, 18, 0, 30).empty()) << "no stem";
    }
}

// Cell 8 is the only one with its head one column further right, which matches the shift of 1 in
// its DerivedCase.
INSTANTIATE_TEST_SUITE_P(Cells, NoteHead,
                         testing::Values(HeadCase{1, 1, 10, -1, false}, HeadCase{2, 1, 7, 7, false},
                                         HeadCase{3, 1, 7, 7, false}, HeadCase{4, 1, 7, 7, true},
                                         HeadCase{5, 1, 7, 7, true}, HeadCase{6, 1, 7, 7, true},
                                         HeadCase{7, 1, 7, 7, true}, HeadCase{8, 2, 8, 8, true},
                                         HeadCase{9, 1, 7, 7, true}));

// As the edges are inclusive, {9, 32, 12, 35} spans 4 by 4 pixels.
struct Rect {
    int left, top, right, bottom;  // inclusive
    bool Contains(int column, int row) const {
        return column >= left && column <= right && row >= top && row <= bottom;
    }
};

// A derived cell is its base cell (shifted right by `shift`) plus an added
// sign inside `added`, which must cover `core`.
struct DerivedCase {
    const char* name;
    int index, base, shift;
    Rect added, core;
};

void PrintTo(const DerivedCase& c, std::ostream* os) { *os << c.name << " (cell " << c.index << ")"; }

class DerivedCell : public testing::TestWithParam<DerivedCase> {};

// Compares each pixel of the derived cell with the pixel `shift` columns further left in the base
// cell. With a shift of 1, the stem in column 8 of cell 8 is held against column 7 of cell 6. Any
// difference must lie inside `added`, so a change to a base drawing has to be carried into the
// cells derived from it, in both sheets.
TEST_P(DerivedCell, IsItsBaseCellPlusTheAddedSignInItsPlace) {
    const DerivedCase c = GetParam();
    for (const GlyphSheet* sheet : {&ImageList1(), &ImageList2()}) {
        bool covered = false;
        for (int row = 0; row < 48; ++row) {
            for (int column = 0; column < 19; ++column) {
                const int from = column - c.shift;
                // Columns left of the shifted base have no counterpart and are expected clear, but
                // in a rest cell the staff lines run on there, so the staff rows are exempt.
                const bool staffOnly = StaffRows.count(row) && from < 0;  // lines continue left of a shift
                const QRgb expected = from >= 0 ? Pixel(*sheet, c.base, from, row) : QRgb(0);
                const bool expectedOpaque = from >= 0 ? sheet->Opaque(c.base, from, row) : false;
                // Two transparent pixels count as equal whatever colour they store; opaque ones
                // must match in colour too.
                const bool same = sheet->Opaque(c.index, column, row) == expectedOpaque &&
                                  (!expectedOpaque || Pixel(*sheet, c.index, column, row) == expected);
                if (!same && !staffOnly) {
                    EXPECT_TRUE(c.added.Contains(column, row)) << c.name << ": change at " << column << "," << row;
                    // At least one pixel of the core has to differ from the base. Otherwise a cell
                    // whose base already fills the core would pass without any added sign.
                    covered = covered || c.core.Contains(column, row);
                }
            }
        }
        for (int row = c.core.top; row <= c.core.bottom; ++row)
            for (int column = c.core.left; column <= c.core.right; ++column)
                EXPECT_TRUE(sheet->Opaque(c.index, column, row)) << c.name << ": core " << column << "," << row;
        EXPECT_TRUE(covered) << c.name;
    }
}

// The bases build on one another: 6 comes from 4, and both 7 and 8 come from 6. A fault in cell 4
// therefore does not show here but in the NoteHead cases.
INSTANTIATE_TEST_SUITE_P(
    Cells, DerivedCell,
    testing::Values(DerivedCase{"dotted half", 3, 2, 0, {9, 32, 12, 35}, {10, 33, 11, 34}},
                    DerivedCase{"dotted quarter", 5, 4, 0, {9, 32, 12, 35}, {10, 33, 11, 34}},
                    DerivedCase{"dotted eighth", 7, 6, 0, {9, 32, 12, 35}, {10, 33, 11, 34}},
                    DerivedCase{"eighth", 6, 4, 0, {8, 10, 15, 30}, {8, 14, 9, 16}},
                    DerivedCase{"sixteenth", 9, 4, 0, {8, 10, 14, 30}, {8, 14, 9, 16}},
                    DerivedCase{"triplet eighth", 8, 6, 1, {4, 41, 7, 47}, {6, 43, 6, 45}},
                    DerivedCase{"dotted half rest", 12, 11, 0, {10, 18, 13, 21}, {11, 19, 12, 20}},
                    DerivedCase{"dotted quarter rest", 14, 13, 0, {11, 16, 14, 18}, {12, 16, 13, 18}},
                    DerivedCase{"dotted eighth rest", 16, 15, 0, {12, 20, 15, 22}, {13, 20, 14, 22}},
                    DerivedCase{"triplet eighth rest", 17, 15, 2, {7, 41, 10, 47}, {9, 43, 9, 45}}));

// Covers the five rests that DerivedCell does not derive from another cell: 10, 11, 13, 15 and 18.
TEST(GlyphSheets, RestSignsLieWhereTheStaffExpectsThem) {
    struct Case {
        int index;
        Rect box;
    };
    // Every pixel off the staff lines lies in the sign's box, and the sign
    // touches each side of its box.
    for (const Case& c : {Case{10, {1, 16, 7, 18}}, Case{11, {1, 20, 7, 22}}, Case{13, {1, 11, 8, 35}},
                          Case{15, {1, 17, 10, 30}}, Case{18, {1, 17, 11, 38}}}) {
        // The bounds start inside out, so the first ink pixel sets all four. A cell without a sign
        // keeps 19, 48, -1, -1 and fails.
        int left = 19, top = 48, right = -1, bottom = -1;
        for (int row = 0; row < 48; ++row) {
            // The lines span the full width and would stretch every box to columns 0 to 18.
            if (StaffRows.count(row)) continue;
            for (int column = 0; column < 19; ++column) {
                if (!ImageList1().Opaque(c.index, column, row)) continue;
                left = std::min(left, column), right = std::max(right, column);
                top = std::min(top, row), bottom = std::max(bottom, row);
            }
        }
        EXPECT_EQ(left, c.box.left) << c.index;
        EXPECT_EQ(top, c.box.top) << c.index;
        EXPECT_EQ(right, c.box.right) << c.index;
        EXPECT_EQ(bottom, c.box.bottom) << c.index;
    }
    // The whole and half rests are solid bars under and on their lines.
    for (int column = 1; column <= 7; ++column) {
        for (int row : {16, 17, 18}) EXPECT_TRUE(IsBlack(Pixel(ImageList1(), 10, column, row)));
        for (int row : {20, 21, 22}) EXPECT_TRUE(IsBlack(Pixel(ImageList1(), 11, column, row)));
    }
}

// The left stroke covers rows 33 to 41 in column 3, the right one rows 32 to 40 in column 6, so
// the right stands one row higher. The clear pixels at rows 32 and 41 pin down that offset.
TEST(GlyphSheets, SharpHasTwoUprightStrokesAndTwoRisingBars) {
    const GlyphSheet& sheet = ImageList1();
    for (int row = 33; row <= 41; ++row) EXPECT_TRUE(IsBlack(Pixel(sheet, 19, 3, row))) << row;
    for (int row = 32; row <= 40; ++row) EXPECT_TRUE(IsBlack(Pixel(sheet, 19, 6, row))) << row;
    EXPECT_FALSE(sheet.Opaque(19, 3, 32));
    EXPECT_FALSE(sheet.Opaque(19, 6, 41));
    for (int column : {1, 2, 4, 5, 7, 8}) {
        // Outside the strokes only the two bars may have ink, each two rows thick: 34 and 35, 38
        // and 39.
        EXPECT_EQ(InkRows(sheet, 19, column, column, 0, 47), (std::set<int>{34, 35, 38, 39})) << column;
        // Rising to the right: darker low on the left, darker high on the right.
        for (int top : {34, 38}) {
            // Within two rows the slope can only show in the shading: the darker row, with the
            // smaller grey value, marks where the bar lies. The columns 4 and 5 near the middle
            // are not tested for slope.
            const int upper = qGray(Pixel(sheet, 19, column, top)), lower = qGray(Pixel(sheet, 19, column, top + 1));
            if (column <= 2) {
                EXPECT_LT(lower, upper) << column << "," << top;
            }
            if (column >= 7) {
                EXPECT_LT(upper, lower) << column << "," << top;
            }
        }
    }
    // With column 0 and columns 9 to 18 empty, the sign is confined to columns 1 to 8.
    EXPECT_TRUE(InkRows(sheet, 19, 0, 0, 0, 47).empty());
    EXPECT_TRUE(InkRows(sheet, 19, 9, 18, 0, 47).empty());
}

TEST(GlyphSheets, ClefRunsFromRow0ToItsDropBelowTheStaff) {
    const GlyphSheet& sheet = ImageList1();
    // Collects the rows with clef ink but leaves out the staff rows, which are opaque with or
    // without the clef.
    std::set<int> rows;
    for (int row = 0; row < 48; ++row)
        if (!StaffRows.count(row))
            for (int column = 0; column < 19; ++column)
                if (sheet.Opaque(0, column, row)) rows.insert(row);
    EXPECT_EQ(*rows.begin(), 0);
    EXPECT_GE(*rows.rbegin(), 46);
    // From the 48 rows this takes the 5 staff rows and those below the last ink. If the ink ends
    // on row 46, that is 48 - 5 - 1 = 42. A set can reach that size only if no row in between is
    // missing.
    EXPECT_EQ(rows.size(), 48u - 5u - (47u - *rows.rbegin())) << "the clef is one unbroken figure from top to bottom";
    // Top loop within columns 8..17, drop within columns 3..9.
    for (int row = 0; row <= 6; ++row)
        for (int column = 0; column < 19; ++column)
            if (sheet.Opaque(0, column, row)) {
                EXPECT_TRUE(column >= 8 && column <= 17) << column << "," << row;
            }
    // Only ink left of column 10 is taken for the drop; ink further right in these rows is not
    // judged.
    for (int row = 40; row <= 46; ++row)
        for (int column = 0; column < 19; ++column)
            if (sheet.Opaque(0, column, row) && column < 10) {
                EXPECT_GE(column, 3) << column << "," << row;
            }
    EXPECT_TRUE(IsBlack(Pixel(sheet, 0, 6, 42))) << "the drop is filled";
}

// Other tests use the mask of one sheet to read both, which is sound only while this holds. ASSERT
// stops at the first mismatch, since a shifted cell would otherwise report hundreds of pixels.
TEST(GlyphSheets, NormalAndHighlightedSheetsHaveTheSameMasks) {
    for (int index = 0; index < 20; ++index)
        for (int row = 0; row < 48; ++row)
            for (int column = 0; column < 19; ++column)
                ASSERT_EQ(ImageList1().Opaque(index, column, row), ImageList2().Opaque(index, column, row))
                    << index << ": " << column << "," << row;
}

TEST(GlyphSheets, NormalSignsAreBlackWithNeutralGreyEdges) {
    for (int index = 0; index < 20; ++index) {
        int black = 0;
        for (int row = 0; row < 48; ++row)
            for (int column = 0; column < 19; ++column) {
                if (!ImageList1().Opaque(index, column, row)) continue;
                const QRgb p = Pixel(ImageList1(), index, column, row);
                // Once the pixel is known to be grey, its red channel stands for all three.
                ASSERT_TRUE(IsGrey(p) && NoteGreys.count(qRed(p))) << index << ": " << column << "," << row;
                black += IsBlack(p);
            }
        // Full black must occur in each cell, so neither an empty cell nor one drawn only in edge
        // shades passes.
        EXPECT_GT(black, 0) << index;
    }
}

// Derives the highlighted colour of each pixel from the normal one. Black becomes 255, 0, 0 and an
// edge shade of 131 becomes 255, 131, 131, so edges still fade towards white.
TEST(GlyphSheets, HighlightedSignsAreRedWhileTheClefAndStaffLinesStayBlack) {
    for (int index = 0; index < 20; ++index) {
        int red = 0;
        for (int row = 0; row < 48; ++row)
            for (int column = 0; column < 19; ++column) {
                // The mask of the normal sheet serves for both.
                if (!ImageList1().Opaque(index, column, row)) continue;
                const QRgb normal = Pixel(ImageList1(), index, column, row);
                const QRgb lit = Pixel(ImageList2(), index, column, row);
                const int g = qRed(normal);
                if (index == 0) {
                    EXPECT_EQ(lit, normal) << "clef " << column << "," << row;
                } else if (!IsStaffCell(index) || !StaffRows.count(row)) {
                    // Off the staff lines: the normal shade turned red on white.
                    EXPECT_EQ(lit, qRgb(255, g, g)) << index << ": " << column << "," << row;
                } else {
                    // On a line: black, or red over it.
                    EXPECT_TRUE(IsBlack(lit) || (qRed(lit) > 0 && qGreen(lit) == 0 && qBlue(lit) == 0))
                        << index << ": " << column << "," << row;
                }
                // Counts pure red only; the paler edge shades do not prove that a sign is lit.
                red += lit == qRgb(255, 0, 0);
            }
        if (index == 0) {
            EXPECT_EQ(red, 0);
        } else {
            EXPECT_GT(red, 0) << index;
        }
    }
}

// Enclosed transparent regions (4-connected) of a numeral, by their centre.
std::vector<QPointF> Holes(int index) {
    const GlyphSheet& sheet = ImageList3();
    const int w = sheet.CellWidth(), h = sheet.CellHeight();
    std::vector<int> seen(w * h, 0);
    std::vector<QPointF> holes;
    for (int start = 0; start < w * h; ++start) {
        if (seen[start] || sheet.Opaque(index, start % w, start / w)) continue;
        std::vector<int> stack = {start}, region;
        // Pixels are marked when pushed, not when popped, so none enters the stack twice and the
        // centre is not skewed.
        seen[start] = 1;
        bool border = false;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            region.push_back(p);
            const int x = p % w, y = p / w;
            // A region at the edge is the outside of the digit. It is still filled to the end, so
            // that its remaining pixels do not start regions of their own.
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) border = true;
            // Only straight neighbours count: a counter closed by strokes that touch diagonally
            // stays closed.
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const int q = ny * w + nx;
                if (!seen[q] && !sheet.Opaque(index, nx, ny)) seen[q] = 1, stack.push_back(q);
            }
        }
        if (border) continue;
        QPointF centre;
        for (int p : region) centre += QPointF(p % w, p / w);
        // The mean of the pixel positions; the region holds at least its start pixel, so the
        // divisor is not zero.
        holes.push_back(centre / double(region.size()));
    }
    return holes;
}

// The list gives the number of closed counters for 1 to 16, with the number n at place n - 1: one
// for 4, two for 8, one for 14.
TEST(NumeralSheet, CellNMinusOneShowsTheNumberN) {
    // Counters of the digits tell the numbers apart: 0, 4, 6, 8 and 9 are
    // closed, 6 low and 9 high.
    const std::vector<int> holes = {0, 0, 0, 1, 0, 1, 0, 2, 1, 1, 0, 0, 0, 1, 0, 1};
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(int(Holes(n - 1).size()), holes[n - 1]) << n;
    // These must stop the test, since the lines below read the first hole.
    ASSERT_EQ(Holes(5).size(), 1u);
    ASSERT_EQ(Holes(8).size(), 1u);
    // 7.5 is the middle of rows 0 to 15. As y grows downwards, the low counter of the 6 lies above
    // that value and the high one of the 9 below it.
    EXPECT_GT(Holes(5)[0].y(), 7.5) << "6";
    EXPECT_LT(Holes(8)[0].y(), 7.5) << "9";
    // In 10..16 the counters belong to the second digit.
    for (int index = 9; index < 16; ++index)
        for (const QPointF& hole : Holes(index)) EXPECT_GT(hole.x(), 10.0) << index + 1;
    ASSERT_EQ(Holes(15).size(), 1u);
    EXPECT_GT(Holes(15)[0].y(), 7.5) << "16";
}

TEST(NumeralSheet, BoldNumeralsFillRows1To14InBlackWithTheirEdgeShades) {
    // Only these four colours may occur. Two of them are slightly green, so the pure grey test of
    // the other sheets would not fit here.
    const std::set<QRgb> shades = {qRgb(0, 0, 0), qRgb(131, 131, 131), qRgb(172, 189, 172), qRgb(197, 222, 197)};
    for (int index = 0; index < 16; ++index) {
        int left = 20, right = -1;
        std::set<int> rows;
        int black = 0;
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 20; ++column) {
                if (!ImageList3().Opaque(index, column, row)) continue;
                const QRgb p = ImageList3().Cell(index).pixel(column, row);
                EXPECT_TRUE(shades.count(p)) << index << ": " << column << "," << row;
                black += IsBlack(p);
                rows.insert(row);
                left = std::min(left, column), right = std::max(right, column);
            }
        // Equality demands ink on each of the rows 1 to 14 and none on rows 0 and 15.
        EXPECT_EQ(rows, Range(1, 14)) << index;
        EXPECT_GT(black, 20) << "bold: " << index;
        // Cells 0 to 8 hold one digit, which must stay within columns 4 to 14. Cells 9 to 15 hold
        // two and must reach exactly from column 1 to 18.
        if (index < 9) {
            EXPECT_GE(left, 4) << index;
            EXPECT_LE(right, 14) << index;
        } else {
            EXPECT_EQ(left, 1) << index;
            EXPECT_EQ(right, 18) << index;
        }
    }
}

// A disabled glyph is the mask in the shadow colour over the same mask in the highlight colour,
// moved one pixel right and down. The colours of the cell itself play no part.
TEST(GlyphSheets, DisabledGlyphIsAFlatEmbossedSilhouette) {
    const QRgb background = qRgb(0, 0, 128);
    // The alpha bits are set because pixels read from an RGB32 image come back as opaque.
    const QRgb shadow = DisabledShadowColor.rgb() | 0xff000000u, highlight = DisabledHighlightColor.rgb() | 0xff000000u;
    for (const GlyphSheet* sheet : {&ImageList1(), &ImageList2(), &ImageList3()}) {
        // All four indices must exist in the smallest sheet, which has 16 cells.
        for (int index : {0, 6, 11, sheet->Count() - 1}) {
            // A margin of 5 on each side leaves room for the moved highlight and reveals anything
            // drawn outside the cell.
            QImage canvas(sheet->CellWidth() + 10, sheet->CellHeight() + 10, QImage::Format_RGB32);
            canvas.fill(background);
            {
                // The inner block ends the painter before the pixels are read.
                QPainter painter(&canvas);
                sheet->Draw(painter, 5, 5, index, false);
            }
            int highlights = 0;
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x) {
                    // The loop also asks about columns and rows outside the cell, from -6 upwards,
                    // and depends on Opaque answering false there.
                    const bool mask = sheet->Opaque(index, x - 5, y - 5);
                    const bool maskAboveLeft = sheet->Opaque(index, x - 6, y - 6);
                    // The shadow is tested first because it covers the highlight: the highlight
                    // shows only where the pixel is clear and its upper left neighbour is not.
                    const QRgb expected = mask ? shadow : maskAboveLeft ? highlight : background | 0xff000000u;
                    ASSERT_EQ(canvas.pixel(x, y), expected) << index << ": " << x << "," << y;
                    highlights += expected == highlight;
                }
            EXPECT_GT(highlights, 0) << index;
        }
    }
}

// Runs the real generator into a temporary directory, which is removed when the test ends, so the
// committed pictures are not touched.
TEST(GlyphGenerator, RedrawsTheCommittedPicturesByteForByte) {
    const QString generator = QStringLiteral(BRIMOLET_BINARY_DIR "/bin/brimolet-glyphgen");
    ASSERT_TRUE(QFile::exists(generator)) << "build the brimolet-glyphgen target first";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess run;
    run.start(generator, {out.path()});
    // Also false when the program could not start; the limit is 60 seconds.
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    for (const char* name : {"imagelist1.png", "imagelist2.png", "imagelist3.png", "imagelist1@2x.png",
                             "imagelist2@2x.png", "imagelist3@2x.png"}) {
        QFile committed(QStringLiteral(BRIMOLET_SOURCE_DIR "/resources/glyphs/") + name);
        QFile drawn(QDir(out.path()).filePath(name));
        ASSERT_TRUE(committed.open(QIODevice::ReadOnly)) << name;
        ASSERT_TRUE(drawn.open(QIODevice::ReadOnly)) << name;
        const QByteArray committedBytes = committed.readAll(), drawnBytes = drawn.readAll();
        // The bytes decide the result. Decoding both files only tells the message whether the
        // drawing changed or just the way the PNG was encoded.
        const bool samePixels = QImage::fromData(committedBytes) == QImage::fromData(drawnBytes);
        EXPECT_TRUE(committedBytes == drawnBytes)
            << name << " differs from its committed file ("
            << (samePixels ? "same pixels, other encoding" : "other pixels")
            << "); after changing the drawing run: brimolet-glyphgen resources/glyphs";
    }
}

}  // namespace
}  // namespace brimolet
