// The real window keeps its MIDI port by name: private JACK servers whose
// ports come and go, recorders in the ports' places.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ChildProcess.h"
#include "support/ListedDevices.h"
#include "e2e/XDisplay.h"
#include "playback/devices/SystemMidiDevices.h"
#include "playback/support/JackMidiRecorder.h"
#include "playback/support/JackTestServer.h"

namespace brimolet::test {
namespace {

constexpr char Title[] = "Brimolet by Ostravel";
constexpr char ExampleSong[] = BRIMOLET_SOURCE_DIR "/examples/ode-to-joy.sng";
// A point on the score, where a dropped song opens.
const QPoint ScoreMiddle(6 + 300, 103 + 150);



class DevicesByName : public testing::Test {
protected:
    JackTestServer jack;
    PrivateXDisplay x;
    QTemporaryDir home;

    void Store(int id, const std::string& name) {
        ASSERT_TRUE(WriteProgramOptions(home.path().toStdString(),
                                        "DeviceID=" + std::to_string(id) + "\nDeviceName=" + name + "\n"));
        UsePrivateDesktop(x, home.path().toStdString());
    }
    QSettings Written() const { return QSettings(home.filePath("Brimolet/Brimolet.ini"), QSettings::IniFormat); }

    // Escape in the Open dialog that a start without a song shows: the
    // window with nothing playing; 0 when it did not come.
    unsigned long WindowWithoutASong() {
        const unsigned long dialog = x.WaitForWindow("Select a file ...");
        if (!dialog) return 0;
        x.SendKey(dialog, XK_Escape);
        const unsigned long window = x.WaitForWindow(Title);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return window;
    }
};

TEST_F(DevicesByName, TheStoredNameWinsOverANumberThatNowNamesAnotherPort) {
    JackMidiRecorder first(UniqueJackName("e2e-first"));
    JackMidiRecorder second(UniqueJackName("e2e-second"));
    const int firstDevice = ListedDevice(first.PortName()), secondDevice = ListedDevice(second.PortName());
    ASSERT_GE(firstDevice, 0);
    ASSERT_GE(secondDevice, 0);
    // The number stored is the other port's, as after ports came and went.
    Store(firstDevice, second.PortName());
    if (HasFatalFailure()) return;
    Child program({BRIMOLET_EXE, ExampleSong});
    const unsigned long window = x.WaitForWindow(Title);
    ASSERT_NE(window, 0u);
    EXPECT_GE(second.WaitFor(9 + 4, std::chrono::seconds(10)).size(), 9u + 4) << "the named port got nothing";
    EXPECT_TRUE(first.Messages().empty()) << "the port of the stored number played";
    x.SendKey(window, XK_Escape);
    ASSERT_TRUE(program.EndsCleanly(std::chrono::seconds(10)));
    const QSettings written = Written();
    EXPECT_EQ(written.value("Options/DeviceName").toString().toStdString(), second.PortName());
    EXPECT_EQ(written.value("Options/DeviceID").toInt(), secondDevice);
}

TEST_F(DevicesByName, AMissingPortIsKeptAndPlaysOnceItIsBack) {
    JackMidiRecorder first(UniqueJackName("e2e-first"));
    const std::string secondClient = UniqueJackName("e2e-second");
    std::string secondPort;
    {
        JackMidiRecorder second(secondClient);
        secondPort = second.PortName();
    }
    ASSERT_EQ(SystemMidiDevices().Find(secondPort), -1) << "the port did not go";
    Store(7, secondPort);
    if (HasFatalFailure()) return;

    // A run while it is missing: the choice is written back as it was.
    {
        Child program({BRIMOLET_EXE});
        const unsigned long window = WindowWithoutASong();
        ASSERT_NE(window, 0u);
        x.SendKey(window, XK_Escape);
        ASSERT_TRUE(program.EndsCleanly(std::chrono::seconds(10)));
        const QSettings written = Written();
        EXPECT_EQ(written.value("Options/DeviceName").toString().toStdString(), secondPort);
        EXPECT_EQ(written.value("Options/DeviceID").toInt(), 7);
    }

    // It comes back while the window is open: the list follows, and the
    // song dropped on the window plays into it.
    Child program({BRIMOLET_EXE});
    const unsigned long window = WindowWithoutASong();
    ASSERT_NE(window, 0u);
    JackMidiRecorder second(secondClient);
    ASSERT_EQ(second.PortName(), secondPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(x.DropFile(window, x.Origin(window) + ScoreMiddle, ExampleSong)) << "the drop was refused";
    EXPECT_GE(second.WaitFor(9 + 4, std::chrono::seconds(10)).size(), 9u + 4) << "the port that came back got nothing";
    EXPECT_TRUE(first.Messages().empty());
    x.SendKey(window, XK_Escape);
    ASSERT_TRUE(program.EndsCleanly(std::chrono::seconds(10)));
    EXPECT_EQ(Written().value("Options/DeviceID").toInt(), ListedDevice(secondPort));
}

}  // namespace
}  // namespace brimolet::test
