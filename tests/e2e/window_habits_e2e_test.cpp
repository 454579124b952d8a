// The window's habits on a real X display: one window for many launches,
// its place and size kept between runs, the menu and the keys box, the score
// on a screen of two device pixels per pixel.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>
#include <set>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "app/Settings.h"
#include "score/GlyphSheet.h"
#include "e2e/PulseTestServer.h"
#include "e2e/XDisplay.h"
#include "playback/support/JackTestServer.h"
#include "support/DifferingPixels.h"
#include "support/FineBlocks.h"

namespace brimolet::test {
namespace {

constexpr char Title[] = "Brimolet by Ostravel";

class WindowHabitsE2E : public testing::Test {
protected:
    PulseTestServer pulse;
    PrivateXDisplay x;
    QTemporaryDir home;
    std::vector<pid_t> programs;

    void SetUp() override {
        UsePrivateDesktop(x, home.path().toStdString());
        setenv("PULSE_SERVER", pulse.Address().c_str(), 1);
    }
    void TearDown() override {
        for (pid_t program : programs)
            if (program > 0) KillAndWait(program, SIGKILL);
    }

    std::string Song(const char* file, const char* name) {
        const std::string text =
            std::string("{\nName: ") + name + "\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4    E  4    G  4  \n";
        QFile f(home.filePath(file));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
        return home.filePath(file).toStdString();
    }
    pid_t Launch(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), BRIMOLET_EXE);
        programs.push_back(Spawn(arguments));
        return programs.back();
    }
    // Waits for the program to end by itself; its exit status, or -1.
    int ExitStatus(pid_t program, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        int status = 0;
        if (!WaitForExit(program, status, timeout)) return -1;
        std::erase(programs, program);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Stored(const char* key) const {
        return SettingsFile(home.filePath("Brimolet/Brimolet.ini")).ReadString(key).value_or("(none)");
    }
};

TEST_F(WindowHabitsE2E, ASecondLaunchHandsItsSongToTheRunningWindowUnlessToldOtherwise) {
    const pid_t first = Launch({Song("one.sng", "First")});
    ASSERT_NE(x.WaitForWindow(std::string(Title) + " - First (one.sng)"), 0u) << "no window for the first song";

    // The second launch ends at once; the running window opens its song.
    const auto launched = std::chrono::steady_clock::now();
    const pid_t second = Launch({Song("two.sng", "Second")});
    EXPECT_EQ(ExitStatus(second), 0) << "the second launch did not hand over and end";
    std::cout << "The second launch handed its song over and ended after "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - launched).count()
              << " ms\n";
    EXPECT_NE(x.WaitForWindow(std::string(Title) + " - Second (two.sng)"), 0u) << "the running window did not open it";
    EXPECT_EQ(x.CountWindows(Title), 1);

    // --new-instance: a window of its own beside the first.
    const pid_t third = Launch({"--new-instance", Song("three.sng", "Third")});
    EXPECT_NE(x.WaitForWindow(std::string(Title) + " - Third (three.sng)"), 0u);
    EXPECT_EQ(x.CountWindows(Title), 2);
    EXPECT_EQ(ExitStatus(third, std::chrono::milliseconds(300)), -1) << "it ended";
    EXPECT_EQ(ExitStatus(first, std::chrono::milliseconds(10)), -1) << "the first window ended";
}

