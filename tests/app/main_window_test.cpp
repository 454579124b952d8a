#include "app/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "app/ErrorBox.h"
#include "app/Settings.h"
#include "app/SongFileDialog.h"
#include "playback/devices/MidiDevices.h"
#include "support/RecordingOutput.h"
#include "support/DifferingPixels.h"

namespace brimolet {
namespace {

// Three quarter notes on track 1 and one half note on track 3, speed 5:
// quarters last 270 ms.
constexpr char TwoTrackSong[] =
    "{\n"
    "Name: Test tune\n"
    "Rhythm: 3/4\n"
    "Speed: 5\n"
    "Shift: 0\n"
    "}\n"
    "@1 V:0\n"
    "  C  4    D  4    E  4  \n"
    "@3 V:10\n"
    "  G  2  \n";

// Answers the Open dialog from a queue and notes how the window stood then.
struct ScriptedDialog : SongFileDialog {
    // Used from the front, one for each call. An empty optional, like an empty queue, stands for a
    // cancelled dialog.
    std::deque<std::optional<QString>> answers;
    // The window's state at the moment the dialog was asked for. It has to be noted inside
    // Execute, since by the time a test can look the window has moved on: a chosen song may be
    // playing already.
    struct Call {
        bool windowVisible;
        bool playing;
        SkinnedButtonState openLook;
        QString folder;
    };
    std::vector<Call> calls;
    // Set by Create once the window exists. While it is null, Execute notes an invisible, stopped
    // window and a button that is up.
    MainWindow* window = nullptr;

    std::optional<QString> Execute(QWidget*, const QString& folder) override {
        SkinnedButton* open = window ? window->findChild<SkinnedButton*>("dsButton1") : nullptr;
        // The state is noted before the queue is looked at, so a cancelled dialog leaves a record
        // too and calls.size() counts every time the dialog was asked for.
        calls.push_back({window && window->isVisible(), window && window->Playing(),
                         open ? open->ButtonState() : SkinnedButtonState::bsUp, folder});
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Collects error and information boxes instead of showing them, where a modal box would hold the
// test. Error boxes keep caption and text, information boxes only the text.
struct RecordedBoxes {
    std::vector<std::pair<QString, QString>> boxes;
    std::vector<QString> information;
    ErrorPresenter previous, previousInformation;
    RecordedBoxes() {
        previous = SetErrorPresenter([this](const QString& c, const QString& t) { boxes.emplace_back(c, t); });
        previousInformation = SetInformationPresenter([this](const QString&, const QString& t) { information.push_back(t); });
    }
    // The presenters installed above capture `this`, so the earlier ones must be back before the
    // object goes; otherwise a later box would call into a dead object.
    ~RecordedBoxes() {
        SetErrorPresenter(previous);
        SetInformationPresenter(previousInformation);
    }
};

// A left button pressed and released at `at`, delivered to the widget.
void LeftClick(QWidget* widget, QPointF at) {
    // The press names the left button as held and the release names none, as Qt reports the
    // buttons after each event. Both are built first and then sent straight to the widget, so the
    // handlers have run when the function returns.
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

using test::DifferingPixels;

// In a packed message the status is the low byte, the key the next and the velocity the third: key
// 60 at velocity 50 on channel 0 is 0x323C90. A note-on with velocity 0 means a note-off in MIDI
// and does not count.
bool IsNoteOn(std::uint32_t m) { return (m & 0xF0) == 0x90 && ((m >> 16) & 0x7F) != 0; }

// Common ground of the window tests. A test may call Create several times; the windows then share
// the folder, the settings file, the recorded messages, the dialog calls and the boxes, so counts
// add up across windows unless a test clears them.
class Window : public testing::Test {
protected:
    QTemporaryDir dir;
    // Two named devices: index 0 is the one a first run opens, and index 1 lets a test restore
    // another choice. The back end is shared with `devices`, which lets the tests read the record
    // and cause failures.
    std::shared_ptr<RecordingBackend> backend =
        std::make_shared<RecordingBackend>(std::vector<std::optional<std::string>>{"Recorder A", "Recorder B"});
    MidiDevices devices{{backend}};
    ScriptedDialog dialog;
    RecordedBoxes boxes;
    // Declared last and so destroyed first: the window goes while the devices, the dialog and the
    // box presenters it was given still exist.
    std::unique_ptr<MainWindow> frm;

    QString SettingsPath() const { return dir.filePath("Brimolet/Brimolet.ini"); }

    // The text ends at its first zero byte, because the pointer is turned into a string_view.
    // Content with zero bytes has to be written another way, as the test with the bad MIDI file
    // does.
    QString WriteSong(const char* name, const char* text) { return test::WriteFile(dir.filePath(name), text); }

    void WriteSettings(const char* text) {
        // QFile does not create folders, so the settings folder has to be there before the file
        // can be opened.
        QDir().mkpath(dir.filePath("Brimolet"));
        QFile f(SettingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Replaces any earlier window, so references and pointers to it or its controls die here and
    // have to be fetched again. The new window is built before the old one is destroyed. It is not
    // shown; tests that need a visible window call show themselves.
    MainWindow& Create(QStringList arguments = {}) {
        MainWindowServices services;
        services.SettingsPath = SettingsPath();
        services.Devices = &devices;
        services.OpenDialog = &dialog;
        services.Arguments = std::move(arguments);
        frm = std::make_unique<MainWindow>(services);
        // Has to come before StartUp: without a song argument StartUp asks the dialog, which then
        // looks at the window through this pointer.
        dialog.window = frm.get();
        RunHandler([&] { frm->StartUp(); });
        return *frm;
    }

    template <class T>
    T* Control(const char* name) const {
        // A missing control is reported as a failure, but the null pointer still comes back, so a
        // caller that goes on to use it crashes.
        return test::FindControl<T>(frm.get(), name);
    }
    SkinnedButton* PlayButton() const { return Control<SkinnedButton>("dsButton2"); }
    QCheckBox* Switch(int n) const { return Control<QCheckBox>(("cb" + std::to_string(n)).c_str()); }

    // Sends only the press, without a release, straight to the target. The event is handled before
    // the call returns, so tests can check its effect on the next line.
    void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &press);
    }

    // Gives a copy, so a size or list taken before an action stays as it was and can be compared
    // with a later one. The record begins with the back end, not with the window.
    std::vector<std::uint32_t> Sent() const { return backend->Recording()->Messages; }
    std::vector<std::uint32_t> NotesOn() const {
        std::vector<std::uint32_t> on;
        for (auto m : Sent())
            if (IsNoteOn(m)) on.push_back(m);
        return on;
    }
};

TEST_F(Window, CommandLineSongLoadsAndPlaysBeforeTheWindowShows) {
    const QString song = WriteSong("tune.sng", TwoTrackSong);
    MainWindow& w = Create({song, "ignored.sng"});
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.Playing());
    EXPECT_TRUE(w.TimerArmed());
    EXPECT_EQ(w.SongFile(), song);
    EXPECT_TRUE(dialog.calls.empty());
    EXPECT_EQ(PlayButton()->Caption(), "Stop");
    // The text after the colon is taken with its blank: "Name: Test tune" shows as " Test tune". A
    // header line without the blank, such as "Name:Caf" in a later test, shows none.
    EXPECT_EQ(Control<QLineEdit>("eName")->text(), " Test tune");
    EXPECT_EQ(Control<QLineEdit>("eRhythm")->text(), " 3/4");
    EXPECT_EQ(w.Document().Info().BeatsPerBar, 3);
    EXPECT_EQ(w.Document().Info().BeatUnit, 4);
    // Program 0 on the nine channels, then nothing more until the timer runs.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t c = 0; c < 9; ++c) expected.push_back(0xC0 + c);
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(backend->Opened(), std::vector<std::string>{"Recorder A"});
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Window, WithoutArgumentTheDialogComesFirst) {
    // Cancelled: an empty window, nothing playing.
    {
        MainWindow& w = Create();
        ASSERT_EQ(dialog.calls.size(), 1u);
        EXPECT_FALSE(dialog.calls[0].windowVisible);
        EXPECT_FALSE(w.Playing());
        EXPECT_EQ(w.SongFile(), "");
        EXPECT_EQ(PlayButton()->Caption(), "Play");
        EXPECT_EQ(Control<QLineEdit>("eName")->text(), "");
        for (int n = 1; n <= 9; ++n) EXPECT_FALSE(Switch(n)->isChecked()) << n;
        EXPECT_EQ(backend->Recording()->Opens, 0);
    }
    // Answered: the chosen song plays, with the switches of its tracks.
    dialog.calls.clear();
    // The calls were cleared above, so the single call expected below belongs to the second window
    // alone. The song uses tracks 1 and 3, hence track 2 comes out unticked and disabled.
    dialog.answers.push_back(WriteSong("tune.sng", TwoTrackSong));
    MainWindow& w = Create();
    ASSERT_EQ(dialog.calls.size(), 1u);
    EXPECT_TRUE(w.Playing());
    EXPECT_TRUE(Switch(1)->isChecked());
    EXPECT_FALSE(Switch(2)->isChecked());
    EXPECT_FALSE(Switch(2)->isEnabled());
    EXPECT_TRUE(Switch(3)->isChecked());
}

// The error appears in a box, and the device is not even opened, since there is no song to play.
// Being given a file name, the window does not fall back on the dialog's path to playback.
TEST_F(Window, MissingCommandLineSongShowsTheErrorAndNothingPlays) {
    MainWindow& w = Create({dir.filePath("missing.sng")});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].first, "Brimolet by Ostravel");
    EXPECT_FALSE(boxes.boxes[0].second.isEmpty());
    const QChar last = boxes.boxes[0].second.back();
    EXPECT_TRUE(last == u'.' || last < u'.') << boxes.boxes[0].second.toStdString();
    EXPECT_FALSE(w.Playing());
    EXPECT_FALSE(w.TimerArmed());
    EXPECT_EQ(backend->Recording()->Opens, 0);
    EXPECT_EQ(PlayButton()->Caption(), "Play");
}

// A pipe would hold the window until someone writes to it, /dev/zero would
// fill the memory: only regular files are read, at every Start too.
TEST_F(Window, ASongThatIsNoRegularFileIsRefusedAtOnce) {
    const QString fifo = dir.filePath("pipe.sng");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Reads as a song but holds a note without a glyph. The first quarter takes 270 ms and columns
    // 1 to 8, so the bad note is at 270 ms and column 9; the notes are the sixth line, after four
    // header lines and the track line.
    const QString noGlyph = WriteSong("thirty-second.sng", "{\nRhythm:4/4\nSpeed:5\n}\n@1 V:0\n  C  4    C 32  \n");
    const struct {
        QString path, box;
        bool opens;  // the song is there to play, and Start tells its fault again
    } cases[] = {
        {fifo, fifo + " is not a regular file.", false},
        {"/dev/zero", "/dev/zero is not a regular file.", false},
        {dir.path(), dir.path() + " is a directory.", false},
        {noGlyph,
         "'' is not a valid integer value: no glyph for the duration '32' of the note at 270 ms in track 1."
         "\n\nLine 6, column 9",
         true},
    };
    // Lets a blocked open of the pipe go on, so that a failing test ends.
    std::atomic<bool> done = false;
    // Opening a pipe for reading blocks until a writer comes. After 200 x 50 ms = 10 s the
    // watchdog opens the writing end for a moment, which frees such a reader. O_NONBLOCK makes
    // that open fail at once when nobody is reading, so the watchdog itself cannot hang.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) ::close(::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK));
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        boxes.boxes.clear();
        boxes.information.clear();
        MainWindow& w = Create({c.path});
        // Start after the failed opening takes two different ways. A song that was read with a
        // fault shows its error a second time, while a path that was refused leaves no song and
        // brings the information text instead.
        RunHandler([&] { w.PlayStopClicked(); });
        ASSERT_EQ(boxes.boxes.size(), c.opens ? 2u : 1u);
        EXPECT_EQ(boxes.boxes[0].second, c.box);
        if (c.opens) EXPECT_EQ(boxes.boxes[1].second, c.box);
        // No song opened: Start says how to open one.
        else EXPECT_EQ(boxes.information, std::vector<QString>{NoSongToPlayText()});
        EXPECT_FALSE(w.Playing());
        // The record is shared by the windows of the whole loop, so a zero here also covers the
        // cases before.
        EXPECT_EQ(backend->Recording()->Opens, 0);
    }
    // Lets the watchdog leave its loop at the next 50 ms step; without it join would wait for the
    // full 10 s.
    done = true;
    watchdog.join();
}

TEST_F(Window, OpenWhilePlayingStopsFirstAndStaysStoppedWhenCancelled) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    ASSERT_TRUE(w.Playing());
    // The queue is empty, so this dialog is cancelled. Playback must already have stopped when
    // Execute noted the state, which is why `playing` is checked in the call and not only
    // afterwards.
    Key(&w, Qt::Key_F3);
    ASSERT_EQ(dialog.calls.size(), 1u);
    EXPECT_FALSE(dialog.calls[0].playing) << "the dialog came up while playing";
    EXPECT_FALSE(w.Playing());
    EXPECT_FALSE(w.TimerArmed());
    EXPECT_EQ(backend->Recording()->Closes, 1);
    // Cancelling gives up the playback but not the song: the file opened before is still the
    // current one.
    EXPECT_EQ(w.SongFile(), dir.filePath("tune.sng"));

