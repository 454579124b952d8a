// Key to paint in the song's text pane: the time from a key press in the
// pane to the score drawn anew on the screen (the text read again, the score
// picture rebuilt, the view painted), for the example songs and a song of
// ten minutes. Each key changes one note's name (C to D and back) in the
// middle of the song, in the window as the program builds it (offscreen).
// A burst of keys typed faster than the score is drawn is timed too: they
// are gathered into fewer readings.
//   bench_editor_keys [keys per song]   (default 40)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextBlock>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ErrorBox.h"
#include "app/MainWindow.h"
#include "app/SongEditor.h"
#include "playback/devices/MidiDevices.h"
#include "support/NullOutput.h"
#include "support/Median.h"
#include "support/TenMinuteSong.h"

namespace {

using namespace brimolet;

using brimolet::bench::TenMinuteSong;

// Notes a paint of the score once the edits have been read: a key marks an
// edit as pending at once, so paints before its reading do not count.
struct PaintWatch : QObject {
    const MainWindow* window = nullptr;
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !window->EditPending()) painted = true;
        return false;
    }
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    BrimoletApplication app(argc, argv);
    SetErrorPresenter([](const QString&, const QString& text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        std::exit(1);
    });
    QTemporaryDir dir;
    std::vector<std::pair<QString, QString>> songs;  // shown name, path
    for (const QString& name : QDir(QStringLiteral(BRIMOLET_SOURCE_DIR "/examples")).entryList({"*.sng"}))
        songs.emplace_back(name, QStringLiteral(BRIMOLET_SOURCE_DIR "/examples/") + name);
    {
        QFile f(dir.filePath("ten-minutes.sng"));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(QByteArray::fromStdString(TenMinuteSong()));
        songs.emplace_back(QStringLiteral("ten-minutes.sng (3 voices, 7777 notes)"), f.fileName());
    }

    std::printf("key to paint, %d keys per song, each changing one note:\n", keys);
    for (const auto& [name, path] : songs) {
        MidiDevices devices({std::make_shared<NullBackend>()});
        MainWindowServices services;
        services.SettingsPath = dir.filePath("Brimolet.ini");
        services.Devices = &devices;
        services.Arguments = {path};
        MainWindow window(services);
        window.StartUp();
        window.PlayStopClicked();  // stopped: edits are read at once
        window.show();
        if (!window.EditorShown()) window.ToggleEditor();  // the settings may show it already
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        QPlainTextEdit* text = window.Editor()->TextEdit();
        QWidget* pb = window.findChild<QWidget*>(QStringLiteral("pb"));
        PaintWatch watch;
        watch.window = &window;
        pb->installEventFilter(&watch);

        // The first note line at or after the middle of the text.
        QTextBlock line = text->document()->findBlockByNumber(text->document()->blockCount() / 2);
        while (line.isValid() && (line.text().size() < 8 || line.text().startsWith(u'@'))) line = line.next();
        if (!line.isValid()) return 1;

        QElapsedTimer clock;
        auto press = [&](QChar c) {
            QKeyEvent key(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(text, &key);
        };
        auto selectName = [&] {
            QTextCursor cursor(line);
            cursor.setPosition(line.position() + 2);
            cursor.setPosition(line.position() + 3, QTextCursor::KeepAnchor);
            text->setTextCursor(cursor);
        };
        // Until the score has been read and painted after the key.
        auto waitForPaint = [&] {
            while (window.EditPending() || !watch.painted) QApplication::processEvents();
        };
        std::vector<double> ms;
        for (int k = 0; k < keys; ++k) {
            selectName();
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            watch.painted = false;
            clock.restart();
            press(k % 2 ? u'C' : u'D');
            if (!window.EditPending()) return 1;  // the key changed nothing
            waitForPaint();
            ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        // A burst: ten keys sent at once, then the score drawn for the last.
        selectName();
        QApplication::processEvents();
        watch.painted = false;
        clock.restart();
        for (int k = 0; k < 10; ++k) {
            press(k % 2 ? u'C' : u'D');
            selectName();
        }
        waitForPaint();
        const double burst = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        std::printf("  %-40s median %7.2f ms, p90 %7.2f ms, max %7.2f ms; a burst of 10 keys to its paint %7.1f ms\n",
                    qPrintable(name), bench::Median(ms), Percentile(ms, 0.9), Percentile(ms, 1.0), burst);
        window.ShutDown();
    }
    return 0;
}
