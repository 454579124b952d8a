// The window over its document: every view shows the one song open, a new
// song shows and plays, a failed open changes nothing, a typo hides no other
// track, and the name, the redo key, a click's mark, the first focus and the
// reader's hints are what a user of an editor expects.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <memory>
#include <vector>

#include "TestFiles.h"
#include "app/EditorDialogs.h"
#include "app/ErrorBox.h"
#include "app/MainWindow.h"
#include "app/SongEditor.h"
#include "app/SongExport.h"
#include "app/SongFileDialog.h"
#include "formats/MidiBytes.h"
#include "playback/devices/MidiDevices.h"
#include "support/RecordingOutput.h"

namespace brimolet {
namespace {

constexpr char TwoTracks[] =
    "{\n"
    "Name: Two tracks\n"
    "Rhythm: 4/4\n"
    "Speed: 5\n"
    "Shift: 0\n"
    "}\n"
    "@1 V:0\n"
    "  C  4    D  4    E  4    F  4  \n"
    "@2 V:0\n"
    "  C  1    E  1    G  1  \n";

// One object plays all three dialogs; the two Execute overloads differ only by their parameters,
// so the four-argument one is the export dialog. It counts the request and then cancels, so a test
// can see that export got as far as asking without a file being written. AskToSave answers
// Discard, so leftover changes don't hold up a test here.
struct Answers : SongFileDialog, EditorDialogs, ExportFileDialog {
    std::deque<QString> opens, saves;  // none left: cancelled
    int exportsAsked = 0;
    std::optional<QString> Execute(QWidget*, const QString&, const QString&, const QStringList&) override {
        ++exportsAsked;
        return std::nullopt;
    }
    std::optional<QString> Execute(QWidget*, const QString&) override { return Next(opens); }
    std::optional<QString> SaveAs(QWidget*, const QString&) override { return Next(saves); }
    UnsavedAnswer AskToSave(QWidget*, const QString&) override { return UnsavedAnswer::Discard; }
    // Answers are used in the order they were queued, one per dialog. An empty queue acts as a
    // cancelled dialog, so a test must push its answer before the key that opens the dialog.
    static std::optional<QString> Next(std::deque<QString>& queue) {
        if (queue.empty()) return std::nullopt;
        QString answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

// A message packs the status in its low byte, the note in bits 8 to 14 and the velocity in bits 16
// to 22. 0x323C90 is a note-on for note 60 at velocity 50; 0x003C90 has velocity 0, which MIDI
// treats as a note-off, so it doesn't count.
bool IsNoteOn(std::uint32_t m) { return (m & 0xF0) == 0x90 && ((m >> 16) & 0x7F) != 0; }

// Members are built from top to bottom and destroyed in reverse, so their order matters: backend
// must exist before devices takes it, the two text lists before the presenters that write to them,
// and frm stands last so that the window goes before the devices and dialogs it was given pointers
// to.
class WindowDocument : public testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    MidiDevices devices{{backend}};
    Answers answers;
    std::vector<QString> errors, information;
    ErrorPresenter previousError =
        SetErrorPresenter([this](const QString&, const QString& text) { errors.push_back(text); });
    ErrorPresenter previousInformation =
        SetInformationPresenter([this](const QString&, const QString& text) { information.push_back(text); });
    std::unique_ptr<MainWindow> frm;

    // The presenters capture this fixture, so the earlier ones are put back before the lists they
    // write to are destroyed; otherwise a box raised after the test would write into freed memory.
    ~WindowDocument() override {
        SetErrorPresenter(previousError);
        SetInformationPresenter(previousInformation);
    }

    QString Write(const char* name, std::string_view bytes) { return test::WriteFile(dir.filePath(name), bytes); }

    // The window shown, stopped, with `song` open (none: the Open dialog cancelled).
    MainWindow& Create(const QString& song = {}) {
        MainWindowServices services;
        services.SettingsPath = dir.filePath("Brimolet.ini");
        services.Devices = &devices;
        services.OpenDialog = &answers;
        services.Dialogs = &answers;
        services.ExportDialog = &answers;
        if (!song.isEmpty()) services.Arguments = {song};
        frm = std::make_unique<MainWindow>(services);
        RunHandler([&] { frm->StartUp(); });
        // PlayStopClicked toggles, so it is called only if starting up began playback; called on a
        // stopped window it would start the song.
        if (frm->Playing()) RunHandler([&] { frm->PlayStopClicked(); });
        frm->show();
        // Qt reports a focus widget only for the active window, and the focus test reads it.
        QApplication::setActiveWindow(frm.get());
        QApplication::processEvents();
        return *frm;
    }
    template <class T>
    T* Control(const char* name) const {
        return test::FindControl<T>(frm.get(), name);
    }
    // Switch n is the check box named "cb" plus n and counts from 1, while NotesOf counts from 0:
    // track 1 is Switch(1) and NotesOf(0).
    QCheckBox* Switch(int n) const { return Control<QCheckBox>(("cb" + std::to_string(n)).c_str()); }
    QWidget* Text() const { return frm->Editor()->TextEdit(); }

    // The event goes straight to the target and is handled before this returns, whichever widget
    // has the focus. No key release follows.
    void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &press);
    }
    void ShowText() {
        if (!frm->EditorShown()) Key(frm.get(), Qt::Key_E, Qt::ControlModifier);
    }
    // Typed in the text pane at the end of line `line`, then read.
    void TypeAtEnd(int line, const QString& text) {
        ShowText();
        QTextCursor cursor(frm->Editor()->TextEdit()->document()->findBlockByNumber(line - 1));
        cursor.movePosition(QTextCursor::EndOfBlock);
        frm->Editor()->TextEdit()->setTextCursor(cursor);
        for (QChar c : text) Key(Text(), c.toUpper().unicode(), Qt::NoModifier, QString(c));
        Settle();
    }
    // Typed text is read later, from the event loop, so the loop is turned until no edit is
    // pending. It turns at least 3 times to let other queued work through, and at most 50 times so
    // that an edit that stays pending fails the test instead of hanging it.
    void Settle() {
        for (int i = 0; i < 50 && (frm->EditPending() || i < 3); ++i) QApplication::processEvents();
    }
    // A note takes two events, so half the count is the number of notes. Rests count too: typing "
    // r8" after four notes is expected to give 5.
    int NotesOf(int track) const { return frm->Document().Shown().Tracks[static_cast<std::size_t>(track)].EventCount() / 2; }
    // Looks through the whole recording, not just what was sent since the last call, so front() is
    // the first note sounded in the test.
    std::vector<std::uint32_t> NotesOn() const {
        std::vector<std::uint32_t> on;
        for (std::uint32_t m : backend->Recording()->Messages)
            if (IsNoteOn(m)) on.push_back(m);
        return on;
    }
};

TEST_F(WindowDocument, CtrlNBeginsASongThatShowsPlaysAndSaves) {
    MainWindow& w = Create();
    Key(&w, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - New song");
    EXPECT_EQ(Control<QLineEdit>("eName")->text(), " New song");
    EXPECT_EQ(NotesOf(0), 6);
    EXPECT_TRUE(Switch(1)->isChecked());
    // The score is drawn, not the hint of an empty window.
    EXPECT_GT(Control<QWidget>("pb")->width(), Control<QScrollArea>("ScrollBox1")->viewport()->width());
    EXPECT_FALSE(Control<QLabel>("lTime")->text().isEmpty());

    TypeAtEnd(9, QStringLiteral(" a4"));
    EXPECT_EQ(NotesOf(0), 7);
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - New song *");
    // Ctrl+Space starts playback here and stops it further down. Plain Space would type a blank in
    // the pane.
    Key(Text(), Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(w.Playing());
    EXPECT_TRUE(information.empty());
    // The timer's handler is called directly, so the first notes are sent at once and the test
    // needn't wait for a real tick.
    w.PlaybackTimerFired(PlaybackTimerId);
    ASSERT_FALSE(NotesOn().empty());
    EXPECT_EQ((NotesOn().front() >> 8) & 0x7F, 60u) << "its first C";
    Key(Text(), Qt::Key_Space, Qt::ControlModifier);

    const QString saved = dir.filePath("mine.sng");
    answers.saves.push_back(saved);
    Key(Text(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(w.SongFile(), saved);
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - New song (mine.sng)");
    EXPECT_EQ(NotesOf(0), 7);
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowDocument, AFileThatFailsToOpenChangesNothingInTheWindow) {
    const QString good = Write("two.sng", TwoTracks);
    const QString fifo = dir.filePath("fifo.sng");
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does. The window must refuse it without waiting, or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The length 14 is given for the first file because its bytes contain zeros, and a string
    // built from the literal alone would end at the first one.
    const QString files[] = {
        Write("broken.mid", std::string("MThd\0\0\0\6\0\2\0\1\0\x60", 14)),
        Write("empty.rtttl", ""),
        fifo,
        dir.filePath("missing.sng"),
    };
    MainWindow& w = Create(good);
    ShowText();
    Switch(2)->click();  // the user's choice, kept too
    const QString title = w.windowTitle(), text = QString::fromStdString(w.Editor()->Text());
    const QString name = Control<QLineEdit>("eName")->text();
    // The score is compared as pixels, so even a cleared mark or a shifted note would count as a
    // change. The same rectangle is grabbed again after each failed open.
    const QImage score = Control<QWidget>("pb")->grab(QRect(0, 0, 600, 380)).toImage();
    for (const QString& file : files) {
        // Through the Open dialog, and handed over by a second launch.
        for (bool handed : {false, true}) {
            SCOPED_TRACE(file.toStdString() + (handed ? " handed over" : " opened"));
            // Emptied for each of the eight rounds, four files opened two ways, so that a size of
            // 1 means exactly one box for this attempt.
            errors.clear();
            if (handed) {
                RunHandler([&] { w.OpenAsOpenDoes(file); });
            } else {
                answers.opens.push_back(file);
                Key(&w, Qt::Key_F3);
            }
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_TRUE(errors[0].contains(file)) << "the box names the file: " << errors[0].toStdString();
            EXPECT_EQ(w.SongFile(), good);
            EXPECT_EQ(w.windowTitle(), title);
            EXPECT_EQ(QString::fromStdString(w.Editor()->Text()), text);
            EXPECT_EQ(Control<QLineEdit>("eName")->text(), name);
            EXPECT_EQ(NotesOf(1), 3);
            EXPECT_FALSE(Switch(2)->isChecked());
            EXPECT_EQ(Control<QWidget>("pb")->grab(QRect(0, 0, 600, 380)).toImage(), score);
        }
    }
    // Start plays the song still open.
    w.PlayStopClicked();
    ASSERT_TRUE(w.Playing());
    w.PlaybackTimerFired(PlaybackTimerId);
    // Both tracks begin with a C, so the pitch alone couldn't tell whether track 2 sounded; the
    // count of one does.
    ASSERT_EQ(NotesOn().size(), 1u) << "track 2 stays switched off";
    EXPECT_EQ((NotesOn().front() >> 8) & 0x7F, 60u);
}

TEST_F(WindowDocument, ATypoKeepsTheOtherTracksTheirSwitchesAndTheSongsLength) {
    MainWindow& w = Create(Write("two.sng", TwoTracks));
    const QString length = Control<QLabel>("lTime")->text();
    // Track 2 holds three whole notes and track 1 four quarters, one whole. The longest text typed
    // below adds 1/4 + 1/8 + 1/2, making track 1 1.875 wholes, still shorter than track 2, so the
    // length must stay the same.
    ASSERT_EQ(length, "0:00 / 0:03") << "track 2's length";
    struct Case {
        const char* typed;  // at the end of track 1's note line
        int track1Notes;
        bool error;
    };
    const Case cases[] = {
        {" c4 r8 >c2", 7, false},  // loose notes read as they will be formatted
        {" r8", 5, false},
        {" x", 4, true},
    };
    // Each case starts from the untouched four notes because the one before it ends with an undo.
    // For " x" the expected 4 means that the notes before the typo are kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeAtEnd(8, QString::fromLatin1(c.typed));
        EXPECT_EQ(NotesOf(0), c.track1Notes);
        EXPECT_EQ(NotesOf(1), 3) << "track 2 whole";
        EXPECT_TRUE(Switch(2)->isEnabled());
        EXPECT_TRUE(Switch(2)->isChecked());
        EXPECT_EQ(Control<QLabel>("lTime")->text(), length);
        EXPECT_EQ(w.Editor()->StatusText().isEmpty(), !c.error) << w.Editor()->StatusText().toStdString();
        // A single undo must take back the whole typed text, however many keys it took.
        Key(Text(), Qt::Key_Z, Qt::ControlModifier);
        Settle();
        ASSERT_EQ(NotesOf(0), 4) << "undone";
    }
    EXPECT_TRUE(errors.empty()) << "no box while typing";
}

TEST_F(WindowDocument, CtrlYRedoesAsCtrlShiftZDoes) {
    MainWindow& w = Create(Write("two.sng", TwoTracks));
    for (const QKeyCombination redo : {QKeyCombination(Qt::ControlModifier, Qt::Key_Y),
                                       QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z)}) {
        TypeAtEnd(8, QStringLiteral(" g4"));
        ASSERT_EQ(NotesOf(0), 5);
        Key(Text(), Qt::Key_Z, Qt::ControlModifier);
        Settle();
        ASSERT_EQ(NotesOf(0), 4);
        Key(Text(), redo.key(), redo.keyboardModifiers());
        Settle();
        EXPECT_EQ(NotesOf(0), 5) << "redone";
        // Undone again so that the second key starts from the same four notes, and so that the
        // loop ends on the text of the file, which the title check after it relies on.
        Key(Text(), Qt::Key_Z, Qt::ControlModifier);
        Settle();
    }
    EXPECT_FALSE(w.windowTitle().endsWith(QLatin1Char('*'))) << "back to the saved text";
}

// Blue pixels of the cursor's note box in columns [left, left + width) of the score.
int BoxPixels(const QImage& score, int left, int width) {
    int blue = 0;
    for (int y = 0; y < score.height(); ++y)
        for (int x = left; x < left + width; ++x) {
            const QColor c = score.pixelColor(x, y);
            // A pure blue pixel (0, 0, 255) passes. White fails on its red and black on its blue,
            // so plain paper and ink don't count.
            if (c.blue() > 200 && c.red() < 60 && c.green() < 120) ++blue;
        }
    return blue;
}

TEST_F(WindowDocument, AClickOnANoteMarksThatNoteNotTheNextOne) {
    MainWindow& w = Create(Write("two.sng", TwoTracks));
    ShowText();
    QWidget* pb = Control<QWidget>("pb");
    // Track 1's notes stand at X 80, 170, 260 and 350; a click on D's column.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(172, 60), pb->mapToGlobal(QPointF(172, 60)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pb, &press);
    QApplication::processEvents();
    EXPECT_EQ(w.Editor()->TextEdit()->textCursor().selectedText(), "  D  4  ");
    const QImage score = pb->grab(QRect(0, 0, 500, 380)).toImage();
    // The two strips are 30 pixels wide and start 12 left of the note's X: 158 to 187 for D and
    // 248 to 277 for E. They don't overlap, so a box drawn on one note can't be counted for the
    // other.
    EXPECT_GT(BoxPixels(score, 170 - 12, 30), 50) << "on D";
    EXPECT_EQ(BoxPixels(score, 260 - 12, 30), 0) << "not on E";
}

TEST_F(WindowDocument, ASongWithoutANameIsCalledAfterItsFile) {
    using namespace test;
    const QString midi =
        Write("nameless tune.mid", Smf(0, 96, {Event(0, {0x90, 64, 90}) + Event(96, {0x80, 64, 0})}));
    // With no name in the song the title shows the file name alone, without the "name (file)"
    // form, while the document's name drops the extension. The note's on and off events make the
    // count of 1.
    MainWindow& w = Create(midi);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - nameless tune.mid");
    EXPECT_EQ(w.Document().Name(), "nameless tune");
    EXPECT_EQ(NotesOf(0), 1);
}

// Export converts the song's file: with changes not saved it says to save
// first instead of exporting what the file still holds.
TEST_F(WindowDocument, ExportWithUnsavedChangesAsksToSaveFirst) {
    MainWindow& w = Create(Write("two.sng", TwoTracks));
    // With nothing changed the export dialog is reached, and its cancelled answer ends the export.
    // This sets the count that must stand still once there are unsaved changes.
    RunHandler([&] { w.ExportSong(); });
    EXPECT_EQ(answers.exportsAsked, 1);
    TypeAtEnd(8, QStringLiteral(" g4"));
    RunHandler([&] { w.ExportSong(); });
    EXPECT_EQ(answers.exportsAsked, 1) << "no export of the file without the change";
    ASSERT_EQ(information.size(), 1u);
    EXPECT_TRUE(information[0].contains(QStringLiteral("Save them first"))) << information[0].toStdString();
    // No name is queued in answers.saves, so a Save As dialog would be cancelled here. The export
    // after it goes through only if Ctrl+S writes the open file itself.
    Key(Text(), Qt::Key_S, Qt::ControlModifier);
    RunHandler([&] { w.ExportSong(); });
    EXPECT_EQ(answers.exportsAsked, 2) << "saved: the file holds the song";
}

TEST_F(WindowDocument, ANearMissGetsTheHintOfTheRightForm) {
    MainWindow& w = Create(Write("two.sng", TwoTracks));
    // The octave or sharp mark is easily put before the letter; the status line should quote the
    // typed note put right, "f#16" for "#f16".
    TypeAtEnd(8, QStringLiteral(" #f16"));
    EXPECT_TRUE(w.Editor()->StatusText().contains(QStringLiteral("Did you mean \"f#16\"")))
        << w.Editor()->StatusText().toStdString();
}

TEST_F(WindowDocument, TheWheelOverAListRightAfterLaunchChangesNothing) {
    Create(Write("two.sng", TwoTracks));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "pb") << "the keyboard starts on the score";
    for (const char* name : {"cbInstrument", "cbDevices"}) {
        auto* list = Control<QComboBox>(name);
        const int before = list->currentIndex();
        const QPointF at(list->width() / 2, list->height() / 2);
        // One notch of a wheel is 120 units, so -240 is two notches down, which would normally
        // move a combo box's selection. The event is sent to the list's centre while the focus is
        // on the score.
        QWheelEvent wheel(at, list->mapToGlobal(at), {}, {0, -240}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(list, &wheel);
        EXPECT_EQ(list->currentIndex(), before) << name;
    }
}

}  // namespace
}  // namespace brimolet
