// The window's menu, its keys beyond Space, F3 and Escape, what it keeps
// between runs and what it says about itself.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "TestFiles.h"
#include "app/EditorDialogs.h"
#include "app/ErrorBox.h"
#include "app/MainMenu.h"
#include "app/SongEditor.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/SongExport.h"
#include "app/SongFileDialog.h"
#include "app/WindowState.h"
#include "playback/devices/MidiDevices.h"
#include "support/RecordingOutput.h"

namespace brimolet {
namespace {

// Track 1: C, D, E quarters (270 ms each); track 3: a G half note.
constexpr char Tune[] =
    "{\nName: Test tune\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0\n  C  4    D  4    E  4  \n@3 V:10\n  G  2  \n";

// Stands in for the Open dialog. Each call takes one answer from the front of the queue; an empty
// queue answers as a cancelled dialog, so a test that only counts calls need not fill it.
struct AnsweringDialog : SongFileDialog {
    std::deque<std::optional<QString>> answers;
    int calls = 0;
    std::optional<QString> Execute(QWidget*, const QString&) override {
        ++calls;
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Stands in for the export dialog and records what the window proposed. Unlike the queue above,
// answer stays set for later calls until a test changes it.
struct AnsweringExportDialog : ExportFileDialog {
    std::optional<QString> answer;
    QStringList extensions;
    QString name;
    std::optional<QString> Execute(QWidget*, const QString&, const QString& proposed,
                                   const QStringList& offered) override {
        name = proposed;
        extensions = offered;
        return answer;
    }
};

// Answers the unsaved-changes question with Cancel and counts it.
struct KeepingDialogs : EditorDialogs {
    int asked = 0;
    // Saving under a new name is answered as cancelled, so no test writes a song by this way.
    std::optional<QString> SaveAs(QWidget*, const QString&) override { return std::nullopt; }
    UnsavedAnswer AskToSave(QWidget*, const QString&) override {
        ++asked;
        return UnsavedAnswer::Cancel;
    }
};

// Every box the window shows, errors and information apart.
struct Boxes {
    // Catches the texts in vectors, so no box waits for a click. The presenters are global and
    // capture this object, so the destructor must put the previous ones back before the vectors
    // go.
    std::vector<QString> errors, information;
    ErrorPresenter previousError, previousInformation;
    Boxes() {
        previousError = SetErrorPresenter([this](const QString&, const QString& t) { errors.push_back(t); });
        previousInformation =
            SetInformationPresenter([this](const QString&, const QString& t) { information.push_back(t); });
    }
    ~Boxes() {
        SetErrorPresenter(previousError);
        SetInformationPresenter(previousInformation);
    }
};

class WindowCommands : public testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<RecordingBackend> backend =
        std::make_shared<RecordingBackend>(std::vector<std::optional<std::string>>{"Recorder"});
    MidiDevices devices{{backend}};
    AnsweringDialog dialog;
    AnsweringExportDialog exportDialog;
    KeepingDialogs editorDialogs;
    Boxes boxes;
    std::unique_ptr<MainWindow> frm;

    // Inside the test's own folder, so tests do not share settings, while two windows made in one
    // test do.
    QString SettingsPath() const { return dir.filePath("Brimolet/Brimolet.ini"); }

    QString WriteSong(const QString& name, const std::string& text) {
        return test::WriteFile(dir.filePath(name), text);
    }

    // Starts a run of the program; a second call in the same test stands for the next run. The
    // earlier window is shut down before the new one is built, so the new one finds what was kept.
    // Assigning frm destroys the earlier window, so a reference from the earlier call must not be
    // used afterwards.
    MainWindow& Create(QStringList arguments = {}) {
        if (frm) RunHandler([&] { frm->ShutDown(); });
        MainWindowServices services;
        services.SettingsPath = SettingsPath();
        services.Devices = &devices;
        services.OpenDialog = &dialog;
        services.ExportDialog = &exportDialog;
        services.Dialogs = &editorDialogs;
        services.Arguments = std::move(arguments);
        frm = std::make_unique<MainWindow>(services);
        RunHandler([&] { frm->StartUp(); });
        return *frm;
    }

    template <class T>
    T* Control(const char* name) const {
        return test::FindControl<T>(frm.get(), name);
    }
    // n counts tracks from 1, so Switch(3) is the control named "cb3".
    QCheckBox* Switch(int n) const { return Control<QCheckBox>(("cb" + std::to_string(n)).c_str()); }
    QScrollBar* ScoreBar() const { return Control<QScrollArea>("ScrollBox1")->horizontalScrollBar(); }

    // Sends the press straight to the focused widget, or to the window if nothing has the focus. A
    // key the widget ignores is passed on by Qt to its parents, which is how window keys work
    // while a control is focused.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : frm.get();
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &press);
    }
    // The window shown and active, so that focus moves as on a desktop.
    void Show(MainWindow& w) {
        w.show();
        QApplication::setActiveWindow(&w);
        w.activateWindow();
        QApplication::processEvents();
    }
    // Finds the first entry whose text begins this way. The ampersand is part of the text and must
    // be given. A missing entry fails the test and gives null.
    QAction* Entry(QMenu* menu, const QString& startsWith) const {
        for (QAction* a : menu->actions())
            if (a->text().startsWith(startsWith)) return a;
        ADD_FAILURE() << "no entry " << startsWith.toStdString();
        return nullptr;
    }
    // A song of `notes` quarter notes on track 1: several pages of score.
    QString LongSong(int notes) {
        // C and E alternate, and at speed 5 a quarter lasts 270 ms, so 300 notes make 81 seconds.
        std::string text = "{\nName: Long\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
        for (int i = 0; i < notes; ++i) text += i % 2 ? "  E  4  " : "  C  4  ";
        return WriteSong("long.sng", text + "\n");
    }
};

TEST_F(WindowCommands, LeftAndRightMoveTheStartMarkerAColumnAtATime) {
    MainWindow& w = Create({WriteSong("tune.sng", Tune)});
    // A song passed as an argument is already playing after Create, so this click stops it.
    w.PlayStopClicked();  // stopped
    struct Step {
        int key;
        std::optional<double> markMs;
    };
    // The steps run in order, each from where the one before left the marker. No marker is a state
    // of its own before the first column: Right leaves it for 0 ms, and Left from 0 ms returns to
    // it.
    const Step steps[] = {
        {Qt::Key_Left, std::nullopt},  // no marker: nothing to move back
        {Qt::Key_Right, 0.0},          // the first column, C and G
        {Qt::Key_Right, 270.0},       {Qt::Key_Right, 540.0},
        {Qt::Key_Right, 540.0},  // the last column stays
        {Qt::Key_Left, 270.0},        {Qt::Key_Left, 0.0},
        {Qt::Key_Left, std::nullopt},  // back before the first: from the top
    };
    for (const Step& step : steps) {
        Key(step.key);
        // Compared before the time is read, so a missing marker ends the test instead of being
        // dereferenced.
        ASSERT_EQ(w.Score().StartMark().has_value(), step.markMs.has_value()) << step.key;
        if (step.markMs) {
            EXPECT_EQ(w.Score().StartMark()->TimeMs, *step.markMs);
        }
    }
    // Only played tracks have columns: without track 1 only G's is left.
    Switch(1)->click();
    // The first press sets the marker at 0 ms, where the G starts. The second finds no later
    // column, since D and E belong to the track switched off, and stays.
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    ASSERT_TRUE(w.Score().StartMark().has_value());
    EXPECT_EQ(w.Score().StartMark()->TimeMs, 0.0);
    // While playing a move goes on from the new column at once.
    Switch(1)->click();
    // The marker still stands at 0 ms, and with track 1 back on the next column is D at 270 ms.
    w.PlayStopClicked();
    ASSERT_TRUE(w.Playing());
    Key(Qt::Key_Right);
    EXPECT_EQ(w.Score().StartMark()->TimeMs, 270.0);
    // The timeline has to move with the marker; a marker moved alone would leave playback at the
    // old place.
    EXPECT_EQ(w.Timeline().LastFireTime, 270.0);
    EXPECT_FALSE(Control<QLabel>("lTime")->text().isEmpty());
}

TEST_F(WindowCommands, HomeEndAndThePageKeysMoveTheView) {
    MainWindow& w = Create({LongSong(300)});
    w.PlayStopClicked();
    Show(w);
    QScrollBar* bar = ScoreBar();
    // More than three pages of travel, so that two Page Down presses land on exact multiples and
    // are not cut short by the end.
    ASSERT_GT(bar->maximum(), 3 * w.Score().BoxWidth());
    const int page = w.Score().BoxWidth();
    struct Step {
        int key;
        int position;
    };
    // A page is the visible width of the score. The two presses at the ends, Page Down after End
    // and Page Up after Home, must leave the bar at its limit.
    const Step steps[] = {{Qt::Key_PageDown, page},
                          {Qt::Key_PageDown, 2 * page},
                          {Qt::Key_PageUp, page},
                          {Qt::Key_End, bar->maximum()},
                          {Qt::Key_PageDown, bar->maximum()},
                          {Qt::Key_Home, 0},
                          {Qt::Key_PageUp, 0}};
    for (const Step& step : steps) {
        Key(step.key);
        EXPECT_EQ(bar->value(), step.position) << step.key;
    }
}

TEST_F(WindowCommands, CtrlLettersOpenAndQuitAndF1ShowsTheKeys) {
    MainWindow& w = Create({WriteSong("tune.sng", Tune)});
    Show(w);
    Key(Qt::Key_O);  // a plain letter does nothing
    EXPECT_EQ(dialog.calls, 0);
    EXPECT_TRUE(w.Playing());
    // The answer queue is empty, so the dialog counts as cancelled: playback stops although no
    // other song is chosen.
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialog.calls, 1);
    EXPECT_FALSE(w.Playing()) << "Open stops first, as F3 does";

