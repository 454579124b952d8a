// What the window has besides its fixed controls: the menu and its
// commands, the keys beyond the three first ones, the elapsed time, the
// window's place, caption and recent songs between runs.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QSlider>

#include "app/ErrorBox.h"
#include "app/MainMenu.h"
#include "app/MainWindow.h"
#include "app/ScorePrinting.h"
#include "app/Settings.h"
#include "app/SongExport.h"
#include "app/WindowState.h"
#include "score/SongText.h"

namespace brimolet {

// Builds the menu first, since everything after hangs on menu_. ShowPlayingState, ShowSongName,
// SetLooping and NoteRecentSong use menu_, export_ or clockTimer_ without a null check, so this
// must run before them.
void MainWindow::BuildMenu() {
    MainMenuCommands commands;
    commands.Open = [this] { OpenClicked(); };
    commands.OpenRecent = [this](const QString& path) { OpenAsOpenDoes(path); };
    commands.Export = [this] { ExportSong(); };
    commands.Quit = [this] { close(); };
    commands.StartStop = [this] { PlayStopClicked(); };
    commands.SetLoop = [this](bool on) { SetLooping(on); };
    commands.BackToStart = [this] { BackToStart(); };
    commands.ShowKeys = [this] { ShowKeys(); };
    commands.ShowAbout = [this] { ShowAbout(); };
    menu_ = new MainMenu(this, std::move(commands));
    // The song text's own commands and printing, before Export.
    struct FileEntry {
        const char* text;
        std::function<void()> command;
    };
    // The part after the tab is only shown in the menu's shortcut column and binds no key.
    // EditorKey acts on Ctrl+N, Ctrl+S, Ctrl+Shift+S and Ctrl+E.
    const FileEntry textEntries[] = {{"&New\tCtrl+N", [this] { NewSong(); }},
                                     {"&Save\tCtrl+S", [this] { SaveSong(); }},
                                     {"Save &as...\tCtrl+Shift+S", [this] { SaveSongAs(); }},
                                     {"Song &text\tCtrl+E", [this] { ToggleEditor(); }},
                                     {"&Print...\tCtrl+P", [this] { PrintScore(); }}};
    for (const FileEntry& entry : textEntries) {
        auto* action = new QAction(QString::fromLatin1(entry.text), menu_->File());
        // The command is copied into the lambda because textEntries is gone once this method
        // returns.
        connect(action, &QAction::triggered, this, [command = entry.command] { RunHandler(command); });
        // Each entry goes directly before Export and so after the one inserted last, which keeps
        // the order of the table.
        menu_->File()->insertAction(menu_->ExportAction(), action);
    }

    export_ = new SongExport(this);
    export_->OnFailed = [](const QString& message) { RunHandler([&] { ShowErrorBox(message.toStdString()); }); };

    clockTimer_ = new QTimer(this);
    // Four ticks a second; ShowPlayingState runs the timer only during playback.
    clockTimer_->setInterval(250);
    connect(clockTimer_, &QTimer::timeout, this, [this] { RunHandler([this] { ShowTime(); }); });
}

void MainWindow::ShowMenu() {
    QMenu* menu = menu_->Root();
    // Above the button, which stands at the bottom of the window.
    const QPoint at = menuButton_->mapToGlobal(QPoint(0, 0));
    // popup takes the menu's top left corner, so its height is subtracted: with the button at y
    // 700 and a menu 200 high, it opens at 500 and ends at the button.
    menu->popup(QPoint(at.x(), at.y() - menu->sizeHint().height()));
}

bool MainWindow::ExportRunning() const { return export_->Running(); }

void MainWindow::ExportSong() {
    const QString title = QString::fromLatin1(AppTitle);
    if (const std::optional<QString> refusal = ExportRefusal(document_)) return PresentInformation(title, *refusal);
    if (!services_.ExportDialog) return;
    if (export_->Running()) return PresentInformation(title, QStringLiteral("An export is still running."));
    // Built before the dialog opens, because the request's song supplies the folder and base name
    // offered there; only Output is filled in afterwards.
    ExportRequest request = ExportRequestOf(document_, instrumentList_->currentIndex(), volumeSlider_->value());
    if (request.Tracks.isEmpty())
        return PresentInformation(title, QStringLiteral("No track is switched on to export."));
    const QFileInfo song(request.Song);
    const std::optional<QString> output =
        services_.ExportDialog->Execute(this, song.absolutePath(), song.completeBaseName(), ExportTypes());
    // No file chosen: nothing has been started, so there is nothing to undo.
    if (!output) return;
    request.Output = *output;
    export_->Start(request);
}

void MainWindow::PrintScore() {
    // Must outlive PrintDocument, which gets a reference to it when the services bring no print
    // dialog.
    QtPrintDialog systemDialog;
    PrintDocument(document_, services_.Print ? *services_.Print : systemDialog, this);
}

void MainWindow::ShowKeys() { PresentInformation(QStringLiteral("Keys"), KeysTable()); }

void MainWindow::ShowAbout() { PresentInformation(QStringLiteral("About Brimolet"), AboutText()); }

void MainWindow::BackToStart() {
    SetStartMark(std::nullopt);
    scoreView_->SetPosition(0);
}

// Player and menu are set together so that the tick and the playback agree; ReadWindowState comes
// through here for the same reason.
void MainWindow::SetLooping(bool on) {
    player_.SetLoops(on);
    menu_->SetLoop(on);
}

void MainWindow::MoveStartMark(bool forward) {
    const ScoreView::MarkStep step = scoreView_->StepStartMark(forward);
    // The view only works out the step; without a move, the mark and the scroll position stay
    // untouched.
    if (!step.Moves) return;
    SetStartMark(step.To);
    // Playing, the view follows the music.
    if (step.To && !playing_) scoreView_->SetPosition(scoreView_->StartViewPosition());
}

// Returns true when the focused control has used the key, false when the key is still free for
// another meaning. The focus may lie in another window, such as a dialog, or on a disabled
// control; neither is acted on.
bool MainWindow::ActOnFocusedControl(int key) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || focused->window() != this || !focused->isEnabled()) return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (auto* list = qobject_cast<QComboBox*>(focused)) {
            list->showPopup();
            return true;
        }
        if (auto* box = qobject_cast<QCheckBox*>(focused)) {
            // click, unlike setChecked, also emits clicked, so handlers bound to that signal run
            // as for the mouse.
            box->click();
            return true;
        }
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && focused == volumeSlider_) {
        volumeSlider_->triggerAction(key == Qt::Key_Up ? QAbstractSlider::SliderSingleStepAdd
                                                       : QAbstractSlider::SliderSingleStepSub);
        return true;
    }
    return false;
}

