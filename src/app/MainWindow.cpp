// The main window's handlers: start-up and shut-down, the commands, the
// playback wiring, the score view and what the reader sets. Its controls
// and their looks are built in MainWindowLayout.cpp.
#include "app/MainWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <optional>

#include "app/ErrorBox.h"
#include "app/FirstExposure.h"
#include "app/InstrumentNames.h"
#include "app/Settings.h"
#include "score/SongText.h"
#include "app/SongEditor.h"
#include "app/SongFileDialog.h"
#include "app/WindowState.h"

namespace brimolet {

MainWindow::MainWindow(const MainWindowServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      playerView_(document_),
      player_(document_.ShownForPlayer(), timer_, services.Clock ? *services.Clock : steadyClock_, playerView_),
      settingsWrites_(services.SettingsPath) {
    timer_.OnExpiry = [this](int timerId) { RunHandler([&] { PlaybackTimerFired(timerId); }); };
    // The signal comes on the device's own thread; the check runs on ours.
    player_.SetDeviceLostSignal([window = QPointer<MainWindow>(this)] {
        QMetaObject::invokeMethod(
            qApp,
            [window] {
                if (window) RunHandler([&] { window->player_.CheckDevice(); });
            },
            Qt::QueuedConnection);
    });
    BuildLayout();
    ConnectHandlers();
    BuildEditor();
    playerView_.Attach(scoreView_, editor_);
    // A device that went away stops playback and says which it was.
    playerView_.OnDeviceLost = [this](const std::string& reason) {
        StopPlayback();
        PresentError(QStringLiteral("Error"), SongText(reason + ".\nPlayback has stopped."));
    };
    BindSettings();
    qApp->installEventFilter(this);
}

void MainWindow::ConnectHandlers() {
    auto onClick = [this](SkinnedButton* button, void (MainWindow::*handler)()) {
        button->OnClick = [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); };
    };
    onClick(openButton_, &MainWindow::OpenClicked);
    onClick(playButton_, &MainWindow::PlayStopClicked);
    onClick(menuButton_, &MainWindow::ShowMenu);
    connect(volumeSlider_, &QSlider::valueChanged, this, [this] { RunHandler([this] { VolumeChanged(); }); });
    // A click (not the reader setting the box) shows its track's new state
    // at once while stopped; while playing the switches of played tracks
    // are locked.
    for (QCheckBox* trackSwitch : trackSwitches_)
        connect(trackSwitch, &QCheckBox::clicked, this, [this] { RunHandler([this] { TrackSwitchClicked(); }); });

    scoreView_->OnClick = [this](const ScoreView::Click& click) { ScoreClicked(click); };
}

void MainWindow::BindSettings() {
    // Before the write below: a pick names its port first.
    deviceChoice_ = new DeviceChoice(deviceList_, services_.Devices);
    portsChanged_.setSingleShot(true);
    portsChanged_.setInterval(50);
    connect(&portsChanged_, &QTimer::timeout, this, [this] {
        // An open list is left as it is: it was listed when it opened.
        if (!deviceList_->view()->isVisible()) RunHandler([this] { deviceChoice_->Refresh(); });
    });
    for (QWidget* control : std::initializer_list<QWidget*>{deviceList_, instrumentList_, volumeSlider_})
        wheelGuard_.Guard(control);
    // The user's choices only: the restored values are not written back at once.
    for (QComboBox* list : {deviceList_, instrumentList_})
        connect(list, &QComboBox::activated, this, [this] { RunHandler([this] { WriteSettings(); }); });
    volumeWrite_.setSingleShot(true);
    volumeWrite_.setInterval(300);
    connect(&volumeWrite_, &QTimer::timeout, this, [this] { RunHandler([this] { WriteSettings(); }); });
    connect(volumeSlider_, &QSlider::actionTriggered, this, [this] { volumeWrite_.start(); });
    connect(instrumentList_, &QComboBox::activated, this, [this] { RunHandler([this] { InstrumentChosen(); }); });
    connect(volumeSlider_, &QSlider::valueChanged, this, [this] { RunHandler([this] { VolumeMoved(); }); });

    connect(volumeSlider_, &QSlider::sliderReleased, this, [this] { volumeWrite_.start(0); });
}

void MainWindow::WriteSettings() {
    volumeWrite_.stop();
    settingsWrites_.Write([this](SettingsFile& settings) {
        settings.WriteInteger(SettingsKeys::DeviceID, deviceChoice_->StoredId());
        if (const std::optional<std::string> name = deviceChoice_->StoredName(); name && StorableSetting(*name))
            settings.WriteString(SettingsKeys::DeviceName, *name);
        settings.WriteInteger(SettingsKeys::Instrument, instrumentList_->currentIndex());
        settings.WriteInteger(SettingsKeys::Volume, volumeSlider_->value());
        settings.WriteInteger(SettingsKeys::EditorShown, EditorShown() ? 1 : 0);
        // Kept for the next run's first Open dialog, when it can be stored.
        const std::string folder = OpenDialogFolder().toStdString();
        if (!folder.empty() && StorableSetting(folder)) settings.WriteString(SettingsKeys::LastFolder, folder);
        WriteWindowState(settings);
    });
}

void MainWindow::InstrumentChosen() {
    if (playing_) player_.SetInstrument(instrumentList_->currentIndex());
}

void MainWindow::VolumeMoved() {
    if (!playing_) return;
    player_.SetVolume(volumeSlider_->value());  // the built-in synthesizer's gain, now
    document_.TakeVelocities(volumeSlider_->value());
}

void MainWindow::WindowClosing() {
    RunHandler([this] {
        if (playing_) PlayStopClicked();
        WriteSettings();
    });
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    player_.Stop();
}

// ---- start-up and shut-down ----

void MainWindow::StartUp() {
    {
        // The file is closed again also when a step fails.
        SettingsFile settings(services_.SettingsPath);
        auto select = [](QComboBox* list, int index) {
            list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
        };
        deviceChoice_->Restore(settings.ReadInteger(SettingsKeys::DeviceID, 0),
                               settings.ReadString(SettingsKeys::DeviceName));
        // Told on a backend's own thread; the list follows on ours.
        if (services_.Devices)
            services_.Devices->WatchPorts([window = QPointer<MainWindow>(this)] {
                QMetaObject::invokeMethod(
                    qApp,
                    [window] {
                        if (window) window->portsChanged_.start();
                    },
                    Qt::QueuedConnection);
            });
        for (std::string_view name : InstrumentNames)
            instrumentList_->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        select(instrumentList_, settings.ReadInteger(SettingsKeys::Instrument, 0));
        // The slider keeps the value within MinVolume..MaxVolume and reports only a change.
        volumeSlider_->setValue(settings.ReadInteger(SettingsKeys::Volume, DefaultVolume));
        if (const auto folder = settings.ReadString(SettingsKeys::LastFolder))
            lastFolder_ = QString::fromStdString(*folder);
        ShowEditor(settings.ReadInteger(SettingsKeys::EditorShown, 0) == 1);
        ReadWindowState(settings);
    }
    player_.Stop();  // nothing plays yet
    if (!services_.Arguments.isEmpty()) OpenSong(services_.Arguments.constFirst());
    else OpenClicked();
}

void MainWindow::HoldPlaybackUntilShown() {
    timer_.Hold();
    WhenFirstExposed(*this, std::chrono::seconds(2), [this] {
        timer_.Release();
        RunHandler([this] { WindowShown(); });
    });
}

void MainWindow::WindowShown() {
    // The timers were held until the window showed: a pass started at
    // launch begins now, its first batch a lead ahead like every other.
    player_.BeginPassNow();
}

void MainWindow::ShutDown() {
    if (destroyed_) return;
    destroyed_ = true;
    if (playing_) PlayStopClicked();
    player_.Stop();
    // Also when the window's close already wrote them: a failure told there
    // is not told again.
    WriteSettings();
}

// ---- commands ----

void MainWindow::OpenClicked() {
    if (playing_) PlayStopClicked();
    if (!services_.OpenDialog || !MayDiscardChanges()) return;
    const std::optional<QString> chosen = services_.OpenDialog->Execute(this, OpenDialogFolder());
    if (!chosen) return;
    OpenSong(*chosen);
}

void MainWindow::OpenSong(const QString& path) {
    player_.Stop();  // no batch points into the song the document replaces
    // Read whole first: a file that does not open changes nothing.
    document_.Open(path.toStdString(), volumeSlider_->value());
    // Another song starts from its top.
    scoreView_->SetStartMark(std::nullopt);
    scoreView_->SetPosition(0);  // also when the song has an error: the clef in view
    ShowNewDocument();
    // The box tells a song that does not read; the pane marks it too.
    if (document_.Error()) throw *document_.Error();
    NoteRecentSong(path);
    PlayStopClicked();
}

namespace {
// The one local file of a drag, if that is what it carries.
std::optional<QString> DraggedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    return urls.front().toLocalFile();
}
}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (DraggedFile(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::optional<QString> file = DraggedFile(event->mimeData());
    if (!file) return event->ignore();
    event->acceptProposedAction();
    // After the drop is answered, so that the file manager is not kept
    // waiting by an error box.
    QTimer::singleShot(0, this, [this, path = *file] {
        RunHandler([&] {
            if (!MayDiscardChanges()) return;
            if (playing_) PlayStopClicked();
            OpenSong(path);
        });
    });
}

QString MainWindow::OpenDialogFolder() const {
    // The current song's folder, else that of the song opened last (also in
    // an earlier run), else the platform's choice.
    const QString songFile = SongFile();
    for (const QString& folder : {songFile.isEmpty() ? QString() : QFileInfo(songFile).absolutePath(), lastFolder_})
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return {};
}

void MainWindow::PlayStopClicked() {
    if (playing_) StopPlayback();
    else StartPlayback();
}

void MainWindow::StartPlayback() {
    if (!document_.HasSong()) return PresentInformation(QString::fromLatin1(AppTitle), NoSongToPlayText());
    const int device = deviceChoice_->Device();
    scoreView_->RepaintVisible();
    ReadSongForStart();
    // A song with notes whose tracks are all switched off: nothing would be
    // heard or shown, so nothing starts.
    if (document_.HasNotes() && !document_.AnyTrackPlayed()) throw BrimoletError(NothingToPlayText);
    MidiOpenResult opened = services_.Devices ? services_.Devices->Open(device)
                                              : MidiOpenResult::Failure(MidiResult::BadDeviceNumber, "no devices");
    scoreView_->SetPosition(scoreView_->StartViewPosition());
    if (opened.Code != MidiResult::Ok) {
        ShowMidiError(opened.Code);
        return;
    }
    playing_ = true;
    scoreView_->SetPlaying(true);
    playButton_->SetCaption(QStringLiteral("Stop"));
    ShowPlayingState();
    // Program changes, then the first batch armed.
    player_.SetVolume(volumeSlider_->value());
    const std::optional<ColumnPick>& mark = scoreView_->StartMark();
    const bool started =
        player_.Start(std::move(opened.Output), instrumentList_->currentIndex(), mark ? mark->TimeMs : 0.0);
    SetSetupEnabled(false);
    // A song with nothing to play at all ends its playback at once.
    if (!started) StopPlayback();
}

void MainWindow::StopPlayback() {
    playerView_.Stopped();
    scoreView_->RepaintVisible();
    player_.Stop();  // the waiting batch dropped, the device silenced and closed
    playing_ = false;
    scoreView_->SetPlaying(false);
    playButton_->SetCaption(QStringLiteral("Play"));
    ShowPlayingState();
    SetSetupEnabled(true);
    editReads_.PlaybackStopped();
}

void MainWindow::SetSetupEnabled(bool enabled) {
    // The instrument, the volume and the track switches act while playing;
    // another device takes a new Start.
    for (QWidget* w : std::initializer_list<QWidget*>{deviceLabel_, deviceList_}) w->setEnabled(enabled);
}

void MainWindow::ShowMidiError(MidiResult code) {
    const std::string description = services_.Devices ? services_.Devices->Description(code) : std::string();
    PresentError(QStringLiteral("Error"), SongText(MidiErrorText(code, description)));
}

void MainWindow::VolumeChanged() {
    volumeLabel_->setText(QStringLiteral("Volume %1").arg(volumeSlider_->value()));
    volumeSlider_->setToolTip(QStringLiteral("%1%").arg(volumeSlider_->value()));
}

void MainWindow::KeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // Shift, Ctrl and Alt do not matter, except for the letters with Ctrl.
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (key) {
        case Qt::Key_Escape: close(); break;
        case Qt::Key_Space: PlayStopClicked(); break;
        case Qt::Key_F3: OpenClicked(); break;
        case Qt::Key_O:
            if (ctrl) OpenClicked();
            break;
        case Qt::Key_Q:
            if (ctrl) close();
            break;
        case Qt::Key_F1: ShowKeys(); break;
        case Qt::Key_F10: ShowMenu(); break;
        case Qt::Key_Tab: focusNextPrevChild(true); break;
        case Qt::Key_Backtab: focusNextPrevChild(false); break;
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: scoreView_->MoveViewByKey(key); break;
        case Qt::Key_Left: MoveStartMark(false); break;
        case Qt::Key_Right: MoveStartMark(true); break;
        default: ActOnFocusedControl(key); break;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    // The keys of this window and its controls come here. An open drop-down
    // list (or any other popup) is a window of its own, and while one is open
    // Qt gives the keys to it: they stop at it below, so that Escape closes
    // the list and the arrows move in it. Dialogs keep theirs the same way.
    bool ours = false;
    for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
        if (w == this) {
            ours = true;
            break;
        }
        if (w->isWindow()) break;
    }
    if (!ours) return false;
    if (static_cast<QKeyEvent*>(event)->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_P)) {
        RunHandler([this] { PrintScore(); });
        return true;
    }
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (const std::optional<bool> consumed = EditorKey(watched, static_cast<QKeyEvent*>(event))) return *consumed;
    RunHandler([&] { KeyDown(keyEvent->key(), keyEvent->modifiers()); });
    return true;
}