    Key(Qt::Key_F1);
    ASSERT_EQ(boxes.information.size(), 1u);
    // The box is checked against the window's own table of keys, so a key added to the table must
    // also reach the help text.
    for (const KeyHelp& key : WindowKeys()) {
        EXPECT_TRUE(boxes.information[0].contains(QString::fromLatin1(key.Keys))) << key.Keys;
        EXPECT_TRUE(boxes.information[0].contains(QString::fromLatin1(key.Does))) << key.Does;
    }
    // Without Ctrl the letter must not close the window.
    Key(Qt::Key_Q);
    EXPECT_TRUE(w.isVisible());
    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(WindowCommands, TabGoesThroughTheControlsWhichTheirKeysThenWork) {
    MainWindow& w = Create({WriteSong("tune.sng", Tune)});
    w.PlayStopClicked();
    Show(w);
    // Gives the walk a known start. The five names below make one full round, ending on this
    // control again.
    Control<QComboBox>("cbDevices")->setFocus();
    // Disabled switches (tracks without notes) are passed over.
    const char* const forward[] = {"cbInstrument", "tbVolume", "cb1", "cb3", "cbDevices"};
    for (const char* name : forward) {
        Key(Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), name);
    }
    // One step back from the first control wraps to the last, which is the switch of track 3.
    Key(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "cb3");