void MainWindow::ShowPlayingState() {
    playButton_->setToolTip(playing_ ? QStringLiteral("Stop playing (Space)") : QStringLiteral("Play song (Space)"));
    menu_->SetPlaying(playing_);
    if (playing_) clockTimer_->start();
    else clockTimer_->stop();
    // Shown at once: after a start the first tick is 250 ms away, and after a stop none follows.
    ShowTime();
}

void MainWindow::ShowSongName() {
    const QString name = SongText(document_.Info().Name);
    // The box is narrow: a long name ends in an ellipsis, and the tooltip
    // holds it whole.
    const int room = nameEdit_->width() - 4;
    const QString shown = nameEdit_->fontMetrics().elidedText(name, Qt::ElideRight, room);
    nameEdit_->setText(shown);
    // setText leaves the cursor at the end, which could scroll the beginning of the name out of
    // sight.
    nameEdit_->setCursorPosition(0);
    nameEdit_->setToolTip(shown == name ? QString() : name);
    UpdateTitle();
    menu_->SetSongOpen(document_.HasSong());
}

void MainWindow::NoteRecentSong(const QString& path) {
    // Made absolute, as the list is kept between runs and a later one may begin in another working
    // directory.
    recentSongs_ = WithRecentSong(recentSongs_, QFileInfo(path).absoluteFilePath());
    menu_->SetRecentSongs(recentSongs_);
}

void MainWindow::ShowTime() {
    timeLabel_->setText(playerView_.TimeText(player_, services_.Clock ? *services_.Clock : steadyClock_, playing_));
}

void MainWindow::ReadWindowState(const SettingsFile& settings) {
    // Looping is on when the settings hold no value yet; any number but 0 counts as on.
    SetLooping(settings.ReadInteger(SettingsKeys::Loop, 1) != 0);
    recentSongs_ = ReadRecentSongs(settings);
    menu_->SetRecentSongs(recentSongs_);
    RestoreWindowPlace(*this, settings);
}

void MainWindow::WriteWindowState(SettingsFile& settings) const {
    // The player holds the loop state, so it is asked here; the window keeps no copy that could
    // differ.
    settings.WriteInteger(SettingsKeys::Loop, player_.Loops() ? 1 : 0);
    WriteRecentSongs(settings, recentSongs_);
    StoreWindowPlace(*this, settings);
}

}  // namespace brimolet


namespace brimolet {

void MainWindow::OpenHandedSong(const QString& path) {
    // Only when minimized, since showNormal would also shrink a maximized window.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    OpenWhenFree(path, 0);
}

void MainWindow::OpenWhenFree(const QString& path, int delayMs) {
    // After the sender has its answer, so that an error box keeps nobody
    // waiting; and not into a dialog, box or menu that is up: once it is shut.
    QTimer::singleShot(delayMs, this, [this, path] {
        // Tries again every 200 ms: if a box is shut 500 ms after the first try, the song opens at
        // the try after 600 ms. The path is captured by value, as the caller has long returned by
        // then.
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return OpenWhenFree(path, 200);
        RunHandler([&] { OpenAsOpenDoes(path); });
    });
}

void MainWindow::OpenAsOpenDoes(const QString& path) {
    // Unsaved changes of the song's text are asked about first, as Open does.
    if (!MayDiscardChanges()) return;
    // PlayStopClicked toggles, so calling it while stopped would start playback. It comes after
    // the question, so that Cancel leaves the music playing.
    if (playing_) PlayStopClicked();
    OpenSong(path);
}

}  // namespace brimolet
