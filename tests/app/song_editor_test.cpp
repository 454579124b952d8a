// The song's text pane on its own: formatting as lines are left, undo,
// the bytes it saves, the error mark and the colours.
#include "app/SongEditor.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <string>

#include "TestFiles.h"
#include "app/SongDocument.h"
#include "app/SongHighlighter.h"
#include "song/BrimoletError.h"

namespace brimolet {
namespace {

constexpr char Song[] = "{\nName: Tune\nRhythm: 4/4\n}\n@1 V:0\n  C  4  \n";

// Sends one key press per character straight to the widget, so the text goes through the editor's
// own key handling as typing does. Letters need the upper-case code as their Qt key, and a line
// end is sent as Return without text.
void Type(QWidget* target, const QString& text) {
    for (QChar c : text) {
        const int key = c == u'\n' ? int(Qt::Key_Return) : int(c.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, c == u'\n' ? QString() : QString(c));
        QApplication::sendEvent(target, &press);
    }
}

// Lines count from 1 here and blocks from 0, hence the - 1. The column is the number of characters
// to step over from the start of the line; one beyond its end would run on into the next line.
void MoveTo(SongEditor& editor, int line, int column = 0) {
    QTextCursor cursor(editor.TextEdit()->document()->findBlockByNumber(line - 1));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
    editor.TextEdit()->setTextCursor(cursor);
}

// Counts lines from 1 like MoveTo. A line that does not exist gives an empty string.
QString Line(const SongEditor& editor, int line) {
    return editor.TextEdit()->document()->findBlockByNumber(line - 1).text();
}

TEST(SongEditor, ALooseNoteIsFormattedWhenItsLineIsLeftAsAStepOfItsOwn) {
    SongEditor editor;
    int edited = 0;
    QObject::connect(&editor, &SongEditor::Edited, [&] { ++edited; });
    editor.SetSong(Song);
    // The highlighter does its work from the event loop. Its format changes touch the document
    // too, and must not be reported as edits or mark the song as modified.
    QApplication::processEvents();  // the colours come in too
    EXPECT_EQ(edited, 0) << "opening is no edit";
    EXPECT_FALSE(editor.IsModified());

    MoveTo(editor, 6, 8);
    Type(editor.TextEdit(), " d8. >e4=");
    QApplication::processEvents();
    EXPECT_GT(edited, 0);
    EXPECT_TRUE(editor.IsModified());
    EXPECT_EQ(Line(editor, 6), "  C  4   d8. >e4=") << "formatted while the cursor is still on the line";

    Type(editor.TextEdit(), "\nr2");
    QApplication::processEvents();
    EXPECT_EQ(Line(editor, 6), "  C  4    D  8. > E  4 =");
    EXPECT_EQ(Line(editor, 7), "r2");

    // Undo takes back the formatting alone, then the typing.
    const int before = edited;
    // One undo brings the loose notes back while r2 stays, so the formatting has to be a step of
    // its own, on top of the typing of both lines.
    editor.TextEdit()->undo();
    EXPECT_EQ(Line(editor, 6), "  C  4   d8. >e4=");
    EXPECT_EQ(Line(editor, 7), "r2");
    EXPECT_GT(edited, before) << "an undo is read again too";
    editor.TextEdit()->redo();
    EXPECT_EQ(Line(editor, 6), "  C  4    D  8. > E  4 =");
}

TEST(SongEditor, FormattingTheWholeTextTouchesOnlyNoteLinesInOneUndoStep) {
    SongEditor editor;
    // Three lines here contain c4, but only "c4 d4" is a line of notes: the others are a header
    // value and a value on a track line. "title words" does not read as notes and has to stay as
    // it is too.
    const std::string text = "{\nName: c4\nRhythm: 4/4\n}\n@1 V:0 N:c4\nc4 d4\ntitle words\ne2\n";
    editor.SetSong(text);
    editor.FormatAll();
    EXPECT_EQ(editor.Text(), "{\nName: c4\nRhythm: 4/4\n}\n@1 V:0 N:c4\n  C  4    D  4  \ntitle words\n  E  2  \n");
    // Two lines were changed, and a single undo must restore both and bring the document back to
    // its unmodified state.
    editor.TextEdit()->undo();
    EXPECT_EQ(editor.Text(), text);
    EXPECT_FALSE(editor.IsModified());
}

TEST(SongEditor, SavedBytesKeepTheFilesEncodingLineEndsAndByteOrderMark) {
    const struct {
        const char* why;
        std::string file;
        QString typed;  // at the end of line 6
        std::string saved;
    } cases[] = {
        {"CRLF", "{\r\nRhythm: 4/4\r\n}\r\n@1 V:0\r\n\r\n  C  4  \r\n", " d4",
         "{\r\nRhythm: 4/4\r\n}\r\n@1 V:0\r\n\r\n  C  4   d4\r\n"},
        {"Latin-1", "{\nName: Caf\xe9\nRhythm: 4/4\n}\n@1 V:0\n  C  4  ", QStringLiteral(" \u00e9"),
         "{\nName: Caf\xe9\nRhythm: 4/4\n}\n@1 V:0\n  C  4   \xe9"},
        {"UTF-8 with a byte order mark", "\xef\xbb\xbf{\nName: Caf\xc3\xa9\n}\n@1 V:0\n\n  C  4  ",
         QStringLiteral(" \u00e9"), "\xef\xbb\xbf{\nName: Caf\xc3\xa9\n}\n@1 V:0\n\n  C  4   \xc3\xa9"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The pane shows and edits the text; the document saves it.
        const std::string path = test::WriteFile(dir.filePath("song.sng"), c.file).toStdString();
        SongDocument document;
        document.Open(path, 50);
        SongEditor editor;
        editor.SetSong(document.Text());
        // Checked before the first edit: loading the text into the pane must not change a byte, be
        // it the byte order mark or a last line without a line end.
        EXPECT_EQ(document.BytesToSave(), c.file) << "nothing typed";
        MoveTo(editor, 6, static_cast<int>(Line(editor, 6).size()));
        editor.TextEdit()->insertPlainText(c.typed);
        // The pane and the document are not connected in this test, so the typed text is handed
        // over by hand, as must happen before the document can save it.
        document.Edit(editor.Text());
        EXPECT_EQ(document.BytesToSave(), c.saved);
        EXPECT_NO_THROW(editor.CheckEncodable());
        ASSERT_TRUE(document.Save());
        EXPECT_FALSE(document.Modified());
        EXPECT_EQ(test::ReadFile(QString::fromStdString(path)).toStdString(), c.saved);
        EXPECT_EQ(document.SavedBytes(), c.saved);
    }
    // A character that Latin-1 has no byte for is refused, not replaced.
    SongEditor latin1;
    latin1.SetSong("{\nName: Caf\xe9\n}\n");
    latin1.TextEdit()->insertPlainText(QStringLiteral("\u20ac"));
    EXPECT_THROW(latin1.CheckEncodable(), BrimoletError);
}

TEST(SongEditor, TheErrorsTokenIsUnderlinedAndItsPlaceAndMessageShown) {
    SongEditor editor;
    editor.SetSong("{\nRhythm: 4/x\n}\n@1 V:0\n  C  4    D  x    E  4  \n");
    const struct {
        TextPlace place;
        int line, first, length;
    } cases[] = {
        {{5, 9}, 5, 8, 8},  // a token: its 8 characters
        {{2, 8}, 2, 7, 4},  // a header value: to the end of its line
        {{4, 5}, 4, 4, 2},  // a track line's value: to the next blank
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        editor.ShowReadError(QStringLiteral("'x' is not a valid integer value."), c.place);
        EXPECT_EQ(editor.StatusText(), QStringLiteral("Line %1, column %2: 'x' is not a valid integer value.")
                                           .arg(c.place.Line)
                                           .arg(c.place.Column));
        const QList<QTextEdit::ExtraSelection> marks = editor.TextEdit()->extraSelections();
        // Exactly one mark in each round: showing an error replaces the mark of the one before.
        // The check is fatal because marks[0] is read next.
        ASSERT_EQ(marks.size(), 1);
        EXPECT_EQ(marks[0].format.underlineStyle(), QTextCharFormat::WaveUnderline);
        const QTextBlock block = editor.TextEdit()->document()->findBlockByNumber(c.line - 1);
        // A cursor counts from the start of the document, so the start of the block is taken off
        // to get the index within the line.
        EXPECT_EQ(marks[0].cursor.selectionStart() - block.position(), c.first);
        EXPECT_EQ(marks[0].cursor.selectionEnd() - marks[0].cursor.selectionStart(), c.length);
    }
    editor.ClearReadError();
    EXPECT_TRUE(editor.StatusText().isEmpty());
    EXPECT_TRUE(editor.TextEdit()->extraSelections().isEmpty());
}

TEST(SongEditor, ColoursFollowTheKindOfEachLineAndTheTokenPositions) {
    SongEditor editor;
    editor.SetSong("{\nName: Tune\n}\n@1 V:0\n> C# 8.=  R  4  \nName: no header\n\x1a\n  C  4  \n");
    QApplication::processEvents();
    // Attached to no document, it only supplies the formats to compare with. The reference below
    // points into it, so it has to outlive the checks.
    SongHighlighter probe(nullptr);
    const SongHighlighter::Formats& f = probe.Colours();
    auto colourAt = [&](int line, int index) {
        const QTextBlock block = editor.TextEdit()->document()->findBlockByNumber(line - 1);
        // A syntax highlighter stores its colours in the layout of each block and not in the
        // text's own character formats, so they are looked up there. An index that no range covers
        // gives an invalid colour, which matches none of the expected ones.
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (index >= range.start && index < range.start + range.length) return range.format.foreground().color();
        return QColor();
    };
    const struct {
        int line, index;
        QColor colour;
    } cases[] = {
        {1, 0, f.HeaderBrace.foreground().color()}, {2, 0, f.HeaderKey.foreground().color()},
        {2, 6, f.HeaderValue.foreground().color()}, {4, 0, f.TrackNumber.foreground().color()},
        {4, 3, f.TrackKey.foreground().color()},    {4, 5, f.TrackValue.foreground().color()},
        {5, 0, f.Octave.foreground().color()},      {5, 2, f.Note.foreground().color()},
        {5, 3, f.Note.foreground().color()},        {5, 5, f.Duration.foreground().color()},
        {5, 6, f.Duration.foreground().color()},    {5, 7, f.Tie.foreground().color()},
        {5, 10, f.Rest.foreground().color()},       {6, 2, f.Unknown.foreground().color()},
        {8, 2, f.NotRead.foreground().color()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.index));
        EXPECT_EQ(colourAt(c.line, c.index), c.colour);
    }
}

// A file dropped on the text is a song to open: it goes on to the window,
// while dragged text is taken as text.
TEST(SongEditor, ADraggedFileGoesOnToTheWindowAndDraggedTextIsTaken) {
    // Stands in for the main window and counts the drags that reach it. It accepts them, as the
    // window would a song.
    struct Window : QWidget {
        int entered = 0;
        Window() { setAcceptDrops(true); }
        void dragEnterEvent(QDragEnterEvent* event) override {
            ++entered;
            event->acceptProposedAction();
        }
    } window;
    auto* editor = new SongEditor(&window);
    editor->SetSong(Song);
    window.show();
    // The drag is sent to the viewport, the widget under the pointer in a text edit. Qt offers a
    // drag that a widget does not accept to its parent, and so on up to the window.
    QWidget* target = editor->TextEdit()->viewport();
    const struct {
        bool file;
        int toWindow;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        window.entered = 0;
        QMimeData data;
        if (c.file) data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/other.sng"))});
        else data.setText(QStringLiteral("  D  4  "));
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_EQ(window.entered, c.toWindow);
        // Accepted in both cases, so the count above is what tells who took it: 1 for the file,
        // which the window accepted, and 0 for the text, which the pane kept.
        EXPECT_TRUE(enter.isAccepted());
    }
}

}  // namespace
}  // namespace brimolet