    // Return switches a focused track off, as a click does: the score follows.
    ASSERT_TRUE(Switch(3)->isChecked());
    Key(Qt::Key_Return);
    EXPECT_FALSE(Switch(3)->isChecked());
    // The focused volume takes Up and Down; the lists do not move on them.
    auto* volume = Control<QSlider>("tbVolume");
    // Two steps up and one down end at 51, so the slider starts at 50 and moves by 1. The label
    // must follow the keys as well.
    volume->setFocus();
    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    Key(Qt::Key_Down);
    EXPECT_EQ(volume->value(), 51);
    EXPECT_EQ(Control<QLabel>("Label7")->text(), "Volume 51");
    auto* instruments = Control<QComboBox>("cbInstrument");
    instruments->setFocus();
    Key(Qt::Key_Down);
    // Still the first row: Down on a closed list must not change the instrument.
    EXPECT_EQ(instruments->currentIndex(), 0);
    // Return opens a focused list, at most about 20 rows high.
    Key(Qt::Key_Return);
    QAbstractItemView* rows = instruments->view();
    ASSERT_TRUE(rows->isVisible());
    // The row height is asked of the view, so the limits below count rows and do not depend on the
    // font. One spare row and 8 pixels leave room for the frame.
    const int rowHeight = rows->sizeHintForRow(0);
    EXPECT_LE(rows->window()->height(), 21 * rowHeight + 8);
    EXPECT_GE(rows->window()->height(), 15 * rowHeight);
    instruments->hidePopup();
}