    // Chosen: stops nothing more, loads the new song and plays it.
    const QString other = WriteSong("other.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@2 V:0\n  A  4  \n");
    dialog.answers.push_back(other);
    // Control held down makes no difference to F3. Playback is already stopped here, and the
    // chosen song starts by itself.
    Key(&w, Qt::Key_F3, Qt::ControlModifier);
    EXPECT_TRUE(w.Playing());
    EXPECT_EQ(w.SongFile(), other);
    EXPECT_FALSE(Switch(1)->isChecked()) << "a new song shows only its own tracks";
    EXPECT_TRUE(Switch(2)->isChecked());
}

// The dialog calls add up over five windows on one settings file, so each expected size also tells
// whether a start asked the dialog at all: a window given a song does not, one without a song
// does.
TEST_F(Window, OpenDialogStartsInTheFolderOfTheCurrentSongOrTheLastOne) {
    QDir(dir.path()).mkpath("first");
    QDir(dir.path()).mkpath("second");
    const QString first = WriteSong("first/a.sng", TwoTrackSong);
    const QString second = WriteSong("second/b.sng", TwoTrackSong);

    // A first run without a song: the platform's choice.
    MainWindow* w = &Create();
    ASSERT_EQ(dialog.calls.size(), 1u);
    EXPECT_EQ(dialog.calls[0].folder, "");
    // A song from the command line: its folder.
    w = &Create({first});
    // Cancelled, as no answer is queued; the call is made only to see which folder the dialog is
    // offered.
    Key(w, Qt::Key_F3);
    ASSERT_EQ(dialog.calls.size(), 2u);
    EXPECT_EQ(dialog.calls[1].folder, dir.filePath("first"));
    // Another song chosen: its folder next time, and in the next run.
    dialog.answers.push_back(second);
    // The first F3 takes the queued answer and still starts in the old folder. Only the second
    // one, cancelled, shows the folder of the song just chosen, so the check looks at call 3 and
    // skips call 2.
    Key(w, Qt::Key_F3);
    Key(w, Qt::Key_F3);
    ASSERT_EQ(dialog.calls.size(), 4u);
    EXPECT_EQ(dialog.calls[3].folder, dir.filePath("second"));
    // Ends the run, so that the window made next has to get the folder from the settings file and
    // not from this window's memory.
    RunHandler([&] { w->ShutDown(); });
    w = &Create();
    ASSERT_EQ(dialog.calls.size(), 5u);
    EXPECT_EQ(dialog.calls[4].folder, dir.filePath("second"));
    // With a folder stored, a song opened elsewhere: its folder replaces it.
    dialog.answers.push_back(first);
    // The dialog of this window's start was cancelled, so the stored folder is still "second" when
    // the song from "first" is chosen. The next run must then start in "first".
    Key(w, Qt::Key_F3);
    ASSERT_EQ(dialog.calls.size(), 6u);
    EXPECT_EQ(w->SongFile(), first);
    RunHandler([&] { w->ShutDown(); });
    Create();
    ASSERT_EQ(dialog.calls.size(), 7u);
    EXPECT_EQ(dialog.calls[6].folder, dir.filePath("first"));
    // A folder that has gone: the platform's choice again.
    RunHandler([&] { frm->ShutDown(); });
    // Removes the very folder the last run used. Offering a path that no longer exists would be of
    // no use, so the dialog is given an empty folder.
    ASSERT_TRUE(QDir(dir.filePath("first")).removeRecursively());
    Create();
    ASSERT_EQ(dialog.calls.size(), 8u);
    EXPECT_EQ(dialog.calls[7].folder, "");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Window, OpenButtonLooksPressedWhileItsDialogIsUp) {
    Create();
    dialog.calls.clear();
    SkinnedButton* open = Control<SkinnedButton>("dsButton1");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // The dialog runs inside one of these sends, and Execute notes the button's look there. After
    // it returns the pointer is still over the button, hence the highlight instead of the plain
    // look.
    for (QEvent* e : std::initializer_list<QEvent*>{&enter, &press, &release}) QApplication::sendEvent(open, e);
    ASSERT_EQ(dialog.calls.size(), 1u);
    EXPECT_EQ(dialog.calls[0].openLook, SkinnedButtonState::bsDown);
    EXPECT_EQ(open->ButtonState(), SkinnedButtonState::bsHighlight);
}

