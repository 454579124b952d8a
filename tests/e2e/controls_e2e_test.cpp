// The real window's settings and Start, driven as a user does: the wheel
// over the setup controls, a settings file that cannot be written, Start
// with every track switched off, the controls that act while playing.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "support/ListedDevices.h"
#include "e2e/XDisplay.h"
#include "playback/devices/SystemMidiDevices.h"
#include "playback/timeline/MidiOutput.h"
#include "playback/support/JackMidiRecorder.h"
#include "playback/support/JackTestServer.h"

namespace brimolet::test {
namespace {

constexpr char Title[] = "Brimolet by Ostravel";
constexpr char ExampleSong[] = BRIMOLET_SOURCE_DIR "/examples/ode-to-joy.sng";

// Where the controls' middles are in the window: "MIDI setup" at (192, 4),
// the instrument list at (64, 36, 189, 21) and the volume slider at
// (64, 62, 189, 10) inside it, the device list at (64, 14, 189, 21); "Play tracks" at (456, 4) with #1 at (8, 16)
// and #2 at (48, 16), 37 x 17.
const QPoint DeviceList(192 + 64 + 94, 4 + 14 + 10);
const QPoint InstrumentList(192 + 64 + 94, 4 + 36 + 10);
const QPoint VolumeSlider(192 + 64 + 94, 4 + 62 + 5);
const QPoint TrackSwitch1(456 + 8 + 8, 4 + 16 + 8);
const QPoint TrackSwitch2(456 + 48 + 8, 4 + 16 + 8);
constexpr unsigned WheelUp = 4, WheelDown = 5;


// Started without a song, the Open dialog cancelled: the window with
// nothing playing; 0 when it did not come.
unsigned long WindowWithoutASong(const PrivateXDisplay& x) {
    const unsigned long dialog = x.WaitForWindow("Select a file ...");
    if (!dialog) return 0;
    x.SendKey(dialog, XK_Escape);
    const unsigned long window = x.WaitForWindow(Title);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return window;
}

// A message box captioned as the window, over it; 0 after the timeout.
unsigned long WaitForBox(const PrivateXDisplay& x, unsigned long window, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        for (unsigned long w : x.FindWindows(Title))
            if (w != window) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

QSettings WrittenSettings(const QTemporaryDir& home) {
    return QSettings(home.filePath("Brimolet/Brimolet.ini"), QSettings::IniFormat);
}

TEST(WindowControls, TheWheelChangesASettingOnlyOnceItsControlIsClicked) {
    PrivateXDisplay x;
    QTemporaryDir home;
    ASSERT_TRUE(WriteProgramOptions(home.path().toStdString(), "Instrument=12\nVolume=50\n"));  // Marimba
    UsePrivateDesktop(x, home.path().toStdString());
    Child program({BRIMOLET_EXE});
    const unsigned long window = WindowWithoutASong(x);
    ASSERT_NE(window, 0u) << "no window";
    const QPoint origin = x.Origin(window);

    // Notches over both controls, neither of them clicked: nothing changes.
    x.ClickAt(origin + InstrumentList, WheelDown);
    x.ClickAt(origin + VolumeSlider, WheelUp);
    x.ClickAt(origin + VolumeSlider, WheelUp);
    // The list clicked (its drop-down closed again with Escape): one notch
    // down picks the next instrument; the slider still ignores the wheel.
    x.Click(window, InstrumentList.x(), InstrumentList.y());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.PressKey(XK_Escape);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x.ClickAt(origin + InstrumentList, WheelDown);
    x.ClickAt(origin + VolumeSlider, WheelUp);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    x.SendKey(window, XK_Escape);
    ASSERT_TRUE(program.EndsCleanly(std::chrono::seconds(10))) << "Escape did not end the program";
    const QSettings written = WrittenSettings(home);
    EXPECT_EQ(written.value("Options/Instrument").toString(), "13") << "Xylophone, one below Marimba";
    EXPECT_EQ(written.value("Options/Volume").toString(), "50");
}

// Launched with a song, the window has the keyboard on the score: the wheel
// turned over a list or the volume on the way to the score changes nothing.
TEST(WindowControls, TheWheelRightAfterLaunchWithASongChangesNoSetting) {
    JackTestServer jack;
    PrivateXDisplay x;
    JackMidiRecorder recorder(UniqueJackName("e2e-wheel"));
    const int device = ListedDevice(recorder.PortName());
    ASSERT_GE(device, 0) << recorder.PortName() << " is not listed";
    QTemporaryDir home;
    ASSERT_TRUE(WriteProgramOptions(home.path().toStdString(),
                                    "DeviceID=" + std::to_string(device) + "\nInstrument=12\nVolume=50\n"));
    UsePrivateDesktop(x, home.path().toStdString());
    Child program({BRIMOLET_EXE, ExampleSong});
    const unsigned long window = x.WaitForWindow(Title);
    ASSERT_NE(window, 0u) << "no window";
    ASSERT_GE(recorder.WaitFor(9 + 2, std::chrono::seconds(10)).size(), 9u + 2) << "the song did not play";
    // The window gets the keyboard, as a window manager gives it at launch
    // (a Shift press focuses it and does nothing else).
    x.SendKey(window, XK_Shift_L);
    const QPoint origin = x.Origin(window);
    for (int notch = 0; notch < 2; ++notch) {
        x.ClickAt(origin + DeviceList, WheelDown);
        x.ClickAt(origin + InstrumentList, WheelDown);
        x.ClickAt(origin + VolumeSlider, WheelUp);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.SendKey(window, XK_Escape);
    ASSERT_TRUE(program.EndsCleanly(std::chrono::seconds(10))) << "Escape did not end the program";
    const QSettings written = WrittenSettings(home);
    EXPECT_EQ(written.value("Options/DeviceID").toString(), QString::number(device));
    EXPECT_EQ(written.value("Options/Instrument").toString(), "12");
    EXPECT_EQ(written.value("Options/Volume").toString(), "50");
}

TEST(WindowControls, ASettingsFileThatCannotBeWrittenIsToldWhileTheWindowIsOpen) {
    PrivateXDisplay x;
    QTemporaryDir home;
    // A plain file where the settings folder should be.
    {
        QFile blocker(home.filePath("Brimolet"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    UsePrivateDesktop(x, home.path().toStdString());
    Child program({BRIMOLET_EXE});
    const unsigned long window = WindowWithoutASong(x);
    ASSERT_NE(window, 0u) << "no window";

    // Another instrument picked from the list: written at once, which fails.
    x.Click(window, InstrumentList.x(), InstrumentList.y());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.PressKey(XK_Down);
    x.PressKey(XK_Return);
    const unsigned long box = WaitForBox(x, window, std::chrono::seconds(5));
    ASSERT_NE(box, 0u) << "no box while the window is open";
    const std::vector<unsigned long> shown = x.FindWindows(Title);
    EXPECT_NE(std::find(shown.begin(), shown.end(), window), shown.end()) << "the window went before the box";
    x.SendKey(box, XK_Return);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(WaitForBox(x, window, std::chrono::milliseconds(300)), 0u) << "the box stayed";

    // Closing writes once more and fails again: told once, so the program
    // ends without another box.
    x.SendKey(window, XK_Escape);
    EXPECT_TRUE(program.EndsCleanly(std::chrono::seconds(10))) << "the program did not end (another box?)";
}

TEST(WindowControls, StartWithEveryTrackSwitchedOffSaysThereIsNothingToPlay) {
    JackTestServer jack;
    PrivateXDisplay x;
    JackMidiRecorder recorder(UniqueJackName("e2e-nothing"));
    const int device = ListedDevice(recorder.PortName());
    ASSERT_GE(device, 0) << recorder.PortName() << " is not listed";
    QTemporaryDir home;
    ASSERT_TRUE(WriteProgramOptions(home.path().toStdString(), "DeviceID=" + std::to_string(device) + "\n"));
    UsePrivateDesktop(x, home.path().toStdString());
    Child program({BRIMOLET_EXE, ExampleSong});
    const unsigned long window = x.WaitForWindow(Title);
    ASSERT_NE(window, 0u) << "no window";
    ASSERT_GE(recorder.WaitFor(9 + 4, std::chrono::seconds(10)).size(), 9u + 4) << "the song did not play";

    // Stopped, both tracks of the song switched off, Start again.
    x.SendKey(window, XK_space);
    x.Click(window, TrackSwitch1.x(), TrackSwitch1.y());
    x.Click(window, TrackSwitch2.x(), TrackSwitch2.y());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t before = recorder.Messages().size();
    x.SendKey(window, XK_space);
    const unsigned long box = WaitForBox(x, window, std::chrono::seconds(5));
    ASSERT_NE(box, 0u) << "Start said nothing";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(recorder.Messages().size(), before) << "the device was opened";
    x.SendKey(box, XK_Return);

    // One track on again: Start plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.Click(window, TrackSwitch1.x(), TrackSwitch1.y());
    x.SendKey(window, XK_space);
    EXPECT_GE(recorder.WaitFor(before + 9 + 2, std::chrono::seconds(5)).size(), before + 9 + 2);
    EXPECT_EQ(WaitForBox(x, window, std::chrono::milliseconds(100)), 0u);
    x.SendKey(window, XK_Escape);
    EXPECT_TRUE(program.EndsCleanly(std::chrono::seconds(10)));
}

// The messages from `from` on: note-ons of that channel.
std::vector<std::uint32_t> NoteOns(const std::vector<std::uint32_t>& messages, std::size_t from,
                                   std::uint32_t channel) {
    std::vector<std::uint32_t> on;
    for (std::size_t i = from; i < messages.size(); ++i)
        if ((messages[i] & 0xFF) == 0x90 + channel && ((messages[i] >> 16) & 0x7F) != 0) on.push_back(messages[i]);
    return on;
}

TEST(WindowControls, InstrumentVolumeAndTrackSwitchesActWhilePlaying) {
    JackTestServer jack;
    PrivateXDisplay x;
    JackMidiRecorder recorder(UniqueJackName("e2e-live"));
    const int device = ListedDevice(recorder.PortName());
    ASSERT_GE(device, 0) << recorder.PortName() << " is not listed";
    QTemporaryDir home;
    ASSERT_TRUE(WriteProgramOptions(home.path().toStdString(),
                                    "DeviceID=" + std::to_string(device) + "\nInstrument=5\nVolume=80\n"));
    UsePrivateDesktop(x, home.path().toStdString());
    // Track 1 the melody in quarters (V:0), track 2 the bass in halves (V:-10).
    Child program({BRIMOLET_EXE, ExampleSong});
    const unsigned long window = x.WaitForWindow(Title);
    ASSERT_NE(window, 0u) << "no window";
    ASSERT_GE(recorder.WaitFor(9 + 6, std::chrono::seconds(10)).size(), 9u + 6) << "the song did not play";

    // Another instrument from the list: the nine program changes come now.
    x.Click(window, InstrumentList.x(), InstrumentList.y());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t at = recorder.Messages().size();
    x.PressKey(XK_Down);
    x.PressKey(XK_Return);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::uint32_t> got = recorder.Messages();
    int changes = 0;
    for (std::size_t i = at; i < got.size(); ++i)
        if ((got[i] & 0xF0) == 0xC0) {
            EXPECT_EQ((got[i] >> 8) & 0x7F, 6u) << "program change " << std::hex << got[i];
            ++changes;
        }
    EXPECT_EQ(changes, 9);

    // The bass switched off: it falls silent (a half note lasts 540 ms);
    // switched on again, it joins in.
    x.Click(window, TrackSwitch2.x(), TrackSwitch2.y());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    at = recorder.Messages().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    got = recorder.Messages();
    EXPECT_TRUE(NoteOns(got, at, 1).empty()) << "the bass still plays";
    EXPECT_FALSE(NoteOns(got, at, 0).empty()) << "the melody stopped too";
    x.Click(window, TrackSwitch2.x(), TrackSwitch2.y());
    at = recorder.Messages().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(NoteOns(recorder.Messages(), at, 1).empty()) << "the bass did not join again";

    // The slider clicked, then a notch of the wheel up: louder, on the
    // notes that follow.
    x.Click(window, VolumeSlider.x(), VolumeSlider.y());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x.ClickAt(x.Origin(window) + VolumeSlider, WheelUp);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    at = recorder.Messages().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::vector<std::uint32_t> melody = NoteOns(recorder.Messages(), at, 0);
    ASSERT_FALSE(melody.empty());
    for (std::uint32_t m : melody) EXPECT_GT((m >> 16) & 0x7F, 80u) << std::hex << m;

    x.SendKey(window, XK_Escape);
    ASSERT_TRUE(program.EndsCleanly(std::chrono::seconds(10)));
    EXPECT_GT(WrittenSettings(home).value("Options/Volume").toInt(), 80);
    EXPECT_EQ(WrittenSettings(home).value("Options/Instrument").toInt(), 6);
}

}  // namespace
}  // namespace brimolet::test