TEST_F(WindowCommands, TheMenuRunsTheCommandsAndSaysWhatPlaybackDoes) {
    MainWindow& w = Create({WriteSong("tune.sng", Tune)});
    MainMenu& menu = w.Menu();
    ASSERT_TRUE(w.Playing());
    // The entry is one action whose text changes with playback, so the same pointer serves to stop
    // and to start again.
    QAction* startStop = Entry(menu.Play(), "&Stop");
    ASSERT_NE(startStop, nullptr);
    startStop->trigger();
    EXPECT_FALSE(w.Playing());
    EXPECT_TRUE(startStop->text().startsWith("&Start"));
    EXPECT_EQ(Control<SkinnedButton>("dsButton2")->toolTip(), "Play song (Space)");
    startStop->trigger();
    EXPECT_TRUE(w.Playing());
    EXPECT_EQ(Control<SkinnedButton>("dsButton2")->toolTip(), "Stop playing (Space)");

    // Back to the start: the marker off, playing from the top.
    Key(Qt::Key_Right);
    // The first press sets the marker on the first column and the second moves it to 270 ms, so
    // going back has something to undo.
    Key(Qt::Key_Right);
    ASSERT_TRUE(w.Score().StartMark().has_value());
    Entry(menu.Play(), "&Back")->trigger();
    EXPECT_FALSE(w.Score().StartMark().has_value());
    EXPECT_EQ(w.Timeline().LastFireTime, 0.0);

    Entry(menu.File(), "&Open")->trigger();
    // The dialog is answered as cancelled, so the song stays open for the editor steps that
    // follow.
    EXPECT_EQ(dialog.calls, 1);
    // The song text's entries stand in File too.
    ASSERT_FALSE(w.EditorShown());
    Entry(menu.File(), "Song &text")->trigger();
    EXPECT_TRUE(w.EditorShown());
    for (const char* entry : {"&New", "&Save", "Save &as", "&Print"})
        EXPECT_NE(Entry(menu.File(), entry), nullptr) << entry;
    // The third menu of the bar, counted from 0; it is reached by position here, so a menu put in
    // before it would break this line.
    Entry(menu.Root()->actions().value(2)->menu(), "&About")->trigger();
    ASSERT_EQ(boxes.information.size(), 1u);
    EXPECT_TRUE(boxes.information[0].startsWith("Brimolet 0.")) << boxes.information[0].toStdString();
    for (const char* part : {"Qt", "FluidSynth", "RtMidi", "JACK", "minIni", "libsndfile", "libzip"})
        EXPECT_TRUE(boxes.information[0].contains(QLatin1String(part))) << part;
    // Comes last, because it closes the window the other entries need.
    Entry(menu.File(), "&Quit")->trigger();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(WindowCommands, WithoutLoopingPlaybackStopsAtTheEndAndTheChoiceIsKept) {
    MainWindow& w = Create({WriteSong("tune.sng", Tune)});
    QAction* loop = Entry(w.Menu().Play(), "&Loop");
    ASSERT_TRUE(loop->isChecked());
    loop->trigger();
    EXPECT_FALSE(loop->isChecked());
    // The song was playing since Create, so the first click stops it and the second starts it with
    // looping already off.
    w.PlayStopClicked();
    w.PlayStopClicked();  // again from the top, not looping
    // The timer's handler is called by hand, so the song runs through without waiting for real
    // time. The limit of 20 ends the loop if the song should start over.
    int expiries = 0;
    while (w.Playing() && expiries++ < 20) w.PlaybackTimerFired(PlaybackTimerId);
    EXPECT_FALSE(w.Playing()) << "the song started again";
    EXPECT_EQ(Control<SkinnedButton>("dsButton2")->Caption(), "Play");
    int ons = 0;
    // The status is in the lowest byte and the velocity in the third. 0x643C90 counts: its status
    // is 0x90 and its velocity 0x64. 0x003C90 does not, since a note-on with velocity 0 means note
    // off in MIDI.
    for (std::uint32_t m : backend->Recording()->Messages) ons += (m & 0xF0) == 0x90 && ((m >> 16) & 0x7F) != 0;
    // Three notes on track 1 and one on track 3; a second round would give more.
    EXPECT_EQ(ons, 4) << "each note once";

    // Shuts the first window down and starts another on the same settings file, which must bring
    // the choice back.
    MainWindow& next = Create();
    EXPECT_FALSE(Entry(next.Menu().Play(), "&Loop")->isChecked());
}

TEST_F(WindowCommands, OpenedSongsAreListedNewestFirstAndKeptForTheNextRun) {
    const QString first = WriteSong("first.sng", Tune), second = WriteSong("second & more.sng", Tune);
    MainWindow& w = Create({first});
    // One answer for each of the two OpenClicked calls below.
    dialog.answers = {second, first};
    w.OpenClicked();
    EXPECT_EQ(w.RecentSongs(), (QStringList{second, first}));
    w.OpenClicked();
    // Opening a song already listed moves it to the front; a second entry for it would make three.
    EXPECT_EQ(w.RecentSongs(), (QStringList{first, second})) << "once each, the latest first";

    MainWindow& next = Create();
    EXPECT_EQ(next.RecentSongs(), (QStringList{first, second}));
    QMenu* recent = Entry(next.Menu().File(), "Open &recent")->menu();
    ASSERT_EQ(recent->actions().size(), 2);
    // The position in the list, from 1, is the entry's access key. The ampersand of the file name
    // is doubled, because Qt reads a single one in a menu text as the mark of an access key.
    EXPECT_EQ(recent->actions()[1]->text(), "&2 second && more.sng");
    recent->actions()[1]->trigger();
    // The whole path is compared, so the entry must lead to the stored file and not to the text
    // shown, which has a doubled ampersand.
    EXPECT_EQ(next.SongFile(), second);
    EXPECT_TRUE(next.Playing());
    EXPECT_EQ(next.RecentSongs(), (QStringList{second, first}));
}

TEST_F(WindowCommands, TheCaptionAndTheNameBoxSayWhichSongIsOpen) {
    MainWindow& w = Create();
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel");
    RunHandler([&] { w.OpenHandedSong(WriteSong("tune.sng", Tune)); });
    QApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - Test tune (tune.sng)");
    auto* name = Control<QLineEdit>("eName");
    // The name box puts a space before the name; the caption above does not.
    EXPECT_EQ(name->text(), " Test tune");
    EXPECT_TRUE(name->toolTip().isEmpty()) << "it all shows";

    const QString longName = "A very long song name that no narrow box can hold";
    w.OpenHandedSong(WriteSong("long name.sng", "{\nName:" + longName.toStdString() + "\n}\n@1 V:0\n  C  4  \n"));
    QApplication::processEvents();
    // U+2026 is the ellipsis that ends a shortened name. The shortened text must fit the box,
    // while the tooltip and the caption still give the name in full.
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
    EXPECT_EQ(name->toolTip(), longName);
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel - " + longName + " (long name.sng)");
}

TEST_F(WindowCommands, TheWindowComesBackWhereAndAsLargeAsItWasLeft) {
    {
        // The reference lives only in this block, since the Create in the next block destroys the
        // window it names.
        MainWindow& w = Create();
        w.show();
        // Within the offscreen screen (800 x 600).
        w.move(10, 10);
        w.resize(700, 500);
        QApplication::processEvents();
    }
    {
        MainWindow& w = Create();
        // Read without calling show first, so the place must already be set when Create returns.
        EXPECT_EQ(w.size(), QSize(700, 500));
        EXPECT_EQ(w.pos(), QPoint(10, 10));
    }
}

// A stored place on no screen, or larger than every screen, comes back
// where it can be reached.
TEST(WindowPlace, RestoredOnlyWhereItCanBeTaken) {
    // Two screens side by side: the first covers x from 0 to 1023, the second from 1024 to 1823. A
    // window at x 5000 therefore lies on neither.
    const QList<QRect> screens{{0, 0, 1024, 768}, {1024, 0, 800, 600}};
    const QSize smallest(585, 325);
    struct Case {
        WindowPlace stored;
        std::optional<WindowPlace> restored;
    };
    // Each case gives the frame position, the client size and, where set, the maximized flag. A
    // position that cannot be reached rejects the whole place, while a size is only brought within
    // limits: 100 x 100 grows to 585 x 325, and 3000 x 2000 shrinks to 1024 x 768.
    const Case cases[] = {
        {{{10, 10}, {1000, 700}}, WindowPlace{{10, 10}, {1000, 700}}},
        {{{1100, 100}, {700, 500}, true}, WindowPlace{{1100, 100}, {700, 500}, true}},  // the second screen
        {{{5000, 100}, {700, 500}}, std::nullopt},                                      // right of both
        {{{100, -200}, {700, 500}}, std::nullopt},                                      // title above the top
        {{{10, 10}, {100, 100}}, WindowPlace{{10, 10}, {585, 325}}},                    // below the smallest
        {{{10, 10}, {3000, 2000}}, WindowPlace{{10, 10}, {1024, 768}}},                 // beyond every screen
    };
    for (const Case& c : cases) {
        const std::optional<WindowPlace> got = RestorablePlace(c.stored, screens, smallest);
        ASSERT_EQ(got.has_value(), c.restored.has_value()) << c.stored.FramePosition.x();
        // Both agree that nothing is restored, so there are no fields to compare.
        if (!got) continue;
        EXPECT_EQ(got->FramePosition, c.restored->FramePosition);
        EXPECT_EQ(got->ClientSize, c.restored->ClientSize);
        EXPECT_EQ(got->Maximized, c.restored->Maximized);
    }
}

TEST_F(WindowCommands, WithNoSongTheScoreSaysHowToOpenOneAndPlayInforms) {
    MainWindow& w = Create();
    Show(w);
    QScrollArea* box = Control<QScrollArea>("ScrollBox1");
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0) << "a scroll bar over nothing";
    EXPECT_TRUE(Control<QLabel>("lTime")->text().isEmpty());
    // With nothing to play, the click counts as a question to answer and not as an error, so the
    // text goes to the information box and playback stays off.
    w.PlayStopClicked();
    EXPECT_TRUE(boxes.errors.empty());
    // It says how to open one.
    EXPECT_EQ(boxes.information, std::vector<QString>{NoSongToPlayText()});
    EXPECT_TRUE(boxes.information.front().contains("F3"));
    EXPECT_FALSE(w.Playing());
    // The hint is drawn where the score would be: grey text on white.
    QWidget* pb = Control<QWidget>("pb");
    // Takes just the part of the score that the viewport can show, so a hint drawn out of sight
    // would not count.
    const QImage shown = pb->grab(QRect(0, 0, box->viewport()->width(), box->viewport()->height())).toImage();
    // Counts the pixels that are not plain white. Any lettering gives far more than 200, while an
    // empty score gives none.
    int text = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) text += shown.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(text, 200) << "no hint";
    EXPECT_FALSE(EmptyScoreHint().isEmpty());
}

