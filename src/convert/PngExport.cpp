// OUT.png: the score picture, 380 pixels high and as wide as the song; the
// tracks left out of --tracks greyed. Wider than 30000 pixels it is written
// as OUT-1.png, OUT-2.png, ... A render error writes nothing.
#include <QGuiApplication>
#include <array>
#include <cstdlib>

#include "convert/Exporters.h"
#include "score/ScoreExport.h"
#include "score/ScoreRenderer.h"

namespace brimolet {
namespace {

// Drawing text and pictures needs a QGuiApplication; the converter runs
// without a display, so it makes one on the offscreen platform.
void EnsureGuiApplication() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (QCoreApplication::instance()) throw BrimoletError("Unable to draw the score: no graphical application");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "brimolet-convert";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends; it is reachable, never destroyed after main.
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
}

}  // namespace

void ExportPng(const ConvertOptions& options) {
    const SongState song = LoadSongWithSwitches(options);
    CheckedTracks checked{};
    for (int track = 0; track < TrackCount; ++track) checked[track] = options.IsTrackPlayed(track);
    EnsureGuiApplication();
    ScoreSurface surface;
    RenderScore(TheTrackStore(), checked, song.BeatsPerBar, song.BeatUnit, surface);
    WriteScorePages(surface, options.OutputPath);
}

}  // namespace brimolet