// Sends keys to controls that would normally act on them. The window takes them first, so arrows
// leave the slider and list alone, and Space, Escape and F3 work whichever control has the focus.
TEST_F(Window, EveryKeyIsConsumedAndOnlyThreeActWhatever) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    auto* volume = Control<QSlider>("tbVolume");
    auto* instruments = Control<QComboBox>("cbInstrument");
    auto* switch1 = Switch(1);
    // Arrows and letters reach no control.
    const int volumeBefore = volume->value();
    const int instrumentBefore = instruments->currentIndex();
    for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_End, Qt::Key_A}) {
        Key(volume, key);
        Key(instruments, key);
        // Alt with an arrow is tried too, because Alt+Down is the key that opens a Qt drop-down
        // list.
        Key(instruments, key, Qt::AltModifier);
    }
    EXPECT_EQ(volume->value(), volumeBefore);
    EXPECT_EQ(instruments->currentIndex(), instrumentBefore);
    EXPECT_TRUE(w.Playing());

    // Space on a check box toggles playback, not the box; Shift does not matter.
    const bool checked = switch1->isChecked();
    // A check box would normally answer Space by changing its tick, so playback and tick are both
    // checked. Two presses bring playback back to where it was.
    Key(switch1, Qt::Key_Space);
    EXPECT_FALSE(w.Playing());
    Key(instruments, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(w.Playing());
    EXPECT_EQ(switch1->isChecked(), checked);

    // Escape closes the window.
    w.show();
    QApplication::processEvents();
    ASSERT_TRUE(w.isVisible());
    // Sent to a read-only text field, to show that Escape closes the window from any such place
    // and is not lost in the control.
    Key(Control<QLineEdit>("eName"), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(Window, AnOpenDropDownListGetsItsOwnKeys) {
    MainWindow& w = Create();
    w.show();
    QApplication::processEvents();
    auto* instruments = Control<QComboBox>("cbInstrument");
    ASSERT_EQ(instruments->currentIndex(), 0);

    // Down twice and Return pick the third instrument.
    instruments->showPopup();
    QApplication::processEvents();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // Keys have to reach the widget inside the popup that would get them from the keyboard; the
    // popup itself is taken when none of its children has the focus.
    QWidget* list = popup->focusWidget() ? popup->focusWidget() : popup;
    Key(list, Qt::Key_Down);
    Key(list, Qt::Key_Down);
    Key(list, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(instruments->currentIndex(), 2);

    // Escape closes the list and nothing else; Space does not toggle playback.
    instruments->showPopup();
    QApplication::processEvents();
    popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    list = popup->focusWidget() ? popup->focusWidget() : popup;
    // Up moves the marked row within the open list from 2 to 1, so the later check for 2 shows
    // that Escape really dropped a pending change.
    Key(list, Qt::Key_Up);
    Key(list, Qt::Key_Space);
    EXPECT_FALSE(w.Playing());
    Key(list, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(w.isVisible()) << "Escape meant for the list closed the window";
    EXPECT_EQ(instruments->currentIndex(), 2) << "a cancelled list keeps the selection";

    // No list open: the keys act on the window again.
    Key(instruments, Qt::Key_Down);
    EXPECT_EQ(instruments->currentIndex(), 2);
    Key(instruments, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

// Compares grabbed pictures of the score: with both tracks on, with track 3 off, after a Start and
// Stop, and with both on again. The click must repaint by itself, without playback being started.
TEST_F(Window, TrackSwitchClickWhileStoppedShowsTheTrackAtOnce) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    w.PlayStopClicked();
    ASSERT_FALSE(w.Playing());
    w.show();
    QApplication::processEvents();
    QWidget* pb = Control<QWidget>("pb");
    auto shown = [&] {
        QApplication::processEvents();
        // The grab covers the first 691 x 380 pixels after waiting repaints have run. One fixed
        // pixel format keeps the comparison to colours alone.
        return pb->grab(QRect(0, 0, 691, 380)).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage bothPlayed = shown();
    auto click = [](QCheckBox* box) { LeftClick(box, QPointF(box->rect().center())); };
    click(Switch(3));
    ASSERT_FALSE(Switch(3)->isChecked());
    const QImage greyed = shown();
    EXPECT_GT(DifferingPixels(greyed, bothPlayed), 20) << "the switch changed nothing in view";

    // The picture that Start (and Stop) shows.
    w.PlayStopClicked();
    w.PlayStopClicked();
    // Start and Stop build the picture on their own way; no differing pixel means that the click
    // left nothing stale or half drawn.
    EXPECT_EQ(DifferingPixels(shown(), greyed), 0);

    click(Switch(3));
    EXPECT_EQ(DifferingPixels(shown(), bothPlayed), 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Window, ADroppedSongFileOpensAsOpenDoes) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    ASSERT_TRUE(w.Playing());
    const QString other = WriteSong("other.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@2 V:0\n  A  4  \n");
    // Plays the part of the window system: the drop is sent only if the window accepted the
    // entering drag. The result is whether the drop was taken, so a drag refused at the edge gives
    // false.
    auto drag = [&](const QList<QUrl>& urls, const QString& text = {}) {
        QMimeData data;
        if (!urls.isEmpty()) data.setUrls(urls);
        if (!text.isEmpty()) data.setText(text);
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        bool dropped = false;
        if (enter.isAccepted()) {
            QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &drop);
            dropped = drop.isAccepted();
        }
        QApplication::processEvents();
        return dropped;
    };
    // Not one local file: refused, nothing changes.
    EXPECT_FALSE(drag({}, "just text"));
    EXPECT_FALSE(drag({QUrl("https://example.org/a.sng")}));
    // Two files are refused even though each alone would do, since only one song can be open. The
    // record and the song must show that a refusal does not even interrupt playback.
    EXPECT_FALSE(drag({QUrl::fromLocalFile(other), QUrl::fromLocalFile(other)}));
    EXPECT_EQ(w.SongFile(), dir.filePath("tune.sng"));
    EXPECT_TRUE(w.Playing());
    EXPECT_EQ(backend->Recording()->Closes, 0);

    // A song file: what was playing stops, the new one loads and plays.
    EXPECT_TRUE(drag({QUrl::fromLocalFile(other)}));
    EXPECT_EQ(w.SongFile(), other);
    EXPECT_TRUE(w.Playing());
    EXPECT_EQ(backend->Recording()->Closes, 1);
    EXPECT_FALSE(Switch(1)->isChecked());
    EXPECT_TRUE(Switch(2)->isChecked());
    EXPECT_TRUE(dialog.calls.empty());

    // A file that is no song: the reader's error, nothing plays.
    EXPECT_TRUE(drag({QUrl::fromLocalFile(WriteSong("bad.sng", "{\nSpeed: x\n}\n"))}));
    // The drop itself is accepted, as it is one local file. The fault in its speed only shows on
    // reading, after the song before has been stopped.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_FALSE(w.Playing());
}

// Songs of other formats open through the dialog and a drop like song files;
// one that does not read shows where and changes nothing.
TEST_F(Window, RtttlAndIMelodySongsOpenAndPlayAndABadMidiFileChangesNothing) {
    const QString rtttl = WriteSong("tune.rtttl", "Ringer:d=4,o=5,b=222:c,8e,g6\n");
    const QString imelody = WriteSong("tune.imy",
                                      "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nNAME:Chime\r\nBEAT:222\r\n"
                                      "MELODY:*4a2*3a2\r\nEND:IMELODY\r\n");
    dialog.answers = {rtttl};
    MainWindow& w = Create();
    ASSERT_TRUE(w.Playing());
    EXPECT_EQ(Control<QLineEdit>("eName")->text(), " Ringer");
    // 222 beats a minute make a quarter of 60000 / 222 = 270.3 ms, which comes closest to the 270
    // ms of speed 5. The leading blank is there as for a song file.
    EXPECT_EQ(Control<QLineEdit>("eSpeed")->text(), " 5");
    // The first batch holds the first note: C5 (key 72).
    w.PlaybackTimerFired(PlaybackTimerId);
    ASSERT_FALSE(NotesOn().empty());
    // The key is the second byte of the message. It is looked up in the first note-on, since
    // nothing has sounded before this song.
    EXPECT_EQ((NotesOn().front() >> 8) & 0x7F, 72u);

    w.PlayStopClicked();
    dialog.answers = {imelody};
    RunHandler([&] { w.OpenClicked(); });
    ASSERT_TRUE(w.Playing());
    EXPECT_EQ(Control<QLineEdit>("eName")->text(), " Chime");
    w.PlaybackTimerFired(PlaybackTimerId);
    // The record still holds the notes of the first song, so the newest note-on is taken. 880 Hz
    // is one octave above A at 440 Hz, key 69, which gives 69 + 12 = 81.
    EXPECT_EQ((NotesOn().back() >> 8) & 0x7F, 81u);  // *4a is 880 Hz

    w.PlayStopClicked();
    static constexpr char badBytes[] = "MThd\0\0\0\6\0\2\0\1\0\x60";
    const QString bad = dir.filePath("bad.mid");
    QFile badFile(bad);
    ASSERT_TRUE(badFile.open(QIODevice::WriteOnly));
    // Written with an explicit length because the bytes contain zeros, at which WriteSong would
    // stop. The 1 taken off is the zero the compiler adds to the literal.
    badFile.write(badBytes, sizeof badBytes - 1);
    badFile.close();
    dialog.answers = {bad};
    RunHandler([&] { w.OpenClicked(); });
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].second.contains("MIDI file type 2 is not read")) << boxes.boxes[0].second.toStdString();
    EXPECT_FALSE(w.Playing());
    // The boxes are filled only from a song that was read, so the failed opening leaves the name
    // of the last good one.
    EXPECT_EQ(Control<QLineEdit>("eName")->text(), " Chime");
}

TEST_F(Window, TheMouseWheelScrollsTheScoreSideways) {
    std::string song = "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
    for (int i = 0; i < 200; ++i) song += "  C  4  ";
    MainWindow& w = Create({WriteSong("long.sng", song.c_str())});
    // Stopped, so that page turns of the playback cannot move the bar while the wheel is tested.
    w.PlayStopClicked();
    w.show();
    QApplication::processEvents();
    auto* box = Control<QScrollArea>("ScrollBox1");
    QScrollBar* bar = box->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 2000);
    // One notch is an angle of 120. The distance follows the user's lines per notch, so it is
    // worked out here rather than written as a fixed number of pixels.
    const int notch = QApplication::wheelScrollLines() * ScoreView::PixelsPerWheelLine;
    struct Case {
        const char* name;
        QPoint pixels, angle;
        Qt::KeyboardModifiers modifiers;
        int turns, moved;
    };
    // Down and right both mean forward in the song, hence negative angles with positive distances.
    // Four turns of -30 must add up to one notch of -120. When pixels are given they win over the
    // angle: 15 pixels and not a whole notch.
    const Case cases[] = {
        {"wheel down", {}, {0, -120}, Qt::NoModifier, 1, notch},
        {"wheel up", {}, {0, 120}, Qt::NoModifier, 1, -notch},
        {"Shift+wheel down", {}, {0, -120}, Qt::ShiftModifier, 1, notch},
        {"Shift+wheel as a sideways turn", {}, {-120, 0}, Qt::ShiftModifier, 1, notch},
        {"tilt right", {}, {-120, 0}, Qt::NoModifier, 1, notch},
        {"quarter notches add up", {}, {0, -30}, Qt::NoModifier, 4, notch},
        {"touchpad pixels", {0, -15}, {0, -120}, Qt::NoModifier, 1, 15},
    };
    for (const Case& c : cases) {
        // Starts each case far from both ends, so neither direction can be cut short by the bar's
        // limits.
        bar->setValue(1000);
        for (int i = 0; i < c.turns; ++i) {
            const QPointF at(100, 100);
            QWheelEvent wheel(at, box->viewport()->mapToGlobal(at), c.pixels, c.angle, Qt::NoButton, c.modifiers,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(box->viewport(), &wheel);
        }
        EXPECT_EQ(bar->value(), 1000 + c.moved) << c.name;
    }
    // At the ends the bar stops.
    bar->setValue(0);
    const QPointF at(100, 100);
    QWheelEvent up(at, box->viewport()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                   false);
    QApplication::sendEvent(box->viewport(), &up);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(Window, SettingsAreRestoredClampedAndWrittenBack) {
    struct Case {
        const char* file;  // nullptr: first run
        int device, instrument, volume;
        const char* label;
    };
    // File text first, then the expected device, instrument, volume and label. A volume outside 25
    // to 200 goes to the nearer end, 300 to 200 and 10 to 25. A device or instrument that the
    // lists do not have leaves nothing selected, -1. Text that is no number counts as the default.
    const Case cases[] = {
        {nullptr, 0, 0, 50, "Volume 50"},
        {"[Options]\nDeviceID=1\nInstrument=73\nVolume=120\n", 1, 73, 120, "Volume 120"},
        {"[Options]\nVolume=300\n", 0, 0, 200, "Volume 200"},
        {"[Options]\nVolume=10\n", 0, 0, 25, "Volume 25"},
        {"[Options]\nInstrument=200\n", 0, -1, 50, "Volume 50"},
        {"[Options]\nDeviceID=5\nInstrument=-1\n", -1, -1, 50, "Volume 50"},
        {"[Options]\nDeviceID=abc\nVolume=x\n", 0, 0, 50, "Volume 50"},
    };
    for (const Case& c : cases) {
        // The window of the case before wrote its settings on ShutDown; without the removal the
        // first-run state could not be tested after any other case.
        QFile::remove(SettingsPath());
        if (c.file) WriteSettings(c.file);
        MainWindow& w = Create();
        const std::string name = c.file ? c.file : "(first run)";
        EXPECT_EQ(Control<QComboBox>("cbDevices")->currentIndex(), c.device) << name;
        EXPECT_EQ(Control<QComboBox>("cbInstrument")->currentIndex(), c.instrument) << name;
        EXPECT_EQ(Control<QSlider>("tbVolume")->value(), c.volume) << name;
        EXPECT_EQ(Control<QLabel>("Label7")->text(), c.label) << name;
        RunHandler([&] { w.ShutDown(); });
        SettingsFile written(SettingsPath());
        // 99 is none of the expected values, so a key that was not written cannot pass by its
        // default. The value shown is written back, even -1, not the one first read.
        EXPECT_EQ(written.ReadInteger(SettingsKeys::DeviceID, 99), c.device) << name;
        EXPECT_EQ(written.ReadInteger(SettingsKeys::Instrument, 99), c.instrument) << name;
        EXPECT_EQ(written.ReadInteger(SettingsKeys::Volume, 99), c.volume) << name;
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Window, ShutDownWhilePlayingStopsTheDeviceAndWritesTheSettings) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    ASSERT_TRUE(w.Playing());
    RunHandler([&] { w.ShutDown(); });
    EXPECT_FALSE(w.Playing());
    EXPECT_FALSE(w.TimerArmed());
    EXPECT_EQ(backend->Recording()->Closes, 1);
    SettingsFile written(SettingsPath());
    // Read with 0 as default, which no volume can be, so 50 proves that the key was written.
    EXPECT_EQ(written.ReadInteger(SettingsKeys::Volume, 0), 50);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Window, VolumeLabelFollowsTheSlider) {
    Create();
    auto* volume = Control<QSlider>("tbVolume");
    // Each position differs from the one before, because a slider announces only real changes. 25
    // and 200 are the ends of its range.
    for (int position : {120, 25, 200}) {
        volume->setValue(position);
        EXPECT_EQ(Control<QLabel>("Label7")->text(), QStringLiteral("Volume %1").arg(position));
        EXPECT_EQ(volume->toolTip(), QStringLiteral("%1%").arg(position));
    }
}

TEST_F(Window, UnwritableSettingsAreReportedAndTheWindowStillEnds) {
    MainWindow& w = Create();
    // A plain file where the settings folder should be.
    QFile blocker(dir.filePath("Brimolet"));
    // A folder cannot be opened for writing, so this also fails if Create had already made the
    // settings folder, in which case the test would block nothing.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RunHandler([&] { w.ShutDown(); });
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The error's own text has no full stop; the box adds one.
    EXPECT_EQ(boxes.boxes[0].second, "Unable to write to " + SettingsPath() + ".");
}

TEST_F(Window, OnlyTheDeviceListIsLockedWhilePlaying) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    const char* locked[] = {"Label5", "cbDevices"};
    const char* open[] = {"Label6", "Label7", "cbInstrument", "tbVolume", "cb1", "cb3"};
    // The first pass sees the song playing after Create. The toggle at the end of the loop stops
    // it for the second pass, and the assertion at the top keeps the two in step.
    for (bool playing : {true, false}) {
        ASSERT_EQ(w.Playing(), playing);
        for (const char* name : locked) EXPECT_EQ(Control<QWidget>(name)->isEnabled(), !playing) << name;
        for (const char* name : open) EXPECT_TRUE(Control<QWidget>(name)->isEnabled()) << name;
        EXPECT_FALSE(Switch(2)->isEnabled()) << "an empty track's switch stays as the reader left it";
        w.PlayStopClicked();
    }
}

TEST_F(Window, InstrumentVolumeAndSwitchesActWhilePlaying) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    w.show();  // the view as wide as the window's; no event loop, so the timer waits
    ASSERT_TRUE(w.Playing());
    w.PlaybackTimerFired(PlaybackTimerId);  // time 0: C (track 1, velocity 50) and G (track 3, velocity 60)
    ASSERT_EQ(NotesOn().size(), 2u);

    // Another instrument: a program change on the nine channels, now.
    std::size_t before = Sent().size();
    auto* instrument = Control<QComboBox>("cbInstrument");
    // Qt sends `activated` only for a choice made by the user, not for setCurrentIndex, so it is
    // sent by hand below.
    instrument->setCurrentIndex(13);
    emit instrument->activated(13);
    ASSERT_EQ(Sent().size(), before + 9);
    // A program change has its number in the second byte: instrument 13 on channel 2 is 0x0DC2.
    for (std::uint32_t c = 0; c < 9; ++c) EXPECT_EQ(Sent()[before + c], (13u << 8) | (0xC0 + c));

    // Another volume: the notes that follow take its velocity.
    Control<QSlider>("tbVolume")->setValue(90);
    w.PlaybackTimerFired(PlaybackTimerId);  // 270 ms: C off, D on
    // D is key 62. Track 1 has V:0, so its velocity is the slider's position itself; the G of
    // track 3, with V:10, had 50 + 10 = 60.
    EXPECT_EQ(NotesOn().back(), 0x90u | (62 << 8) | (90 << 16));

    // Track 3 switched off while its G sounds: the G ends now, the track
    // stays silent, its staff is drawn grey, its highlight goes while the
    // D of track 1 stays red.
    const auto redAt = [&w](int x) {
        // Counts strongly red pixels in a strip 19 wide from the score's X. The layer covers only
        // part of the score and begins at Origin, so X minus Origin gives its own column; columns
        // before or past the layer are left out.
        const LiveHighlightLayer& layer = w.Score().Layer();
        int red = 0;
        for (int px = x - layer.Origin(); px < x - layer.Origin() + 19 && px < layer.Pixels().width(); ++px)
            for (int py = 0; px >= 0 && py < layer.Pixels().height(); ++py) {
                const QColor c = layer.Pixels().pixelColor(px, py);
                if (c.alpha() > 0 && c.red() >= 180 && c.green() <= 90) ++red;
            }
        return red;
    };
    constexpr int GColumn = 80, DColumn = 170;  // 0 ms and 270 ms
    // Both must be red to begin with, or the later check that G has lost its red would prove
    // nothing. G is still sounding because its half note lasts until 540 ms.
    ASSERT_GT(redAt(GColumn), 5);
    ASSERT_GT(redAt(DColumn), 5);
    before = Sent().size();
    const QRect staves(0, 0, 600, ScoreSurface::Height);
    const QImage shown = w.Score().Bitmap().Image(staves);
    Switch(3)->click();
    ASSERT_FALSE(Switch(3)->isChecked());
    ASSERT_GE(Sent().size(), before + 1);
    // The note-off for key 67 on channel 2 has to be the first message after the click, not wait
    // for the batch at 540 ms.
    EXPECT_EQ(Sent()[before], 0x82u | (67 << 8));
    EXPECT_GT(DifferingPixels(w.Score().Bitmap().Image(staves), shown), 20) << "the staff looks as before";
    EXPECT_EQ(redAt(GColumn), 0) << "the switched-off note is still red";
    EXPECT_GT(redAt(DColumn), 5) << "the note still sounding lost its red";
    // Six expiries run the batches at 540 and 810 ms and then a whole second pass at 0, 270, 540
    // and 810 ms. So the start of the song, where G would be struck again, is covered too.
    for (int i = 0; i < 6 && w.Playing(); ++i) w.PlaybackTimerFired(PlaybackTimerId);
    // Begins after the note-off that the click itself caused. From there on no message of any kind
    // may go to channel 2.
    for (std::size_t i = before + 1; i < Sent().size(); ++i)
        EXPECT_NE(Sent()[i] & 0x0F, 2u) << "track 3 sent " << std::hex << Sent()[i];
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Window, LockedSetupControlsLookDisabled) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    w.show();
    QApplication::processEvents();
    const char* setup[] = {"Label5", "cbDevices"};
    std::vector<QImage> playing;
    // Grabbed while playing, when the two controls are locked; the same grabs after Stop must look
    // different, since a lock that cannot be seen would puzzle the user.
    for (const char* name : setup) playing.push_back(Control<QWidget>(name)->grab().toImage());
    w.PlayStopClicked();
    ASSERT_FALSE(w.Playing());
    for (std::size_t i = 0; i < std::size(setup); ++i) {
        const QImage stopped = Control<QWidget>(setup[i])->grab().toImage();
        EXPECT_GT(DifferingPixels(stopped, playing[i]), 10) << setup[i] << " looks the same locked and unlocked";
    }
    // Enabled, the text keeps its colours.
    EXPECT_EQ(Control<QLabel>("Label5")->palette().color(QPalette::Active, QPalette::WindowText), QColor(128, 0, 0));
    EXPECT_EQ(Control<QComboBox>("cbDevices")->palette().color(QPalette::Active, QPalette::ButtonText),
              QColor(0, 0, 128));
}

TEST_F(Window, TimerFiresBatchesInOrderAndStopDropsTheWaitingOne) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    ASSERT_TRUE(w.Playing());
    const auto programChanges = Sent().size();

    w.PlaybackTimerFired(PlaybackTimerId + 1);  // another timer: nothing happens
    EXPECT_EQ(Sent().size(), programChanges);
    // Start has already put the first batch, two note-ons at time 0, into the list; the timer with
    // another number must leave it waiting there.
    EXPECT_EQ(w.Timeline().DueList.size(), 2u);

    // Time 0: track 1's C (key 60, velocity 50) then track 3's G (key 67, velocity 60).
    w.PlaybackTimerFired(PlaybackTimerId);
    // Within a batch the lower track goes first. Track 3 sends on channel 2 and adds its V:10 to
    // the volume 50.
    EXPECT_EQ(NotesOn(), (std::vector<std::uint32_t>{0x90 | (60 << 8) | (50 << 16), 0x92 | (67 << 8) | (60 << 16)}));
    EXPECT_FALSE(w.Score().Layer().IsEmpty());
    EXPECT_TRUE(w.TimerArmed());
    ASSERT_EQ(w.Timeline().DueList.size(), 2u) << "at 270 ms: C off, D on";
    // LastFireTime is already the time of the batch that waits, 270 ms, and not of the one just
    // sent at 0.
    EXPECT_EQ(w.Timeline().LastFireTime, 270.0);

    // Stop while that batch waits: nothing of it goes out, the reset silences.
    const auto beforeStop = NotesOn().size();
    w.PlayStopClicked();
    EXPECT_FALSE(w.Playing());
    EXPECT_FALSE(w.TimerArmed());
    EXPECT_TRUE(w.Timeline().DueList.empty());
    // The number of note-ons is unchanged after Stop, so the D that was due at 270 ms was dropped
    // and not sent on the way out.
    EXPECT_EQ(NotesOn().size(), beforeStop);
    EXPECT_EQ(backend->Recording()->Closes, 1);
    EXPECT_TRUE(w.Score().Layer().IsEmpty());
    // Stop takes every track back to its first record, which is what lets the next Start begin at
    // the top.
    for (int t = 0; t < TrackCount; ++t) EXPECT_EQ(w.Timeline().PlayPos(t), 0);

    // Play again: from the beginning.
    w.PlayStopClicked();
    EXPECT_EQ(w.Timeline().LastFireTime, 0.0);
    EXPECT_EQ(w.Timeline().DueList.size(), 2u);
}

