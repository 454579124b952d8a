// What the window loads when it starts a song on a JACK port: JACK, and not
// the built-in synthesizer (FluidSynth and the audio libraries it brings),
// which it opens only once device 0 plays or audio is rendered.
#include <X11/keysym.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "e2e/ChildProcess.h"
#include "e2e/XDisplay.h"
#include "playback/devices/SystemMidiDevices.h"
#include "playback/support/JackMidiRecorder.h"
#include "playback/support/JackTestServer.h"

namespace brimolet::test {
namespace {

// The file names of the shared libraries mapped into process `pid`.
std::set<std::string> MappedLibraries(pid_t pid) {
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // Anonymous mappings and entries such as [heap] contain no slash, so they are skipped;
        // otherwise the path runs from the first slash to the end of the line.
        const auto path = line.find('/');
        if (path == std::string::npos) continue;
        const std::string name = std::filesystem::path(line.substr(path)).filename().string();
        // Searching for ".so" anywhere keeps versioned names such as libjack.so.0, and the set
        // folds a library's several mapped segments into one entry.
        if (name.find(".so") != std::string::npos) names.insert(name);
    }
    return names;
}

// rfind with position 0 can match only at the start, so "libjack.so" finds libjack.so.0 whatever
// version is installed.
bool MapsOneNamed(const std::set<std::string>& libraries, const std::string& prefix) {
    for (const std::string& name : libraries)
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(LaunchOnJack, PlaysWithoutMappingTheBuiltInSynthesizer) {
    JackTestServer jack;
    PrivateXDisplay x;
    QTemporaryDir home;
    JackMidiRecorder port(UniqueJackName("e2e-launch"));
    // The recorder's port has to exist before the devices are listed. Device 0 is the built-in
    // synthesizer, so only a number above it will do.
    const int device = SystemMidiDevices().Find(port.PortName());
    ASSERT_GT(device, 0) << "the recorder's port is not listed";
    ASSERT_TRUE(WriteProgramOptions(home.path().toStdString(), "DeviceID=" + std::to_string(device) +
                                                                   "\nDeviceName=" + port.PortName() + "\n"));
    UsePrivateDesktop(x, home.path().toStdString());

    Child program({BRIMOLET_EXE, BRIMOLET_SOURCE_DIR "/examples/ode-to-joy.sng"});
    const unsigned long window = x.WaitForWindow("Brimolet by Ostravel");
    ASSERT_NE(window, 0u);
    // Waiting for 13 messages puts the reading of the maps after playback has begun, so libraries
    // loaded on starting the song are caught too.
    ASSERT_GE(port.WaitFor(9 + 4, std::chrono::seconds(10)).size(), 9u + 4) << "the song did not play on the port";

    const std::set<std::string> libraries = MappedLibraries(program.Pid());
    // An unreadable maps file gives an empty set, which would pass every check for an unwanted
    // library below.
    ASSERT_TRUE(MapsOneNamed(libraries, "libjack.so")) << "the maps were not read: no libjack among "
                                                       << libraries.size() << " libraries";
    for (const char* unwanted : {"libfluidsynth.so", "libSDL2-2.0.so", "libsndfile.so", "libinstpatch"})
        EXPECT_FALSE(MapsOneNamed(libraries, unwanted)) << "a launch on JACK maps " << unwanted;

    // The window is closed only now because /proc no longer lists the mappings once the process
    // has ended.
    x.SendKey(window, XK_Escape);
    EXPECT_TRUE(program.EndsCleanly(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace brimolet::test