// The hand-over belongs to the window that listens: a --new-instance window
// that closes leaves it, and a later launch given a path relative to its
// own working folder still reaches the first window with that file.
TEST_F(WindowHabitsE2E, TheHandOverOutlivesANewInstanceWindowAndTakesRelativePaths) {
    const pid_t first = Launch({Song("one.sng", "First")});
    ASSERT_NE(x.WaitForWindow(std::string(Title) + " - First (one.sng)"), 0u);
    const pid_t other = Launch({"--new-instance", Song("two.sng", "Second")});
    const unsigned long otherWindow = x.WaitForWindow(std::string(Title) + " - Second (two.sng)");
    ASSERT_NE(otherWindow, 0u);
    x.SendKey(otherWindow, XK_Escape);
    ASSERT_EQ(ExitStatus(other), 0) << "the --new-instance window did not close";

    Song("three.sng", "Third");
    const std::string folder = home.path().toStdString();
    programs.push_back(
        Spawn({"sh", "-c", "cd \"$0\" && exec \"$1\" three.sng", folder, std::string(BRIMOLET_EXE)}));
    EXPECT_EQ(ExitStatus(programs.back()), 0) << "the launch did not hand over";
    EXPECT_NE(x.WaitForWindow(std::string(Title) + " - Third (three.sng)"), 0u) << "the first window did not open it";
    EXPECT_EQ(x.CountWindows(Title), 1);
    EXPECT_EQ(ExitStatus(first, std::chrono::milliseconds(10)), -1) << "the first window ended";
}

TEST_F(WindowHabitsE2E, TheWindowComesBackWhereAndAsLargeAsItWasLeft) {
    const std::string song = Song("one.sng", "First");
    pid_t program = Launch({song});
    unsigned long window = x.WaitForWindow(Title);
    ASSERT_NE(window, 0u);
    x.MoveResize(window, QRect(10, 10, 1000, 700));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x.SendKey(window, XK_Escape);
    ASSERT_EQ(ExitStatus(program), 0);
    EXPECT_EQ(Stored(SettingsKeys::WindowWidth), "1000");
    EXPECT_EQ(Stored(SettingsKeys::WindowHeight), "700");

    program = Launch({song});
    window = x.WaitForWindow(Title);
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(x.Origin(window), QPoint(10, 10));
    EXPECT_EQ(x.Size(window), QSize(1000, 700));
}