// ---- playback timer ----

void MainWindow::PlaybackTimerFired(int timerId) {
    if (timerId != PlaybackTimerId || !player_.Playing()) return;
    // The due batch fired, the next one armed; false: nothing left to play.
    if (!player_.Expire() && playing_) StopPlayback();
}

// ---- score view ----

void MainWindow::RenderScore() {
    scoreView_->ShowSong(document_.HasSong() ? &document_.Shown() : nullptr, document_.PlayedTracks(),
                        document_.Info().BeatsPerBar, document_.Info().BeatUnit);
    ShowTime();  // the length of what is switched on
}

void MainWindow::TrackSwitchClicked() {
    // The user's choice is the document's; only a click changes it.
    for (int t = 0; t < TrackCount; ++t)
        if (TrackSwitch(t)->isEnabled()) document_.SetTrackPlayed(t, TrackSwitch(t)->isChecked());
    if (playing_) {
        // A track switched off falls silent and stops being highlighted; one
        // switched on joins at its next note.
        for (int t = 0; t < TrackCount; ++t)
            if (!TrackSwitch(t)->isChecked()) {
                player_.SilenceTrack(t);
                playerView_.TrackSilenced(t);
            }
    }
    RenderScore();  // its staff greyed or drawn again; the view repainted
    if (playing_) playerView_.HighlightSounding();
}