TEST_F(WindowCommands, AFailedLoadShowsTheStartOfTheScore) {
    MainWindow& w = Create({LongSong(300)});
    Show(w);
    // Scrolled well away first, so that the 0 expected at the end can only come from the failed
    // load.
    ScoreBar()->setValue(3000);
    ASSERT_EQ(ScoreBar()->value(), 3000);
    // The second note has a duration of 0, which the reader refuses, so the load ends in one error
    // box.
    w.OpenHandedSong(WriteSong("bad.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4    C  0  \n"));
    QApplication::processEvents();
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(ScoreBar()->value(), 0);
}

TEST_F(WindowCommands, ElapsedAndTotalTimeStandBesideTheScore) {
    MainWindow& w = Create({LongSong(150)});  // 150 quarters of 270 ms: 40.5 s
    w.PlayStopClicked();
    auto* time = Control<QLabel>("lTime");
    EXPECT_EQ(time->text(), "0:00 / 0:40");
    // The first press only sets the marker at 0 ms; the other seven move it on by 7 x 270 = 1890
    // ms. Seconds are cut and not rounded, so this shows 0:01, and the total of 40.5 s shows 0:40.
    for (int i = 0; i < 8; ++i) Key(Qt::Key_Right);  // 7 notes on: 1.89 s
    EXPECT_EQ(time->text(), "0:01 / 0:40");
    // 61.999 seconds are still 1:01, as the part of a second is dropped.
    EXPECT_EQ(MinutesSeconds(61999.0), "1:01");
    EXPECT_EQ(MinutesSeconds(600000.0), "10:00");
}