TEST_F(Window, TiedNotesSoundThroughBothAndAreHighlightedInTurn) {
    MainWindow& w = Create({WriteSong("tie.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4 =  C  4  \n")});
    ASSERT_TRUE(w.Playing());
    const auto programChanges = Sent().size();
    int fired = 0;
    for (int batch = 0; batch < 3; ++batch) {
        // Counted before the expiry, which sends the list and puts the next batch in its place.
        // The three batches hold 1, 2 and 1 records: note-on at 0, note-off and note-on at 270,
        // note-off at 540 ms.
        fired += static_cast<int>(w.Timeline().DueList.size());
        w.PlaybackTimerFired(PlaybackTimerId);
    }
    EXPECT_EQ(fired, 4) << "all four records are fired (and highlighted)";
    const std::vector<std::uint32_t> sent = Sent();
    const std::vector<std::uint32_t> notes(sent.begin() + static_cast<long>(programChanges), sent.end());
    // The tie keeps the C sounding, so the two records at 270 ms are worked through for the
    // highlight but send nothing. The list must match exactly; a third message of any kind would
    // fail.
    EXPECT_EQ(notes, (std::vector<std::uint32_t>{0x90 | (60 << 8) | (50 << 16), 0x80 | (60 << 8)}))
        << "only the first note-on and the last note-off go out";
}

