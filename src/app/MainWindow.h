// The one window of the program: song info, MIDI setup, the score and the
// track switches, with the Play/Stop and Open buttons. It owns the state the
// reader, the player and the score view work on, and binds their handlers.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/DeviceChoice.h"
#include "app/EditReads.h"
#include "app/PlayerView.h"
#include "app/QtPlaybackTimer.h"
#include "app/ScoreView.h"
#include "app/SongDocument.h"
#include "app/SettingsWrites.h"
#include "app/WheelGuard.h"
#include "app/SkinnedButton.h"
#include "playback/devices/MidiDevices.h"
#include "playback/timeline/MidiOutput.h"
#include "playback/timeline/Player.h"
#include "song/Song.h"
#include "song/SongLoader.h"

namespace brimolet {

class PrintDialog;
class SongFileDialog;
class EditorDialogs;
class SongEditor;
struct TextPlace;
class SettingsFile;
class ExportFileDialog;
class MainMenu;
class SongExport;

// What Start says when every track with notes is switched off.
inline constexpr char NothingToPlayText[] = "Nothing to play: every track is switched off";

// What the window is given from outside: where its settings live, the MIDI
// devices, the Open dialog and the command line.
struct MainWindowServices {
    QString SettingsPath;
    MidiDevices* Devices = nullptr;
    SongFileDialog* OpenDialog = nullptr;
    PrintDialog* Print = nullptr;              // nullptr: the system's print dialog
    QStringList Arguments;                     // after the program's own name
    const MonotonicClock* Clock = nullptr;     // nullptr: the steady clock
    EditorDialogs* Dialogs = nullptr;          // Save As and the unsaved-changes question
    ExportFileDialog* ExportDialog = nullptr;  // nullptr: no Export
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(const MainWindowServices& services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The handlers; callers inside the program run them through RunHandler.
    void StartUp();
    // At launch, before StartUp: playback's timer waits until the window is
    // first on the screen, so the song shows before its first note sounds;
    // WindowShown then begins the pass (after 2 s at most).
    void HoldPlaybackUntilShown();
    void WindowShown();
    void OpenClicked();
    void PlayStopClicked();
    void ShutDown();
    void VolumeChanged();
    // Every key-down of the window or its controls; always consumed.
    void KeyDown(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A click on the score: its column is where the next Start, or playback
    // at once, goes on from; its note's token is selected in the text.
    void ScoreClicked(const ScoreView::Click& click);
    // A click on a track switch.
    void TrackSwitchClicked();
    // Ctrl+P: the score laid out for paper through the print dialog.
    void PrintScore();
    // The menu and what it adds (MainWindowCommands.cpp).
    void ShowMenu();
    void ExportSong();
    void ShowKeys();
    void ShowAbout();
    // The start marker off and the view at the start; playing, from the top.
    void BackToStart();
    void SetLooping(bool on);
    // The start marker a column on (forward) or back; back from the first
    // column takes it off.
    void MoveStartMark(bool forward);
    MainMenu& Menu() const { return *menu_; }
    // A song handed over by a second launch: opened as Open does, the window
    // brought to the front.
    void OpenHandedSong(const QString& path);
    // Another song opened as Open opens the chosen one: unsaved changes asked
    // about, playback stopped, then the song loaded and played.
    void OpenAsOpenDoes(const QString& path);
    bool ExportRunning() const;
    const QStringList& RecentSongs() const { return recentSongs_; }
    void PlaybackTimerFired(int timerId);

    bool Playing() const { return playing_; }
    // The song open: its file, text, reading and switches.
    const SongDocument& Document() const { return document_; }
    QString SongFile() const { return QString::fromStdString(document_.Path()); }
    const Scheduler& Timeline() const { return player_.Timeline(); }
    // The score as it stands: its picture, highlights, marker and view.
    const ScoreView& Score() const { return *scoreView_; }
    bool TimerArmed() const { return timer_.Armed(); }

    // The song's text pane (MainWindowEditor.cpp): Ctrl+E shows and hides
    // it, Ctrl+N begins a new song, Ctrl+S saves the text, Ctrl+Shift+S
    // saves it under another name, Ctrl+Shift+F puts every note line in
    // the 8-character form.
    void ToggleEditor();
    void NewSong();
    bool SaveSong();
    bool SaveSongAs();
    SongEditor* Editor() const { return editor_; }
    bool EditorShown() const;
    // An edit not read yet (edits are gathered while the score is drawn).
    bool EditPending() const { return editReads_.Pending(); }

    // Shows the document's latest reading: the boxes, the switches, then
    // the score. Throws an error of the drawing at its note's place.
    void ShowReading();
    // Draws the score of the current song anew, its played tracks as the
    // switches say.
    void RenderScore();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A song file dropped on the window opens as Open does.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Unsaved changes are asked about first.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    // The controls' signals to their handlers.
    void ConnectHandlers();
    // Binds the settings' controls: a change is written at once (the volume
    // once the slider rests), and the wheel takes only a focused control.
    void BindSettings();
    void WriteSettings();
    // The window is about to close: playback stops and the settings are
    // written while it is still on the screen, so that a failure is told there.
    void WindowClosing();
    // While playing: instrument, volume and track switches act at once.
    void InstrumentChosen();
    void VolumeMoved();
    void OpenSong(const QString& path);
    QString OpenDialogFolder() const;
    void StartPlayback();
    void StopPlayback();
    // Another device takes a new Start: its list is off while playing.
    void SetSetupEnabled(bool enabled);
    void ShowMidiError(MidiResult code);
    QCheckBox* TrackSwitch(int track) const { return trackSwitches_[static_cast<std::size_t>(track)]; }

    // The text pane's side of the window (MainWindowEditor.cpp).
    void BuildEditor();
    void ShowEditor(bool shown);
    void LayoutEditor();
    // The window's answer to a key of the text pane: nothing when the key
    // is not the pane's business, true when it was a command, false when
    // the pane gets it.
    std::optional<bool> EditorKey(QObject* watched, QKeyEvent* event);
    // A song the document has just opened or begun: the text pane, the
    // caption, the score and its marks anew.
    void ShowNewDocument();
    // The song as Start plays it: the text as it stands when edited, else the
    // file read again.
    void ReadSongForStart();
    // Reads the text as it stands for the views (no box while typing).
    void ReadEditedText();
    // False when the user keeps unsaved changes (Cancel, or a failed save).
    bool MayDiscardChanges();
    void UpdateTitle();
    void MarkCursorNote(const TextPlace& place);

    // MainWindowCommands.cpp
    void BuildMenu();
    void OpenWhenFree(const QString& path, int delayMs);
    void SetStartMark(std::optional<ColumnPick> pick);
    void ShowPlayingState();
    void ShowSongName();
    void NoteRecentSong(const QString& path);
    void ShowTime();
    void ReadWindowState(const SettingsFile& settings);
    void WriteWindowState(SettingsFile& settings) const;
    bool ActOnFocusedControl(int key);
    MainWindowServices services_;
    SteadyClock steadyClock_;
    SongDocument document_;  // before player_, which plays its song
    PlayerView playerView_;  // what player_ tells, shown

    // Private state, as the window keeps it.
    QString lastFolder_;  // from the settings: where the last run opened a song
    bool playing_ = false;

    QtPlaybackTimer timer_;
    Player player_;
    bool destroyed_ = false;
    DeviceChoice* deviceChoice_ = nullptr;  // a child of deviceList_
    QTimer portsChanged_;  // ports came or went: the list follows once they settle
    SettingsWrites settingsWrites_;
    WheelGuard wheelGuard_;
    QTimer volumeWrite_;  // a moving slider is written once it rests
    QStringList recentSongs_;
    MainMenu* menu_ = nullptr;
    SongExport* export_ = nullptr;
    QTimer* clockTimer_ = nullptr;  // the elapsed time while playing

    SongEditor* editor_ = nullptr;
    EditReads editReads_{this, [this] { return playing_; }, [this] { ReadEditedText(); }};
    std::pair<int, int> cursorPlace_{0, 0};           // line and column of the token under the text cursor

    // Controls, named as in the layout.
    SkinnedButton* openButton_ = nullptr;
    SkinnedButton* playButton_ = nullptr;
    SkinnedButton* menuButton_ = nullptr;
    QLabel* timeLabel_ = nullptr;  // elapsed and total time
    QGroupBox* songGroup_ = nullptr;
    QGroupBox* midiGroup_ = nullptr;
    QGroupBox* melodyGroup_ = nullptr;
    QGroupBox* tracksGroup_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* speedLabel_ = nullptr;
    QLabel* rhythmLabel_ = nullptr;
    QLabel* shiftLabel_ = nullptr;
    QLabel* deviceLabel_ = nullptr;
    QLabel* instrumentLabel_ = nullptr;
    QLabel* volumeLabel_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QLineEdit* speedEdit_ = nullptr;
    QLineEdit* rhythmEdit_ = nullptr;
    QLineEdit* shiftEdit_ = nullptr;
    QComboBox* deviceList_ = nullptr;
    QComboBox* instrumentList_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    ScoreView* scoreView_ = nullptr;  // ScrollBox1, holding the paint box pb
    std::array<QCheckBox*, TrackCount> trackSwitches_{};
};

// What Start says while no song is open.
inline QString NoSongToPlayText() {
    return QStringLiteral("No song is open to play.\nOpen one with Open (F3 or Ctrl+O), begin one with Ctrl+N, or drop a song file on the window.");
}

}  // namespace brimolet