TEST_F(WindowHabitsE2E, F10OpensTheMenuAndF1ShowsTheKeys) {
    const pid_t program = Launch({Song("one.sng", "First")});
    const unsigned long window = x.WaitForWindow(Title);
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.SendKey(window, XK_space);  // stopped
    const QRect aboveMenuButton(x.Origin(window) + QPoint(4, 420), QSize(200, 87));
    const QImage closed = x.Grab(aboveMenuButton);
    x.SendKey(window, XK_F10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(DifferingPixels(x.Grab(aboveMenuButton), closed), 500) << "no menu above the Menu button";
    x.PressKey(XK_Escape);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(DifferingPixels(x.Grab(aboveMenuButton), closed), 0) << "Escape did not close the menu";
    EXPECT_EQ(ExitStatus(program, std::chrono::milliseconds(10)), -1) << "Escape meant for the menu ended the program";

    x.SendKey(window, XK_F1);
    const unsigned long keys = x.WaitForWindow("Keys", std::chrono::seconds(5));
    ASSERT_NE(keys, 0u) << "no Keys box";
    x.SendKey(keys, XK_Return);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(x.FindWindow("Keys"), 0u);
    x.SendKey(window, XK_Escape);
    EXPECT_EQ(ExitStatus(program), 0);
}

// The window at a scale factor of 2, on a screen large enough for it.
class SharpWindowE2E : public testing::Test {
protected:
    PulseTestServer pulse;
    PrivateXDisplay x{QSize(1600, 1200)};
    QTemporaryDir home;
    pid_t program = -1;

    void SetUp() override {
        UsePrivateDesktop(x, home.path().toStdString());
        setenv("PULSE_SERVER", pulse.Address().c_str(), 1);
        setenv("QT_SCALE_FACTOR", "2", 1);
    }
    void TearDown() override {
        unsetenv("QT_SCALE_FACTOR");
        if (program > 0) KillAndWait(program, SIGKILL);
    }
};

bool IsRed(QRgb p) { return qRed(p) == 255 && qGreen(p) == qBlue(p) && qGreen(p) < 200; }

TEST_F(SharpWindowE2E, AtTwiceTheScaleTheScoreIsSharpAndClicksAndHighlightsFindTheirNotes) {
    // Notes at x 80, 170, 260 (G sharp, a whole note: 1080 ms), 620, 710.
    constexpr char SongText[] = "{\nName: Sharp\nRhythm: 4/4\nSpeed: 5\n}\n@1 V:0\n  C  4    E  4    G# 1    C  4    E  4  \n";
    QFile f(home.filePath("sharp.sng"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SongText);
    f.close();
    program = Spawn({BRIMOLET_EXE, home.filePath("sharp.sng").toStdString()});
    const unsigned long window = x.WaitForWindow(Title);
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.SendKey(window, XK_space);  // stopped
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The score's view, (6, 103) 691 x 380 in the window's own pixels.
    const QRect score(x.Origin(window) + QPoint(12, 206), QSize(2 * 691, 2 * 380));
    const QImage stopped = x.Grab(score).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(stopped.size(), score.size());

    // Between the time signature and the first note only the staff lines:
    // two device rows each, black, on even rows, nothing grey.
    for (int column : {2 * 60, 2 * 60 + 1}) {
        std::vector<int> rows;
        for (int y = 0; y < stopped.height(); ++y) {
            const QRgb p = stopped.pixel(column, y) & 0xffffff;
            if (p == 0xffffff) continue;
            EXPECT_EQ(p, 0u) << column << ", " << y;
            rows.push_back(y);
        }
        std::vector<int> expected;
        for (int top : {70, 190, 310})
            for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {2 * (top + 8 * i), 2 * (top + 8 * i) + 1});
        EXPECT_EQ(rows, expected) << column;
    }
    // The signs drawn at the screen's resolution: not scaled up by two
    // (which leaves every 2 x 2 block alike), nor smoothed (which would
    // blend shades of its own): every pixel has a colour of the 2x sheets.
    EXPECT_GT(FineBlocks(stopped), 0.05);
    std::set<QRgb> colours = {0xffffffffu};
    for (const GlyphSheet* sheet : {&ImageList1(2), &ImageList3(2)})
        for (int index = 0; index < sheet->Count(); ++index) {
            const QImage& cell = sheet->Cell(index);
            for (int y = 0; y < cell.height(); ++y)
                for (int column = 0; column < cell.width(); ++column)
                    if (sheet->Opaque(index, column, y)) colours.insert(cell.pixel(column, y));
        }
    int foreign = 0;
    for (int y = 0; y < stopped.height(); ++y)
        for (int column = 0; column < stopped.width(); ++column) foreign += !colours.count(stopped.pixel(column, y));
    EXPECT_EQ(foreign, 0);

    // A click on the G sharp puts the start marker 10 pixels left of it:
    // two device columns of blue.
    x.ClickAt(score.topLeft() + QPoint(2 * 265, 2 * 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const QImage marked = x.Grab(score).convertToFormat(QImage::Format_RGB32);
    std::vector<int> blue;
    for (int column = 0; column < marked.width(); ++column)
        if ((marked.pixel(column, 2 * 5) & 0xffffff) == 0x0000ff) blue.push_back(column);
    EXPECT_EQ(blue, (std::vector<int>{2 * 250, 2 * 250 + 1}));

    // Played from the marker, the G sharp turns red over its own shape.
    x.SendKey(window, XK_space);
    QImage playing;
    int red = 0;
    for (int attempt = 0; attempt < 200 && red == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        playing = x.Grab(score).convertToFormat(QImage::Format_RGB32);
        red = 0;
        for (int y = 0; y < playing.height(); ++y)
            for (int column = 0; column < playing.width(); ++column) red += IsRed(playing.pixel(column, y));
    }
    ASSERT_GT(red, 4 * 40) << "no note turned red";
    for (int y = 0; y < playing.height(); ++y)
        for (int column = 0; column < playing.width(); ++column) {
            if (!IsRed(playing.pixel(column, y))) continue;
            // The note with its sharp: x 252 .. 278.
            EXPECT_TRUE(column >= 2 * 252 && column < 2 * 279) << column << ", " << y;
            EXPECT_NE(stopped.pixel(column, y) & 0xffffff, 0xffffffu) << "red off the note at " << column << ", " << y;
        }
}

}  // namespace
}  // namespace brimolet::test