TEST_F(Window, SongWithoutNotesEndsItsPlaybackAtOnce) {
    MainWindow& w = Create({WriteSong("empty.sng", "{\nRhythm: 4/4\nSpeed: 5\n}\n")});
    EXPECT_FALSE(w.Playing());
    EXPECT_FALSE(w.TimerArmed());
    // The device is opened once and closed again, so playback did start and then ended for want of
    // notes; this is not the case of a song that failed to open.
    EXPECT_EQ(backend->Recording()->Opens, 1);
    EXPECT_EQ(backend->Recording()->Closes, 1);
    EXPECT_EQ(PlayButton()->Caption(), "Play");
    EXPECT_TRUE(Control<QWidget>("tbVolume")->isEnabled());
}

TEST_F(Window, ViewShowsTheScorePictureUnderItsHighlightsWhereverItMoves) {
    std::string song = "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
    // C an octave up and E take turns, so highlights move up and down as well as along, and 24
    // quarters reach well beyond the width of the view.
    for (int i = 0; i < 24; ++i) song += i % 2 ? "  E  4  " : "> C  4  ";
    MainWindow& w = Create({WriteSong("long.sng", song.c_str())});
    w.show();
    QApplication::processEvents();
    QScrollBar* bar = Control<QScrollArea>("ScrollBox1")->horizontalScrollBar();
    QWidget* viewport = Control<QScrollArea>("ScrollBox1")->viewport();
    QWidget* pb = Control<QWidget>("pb");
    int highlighted = 0;
    // Every pixel in view is the score picture's, except where a highlight is drawn.
    auto check = [&](const std::string& when) {
        QApplication::processEvents();  // the repaint, and what waits for idle time
        const int position = bar->value();
        const QRect view(position, 0, viewport->width(), 380);
        const QImage shown = pb->grab(view).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage picture = w.Score().Bitmap().Image(view);
        const LiveHighlightLayer& layer = w.Score().Layer();
        ASSERT_EQ(shown.size(), picture.size());
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                // Column x of the view is column position + x of the score, and Origin less than
                // that in the layer. A pixel counts as highlighted only where the layer is not
                // fully transparent.
                const int lx = position + x - layer.Origin();
                const bool drawn = lx >= 0 && lx < layer.Pixels().width() && qAlpha(layer.Pixels().pixel(lx, y)) != 0;
                // Highlighted pixels are counted instead of compared. The total is checked at the
                // end, so that the test cannot pass because nothing was ever highlighted.
                if (drawn) ++highlighted;
                else if (shown.pixel(x, y) != picture.pixel(x, y)) ++differing;
            }
        EXPECT_EQ(differing, 0) << when << ", view at " << position;
    };
    check("shown");
    // The user drags the bar elsewhere than the next page, and back.
    bar->setValue(300);
    check("dragged");
    bar->setValue(0);
    check("dragged back");
    int pages = 0;
    // 24 quarters have 25 batch times, from 0 to 24 x 270 = 6480 ms. The loop therefore runs one
    // whole pass, up to the last note-off and the jump back to the start.
    for (int batch = 0; batch < 25; ++batch) {
        const int before = bar->value();
        w.PlaybackTimerFired(PlaybackTimerId);
        if (bar->value() != before) ++pages;
        check("batch " + std::to_string(batch));
    }
    EXPECT_GE(pages, 2) << "two page turns (and the restart)";
    EXPECT_GT(highlighted, 0);
}