TEST_F(WindowCommands, AtTheSmallestSizeTheStavesScrollUpAndDown) {
    MainWindow& w = Create({WriteSong("tune.sng", Tune)});
    Show(w);
    w.resize(w.minimumSize());
    QApplication::processEvents();
    QScrollArea* box = Control<QScrollArea>("ScrollBox1");
    QScrollBar* vertical = box->verticalScrollBar();
    ASSERT_TRUE(vertical->isVisible());
    // The bar's range is the part of the score's fixed height that does not fit the viewport, so
    // its end shows exactly the lowest edge.
    EXPECT_EQ(vertical->maximum(), ScoreSurface::Height - box->viewport()->height());
    // Every control within the window.
    for (const char* name : {"GroupBox4", "cb9", "dsButton1", "dsButton2", "dsMenu", "tbVolume"}) {
        QWidget* control = Control<QWidget>(name);
        // The control's corner is mapped to the window's coordinates, because its own position is
        // relative to its parent.
        const QRect inWindow(control->mapTo(&w, QPoint(0, 0)), control->size());
        EXPECT_TRUE(w.rect().contains(inWindow)) << name;
    }
    // High enough again for the whole score, so the vertical bar must go away.
    w.resize(702, 529);
    QApplication::processEvents();
    EXPECT_FALSE(vertical->isVisible());
}

