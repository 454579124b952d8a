// The window with the song's text pane: its keys, reading the text on every
// edit, errors without a box, saving, unsaved changes, and the marks that
// tie the text and the score together.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <optional>
#include <vector>

#include "TestFiles.h"
#include "app/EditorDialogs.h"
#include "app/ErrorBox.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/SongEditor.h"
#include "app/SongFileDialog.h"
#include "playback/devices/MidiDevices.h"
#include "support/RecordingOutput.h"
#include "song/EditedText.h"
#include "support/DifferingPixels.h"

namespace brimolet {
namespace {

constexpr char Tune[] =
    "{\r\n"
    "Name: Tune\r\n"
    "Rhythm: 4/4\r\n"
    "Speed: 5\r\n"
    "}\r\n"
    "@1 V:0\r\n"
    "  C  4    D  4  \r\n";

// AskToSave notes each name it is asked about, then takes the next answer. With none queued it
// says Cancel, the answer that keeps the changes, so a test that expects Save or Discard has to
// queue it first.
struct Answers : SongFileDialog, EditorDialogs {
    std::deque<QString> opens, saves;  // the files chosen; none left: cancelled
    std::deque<UnsavedAnswer> unsaved;
    std::vector<QString> asked;  // the names asked about
    std::optional<QString> Execute(QWidget*, const QString&) override { return Next(opens); }
    std::optional<QString> SaveAs(QWidget*, const QString&) override { return Next(saves); }
    UnsavedAnswer AskToSave(QWidget*, const QString& name) override {
        asked.push_back(name);
        if (unsaved.empty()) return UnsavedAnswer::Cancel;
        const UnsavedAnswer answer = unsaved.front();
        unsaved.pop_front();
        return answer;
    }
    static std::optional<QString> Next(std::deque<QString>& queue) {
        if (queue.empty()) return std::nullopt;
        QString answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

// The order of the members counts: boxes exists before the presenter that fills it, and frm comes
// last so that the window is destroyed before the devices and answers it points to.
class WindowEditor : public testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    MidiDevices devices{{backend}};
    Answers answers;
    std::vector<QString> boxes;
    ErrorPresenter previous = SetErrorPresenter([this](const QString&, const QString& text) { boxes.push_back(text); });
    std::unique_ptr<MainWindow> frm;

    // The presenter captures this fixture and must be replaced before boxes is destroyed.
    ~WindowEditor() override { SetErrorPresenter(previous); }

    // Writing a name again replaces the file's content, which is how a test changes a song behind
    // the window's back.
    QString Write(const char* name, const std::string& bytes) { return test::WriteFile(dir.filePath(name), bytes); }
    std::string Read(const QString& path) {
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        return test::ReadFile(path).toStdString();
    }

    // The window with a song open and stopped, shown with its text pane.
    MainWindow& Open(const QString& song) {
        MainWindowServices services;
        services.SettingsPath = dir.filePath("Brimolet.ini");
        services.Devices = &devices;
        services.OpenDialog = &answers;
        services.Dialogs = &answers;
        services.Arguments = {song};
        frm = std::make_unique<MainWindow>(services);
        RunHandler([&] { frm->StartUp(); });
        // The button toggles, so it is pressed only if the song is playing after the start.
        if (frm->Playing()) RunHandler([&] { frm->PlayStopClicked(); });
        frm->show();
        // Ctrl+E toggles too. Settings kept from an earlier window can have the pane shown
        // already, and the key would then hide it.
        if (!frm->EditorShown()) Key(frm.get(), Qt::Key_E, Qt::ControlModifier);
        QApplication::processEvents();
        return *frm;
    }

    QWidget* Text() const { return frm->Editor()->TextEdit(); }

    void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &press);
    }
    // Typed where the keyboard is, then the window reads what changed.
    void Type(const QString& text) {
        for (QChar c : text) {
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : frm.get();
            if (c == u'\n') Key(focus, Qt::Key_Return);
            else Key(focus, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        }
        Settle();
    }
    // Runs at least 3 rounds of events, and up to 50 while an edit is still waiting to be read.
    // The upper limit keeps a test from hanging.
    void Settle() {
        for (int i = 0; i < 50 && (frm->EditPending() || i < 3); ++i) QApplication::processEvents();
    }
    // The line counts from 1 and the column is the number of steps to the right from the line's
    // start. A column past the end of the line carries the cursor into the next one.
    void MoveTo(int line, int column) {
        QTextCursor cursor(frm->Editor()->TextEdit()->document()->findBlockByNumber(line - 1));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        frm->Editor()->TextEdit()->setTextCursor(cursor);
    }
    // The track counts from 0, so "@1" is NotesOf(0). Each note is a pair of events.
    int NotesOf(int track) const { return frm->Document().Shown().Tracks[static_cast<std::size_t>(track)].EventCount() / 2; }
    // The second argument chooses the question, not the expected answer: true asks whether the
    // switch can be used, false whether it is on. Switch(1, false) returning false means that
    // track 1 is switched off.
    bool Switch(int n, bool enabled) const {
        auto* cb = frm->findChild<QCheckBox*>(QStringLiteral("cb%1").arg(n));
        return enabled ? cb->isEnabled() : cb->isChecked();
    }
};

TEST_F(WindowEditor, CtrlEShowsAndHidesThePaneWhichHasTheKeyboardAndIsRemembered) {
    MainWindow& w = Open(Write("tune.sng", Tune));
    EXPECT_TRUE(w.EditorShown());
    EXPECT_EQ(QApplication::focusWidget(), Text());
    EXPECT_EQ(w.Editor()->Text(), EditableText(Tune));
    const int scoreWidth = w.findChild<QScrollArea*>("ScrollBox1")->width();
    // Reads the file afresh each time. The default of -1 keeps a missing entry apart from a stored
    // 0, so the test sees that hiding the pane was really written.
    auto stored = [&] { return SettingsFile(dir.filePath("Brimolet.ini")).ReadInteger(SettingsKeys::EditorShown, -1); };
    Key(Text(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(w.EditorShown());
    EXPECT_GT(w.findChild<QScrollArea*>("ScrollBox1")->width(), scoreWidth) << "the score takes the room back";
    EXPECT_EQ(stored(), 0) << "written when it changes";
    Key(&w, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(w.EditorShown());
    EXPECT_EQ(stored(), 1);
    RunHandler([&] { w.ShutDown(); });
    EXPECT_EQ(stored(), 1);
    // The next run shows it at once.
    MainWindow& again = Open(Write("tune.sng", Tune));
    EXPECT_TRUE(again.EditorShown());
}

TEST_F(WindowEditor, InThePaneKeysTypeWhileFunctionKeysCtrlSpaceAndEscapeStillAct) {
    MainWindow& w = Open(Write("tune.sng", Tune));
    MoveTo(7, 16);
    Type(QStringLiteral("  E  4  "));
    EXPECT_FALSE(w.Playing()) << "Space typed a blank, it did not start";
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(NotesOf(0), 3);
    // Ctrl+Space plays and stops from the pane; F3 opens.
    Key(Text(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(w.Playing());
    Key(Text(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(w.Playing());
    // Cancel ends F3 at the question, before the Open dialog, so the song and its changes are
    // still there for the steps that follow.
    answers.unsaved.push_back(UnsavedAnswer::Cancel);
    Key(Text(), Qt::Key_F3);
    EXPECT_EQ(answers.asked.size(), 1u) << "F3 asked about the changes before opening";
    // Ctrl+Q ends the program from the pane too, asking first.
    answers.unsaved.push_back(UnsavedAnswer::Cancel);
    Key(Text(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(answers.asked.size(), 2u);
    EXPECT_TRUE(w.isVisible());
    // Escape hands the keyboard to the window: then Space plays, as ever.
    Key(Text(), Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    EXPECT_NE(QApplication::focusWidget(), Text());
    // After Escape there may be no focus widget at all, in which case the key is sent to the
    // window.
    Key(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_Space);
    EXPECT_TRUE(w.Playing());
}

TEST_F(WindowEditor, EveryEditIsReadTheScoreKeepsItsPlaceAndErrorsShowWithoutABox) {
    std::string song = Tune;
    for (int i = 0; i < 60; ++i) song += "  E  8  ";
    song += "\r\n";
    MainWindow& w = Open(Write("long.sng", song));
    QScrollBar* bar = w.findChild<QScrollArea*>("ScrollBox1")->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 300);
    const int width = w.Score().Bitmap().Width();
    // The cursor on the last E brings its note into view.
    const int viewWidth = w.findChild<QScrollArea*>("ScrollBox1")->viewport()->width();
    // The last token covers columns 472 to 479 of the line, so column 477 is inside it.
    MoveTo(8, 60 * 8 - 3);
    // Two quarters of 270 / 3 = 90 pixels and 59 eighths of 135 / 3 = 45 pixels follow the first
    // note's X of 80: 80 + 180 + 2655 = 2915. The checks ask for the whole strip from 12 left to
    // 18 right of it to be in view.
    const int lastE = 80 + (2 * 270 + 59 * 135) / 3;
    EXPECT_LE(bar->value(), lastE - 12);
    EXPECT_GT(bar->value() + viewWidth, lastE + 18);
    // Edits keep the view where it is (the D being edited is in view).
    bar->setValue(100);
    MoveTo(7, 16);
    Type(QStringLiteral("  F  4  "));
    EXPECT_EQ(NotesOf(0), 63);
    EXPECT_GT(w.Score().Bitmap().Width(), width);
    EXPECT_EQ(bar->value(), 100) << "the score moved";
    EXPECT_TRUE(w.Editor()->StatusText().isEmpty());

    // A broken token: what stands before it shows, its place is told, no box.
    Type(QStringLiteral("  G  x  "));
    EXPECT_EQ(NotesOf(0), 3);
    // The message as the box has it, with what was expected there.
    EXPECT_EQ(w.Editor()->StatusText().toStdString(),
              "Line 7, column 25: ' x' is not a valid integer value. A note is 8 characters: its name, its octave "
              "mark and a duration that is a whole number, such as \"  C  4  \".");
    EXPECT_TRUE(boxes.empty());
    // Mended, it reads whole again, and the view is where it was.
    for (int i = 0; i < 8; ++i) Key(Text(), Qt::Key_Backspace);
    Settle();
    EXPECT_EQ(NotesOf(0), 63);
    EXPECT_TRUE(w.Editor()->StatusText().isEmpty());
    EXPECT_EQ(bar->value(), 100);

    // A new track comes on; a track the user switched off stays off.
    auto* cb1 = w.findChild<QCheckBox*>("cb1");
    // Switched off by the user before the next edit. Reading the text again must not turn it back
    // on, though the track stays usable, hence the two checks of switch 1 at the end.
    cb1->click();
    MoveTo(9, 0);
    Type(QStringLiteral("@2 V:0\n  A  2  \n"));
    EXPECT_EQ(NotesOf(1), 1);
    EXPECT_TRUE(Switch(2, false));
    EXPECT_FALSE(Switch(1, false));
    EXPECT_TRUE(Switch(1, true));
}

TEST_F(WindowEditor, OpeningABrokenFileStillShowsItsBoxAndThePaneMarksIt) {
    // The D with duration 0 follows one good token of 8 characters, so the error is at column 9
    // and the C is kept. The box and the status line tell the same thing, the box over several
    // lines with the place last, the status on one line with the place first.
    Open(Write("bad.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4    D  0  \n"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Floating point division by zero.\nA duration of 0 has no length: a note lasts 1, 2, 4, 8, 16 or 32 "
              "(a whole note to a 32nd).\n\nLine 6, column 9");
    EXPECT_EQ(frm->Editor()->StatusText(),
              "Line 6, column 9: Floating point division by zero. A duration of 0 has no length: a note lasts 1, 2, "
              "4, 8, 16 or 32 (a whole note to a 32nd).");
    EXPECT_EQ(NotesOf(0), 1);
}

TEST_F(WindowEditor, CtrlSWritesTheTextKeepingLineEndsAndPermissionsAndTheTitleTellsItIsSaved) {
    const QString path = Write("tune.sng", Tune);
    // An uncommon mode, so that a save which creates the file anew with default permissions would
    // show.
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0640), 0);
    MainWindow& w = Open(path);
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - Tune (tune.sng)");
    MoveTo(7, 16);
    Type(QStringLiteral("e2"));
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - Tune (tune.sng) *");
    EXPECT_EQ(Read(path), Tune) << "nothing written before Ctrl+S";
    Key(Text(), Qt::Key_S, Qt::ControlModifier);
    // The loose "e2" is saved as typed and the line ends stay \r\n, though the pane was typed into
    // without them.
    EXPECT_EQ(Read(path), "{\r\nName: Tune\r\nRhythm: 4/4\r\nSpeed: 5\r\n}\r\n@1 V:0\r\n  C  4    D  4  e2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    // The mask keeps the permission bits and leaves out the file type that stat also returns.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - Tune (tune.sng)");
    EXPECT_TRUE(boxes.empty());

    // Save As: the new name, the old file as it was.
    const QString other = dir.filePath("other.sng");
    answers.saves.push_back(other);
    // Return ends the line with the loose note. The second file is expected to have it as the full
    // token "  E  2  ", and the added line with the \r\n of the others.
    Type(QStringLiteral("\n"));
    Key(Text(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.SongFile(), other);
    EXPECT_EQ(Read(other),
              "{\r\nName: Tune\r\nRhythm: 4/4\r\nSpeed: 5\r\n}\r\n@1 V:0\r\n  C  4    D  4    E  2  \r\n\r\n");
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - Tune (other.sng)");
}

// A file of another format shows as the song text it becomes; that text is
// saved only under a name the user gives, never over the file.
TEST_F(WindowEditor, ASongOfAnotherFormatShowsAsSongTextAndIsNeverSavedOverItsFile) {
    const std::string ringtone = "Ringer:d=4,o=5,b=222:c,8e\n";
    const QString path = Write("ringer.rtttl", ringtone);
    MainWindow& w = Open(path);
    EXPECT_TRUE(boxes.empty());
    // The ringtone's c has no duration of its own and takes the default d=4, while 8e brings its
    // own 8. Its octave 5 shows as the mark ">" before both notes.
    const std::string text = "{\nName: Ringer\nRhythm: 4/4\nSpeed: 5\nShift: 0\n}\n@1 V:0 N:Ringer\n> C  4  > E  8  \n";
    EXPECT_EQ(w.Editor()->Text(), EditableText(text));
    EXPECT_EQ(NotesOf(0), 2);
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - Ringer (ringer.rtttl)");

    Key(Text(), Qt::Key_S, Qt::ControlModifier);  // asked for a name, cancelled
    EXPECT_EQ(Read(path), ringtone);
    const QString saved = dir.filePath("ringer.sng");
    answers.saves.push_back(saved);
    Key(Text(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Read(path), ringtone);
    EXPECT_EQ(Read(saved), text);
    EXPECT_EQ(w.SongFile(), saved);
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - Ringer (ringer.sng)");
}

TEST_F(WindowEditor, UnsavedChangesAreAskedAboutBeforeClosingOpeningOrANewSong) {
    const QString path = Write("tune.sng", Tune);
    const QString other = Write("other.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@2 V:0\n  A  4  \n");
    MainWindow& w = Open(path);
    // Nothing changed: nothing asked.
    answers.opens.push_back(other);
    Key(&w, Qt::Key_F3);
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_EQ(w.SongFile(), other);
    // Opening may start the song, and edits made while it plays aren't read until it stops.
    if (w.Playing()) w.PlayStopClicked();

    Type(QStringLiteral("x"));
    // Cancel: the window stays, and so do the changes.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    Key(&w, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(w.SongFile(), other);
    ASSERT_EQ(answers.asked.size(), 2u);
    EXPECT_EQ(answers.asked[0], "other.sng");
    // Save: written, then the new song from its template.
    answers.unsaved.push_back(UnsavedAnswer::Save);
    Key(&w, Qt::Key_N, Qt::ControlModifier);
    // The x was typed at the very start of the text, before the opening brace, so the file shows
    // that the change was written before the new song took its place.
    EXPECT_EQ(Read(other).substr(0, 2), "x{");
    EXPECT_EQ(w.SongFile(), "");
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - New song");
    EXPECT_EQ(NotesOf(0), 6);
    EXPECT_TRUE(Switch(1, false));
    // A new song is saved through Save As; Discard lets the window close.
    Type(QStringLiteral("y"));
    // Discard needs no file name, so the window closes without a Save As dialog.
    answers.unsaved.push_back(UnsavedAnswer::Discard);
    EXPECT_TRUE(w.close());
}

TEST_F(WindowEditor, StartPlaysTheTextAsItStandsNotTheFile) {
    MainWindow& w = Open(Write("tune.sng", Tune));
    MoveTo(7, 0);
    Text()->setFocus();
    QTextCursor cursor = w.Editor()->TextEdit()->textCursor();
    // Moving with the anchor kept selects the whole line, so the first typed character replaces
    // both notes and the G is the only one left.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    w.Editor()->TextEdit()->setTextCursor(cursor);
    Type(QStringLiteral("  G  4  "));
    // Only messages after this point are looked at, since the recording also holds what was sent
    // when the window opened and perhaps played the song.
    const std::size_t before = backend->Recording()->Messages.size();
    Key(Text(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(w.Playing());
    w.PlaybackTimerFired(PlaybackTimerId);
    const std::vector<std::uint32_t> sent(backend->Recording()->Messages.begin() + static_cast<long>(before),
                                          backend->Recording()->Messages.end());
    // The value is a whole note-on for channel 1: status 0x90, note 67, velocity 50, or 0x324390.
    // Note 67 is the typed G and 60 the C that only the file still has.
    EXPECT_NE(std::find(sent.begin(), sent.end(), (50u << 16) | (67u << 8) | 0x90u), sent.end())
        << "the typed G did not sound";
    EXPECT_EQ(std::find(sent.begin(), sent.end(), (50u << 16) | (60u << 8) | 0x90u), sent.end())
        << "the C of the file sounded";
}

TEST_F(WindowEditor, ClicksOnNotesSelectTokensTheCursorMarksItsNoteAndSoundingTokensShow) {
    MainWindow& w = Open(Write("tune.sng", Tune));
    QWidget* pb = w.findChild<QWidget*>("pb");
    // D: the second note, at X 170.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(175, 100), pb->mapToGlobal(QPointF(175, 100)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pb, &press);
    ASSERT_TRUE(w.Score().StartMark().has_value()) << "the click still sets the start marker";
    // The click at 175 is taken to the note's own X of 170, not left where the mouse was.
    EXPECT_EQ(w.Score().StartMark()->X, 170);
    const QTextCursor selected = w.Editor()->TextEdit()->textCursor();
    EXPECT_EQ(selected.block().blockNumber(), 6);
    EXPECT_EQ(selected.selectedText(), "  D  4  ");

    // The cursor on the C token marks the C on the score, beside the D.
    const QImage onD = pb->grab(QRect(60, 0, 200, 380)).toImage();
    MoveTo(7, 3);
    QApplication::processEvents();
    const QImage onC = pb->grab(QRect(60, 0, 200, 380)).toImage();
    EXPECT_GT(test::DifferingPixels(onD.copy(0, 0, 60, 380), onC.copy(0, 0, 60, 380)), 100) << "C not marked";
    EXPECT_GT(test::DifferingPixels(onD.copy(90, 0, 60, 380), onC.copy(90, 0, 60, 380)), 100) << "D still marked";

    // Playing from D: its token is marked while it sounds, and no more after.
    w.PlayStopClicked();
    ASSERT_TRUE(w.Playing());
    w.PlaybackTimerFired(PlaybackTimerId);
    QList<QTextEdit::ExtraSelection> marks = w.Editor()->TextEdit()->extraSelections();
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0].cursor.selectedText(), "  D  4  ");
    w.PlayStopClicked();
    EXPECT_TRUE(w.Editor()->TextEdit()->extraSelections().isEmpty());
}

TEST_F(WindowEditor, AClickSelectsTheTokenOfTheStaffClickedInAChord) {
    // Tracks 1, 4 and 7, one per staff, each with a note in the first column.
    MainWindow& w = Open(Write("chord.sng",
                               "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4  \n@4 V:0\n  E  4  \n"
                               "@7 V:0\n  G  4  \n"));
    QWidget* pb = w.findChild<QWidget*>("pb");
    const struct { int y, line; } cases[] = {{60, 6}, {200, 8}, {330, 10}, {379, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(82, c.y), pb->mapToGlobal(QPointF(82, c.y)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pb, &press);
        EXPECT_EQ(w.Editor()->TextEdit()->textCursor().block().blockNumber() + 1, c.line);
        EXPECT_EQ(w.Editor()->TextEdit()->textCursor().selectedText().size(), 8);
    }
}

TEST_F(WindowEditor, ThePaneStandsUnderTheScoreWhenTheWindowIsTallEnough) {
    MainWindow& w = Open(Write("tune.sng", Tune));
    auto* melody = w.findChild<QWidget*>("GroupBox3");
    auto* score = w.findChild<QScrollArea*>("ScrollBox1");
    EXPECT_GT(w.Editor()->geometry().left(), melody->geometry().right()) << "beside the score at the first size";
    // The extra 200 pixels are enough for the pane to move below the score; taking them away again
    // must bring it back beside it, so the layout follows the size in both directions.
    w.resize(w.width(), w.height() + 200);
    EXPECT_GT(w.Editor()->geometry().top(), melody->geometry().bottom());
    EXPECT_EQ(score->height(), 400) << "the staves keep their height";
    EXPECT_EQ(melody->width(), w.width() - 7);
    EXPECT_GT(w.Editor()->height(), 150);
    w.resize(w.width(), w.height() - 200);
    EXPECT_GT(w.Editor()->geometry().left(), melody->geometry().right());
}

TEST_F(WindowEditor, EditsWhilePlayingAreReadWhenPlaybackStops) {
    MainWindow& w = Open(Write("tune.sng", Tune));
    Key(Text(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(w.Playing());
    MoveTo(7, 16);
    Type(QStringLiteral("  E  4  "));
    // The player is still working through the song that was read before the start, so the note
    // just typed must not appear in it until the second Ctrl+Space has stopped it.
    EXPECT_EQ(NotesOf(0), 2) << "the song changed under the player";
    Key(Text(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_FALSE(w.Playing());
    Settle();
    EXPECT_EQ(NotesOf(0), 3);
}

TEST_F(WindowEditor, ANewSongIsSavedUnderANameAndADropWithChangesAsksFirst) {
    MainWindow& w = Open(Write("tune.sng", Tune));
    Key(&w, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(w.windowTitle(), "Brimolet by Ostravel - New song");
    // A new cursor on the document starts at its beginning, so it is moved to the end and then
    // given to the pane. Without that the token would be typed in front of the song.
    QTextCursor end(w.Editor()->TextEdit()->document());
    end.movePosition(QTextCursor::End);
    w.Editor()->TextEdit()->setTextCursor(end);
    Type(QStringLiteral("  A  1  "));
    const QString named = dir.filePath("mine.sng");
    answers.saves.push_back(named);
    Key(Text(), Qt::Key_S, Qt::ControlModifier);
    const std::string saved = Read(named);
    // The first 24 characters are "{\n" (2), "Name: New song\n" (15) and "Rhythm:" (7). The
    // template's header must be there, and the typed token must be the last 8 characters.
    EXPECT_EQ(saved.substr(0, 24), "{\nName: New song\nRhythm:");
    EXPECT_EQ(saved.substr(saved.size() - 8), "  A  1  ");
    EXPECT_EQ(w.SongFile(), named);
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - New song (mine.sng)");

    // Changed again, a dropped song waits for the answer: Cancel keeps both.
    Type(QStringLiteral("  B  1  "));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Write("dropped.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  A  4  \n"))});
    // A drop follows only a drag that was accepted on entering, so both events are sent, in that
    // order, with the same data, which must outlive them.
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    // Lets work queued by the drop run before the checks. With no answer queued the question is
    // cancelled, so the song, its file and the typed note all stay.
    Settle();
    ASSERT_EQ(answers.asked, std::vector<QString>{"mine.sng"});
    EXPECT_EQ(w.SongFile(), named);
    EXPECT_TRUE(w.Editor()->IsModified());
}

TEST_F(WindowEditor, StartReadsAnUnchangedTextsFileAgainAndThePaneShowsWhatPlays) {
    const QString path = Write("tune.sng", Tune);
    MainWindow& w = Open(path);
    // Changes the file while the window has it open with no edits of its own. Start then reads it
    // again; had the text been changed in the pane, that text would play instead.
    Write("tune.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  G  4  \n");
    Key(Text(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(w.Playing());
    EXPECT_EQ(w.Editor()->Text(), "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  G  4  \n");
    EXPECT_FALSE(w.Editor()->IsModified());
    EXPECT_EQ(NotesOf(0), 1);
}

}  // namespace
}  // namespace brimolet
