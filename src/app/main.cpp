// brimolet: opens a song given as the first argument (or through the Open
// dialog), shows it as a score and plays it.
#include <QStringList>

#include "app/ErrorBox.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/SongFileDialog.h"
#include "playback/MidiOutput.h"

int main(int argc, char** argv) {
    using namespace brimolet;
    BrimoletApplication app(argc, argv);
    // The application name places the settings under $XDG_CONFIG_HOME/Brimolet.
    QApplication::setApplicationName(QStringLiteral("Brimolet"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(AppTitle));

    MidiDevices devices = SystemMidiDevices();
    QtSongFileDialog dialog;
    MainWindowServices services;
    services.SettingsPath = DefaultSettingsPath();
    services.Devices = &devices;
    services.OpenDialog = &dialog;
    services.Arguments = QApplication::arguments().mid(1, 1);  // further arguments are ignored

    TfrmMain frmMain(services);
    RunHandler([&] { frmMain.FormCreate(); });
    frmMain.show();
    RunHandler([&] { frmMain.FormShow(); });
    const int result = QApplication::exec();
    RunHandler([&] { frmMain.FormDestroy(); });
    return result;
}