TEST_F(WindowCommands, ExportWritesTheOutputAndTellsItsFailure) {
    MainWindow& w = Create({WriteSong("tune.sng", Tune)});
    // An export goes on after the menu entry returns, so events are processed until it ends. Gives
    // false if it still runs after 20 seconds, which the callers turn into a failed test.
    auto waitForExport = [&] {
        QElapsedTimer waited;
        waited.start();
        while (w.ExportRunning() && waited.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return !w.ExportRunning();
    };
    exportDialog.answer = dir.filePath("tune.mid");
    Entry(w.Menu().File(), "&Export")->trigger();
    // The proposed name is the song file's name without its folder and suffix.
    EXPECT_EQ(exportDialog.name, "tune");
    for (const char* type : {"mid", "wav", "png", "musicxml", "jsonl"})
        EXPECT_TRUE(exportDialog.extensions.contains(QLatin1String(type))) << type;
    ASSERT_TRUE(waitForExport());
    QFile midi(dir.filePath("tune.mid"));
    ASSERT_TRUE(midi.open(QIODevice::ReadOnly));
    // A standard MIDI file opens with these four bytes, so the file holds real output and was not
    // just created.
    EXPECT_EQ(midi.read(4), "MThd");
    EXPECT_TRUE(boxes.errors.empty());
    EXPECT_TRUE(w.Playing()) << "playback goes on meanwhile";

    // A folder that is not there: the exporter's message in the error box.
    exportDialog.answer = dir.filePath("missing/tune.mid");
    Entry(w.Menu().File(), "&Export")->trigger();
    // The failure is told at the end of the export, so the box can be checked only after waiting.
    ASSERT_TRUE(waitForExport());
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_TRUE(boxes.errors[0].contains("missing")) << boxes.errors[0].toStdString();

    // The tracks switched on are the tracks exported: none, nothing to do.
    w.PlayStopClicked();
    // Tracks 1 and 3 are the only ones with notes in this song, so after these two clicks no track
    // is left to export.
    Switch(1)->click();
    Switch(3)->click();
    exportDialog.answer = dir.filePath("none.mid");
    Entry(w.Menu().File(), "&Export")->trigger();
    // Checked without waiting: the export must not have started at all, and the one information
    // box says so instead.
    EXPECT_FALSE(w.ExportRunning());
    EXPECT_FALSE(QFile::exists(dir.filePath("none.mid")));
    EXPECT_EQ(boxes.information.size(), 1u);
}

// A long song's sound, or its score's many pages: the bar moves with the
// seconds rendered or the pages written, Cancel stops it with no file left
// and nothing to tell; the next export runs.
TEST_F(WindowCommands, ExportShowsItsProgressAndCancelsCleanly) {
    // About 36 minutes on one track for the sound; nine full tracks for the
    // pictures, which write a thousand pages and more.
    std::string longSong = "{\nName: Long\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
    // Each round adds two quarters of 270 ms: 4000 x 540 ms = 2160 s, which is 36 minutes.
    for (int i = 0; i < 4000; ++i) longSong += "  C  4    E  4  ";
    std::string manyPages = "{\nName: Pages\nRhythm: 4/4\nSpeed: 5\n}\n";
    for (int t = 1; t <= TrackCount; ++t) {
        manyPages += "@" + std::to_string(t) + " V:0\n";
        // Three notes a round give 30,000 notes on each track, enough pages that the export is
        // still running when Cancel is clicked.
        for (int i = 0; i < 10000; ++i) manyPages += "  C  8    E 16    G  4  ";
        manyPages += "\n";
    }
    // The text is held by pointer, so the two long strings are not copied for each case; they
    // outlive the table.
    struct Case {
        const char* song;
        const std::string* text;
        const char* output;
    };
    const Case cases[] = {{"long.sng", &longSong, "long.wav"},
                          {"pages.sng", &manyPages, "pages.pdf"},
                          {"pages.sng", &manyPages, "pages.svg"}};
    // Hidden files and folders are listed too, so a temporary file left under such a name would be
    // noticed.
    const auto names = [&] {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        MainWindow& w = Create({WriteSong(c.song, *c.text + "\n")});
        // Taken once the song has been written, so that whatever is new afterwards comes from the
        // export.
        const QStringList before = names();
        exportDialog.answer = dir.filePath(c.output);
        Entry(w.Menu().File(), "&Export")->trigger();
        ASSERT_TRUE(w.ExportRunning());
        QProgressDialog* bar = w.findChild<QProgressDialog*>("ExportProgress");
        ASSERT_NE(bar, nullptr);
        QElapsedTimer waited;
        waited.start();
        std::vector<int> seen;
        // Goes on until the bar has a real range and has shown three values. A maximum of 0 is
        // Qt's busy bar without a known length, whose value says nothing about progress. The loop
        // also ends if the export finishes or a minute passes, and the check below then decides.
        while (waited.elapsed() < 60000 && w.ExportRunning() && (seen.size() < 3 || bar->maximum() == 0)) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            // A value is kept only if it is above the last one, so seen rises strictly and three
            // entries mean the bar moved at least twice.
            if (bar->maximum() > 0 && (seen.empty() || bar->value() > seen.back())) seen.push_back(bar->value());
        }
        ASSERT_GE(seen.size(), 3u) << "the bar did not move";
        EXPECT_EQ(bar->maximum(), SongExport::ProgressSteps);
        // The export must still be under way here, or the click on Cancel would test nothing.
        EXPECT_LT(seen.back(), SongExport::ProgressSteps);
        QPushButton* cancel = bar->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Cancel");
        cancel->click();
        // The click only asks the export to stop, so its end is waited for before the folder is
        // looked at.
        waited.restart();
        while (w.ExportRunning() && waited.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        ASSERT_FALSE(w.ExportRunning());
        // One more turn of the event loop, so that a box or a clean-up still queued at the end has
        // its chance before the checks.
        QApplication::processEvents();
        EXPECT_TRUE(boxes.errors.empty());
        EXPECT_EQ(names(), before) << "a cancelled export leaves nothing";

        // A short export from the same window shows that the cancelled one left no state that
        // blocks the next.
        exportDialog.answer = dir.filePath("after.mid");
        Entry(w.Menu().File(), "&Export")->trigger();
        waited.restart();
        while (w.ExportRunning() && waited.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        EXPECT_TRUE(QFile::exists(dir.filePath("after.mid")));
        // Removed so that the check for it in the next case cannot be met by this file.
        QFile::remove(dir.filePath("after.mid"));
    }
}

TEST(ExportOptions, CarryTheWindowsChoices) {
    ExportRequest request;
    request.Song = "/songs/a.sng";
    request.Output = "/out/a.wav";
    request.Instrument = -1;  // nothing selected: program 0
    request.Volume = 120;
    request.Tracks = {1, 3};
    const ConvertOptions options = ExportOptions(request);
    EXPECT_EQ(options.SongPath, "/songs/a.sng");
    EXPECT_EQ(options.OutputPath, "/out/a.wav");
    EXPECT_EQ(options.Instrument, 0);
    EXPECT_EQ(options.Volume, 120);
    ASSERT_TRUE(options.Tracks.has_value());
    // Track numbers count from 1 and the array from 0, so tracks 1 and 3 set elements 0 and 2; the
    // elements not listed are false.
    EXPECT_EQ(*options.Tracks, (std::array<bool, TrackCount>{true, false, true}));
    EXPECT_FALSE(options.SongProgress);
    request.Tracks.clear();
    // An empty list gives no selection at all, which is not the same as an array with every track
    // off.
    EXPECT_FALSE(ExportOptions(request).Tracks.has_value());
}

}  // namespace
}  // namespace brimolet

#include "app/ErrorExplanation.h"