TEST_F(Window, UncheckedTrackIsNeitherSentNorHighlighted) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    w.PlayStopClicked();
    Switch(3)->click();  // as the user unticks it
    w.PlayStopClicked();
    ASSERT_TRUE(w.Playing());
    // Four batches, at 0, 270, 540 and 810 ms, make one whole pass, so the three note-ons expected
    // at the end are C, D and E.
    for (int batch = 0; batch < 4; ++batch) w.PlaybackTimerFired(PlaybackTimerId);
    for (std::uint32_t m : Sent()) {
        // Only note messages are held to channel 0. Others, such as the program changes at Start,
        // rightly go to the remaining channels too.
        const std::uint32_t kind = m & 0xF0;
        if (kind == 0x80 || kind == 0x90) {
            EXPECT_EQ(m & 0x0F, 0u) << std::hex << m;
        }
    }
    EXPECT_EQ(NotesOn().size(), 3u);
}

TEST_F(Window, FailedDeviceOpenShowsTheMidiErrorAndStaysStopped) {
    // Set before Create, because the song on the command line makes StartUp open the device.
    backend->FailOpens(MidiResult::PortNotOpened, "port went away");
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].first, "Error");
    EXPECT_TRUE(boxes.boxes[0].second.startsWith("MIDI error. Code 3; Descr: ")) << boxes.boxes[0].second.toStdString();
    EXPECT_FALSE(w.Playing());
    EXPECT_FALSE(w.TimerArmed());
    EXPECT_EQ(PlayButton()->Caption(), "Play");
    EXPECT_TRUE(Control<QWidget>("cbDevices")->isEnabled());
    EXPECT_EQ(Control<QScrollArea>("ScrollBox1")->horizontalScrollBar()->value(), 0);
}

// The device's signal may come on any thread: the window checks on its own,
// stops, says which device went, and plays again once it is back.
TEST_F(Window, DeviceThatGoesAwayStopsPlaybackSaysWhichAndTheNextStartPlays) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    ASSERT_TRUE(w.Playing());
    w.PlaybackTimerFired(PlaybackTimerId);
    // The thread has ended before the next line, so the loss has surely been announced. What still
    // lets the window play on is that its own thread has not run its events yet; processEvents
    // below does that.
    std::thread([&] { backend->LoseDevice("The MIDI device Recorder A has gone away: its port was removed"); }).join();
    EXPECT_TRUE(w.Playing()) << "nothing happens off the window's thread";
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.Playing());
    EXPECT_FALSE(w.TimerArmed());
    EXPECT_EQ(PlayButton()->Caption(), "Play");
    EXPECT_TRUE(Control<QWidget>("cbDevices")->isEnabled());
    // Even with the device gone the output is closed, exactly once.
    EXPECT_EQ(backend->Recording()->Closes, 1) << "the sounding notes reset";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].first, "Error");
    EXPECT_EQ(boxes.boxes[0].second.toStdString(),
              "The MIDI device Recorder A has gone away: its port was removed.\nPlayback has stopped.");

    const auto before = NotesOn().size();
    // The loss leaves nothing behind that would block a new Start: notes go out again and no
    // second box appears.
    w.PlayStopClicked();
    ASSERT_TRUE(w.Playing());
    w.PlaybackTimerFired(PlaybackTimerId);
    EXPECT_GT(NotesOn().size(), before);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(Window, SpeedIsReadBackAsTheReaderWroteIt) {
    // The single byte E9 is no valid UTF-8. The song keeps it as it stands in the speed, while the
    // name on screen shows the accented letter, written below as its two UTF-8 bytes.
    MainWindow& w = Create({WriteSong("cafe.sng", "{\nName:Caf\xe9\nRhythm: 4/4\nSpeed: 5\xe9\nShift: 0\n}\n")});
    if (w.Playing()) w.PlayStopClicked();
    EXPECT_EQ(w.Document().Info().Speed, " 5\xe9") << "bytes, not the shown text";
    EXPECT_EQ(Control<QLineEdit>("eName")->text(), QString::fromUtf8("Caf\xc3\xa9"));
}