// ---- start from a clicked column ----

void MainWindow::ScoreClicked(const ScoreView::Click& click) {
    // Left of every played note: from the top again.
    SetStartMark(click.Column);
    if (!click.Note) return;
    const SongPosition place = document_.Shown().Places.Of(click.Note->first, click.Note->second);
    if (place.Line > 0) editor_->SelectToken({place.Line, place.Column});
}

void MainWindow::SetStartMark(std::optional<ColumnPick> pick) {
    scoreView_->SetStartMark(pick);
    ShowTime();
    if (!playing_) return;
    // The sounding notes end; their highlights go with them.
    scoreView_->RepaintVisible();
    if (!player_.Seek(pick ? pick->TimeMs : 0.0)) StopPlayback();
}

// ---- showing the document ----

void MainWindow::ShowReading() {
    // Nothing plays while a reading is shown: no batch points into the old one.
    player_.Stop();
    const SongState& info = document_.Info();
    rhythmEdit_->setText(SongText(info.Rhythm));
    speedEdit_->setText(SongText(info.Speed));
    shiftEdit_->setText(SongText(info.Shift));
    ShowSongName();
    for (int t = 0; t < TrackCount; ++t) {
        const brimolet::TrackSwitch state = document_.Switch(t);
        TrackSwitch(t)->setEnabled(state.Enabled);
        TrackSwitch(t)->setChecked(state.Checked);
    }
    RenderScore();
}

}  // namespace brimolet
