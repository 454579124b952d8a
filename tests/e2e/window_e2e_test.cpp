// The real window on a private X display, worked as a user does: real key
// presses and clicks through XTEST, what it shows read from screenshots.
// Device 0 plays into a private PulseAudio server.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "app/Settings.h"
#include "e2e/PulseTestServer.h"
#include "e2e/XDisplay.h"
#include "playback/support/JackTestServer.h"
#include "support/DifferingPixels.h"

namespace brimolet::test {
namespace {

// Where things are in the window (client coordinates), from its layout.
const QRect Score(6, 103, 691, 380);  // the paint box's view
const QPoint InstrumentList(192 + 64 + 95, 4 + 36 + 10);
const QPoint TrackSwitch3(456 + 84 + 8, 4 + 16 + 8);
const QRect OpenButton(622, 507, 75, 21);
const QRect PlayButton(546, 507, 75, 21);
constexpr int StopAfterStartMs = 200;

constexpr char TwoTracks[] =
    "{\nName: Two tracks\nRhythm: 3/4\nSpeed: 5\n}\n@1 V:0\n  C  4    D  4    E  4  \n@3 V:10\n  G  2  \n";

class WindowE2E : public testing::Test {
protected:
    PulseTestServer pulse;
    PrivateXDisplay x;
    QTemporaryDir home;
    pid_t program = -1;
    unsigned long window = 0;
    int shots = 0;

    void SetUp() override {
        UsePrivateDesktop(x, home.path().toStdString());
        setenv("PULSE_SERVER", pulse.Address().c_str(), 1);
    }
    void TearDown() override {
        if (program > 0) KillAndWait(program, SIGKILL);
    }

