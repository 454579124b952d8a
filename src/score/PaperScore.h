// The score laid out for paper: the song's name as the title, its tempo and
// time signature, and systems of the played tracks, one staff each, wrapped
// to the page width and stacked on as many pages as they need.
//
// Unlike the window's score, which places every note at its time, the page
// spaces notes by their values: bar lines follow the time signature, a note
// that crosses one is split into tied notes, sharps hold to the end of their
// bar (a natural cancels one), and notes outside the staff get ledger lines.
//
//     const PaperScore score = LayOutPaper(song, PaperSize::A4, MusicFont::Installed());
//     PaintPaperPages(score, pdfWriter);          // or a QPrinter
//     PaintPaperPage(painter, score, 0);          // one page, 1 unit = 1 pt
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "score/MusicFont.h"
#include "song/TrackStore.h"

class QPagedPaintDevice;
class QPainter;

namespace brimolet {

enum class PaperSize { A4, Letter };

// What the page shows of a song: its header fields and its tracks' records.
struct PaperSong {
    std::string Name;     // bytes as in the file (UTF-8, else Latin-1)
    int BeatsPerBar = 4;  // the time signature; 0 in either: 4/4
    int BeatUnit = 4;
    std::array<std::string, TrackCount> TrackNames;  // the N: texts
    // Each track's records (note-on and note-off in turn, as the reader
    // makes them) and whether it is played: only played tracks get a staff.
    std::array<std::span<const NoteEvent>, TrackCount> Records{};
    std::array<bool, TrackCount> Played{};
};

// The song of a track store and the header fields the reader gave.
PaperSong PaperSongOf(const TrackStore& store, std::string name, int beatsPerBar, int beatUnit,
                      const std::array<std::string, TrackCount>& trackNames,
                      const std::array<bool, TrackCount>& played);

// Page items, in points from the page's top-left corner, y downwards.
struct PaperGlyph {
    MusicSymbol Symbol;
    QPointF At;     // the symbol's origin
    double Em = 0;  // font size in points: 4 staff spaces
};

enum class LineKind { Staff, Ledger, Stem, Bar, System };
struct PaperLine {
    LineKind Kind;
    QPointF From, To;
    double Width = 0;
};

enum class TextRole { Title, Tempo, TrackName, PageNumber };
struct PaperText {
    TextRole Role;
    QString Text;
    QPointF At;       // baseline: its left end, its middle or its right end
    double Size = 0;  // points
    int Align = 0;    // -1 left, 0 centre, 1 right
    bool Bold = false;
};

// One staff of a system: its top line, its left and right ends.
struct PaperStaff {
    int Track = 0;
    int System = 0;  // on its page, from 0
    double Top = 0, Left = 0, Right = 0;
};

// Where a note or rest of a record was put: its head (or rest) and the
// staff position of the head (0 the bottom line, 8 the top line).
struct PaperNote {
    int Track = 0;
    int Slot = 0;  // the note-on record's slot in its track
    bool Rest = false;
    int Position = 0;
    QPointF At;
    bool TiedOn = false;  // a tie leaves it for the next piece
};

struct PaperPage {
    std::vector<PaperGlyph> Glyphs;
    std::vector<PaperLine> Lines;
    std::vector<PaperText> Texts;
    std::vector<QPainterPath> Shapes;  // ties and the systems' brackets, filled
    std::vector<PaperStaff> Staves;
    std::vector<PaperNote> Notes;
};

struct PaperScore {
    PaperSize Size = PaperSize::A4;
    QSizeF PageSize;  // points
    double StaffSpace = 0;
    std::vector<PaperPage> Pages;
};

inline constexpr double PointsPerStaffSpace = 5.0;  // a 20 pt staff, 7 mm high

QSizeF PaperPageSize(PaperSize size);

// Lays the song out. A duration the score has no glyph for throws
// NoGlyphError (ScoreRenderer.h) as the window's score does.
PaperScore LayOutPaper(const PaperSong& song, PaperSize size, const MusicFont& font);

// Draws page `index` with the painter's unit being one point.
void PaintPaperPage(QPainter& painter, const PaperScore& score, std::size_t index, const MusicFont& font);

// Draws every page on a paged device (a PDF writer, a printer): the device's
// page size is set to the score's, without margins, a new page per page.
// Throws BrimoletError when the device cannot be painted on.
void PaintPaperPages(const PaperScore& score, QPagedPaintDevice& device, const MusicFont& font);

}  // namespace brimolet