namespace brimolet {
namespace {

// Each message of the reader, at the places it comes from, gets a sentence
// of what was expected there; other messages get none.
TEST(ErrorExplanation, SaysWhatWasExpectedWhereTheSongDidNotRead) {
    // line is the text of the line the error was found in and column counts from 1. An empty
    // startsWith means that no explanation is expected.
    struct Case {
        const char* message;
        const char* line;
        int column;
        const char* startsWith;
    };
    // The message alone does not settle the sentence. The empty number, for one, is explained in
    // three ways, for "}", "@1" and "tl", so the line has to be read too. Notes are 8 characters
    // wide, which puts the second note of a line at column 9.
    const Case cases[] = {
        {"Floating point division by zero", "  C  4    D  0  ", 9, "A duration of 0 has no length"},
        {"Floating point division by zero", "Speed: 0", 7, "A speed of 0"},
        {"' x' is not a valid integer value", "Speed: x", 7, "The speed is a whole number"},
        {"'x' is not a valid integer value", "Rhythm: 4/x", 11, "The rhythm is two whole numbers"},
        {"'' is not a valid integer value", "}", 1, "The header ends here"},
        {"'x' is not a valid integer value", "@x V:0", 2, "A track line starts with @"},
        {"'z' is not a valid integer value", "@1 V:z", 6, "After V: a track line needs"},
        {"'' is not a valid integer value", "@1", 1, "A track line needs V:"},
        {"'  ' is not a valid integer value", "  C  4  C  4  C", 9, "A note is 8 characters"},
        {"'' is not a valid integer value", "tl", 1, "A header line needs a key and a value"},
        {"'' is not a valid integer value", "tl\r", 1, "A header line needs a key and a value"},
        {"Track number 12 is outside 1 to 9", "@12 V:0", 2, ""},
        {"x.sng is a directory", "", 0, ""},
        // Near misses: the right form of what was typed.
        {"'6 ' is not a valid integer value", " #f16   ", 1, "Did you mean \"f#16\""},
        {"'f ' is not a valid integer value", "  C  4  16f     ", 9, "Did you mean \"f16\""},
        {"'6#' is not a valid integer value", "  C  4  f16#    ", 9, "Did you mean \"f#16\""},
        {"'4 ' is not a valid integer value", "  c>4   ", 1, "Did you mean \">c4\""},
    };
    for (const Case& c : cases) {
        const std::string expected = ExpectedAt(c.message, c.line, c.column);
        // Compares just the beginning, so the rest of a sentence can be reworded without touching
        // the table.
        EXPECT_EQ(expected.substr(0, std::string(c.startsWith).size()), c.startsWith) << c.message << " | " << c.line;
        // Every text begins with an empty one, so the line above would pass any sentence where
        // none is expected; this one catches that.
        EXPECT_EQ(expected.empty(), std::string(c.startsWith).empty()) << c.message << " | " << c.line;
    }
}

TEST_F(WindowCommands, TheErrorBoxSaysUnderTheMessageWhatWasExpected) {
    // The track line is the fifth line and has nothing after its number. The song is read during
    // Create, so the error is already in the box when it returns.
    Create({WriteSong("tl.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1\n  C  4  \n")});
    ASSERT_EQ(boxes.errors.size(), 1u);
    // The whole text is compared to fix its order: the reader's message, the explanation on the
    // next line, then the place after an empty line.
    EXPECT_EQ(boxes.errors[0].toStdString(),
              "'' is not a valid integer value.\nA track line needs V: and a whole number after its track number, "
              "such as \"@1 V:0\".\n\nLine 5, column 1");
    // Lines count from 1, and a number past the end of the file gives an empty text.
    EXPECT_EQ(LineOfFile(dir.filePath("tl.sng").toStdString(), 2), "Rhythm: 4/4");
    EXPECT_EQ(LineOfFile(dir.filePath("tl.sng").toStdString(), 99), "");
}

}  // namespace
}  // namespace brimolet

namespace brimolet {
namespace {

// A recent song or one a second launch hands over asks about unsaved
// changes of the song's text first, as Open does; kept, nothing else opens.
TEST_F(WindowCommands, AnotherSongOpensOnlyOnceUnsavedChangesAreAskedAbout) {
    const QString first = WriteSong("first.sng", Tune), second = WriteSong("second.sng", Tune);
    MainWindow& w = Create({second});
    // Opened second and so listed first, which leaves the other song as the second entry for the
    // menu step below.
    w.OpenAsOpenDoes(first);
    ASSERT_EQ(w.RecentSongs(), (QStringList{first, second}));
    Key(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(w.EditorShown());
    // Typed through the text field itself, so the editor marks the song as changed in its usual
    // way.
    w.Editor()->TextEdit()->insertPlainText(QStringLiteral("  D  4  "));
    ASSERT_TRUE(w.Editor()->IsModified());

    // Index 1 is the song that is not open. The question is answered with Cancel, so the open song
    // must stay.
    Entry(w.Menu().File(), "Open &recent")->menu()->actions()[1]->trigger();
    EXPECT_EQ(editorDialogs.asked, 1);
    EXPECT_EQ(w.SongFile(), first) << "the edited song was left";
    // The same rule for a song handed over from outside: the count rises to 2, so it asks anew and
    // does not reuse the earlier answer.
    w.OpenHandedSong(second);
    QApplication::processEvents();
    EXPECT_EQ(editorDialogs.asked, 2);
    EXPECT_EQ(w.SongFile(), first);
    // Refusing twice must leave the typed text in place and still unsaved.
    EXPECT_TRUE(w.Editor()->IsModified());
}

}  // namespace
}  // namespace brimolet