TEST_F(Window, ControlsStandWhereTheLayoutPutsThem) {
    MainWindow& w = Create();
    struct Place {
        const char* name;
        const char* parent;
        QRect geometry;
    };
    // Name, parent and place within that parent. Labels are held to their place less strictly than
    // the other controls, because the width of their text depends on the font.
    const Place places[] = {
        {"dsButton2", "frmMain", {546, 507, 75, 21}}, {"dsButton1", "frmMain", {622, 507, 75, 21}},
        {"GroupBox1", "frmMain", {4, 4, 185, 81}},    {"Label1", "GroupBox1", {17, 16, 31, 13}},
        {"eName", "GroupBox1", {52, 16, 121, 14}},    {"Label2", "GroupBox1", {14, 32, 34, 13}},
        {"eSpeed", "GroupBox1", {52, 32, 121, 14}},   {"Label3", "GroupBox1", {7, 48, 41, 13}},
        {"eRhythm", "GroupBox1", {52, 48, 121, 14}},  {"Label4", "GroupBox1", {22, 64, 26, 13}},
        {"eShift", "GroupBox1", {52, 64, 121, 14}},   {"GroupBox2", "frmMain", {192, 4, 261, 81}},
        {"Label5", "GroupBox2", {29, 18, 32, 13}},    {"cbDevices", "GroupBox2", {64, 14, 189, 21}},
        {"Label6", "GroupBox2", {8, 40, 53, 13}},     {"cbInstrument", "GroupBox2", {64, 36, 189, 21}},
        {"Label7", "GroupBox2", {4, 61, 57, 13}},     {"tbVolume", "GroupBox2", {64, 62, 189, 10}},
        {"GroupBox3", "frmMain", {4, 88, 695, 417}},  {"ScrollBox1", "GroupBox3", {2, 15, 691, 400}},
        {"GroupBox4", "frmMain", {456, 4, 125, 81}},  {"cb1", "GroupBox4", {8, 16, 37, 17}},
        {"cb5", "GroupBox4", {48, 36, 37, 17}},       {"cb9", "GroupBox4", {84, 56, 37, 17}},
        {"dsMenu", "frmMain", {4, 507, 75, 21}},
    };
    EXPECT_EQ(w.size(), QSize(702, 529));
    for (const Place& p : places) {
        QWidget* control = Control<QWidget>(p.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget()->objectName(), p.parent) << p.name;
        auto* label = qobject_cast<QLabel*>(control);
        if (!label) {
            EXPECT_EQ(control->geometry(), p.geometry) << p.name;
            continue;
        }
        // A label keeps its place and the edge its text is aligned to, and
        // grows from the other one when the font needs more room.
        const QRect r = label->geometry();
        EXPECT_EQ(r.top(), p.geometry.top()) << p.name;
        EXPECT_EQ(r.height(), p.geometry.height()) << p.name;
        EXPECT_GE(r.width(), p.geometry.width()) << p.name;
        // A right-aligned label may grow only to the left and a left-aligned one only to the
        // right, so the edge next to its text stays in line with its neighbours.
        if (label->alignment() & Qt::AlignRight) {
            EXPECT_EQ(r.right(), p.geometry.right()) << p.name;
        } else {
            EXPECT_EQ(r.left(), p.geometry.left()) << p.name;
        }
        // Label7 changes with the slider, so it has to have room for its longest text, at volume
        // 200, and not just for the one showing now.
        const QString widest = label->objectName() == "Label7" ? QStringLiteral("Volume 200") : label->text();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(widest), r.width()) << p.name << " clips its text";
    }
    // The frame's top line runs through the caption's middle, well above the
    // first row of controls.
    for (const char* name : {"GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4"}) {
        auto* box = Control<QGroupBox>(name);
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        // Asks the style where it really draws the frame and the caption, since a group box's own
        // geometry does not tell.
        const QRect frame = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, box);
        const QRect caption = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        EXPECT_GT(frame.top(), caption.top()) << name;
        EXPECT_LT(frame.top(), caption.bottom()) << name;
        for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_GE(child->y(), frame.top() + 5) << name << " " << child->objectName().toStdString();
    }
    EXPECT_EQ(w.windowTitle(), "Brimolet by Ostravel");
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(PlayButton()->toolTip(), "Play song (Space)");
    EXPECT_EQ(Control<SkinnedButton>("dsButton1")->toolTip(), "Open song (F3)");
    EXPECT_EQ(Control<SkinnedButton>("dsButton1")->Caption(), "Open");
    EXPECT_EQ(Control<QComboBox>("cbInstrument")->count(), 128);
    EXPECT_EQ(Control<QComboBox>("cbInstrument")->itemText(127), "Gunshot");
    EXPECT_EQ(Control<QComboBox>("cbDevices")->itemText(1), "Recorder B");
    EXPECT_EQ(Control<QGroupBox>("GroupBox3")->title(), "Melody");
    EXPECT_TRUE(Control<QGroupBox>("GroupBox1")->font().bold());
    EXPECT_FALSE(Control<QGroupBox>("GroupBox4")->font().bold());
    EXPECT_FALSE(Control<QLabel>("Label1")->font().bold());
    EXPECT_EQ(Control<QLabel>("Label1")->font().pixelSize(), 11);
    EXPECT_EQ(Control<QLabel>("Label1")->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    EXPECT_EQ(Control<QLineEdit>("eSpeed")->palette().color(QPalette::Text), QColor(0, 0, 128));
    EXPECT_TRUE(Control<QLineEdit>("eSpeed")->isReadOnly());
    // Tab goes through the lists, the volume and the track switches, and
    // nothing else.
    const QStringList chain{"cbDevices", "cbInstrument", "tbVolume", "cb1", "cb2", "cb3",
                            "cb4",       "cb5",          "cb6",      "cb7", "cb8", "cb9"};
    // Works in both directions: a listed control that Tab skips fails, and so does any other child
    // that Tab would stop at, including unnamed ones, whose empty name is not in the list.
    for (QWidget* child : w.findChildren<QWidget*>())
        EXPECT_EQ(bool(child->focusPolicy() & Qt::TabFocus), chain.contains(child->objectName()))
            << child->metaObject()->className() << " " << child->objectName().toStdString();

    // The buttons keep their distance to the right and bottom, "Melody" grows.
    w.show();
    // 200 wider and 100 higher than the 702 x 529 at the start. The Play button moves from (546,
    // 507) to (746, 607) at the same size, GroupBox3 grows from 695 x 417 to 895 x 517, and dsMenu
    // at the left edge only moves down.
    w.resize(902, 629);
    QApplication::processEvents();
    ASSERT_EQ(w.size(), QSize(902, 629));
    EXPECT_EQ(PlayButton()->geometry(), QRect(746, 607, 75, 21));
    EXPECT_EQ(Control<QWidget>("dsButton1")->geometry(), QRect(822, 607, 75, 21));
    EXPECT_EQ(Control<QWidget>("GroupBox3")->geometry(), QRect(4, 88, 895, 517));
    EXPECT_EQ(Control<QWidget>("ScrollBox1")->geometry(), QRect(2, 15, 891, 500));
    EXPECT_EQ(Control<QWidget>("GroupBox1")->geometry(), QRect(4, 4, 185, 81));
    EXPECT_EQ(Control<QWidget>("dsMenu")->geometry(), QRect(4, 607, 75, 21));
    EXPECT_EQ(Control<QWidget>("lTime")->geometry(), QRect(642, 611, 100, 13));
    // At the smallest size "Play tracks" is still in the window.
    EXPECT_EQ(w.minimumSize(), QSize(585, 325));
}

}  // namespace
}  // namespace brimolet

