// Small helpers shared by the renderer and highlighting tests: a store filled
// by hand and pictures composed from the glyph sheets.
#pragma once

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "score/Canvas.h"
#include "score/GlyphSheet.h"
#include "score/ScoreColumns.h"
#include "score/ScoreRenderer.h"
#include "song/TrackStore.h"

namespace brimolet::test {

// Semitones counted up from A, so a natural and its sharp differ by one. The steps 6, 9 and 11
// have no name here because they are the sharps of D, F and G.
inline constexpr int A = 0, ASharp = 1, B = 2, C = 3, CSharp = 4, D = 5, E = 7, F = 8, G = 10;

struct HandNote {
    int X;  // the note's column: its note-on starts at (X - 80) * 3 ms
    int NoteIndex = E;
    const char* Duration = "4 ";
    int OctaveShift = 0;
    bool Tied = false;
    bool TiedIn = false;
};

// The value the reader stores for a duration text ("4 ", "8.", "12").
inline notation::NoteValue ValueOf(std::string_view text) {
    int number = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) number = number * 10 + (text[i] - '0');
    return notation::WrittenValue(number, i < text.size() && text[i] == '.');
}

// A store with notes appended as pairs.
class HandStore {
public:
    HandStore() : store_(std::make_unique<TrackStore>()) {}
    TrackStore& Store() { return *store_; }

    // Appends the note-on/note-off pair of one note to `track`; returns the
    // note-on's index.
    int Add(int track, const HandNote& n) {
        Track& t = store_->Tracks[track];
        const int index = t.EventCount();
        for (int half = 0; half < 2; ++half) {
            NoteEvent& e = t.Events.emplace_back();
            e.NoteIndex = n.NoteIndex;
            e.OctaveShift = n.OctaveShift;
            e.DurationText.Assign(n.Duration);
            e.Value = ValueOf(n.Duration);
            e.Track = track;
            e.IsNoteOn = half == 0;
            e.Tied = n.Tied;
            e.TiedIn = n.TiedIn;
            e.Index = index + half;
            // The note-off a quarter later at speed 5, in another column:
            // the score places it by its note-on.
            e.StartTime = (n.X - 80) * 3.0 + 270.0 * half;
        }
        return index;
    }
    const NoteEvent& At(int track, int index) const { return store_->Tracks[track].Events[index]; }
    int Column(int track, int index) const { return RecordColumn(store_->Tracks[track], index); }

private:
    std::unique_ptr<TrackStore> store_;
};

inline CheckedTracks AllChecked() {
    CheckedTracks s;
    s.fill(true);
    return s;
}

// A picture composed step by step like the one expected of the renderer.
class Picture {
public:
    // A new QImage has undefined pixels, so the white fill must come before any drawing.
    explicit Picture(int width) : image_(width, ScoreSurface::Height, QImage::Format_RGB32) { image_.fill(Qt::white); }
    // Each step opens its own painter and closes it on return, which leaves the image free for the
    // next step or for reading. Later steps paint over earlier ones, so the call order matters.
    Picture& Cell(const GlyphSheet& sheet, int x, int y, int index, bool enabled = true) {
        QPainter p(&image_);
        sheet.Draw(p, x, y, index, enabled);
        return *this;
    }
    Picture& Line(int x0, int y0, int x1, int y1) {
        QPainter p(&image_);
        Canvas c(p);
        c.SetPenColor(Qt::black);
        c.MoveTo(x0, y0);
        c.LineTo(x1, y1);
        return *this;
    }
    Picture& Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
        QPainter p(&image_);
        Canvas c(p);
        c.SetPenColor(Qt::black);
        c.Arc(x1, y1, x2, y2, x3, y3, x4, y4);
        return *this;
    }
    // Clef and digits of one staff (drawn before its notes).
    Picture& StaffStart(int top, int beatsPerBar = 4, int beatUnit = 4) {
        // The first staff line lies on row 7 of the clef cell, so drawing the cell 7 higher puts
        // that line at `top`. A numeral n is in cell n - 1, so 4 takes cell 3, and a value below 1
        // draws no digit.
        Cell(ImageList1(), 5, top - 7, 0);
        if (beatsPerBar >= 1) Cell(ImageList3(), 25, top, beatsPerBar - 1);
        if (beatUnit >= 1) Cell(ImageList3(), 25, top + 18, beatUnit - 1);
        return *this;
    }
    Picture& StaffLines(int top) {
        for (int i = 0; i < 5; ++i) Line(0, top + 8 * i, image_.width(), top + 8 * i);
        return *this;
    }
    const QImage& Image() const { return image_; }

private:
    QImage image_;
};

// Where two pictures differ first, for readable failures.
inline std::string FirstDifference(const QImage& actual, const QImage& expected) {
    // Sizes are compared first because the pixel loop runs over the actual image and would read
    // outside a smaller expected one.
    if (actual.size() != expected.size())
        return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) + " instead of " +
               std::to_string(expected.width()) + "x" + std::to_string(expected.height());
    // One common format keeps a mere difference in storage from counting. The scan goes row by
    // row, so the first difference is the topmost one, and the leftmost in its row.
    const QImage a = actual.convertToFormat(QImage::Format_RGB32), e = expected.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != e.pixel(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is #" +
                       QString::number(a.pixel(x, y) & 0xffffff, 16).toStdString() + " instead of #" +
                       QString::number(e.pixel(x, y) & 0xffffff, 16).toStdString();
    // An empty string means the pictures are equal.
    return "";
}

inline QImage Whole(const ScoreSurface& surface) {
    return surface.Image(QRect(0, 0, surface.Width(), ScoreSurface::Height));
}

// The mask drops the alpha byte, so only the colour is judged.
inline bool IsBlack(const QImage& image, int x, int y) { return (image.pixel(x, y) & 0xffffff) == 0; }
inline bool IsWhite(const QImage& image, int x, int y) { return (image.pixel(x, y) & 0xffffff) == 0xffffff; }

}  // namespace brimolet::test
