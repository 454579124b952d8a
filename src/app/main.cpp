// brimolet: opens a song given as the first argument (or through the Open
// dialog), shows it as a score and plays it.
#include <QStringList>
#include <future>
#include <iostream>

#include "app/DeviceChoice.h"
#include "app/EditorDialogs.h"
#include "app/ErrorBox.h"
#include "app/MainWindow.h"
#include "app/ProgramOptions.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "app/SongExport.h"
#include "app/SongFileDialog.h"
#include "playback/devices/SystemMidiDevices.h"
#include "playback/devices/builtin/BuiltInSynthBackend.h"
#include "playback/synth/SynthEngine.h"
#include "playback/timeline/MidiOutput.h"

int main(int argc, char** argv) {
    using namespace brimolet;
    if (const ProgramRequest request = RequestOf(argc, argv); request != ProgramRequest::Run) {
        std::cout << (request == ProgramRequest::Help ? ProgramHelpText() : ProgramVersionText()) << std::flush;
        if (std::cout) return 0;
        std::cerr << "brimolet: unable to write to standard output\n";
        return 1;
    }
    // The application name places the settings under $XDG_CONFIG_HOME/Brimolet.
    QCoreApplication::setApplicationName(QStringLiteral("Brimolet"));
    const QString settingsPath = DefaultSettingsPath();
    const LaunchRequest launch = LaunchOf(argc, argv);
    QStringList songs;
    if (launch.Song) songs << QString::fromLocal8Bit(launch.Song->c_str());
    const bool songNamed = !songs.isEmpty();
    // A window already runs for these settings: it opens the song instead.
    const QString socketName = InstanceSocketName(settingsPath);
    if (songNamed && !launch.NewInstance) {
        QCoreApplication probe(argc, argv);
        if (HandToRunningInstance(socketName, songs.constFirst())) return 0;
    }
    // Listing the system's MIDI ports and loading the built-in synthesizer's
    // SoundFont take tens of milliseconds each: they run while Qt starts and
    // the window is built. With a song named, playback starts at once on the
    // stored device: that is readied too. The SoundFont only when the
    // built-in synthesizer is the device; a failure is told by the open.
    const SettingsFile settings(settingsPath);
    const int storedId = settings.ReadInteger(SettingsKeys::DeviceID, 0);
    const std::optional<std::string> storedName = settings.ReadString(SettingsKeys::DeviceName);
    std::future<MidiDevices> listing = std::async(std::launch::async, [storedId, storedName, songNamed] {
        MidiDevices devices = SystemMidiDevices();
        if (songNamed) devices.Prepare(StoredDevice(devices, storedId, storedName));
        return devices;
    });
    std::future<void> soundFont;
    if (storedName && !storedName->empty() ? *storedName == BuiltInSynthName : storedId <= 0)
        soundFont = std::async(std::launch::async, [] {
            try {
                BuiltInSynthEngine();
            } catch (const std::exception&) {}
        });

    BrimoletApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromLatin1(AppTitle));

    MidiDevices devices({});
    QtSongFileDialog dialog;
    QtEditorDialogs editorDialogs;
    QtExportFileDialog exportDialog;
    MainWindowServices services;
    services.SettingsPath = settingsPath;
    services.Devices = &devices;
    services.OpenDialog = &dialog;
    services.Dialogs = &editorDialogs;
    services.ExportDialog = &exportDialog;
    services.Arguments = songs.mid(0, 1);

    MainWindow window(services);
    InstanceServer instances;
    instances.OnSong = [&window](const QString& path) { window.OpenHandedSong(path); };
    instances.Listen(socketName);
    try {
        devices = listing.get();
    } catch (const std::exception&) {
        devices = MidiDevices({std::make_shared<BuiltInSynthBackend>()});  // the system's ports could not be read
    }
    window.HoldPlaybackUntilShown();
    RunHandler([&] { window.StartUp(); });
    devices.Unprepare();  // what the start did not take
    window.show();
    const int result = QApplication::exec();
    RunHandler([&] { window.ShutDown(); });
    return result;
}