namespace brimolet {
namespace {

// A left click on the score at that X of the paint box.
void ClickScore(QWidget* pb, int x) { LeftClick(pb, QPointF(x, 100)); }

// Builds the expected message, with the velocity byte left at 0: NoteOff(67, 2) is 0x4382.
// Channels count from 0, so track 3 is channel 2.
constexpr std::uint32_t NoteOff(int key, int channel = 0) {
    return static_cast<std::uint32_t>((key << 8) | (0x80 + channel));
}
constexpr std::uint32_t NoteOnAt(int key, int velocity, int channel = 0) {
    return static_cast<std::uint32_t>((velocity << 16) | (key << 8) | (0x90 + channel));
}

// Note messages (on and off) sent from `from` on.
std::vector<std::uint32_t> NotesSince(const std::vector<std::uint32_t>& sent, std::size_t from) {
    std::vector<std::uint32_t> notes;
    // The mask keeps the top three bits of the status, which are the same for note-offs (80 to 8F
    // hex) and note-ons (90 to 9F hex). Program changes (C0) and control changes (B0) drop out.
    for (std::size_t i = from; i < sent.size(); ++i)
        if ((sent[i] & 0xE0) == 0x80) notes.push_back(sent[i]);
    return notes;
}

TEST_F(Window, AClickOnTheScorePicksTheLatestPlayedColumnAtOrLeftOfIt) {
    // Track 1: C at X 80 (0 ms), D at 170 (270 ms), E at 260 (540 ms);
    // track 3: G at 80 (0 ms) for 540 ms.
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    w.PlayStopClicked();
    QWidget* pb = Control<QWidget>("pb");
    struct Case {
        int x;
        std::optional<double> timeMs;
        int column;
    };
    // X 79 lies left of the first column and gives no mark. 169 is one pixel short of D at 170 and
    // still belongs to 80, 170 hits D exactly, and a click far past the end takes the last column,
    // E at 260.
    const Case cases[] = {{79, std::nullopt, 0}, {80, 0.0, 80},     {169, 0.0, 80},
                          {170, 270.0, 170},     {300, 540.0, 260}, {5000, 540.0, 260}};
    for (const Case& c : cases) {
        SCOPED_TRACE("click at " + std::to_string(c.x));
        ClickScore(pb, c.x);
        ASSERT_EQ(w.Score().StartMark().has_value(), c.timeMs.has_value());
        if (!c.timeMs) continue;
        EXPECT_EQ(w.Score().StartMark()->TimeMs, *c.timeMs);
        EXPECT_EQ(w.Score().StartMark()->X, c.column);
    }
    // Only played tracks count: without track 1, only G's column is left.
    Switch(1)->click();
    ClickScore(pb, 300);
    ASSERT_TRUE(w.Score().StartMark().has_value());
    EXPECT_EQ(w.Score().StartMark()->TimeMs, 0.0);
}

TEST_F(Window, WhileStoppedTheMarkerShowsWhereStartPlaysFromUntilAnotherSongOpens) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    w.PlayStopClicked();
    w.show();
    QWidget* pb = Control<QWidget>("pb");
    // Between D at 170 and E at 260, so the mark goes to D.
    ClickScore(pb, 175);  // D's column, 270 ms
    ASSERT_TRUE(w.Score().StartMark().has_value());

    // A thin blue line left of the column, nothing blue elsewhere.
    QApplication::processEvents();
    const QImage shown = pb->grab(QRect(0, 0, 691, 380)).toImage().convertToFormat(QImage::Format_RGB32);
    auto blueRows = [&](int x) {
        int rows = 0;
        for (int y = 0; y < shown.height(); ++y) rows += shown.pixel(x, y) == qRgb(0, 0, 255);
        return rows;
    };
    // The line is at 170 - 10 = 160, one pixel wide and as high as the view. Column 70 is where it
    // would be for the first column at 80, so a mark drawn for the wrong column shows up.
    EXPECT_EQ(blueRows(160), shown.height());
    EXPECT_EQ(blueRows(159) + blueRows(161) + blueRows(70), 0);

    // Start: the batch at 270 ms at once, without C's note-off (C began
    // earlier and ends there); G, begun earlier and still sounding, is
    // struck with it and ended at its own note-off.
    const std::size_t before = Sent().size();
    w.PlayStopClicked();
    ASSERT_TRUE(w.Playing());
    EXPECT_EQ(w.Timeline().LastFireTime, 270.0);
    for (int batch = 0; batch < 3; ++batch) w.PlaybackTimerFired(PlaybackTimerId);
    // By batch: 270 ms strikes G and D; 540 ms ends D, strikes E and ends G; 810 ms ends E.
    // Program changes sent at Start are filtered out.
    EXPECT_EQ(NotesSince(Sent(), before),
              (std::vector<std::uint32_t>{NoteOnAt(67, 60, 2), NoteOnAt(62, 50), NoteOff(62), NoteOnAt(64, 50),
                                          NoteOff(67, 2), NoteOff(64)}));
    // The next pass starts at the top.
    EXPECT_EQ(w.Timeline().LastFireTime, 0.0);

    // Stopped and started again: from the marker again.
    w.PlayStopClicked();
    w.PlayStopClicked();
    // The pass that ran on from the top did not use up the mark: Stop and Start go back to 270 ms.
    EXPECT_EQ(w.Timeline().LastFireTime, 270.0);
    w.PlayStopClicked();

    // Another song opened: from its top, no marker.
    dialog.answers.push_back(WriteSong("other.sng", TwoTrackSong));
    // The new file holds the same notes, so a mark carried over by mistake would still fit them;
    // only its absence and the time 0 tell that it was dropped.
    w.OpenClicked();
    EXPECT_FALSE(w.Score().StartMark().has_value());
    EXPECT_TRUE(w.Playing());
    EXPECT_EQ(w.Timeline().LastFireTime, 0.0);
}

TEST_F(Window, AClickWhilePlayingSilencesTheSoundingNotesAndGoesOnFromTheColumn) {
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    w.show();
    w.PlaybackTimerFired(PlaybackTimerId);  // time 0: C and G sound, highlighted
    ASSERT_FALSE(w.Score().Layer().IsEmpty());
    const std::size_t before = Sent().size();
    ClickScore(Control<QWidget>("pb"), 265);  // E's column, 540 ms
    ASSERT_TRUE(w.Playing());
    const std::vector<std::uint32_t> sent = Sent();
    ASSERT_GT(sent.size(), before + 2);
    // The sounding notes get their own note-offs before the general reset, which is looked for
    // once in what follows.
    EXPECT_EQ(sent[before], NoteOff(60));
    EXPECT_EQ(sent[before + 1], NoteOff(67, 2));
    EXPECT_EQ(std::count(sent.begin() + static_cast<long>(before), sent.end(), (123u << 8) | 0xB0), 1)
        << "All Notes Off on channel 0";
    EXPECT_TRUE(w.Score().Layer().IsEmpty()) << "the sounding notes' highlights are wiped";
    EXPECT_TRUE(w.TimerArmed());
    EXPECT_EQ(w.Timeline().LastFireTime, 540.0);

    // Taken after the click, so the note-offs and the reset it sent are kept out of the comparison
    // below.
    const std::size_t afterReset = Sent().size();
    w.PlaybackTimerFired(PlaybackTimerId);
    EXPECT_FALSE(w.Score().Layer().IsEmpty()) << "E is highlighted";
    w.PlaybackTimerFired(PlaybackTimerId);
    // At the end the song starts again at the top: C and G sound again.
    w.PlaybackTimerFired(PlaybackTimerId);
    // G lasts from 0 to 540 ms and so is over at the column clicked. It is not struck again beside
    // E, unlike at a start from 270 ms, and comes back only with the new pass.
    EXPECT_EQ(NotesSince(Sent(), afterReset),
              (std::vector<std::uint32_t>{NoteOnAt(64, 50), NoteOff(64), NoteOnAt(60, 50), NoteOnAt(67, 60, 2)}));
}

}  // namespace
}  // namespace brimolet

namespace brimolet {
namespace {

TEST_F(Window, ThePlaybackTimerFiresTheBatchesOnTheEventLoop) {
    // No hand-made expiries: the window's own timer runs the song through
    // once and starts it again.
    MainWindow& w = Create({WriteSong("tune.sng", TwoTrackSong)});
    const std::vector<std::uint32_t> pass = {NoteOnAt(60, 50), NoteOnAt(67, 60, 2), NoteOnAt(62, 50), NoteOnAt(64, 50)};
    QElapsedTimer waited;
    waited.start();
    // Waits for six note-ons: the four of one pass and the two that open the next. The limit of 5
    // s ends a test whose timer never fires, and the 50 ms bound on each wait keeps that limit
    // being looked at.
    while (NotesOn().size() < pass.size() + 2 && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::vector<std::uint32_t> on = NotesOn();
    ASSERT_GE(on.size(), pass.size() + 2) << "the timer did not run the song";
    // One turn of the event loop may handle more than one expiry, so any notes beyond the six
    // awaited are cut off before comparing.
    on.resize(pass.size() + 2);
    std::vector<std::uint32_t> expected = pass;
    expected.insert(expected.end(), pass.begin(), pass.begin() + 2);
    EXPECT_EQ(on, expected);
    // One pass lasts 810 ms: the second one cannot have begun much earlier.
    EXPECT_GE(waited.elapsed(), 800);
    EXPECT_TRUE(w.Playing());
}

}  // namespace
}  // namespace brimolet