    QString WriteFile(const char* name, const std::string& text) {
        QFile f(home.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
        return home.filePath(name);
    }

    // Starts brimolet on the song (it plays) and stops it with Space.
    void StartStopped(const QString& song) {
        program = Spawn({BRIMOLET_EXE, song.toStdString()});
        window = x.WaitForWindow("Brimolet by Ostravel");
        ASSERT_NE(window, 0u) << "the window was not shown";
        // Into the window first, as a user does: on the bare background
        // between the group boxes.
        std::this_thread::sleep_for(std::chrono::milliseconds(StopAfterStartMs));
        x.ClickAt(At(QPoint(350, 86)));
        x.SendKey(window, XK_space);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    QPoint At(QPoint inWindow) const { return x.Origin(window) + inWindow; }

    // That part of the window as it is on the screen now.
    QImage Shot(const QRect& inWindow) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string path = home.filePath(QStringLiteral("shot%1.png").arg(++shots)).toStdString();
        return x.Screenshot(path).copy(inWindow.translated(x.Origin(window))).convertToFormat(QImage::Format_RGB32);
    }

    // Escape with nothing open ends the program; false when it does not.
    bool EndWithEscape() {
        x.SendKey(window, XK_Escape);
        int status = 0;
        const bool ended = WaitForExit(program, status, std::chrono::seconds(10));
        if (ended) program = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    int StoredInstrument() const {
        return SettingsFile(home.filePath("Brimolet/Brimolet.ini")).ReadInteger(SettingsKeys::Instrument, -99);
    }
};

TEST_F(WindowE2E, AnOpenListTakesItsKeysAndThenTheWindowHasThemAgain) {
    ASSERT_NO_FATAL_FAILURE(StartStopped(WriteFile("two.sng", TwoTracks)));
    const QRect belowList(192 + 64, 4 + 36 + 21, 189, 150);
    const QImage closed = Shot(belowList);

    // Down twice and Return in the open list pick the third instrument.
    x.ClickAt(At(InstrumentList));
    EXPECT_GT(DifferingPixels(Shot(belowList), closed), 1000) << "the list did not open";
    x.PressKey(XK_Down);
    x.PressKey(XK_Down);
    x.PressKey(XK_Return);
    EXPECT_EQ(DifferingPixels(Shot(belowList), closed), 0) << "Return did not close the list";

    // Escape closes an open list, and only the list.
    x.ClickAt(At(InstrumentList));
    EXPECT_GT(DifferingPixels(Shot(belowList), closed), 1000) << "the list did not open again";
    x.PressKey(XK_Escape);
    EXPECT_EQ(DifferingPixels(Shot(belowList), closed), 0) << "Escape did not close the list";
    EXPECT_NE(x.FindWindow("Brimolet by Ostravel"), 0u) << "Escape meant for the list closed the window";
    int status = 0;
    ASSERT_FALSE(WaitForExit(program, status, std::chrono::milliseconds(300))) << "the program ended";

    // Nothing open: Escape ends the program, which stores the instrument the
    // list picked.
    ASSERT_TRUE(EndWithEscape());
    EXPECT_EQ(StoredInstrument(), 2);
}

TEST_F(WindowE2E, ATrackSwitchClickWhileStoppedShowsItsTrackAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StartStopped(WriteFile("two.sng", TwoTracks)));
    const QImage both = Shot(Score);
    x.ClickAt(At(TrackSwitch3));
    const QImage withoutThird = Shot(Score);
    EXPECT_GT(DifferingPixels(withoutThird, both), 20) << "the click changed nothing on the score";
    // The same picture that Start shows (and Stop keeps).
    x.SendKey(window, XK_space);
    std::this_thread::sleep_for(std::chrono::milliseconds(StopAfterStartMs));
    x.SendKey(window, XK_space);
    EXPECT_EQ(DifferingPixels(Shot(Score), withoutThird), 0);
    x.ClickAt(At(TrackSwitch3));
    EXPECT_EQ(DifferingPixels(Shot(Score), both), 0);
    EXPECT_TRUE(EndWithEscape());
}

TEST_F(WindowE2E, TheMouseWheelScrollsTheScoreSideways) {
    std::string song = "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
    for (int i = 0; i < 120; ++i) song += i % 3 ? "  E  4  " : "  C  8  ";
    ASSERT_NO_FATAL_FAILURE(StartStopped(WriteFile("long.sng", song + "\n")));
    const QRect bar(6, 103 + 380, 691, 12);  // the scroll bar under the score
    const QImage start = Shot(Score), barAtStart = Shot(bar);
    const QPoint over = At(Score.center());
    for (int i = 0; i < 3; ++i) x.ClickAt(over, 5);
    const QImage down = Shot(Score);
    EXPECT_GT(DifferingPixels(down, start), 200) << "the wheel did not scroll";
    EXPECT_GT(DifferingPixels(Shot(bar), barAtStart), 10) << "the scroll bar did not follow";
    for (int i = 0; i < 3; ++i) x.ClickAt(over, 4);
    EXPECT_EQ(DifferingPixels(Shot(Score), start), 0) << "the wheel back did not come back";
    for (int i = 0; i < 3; ++i) x.ClickAt(over, 5, true);
    EXPECT_EQ(DifferingPixels(Shot(Score), down), 0) << "Shift+wheel scrolled otherwise";
    EXPECT_TRUE(EndWithEscape());
}

TEST_F(WindowE2E, TheOpenButtonLooksPressedWhileItsDialogIsUp) {
    ASSERT_NO_FATAL_FAILURE(StartStopped(WriteFile("two.sng", TwoTracks)));
    const QImage pressed = QImage(BRIMOLET_SOURCE_DIR "/resources/app/BtnDn.png").convertToFormat(QImage::Format_RGB32);
    const QImage hot = QImage(BRIMOLET_SOURCE_DIR "/resources/app/BtnHi.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(pressed.size(), OpenButton.size());
    // The button's left edge, clear of its caption, shows which picture is up.
    const QRect edge(OpenButton.left(), OpenButton.top(), 6, OpenButton.height());
    const QRect pictureEdge(0, 0, 6, OpenButton.height());

    x.ClickAt(At(OpenButton.center()));
    const unsigned long dialog = x.WaitForWindow("Select a file ...");
    ASSERT_NE(dialog, 0u) << "no Open dialog";
    EXPECT_EQ(DifferingPixels(Shot(edge), pressed.copy(pictureEdge)), 0) << "not shown pressed";
    // Cancelled: the pointer is still over the button, which looks hot.
    x.SendKey(dialog, XK_Escape);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(x.FindWindow("Select a file ..."), 0u);
    EXPECT_EQ(DifferingPixels(Shot(edge), hot.copy(pictureEdge)), 0) << "not hot after the dialog";
    EXPECT_TRUE(EndWithEscape());
}

TEST_F(WindowE2E, ASongFileDroppedOnTheWindowOpensAndPlays) {
    ASSERT_NO_FATAL_FAILURE(StartStopped(WriteFile("two.sng", TwoTracks)));
    ASSERT_TRUE(QDir(home.path()).mkpath("dropped"));
    const QString dropped =
        WriteFile("dropped/other.sng", "{\nName: Dropped\nRhythm: 4/4\nSpeed: 5\n}\n@2 V:0\n  A  4  \n");
    const QRect name(52 + 4, 16 + 4, 121, 14);
    const QImage before = Shot(name);
    ASSERT_TRUE(x.DropFile(window, At(Score.center()), dropped.toStdString())) << "the drop was refused";
    EXPECT_GT(DifferingPixels(Shot(name), before), 20) << "the song's name did not change";
    std::this_thread::sleep_for(std::chrono::milliseconds(StopAfterStartMs));
    ASSERT_TRUE(EndWithEscape());
    // The dropped song was the current one: the next Open starts in its folder.
    EXPECT_EQ(SettingsFile(home.filePath("Brimolet/Brimolet.ini")).ReadString(SettingsKeys::LastFolder),
              home.filePath("dropped").toStdString());
}

// The built-in synthesizer's audio output can take the sound server's
// latency to close (an idle null sink's is 2 s): a Stop or a quit soon
// after a Start must not wait for it, and the next Start plays at once.
TEST_F(WindowE2E, StopAndQuitSoonAfterAStartAnswerAtOnce) {
    std::string song = "{\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n";
    for (int i = 0; i < 40; ++i) song += "  C  4    E  4  ";
    ASSERT_NO_FATAL_FAILURE(StartStopped(WriteFile("long.sng", song + "\n")));
    const QRect button = PlayButton.translated(x.Origin(window));
    const QImage showsPlay = x.Grab(button);
    using Clock = std::chrono::steady_clock;
    auto msSince = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    for (int round = 1; round <= 3; ++round) {
        x.SendKey(window, XK_space);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_GT(DifferingPixels(x.Grab(button), showsPlay), 20) << "Start did not show Stop";
        const Clock::time_point stop = Clock::now();
        x.PressKey(XK_space);
        while (DifferingPixels(x.Grab(button), showsPlay) != 0 && msSince(stop) < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double answered = msSince(stop);
        std::cout << "Stop 0.2 s after Start, round " << round << ": the window showed Play after " << answered
                  << " ms\n";
        EXPECT_LT(answered, 500) << "round " << round;
    }
    x.SendKey(window, XK_space);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Clock::time_point quit = Clock::now();
    x.PressKey(XK_Escape);
    int status = 0;
    ASSERT_TRUE(WaitForExit(program, status, std::chrono::seconds(10))) << "Escape did not end the program";
    const double ended = msSince(quit);
    program = -1;
    std::cout << "Escape 0.2 s after Start: the program ended after " << ended << " ms\n";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not a clean end: " << status;
    EXPECT_LT(ended, 1000);
}

// The song's text pane, typed into as a user does.
TEST_F(WindowE2E, TypedTextShowsOnTheScoreSavesExactlyAndABrokenTokenBringsNoBox) {
    const QString song =
        WriteFile("typed.sng", "{\r\nName: Typed\r\nRhythm: 4/4\r\nSpeed: 5\r\n}\r\n@1 V:0\r\n  C  4  \r\n");
    ASSERT_NO_FATAL_FAILURE(StartStopped(song));
    // The pane beside the score at this size: the score's view is narrower.
    const QRect score(6, 103, 407, 380), status(419, 94 + 411 - 16, 280, 16);
    x.PressKeyWith(XK_Control_L, XK_e);
    const QImage before = Shot(score), statusBefore = Shot(status);

    // At the end of the text, two loose notes; Return puts them in form.
    x.PressKeyWith(XK_Control_L, XK_End);
    x.TypeText("d4 e8\n");
    const QImage typed = Shot(score);
    EXPECT_GT(DifferingPixels(typed, before), 20) << "the typed notes did not show";
    x.PressKeyWith(XK_Control_L, XK_s);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string saved =
        "{\r\nName: Typed\r\nRhythm: 4/4\r\nSpeed: 5\r\n}\r\n@1 V:0\r\n  C  4  \r\n  D  4    E  8  \r\n";
    auto read = [&] {
        QFile f(song);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(unreadable)");
    };
    EXPECT_EQ(read(), saved);

    // A broken token: the status line says so, the score keeps what was
    // read before it, and no box takes the keyboard: Ctrl+S still saves.
    x.TypeText("c0");
    EXPECT_GT(DifferingPixels(Shot(status), statusBefore), 20) << "no error in the status line";
    EXPECT_EQ(DifferingPixels(Shot(score), typed), 0);
    x.PressKeyWith(XK_Control_L, XK_s);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(read(), saved + "c0");

    // Escape hands the keyboard to the window; there Escape ends the program.
    x.PressKey(XK_Escape);
    EXPECT_TRUE(EndWithEscape());
}

// Export of a score of a thousand pages and more, worked from the keyboard:
// the menu, the Save dialog, then Cancel in the progress window while the
// pages are written. Nothing lands in the folder, no box comes, and the
// window goes on.
TEST_F(WindowE2E, CancellingAPictureExportLeavesNoFile) {
    std::string text = "{\nName: Pages\nRhythm: 4/4\nSpeed: 5\n}\n";
    for (int t = 1; t <= 9; ++t) {
        text += "@" + std::to_string(t) + " V:0\n";
        for (int i = 0; i < 10000; ++i) text += "  C  8    E 16    G  4  ";
        text += "\n";
    }
    ASSERT_TRUE(QDir(home.path()).mkpath("songs"));
    StartStopped(WriteFile("songs/pages.sng", text));
    const QDir songs(home.filePath("songs"));
    const QStringList before = songs.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    x.SendKey(window, XK_F10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.PressKey(XK_f);  // File
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.PressKey(XK_e);  // Export...
    const unsigned long saveDialog = x.WaitForWindow("Export the song");
    ASSERT_NE(saveDialog, 0u) << "no Save dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // In the song's folder, its name proposed: a PDF of it instead.
    x.PressKeyWith(XK_Control_L, XK_a);
    x.TypeText("pages.pdf\n");

    // The progress window: a window of that title that is not the dialog.
    unsigned long progress = 0;
    for (int waited = 0; waited < 200 && !progress; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (unsigned long w : x.FindWindows("Export the song"))
            if (w != saveDialog) progress = w;
    }
    ASSERT_NE(progress, 0u) << "no progress window";
    x.SendKey(progress, XK_Return);  // Cancel, which has the keyboard
    for (int waited = 0; waited < 200 && !x.FindWindows("Export the song").empty(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(x.FindWindows("Export the song").empty()) << "the progress window stayed";

    // The export has stopped, not just its window: another one may begin
    // (a running one would bring the box that says so).
    x.SendKey(window, XK_F10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.PressKey(XK_f);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.PressKey(XK_e);
    EXPECT_NE(x.WaitForWindow("Export the song", std::chrono::seconds(5)), 0u) << "no Save dialog the second time";
    EXPECT_EQ(x.CountWindows("Brimolet by Ostravel"), 1) << "the export still ran";
    x.PressKey(XK_Escape);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    EXPECT_EQ(songs.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
        << "a cancelled export left files";
    EXPECT_EQ(x.CountWindows("Brimolet by Ostravel"), 1) << "a box came, or the window went";
    EXPECT_TRUE(EndWithEscape());
}

}  // namespace
}  // namespace brimolet::test
