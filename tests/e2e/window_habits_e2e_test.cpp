// The window's habits on a real X display: one window for many launches,
// its place and size kept between runs, the menu and the keys box.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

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

}  // namespace
}  // namespace brimolet::test
