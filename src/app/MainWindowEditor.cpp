// The main window's side of the song's text pane: showing it, the keys it
// gets, reading the text on every edit, saving, the question before unsaved
// changes go, and the marks that tie the text and the score together.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>

#include "app/EditorDialogs.h"
#include "app/ErrorBox.h"
#include "app/MainWindow.h"
#include "app/SongEditor.h"
#include "app/WindowState.h"
#include "score/SongText.h"

namespace brimolet {

namespace {

// The pane goes under the score when the window has this much height to
// spare for it, else beside the score.
constexpr int HeightForPaneUnder = 160;
// The "Melody" box at the window's first size, and its place.
constexpr int MelodyLeft = 4, MelodyTop = 88, MelodyFirstHeight = 417;
constexpr int MelodyWidthLess = 7, MelodyHeightLess = 112;  // than the window's client area
constexpr int ButtonsHeight = 24;

}  // namespace

void MainWindow::BuildEditor() {
    editor_ = new SongEditor(this);
    editor_->hide();
    connect(editor_, &SongEditor::Edited, this, [this] {
        document_.Edit(editor_->Text());
        UpdateTitle();
        editReads_.Edited();
    });
    connect(editor_, &SongEditor::ModifiedChanged, this, [this] { UpdateTitle(); });
    connect(editor_, &SongEditor::CursorOnToken, this,
            [this](TextPlace place) { RunHandler([&] { MarkCursorNote(place); }); });
    UpdateTitle();
}

bool MainWindow::EditorShown() const { return editor_ && !editor_->isHidden(); }

void MainWindow::ShowEditor(bool shown) {
    if (shown == EditorShown()) return;
    const bool hadKeyboard = editor_->isAncestorOf(QApplication::focusWidget());
    editor_->setVisible(shown);
    LayoutEditor();
    if (shown) {
        editor_->TextEdit()->setFocus();
    } else {
        if (hadKeyboard) scoreView_->Box()->setFocus();
        playerView_.ClearSoundingTokens();
    }
}

void MainWindow::ToggleEditor() {
    ShowEditor(!EditorShown());
    WriteSettings();  // kept at once, as the other settings are
}

void MainWindow::LayoutEditor() {
    const int fullWidth = width() - MelodyWidthLess, fullHeight = height() - MelodyHeightLess;
    int melodyWidth = fullWidth, melodyHeight = fullHeight;
    if (EditorShown()) {
        if (fullHeight >= MelodyFirstHeight + HeightForPaneUnder) {
            melodyHeight = MelodyFirstHeight;
            const int top = MelodyTop + melodyHeight + 4;
            editor_->setGeometry(MelodyLeft, top, fullWidth, height() - ButtonsHeight - 4 - top);
        } else {
            const int paneWidth = std::clamp(width() * 2 / 5, 240, 560);
            melodyWidth = std::max(120, fullWidth - paneWidth - 4);
            editor_->setGeometry(MelodyLeft + melodyWidth + 4, MelodyTop + 6, fullWidth - melodyWidth - 4,
                                 fullHeight - 6);
        }
    }
    melodyGroup_->resize(melodyWidth, melodyHeight);
    scoreView_->resize(melodyGroup_->width() - 4, melodyGroup_->height() - 17);
}

std::optional<bool> MainWindow::EditorKey(QObject* watched, QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    // The pane's commands, wherever the keyboard is.
    if (modifiers == Qt::ControlModifier) {
        switch (key) {
            case Qt::Key_E: RunHandler([this] { ToggleEditor(); }); return true;
            case Qt::Key_N: RunHandler([this] { NewSong(); }); return true;
            case Qt::Key_S: RunHandler([this] { SaveSong(); }); return true;
            case Qt::Key_Y:
                // Redo, as Ctrl+Shift+Z is: on every platform.
                if (!EditorShown() || !editor_->isAncestorOf(qobject_cast<QWidget*>(watched))) return std::nullopt;
                editor_->TextEdit()->redo();
                return true;
            default: break;
        }
    }
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (key) {
            case Qt::Key_S: RunHandler([this] { SaveSongAs(); }); return true;
            case Qt::Key_F:
                if (EditorShown()) RunHandler([this] { editor_->FormatAll(); });
                return true;
            default: break;
        }
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!EditorShown() || !widget || !(widget == editor_ || editor_->isAncestorOf(widget))) return std::nullopt;
    // In the pane, the keys type and edit, with their usual Ctrl keys (undo,
    // redo, copy, paste, words). Escape hands the keyboard to the window, where
    // Space and Escape act as ever; the function keys and Ctrl+Space (play,
    // stop), Ctrl+O and Ctrl+Q act from the pane too.
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        scoreView_->Box()->setFocus();
        return true;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return std::nullopt;
    if (modifiers == Qt::ControlModifier && (key == Qt::Key_O || key == Qt::Key_Q)) return std::nullopt;
    if (key == Qt::Key_Space && (modifiers & Qt::ControlModifier)) return std::nullopt;
    return false;
}

// ---- reading the text ----

void MainWindow::ShowNewDocument() {
    playerView_.ClearSoundingTokens();
    editor_->SetSong(document_.Text());
    editReads_.Forget();
    scoreView_->ForgetKeptPlace();
    scoreView_->SetCursorNote(std::nullopt, false);
    UpdateTitle();
    ShowReading();
    if (document_.Error()) editor_->ShowReadError(*document_.Error());
}

void MainWindow::ReadSongForStart() {
    // The file read again when the text has no changes; the pane shows what plays.
    if (document_.ReadForStart(volumeSlider_->value())) editor_->SetSong(document_.Text());
    ShowReading();
    if (const std::optional<BrimoletError>& error = document_.Error()) {
        editor_->ShowReadError(*error);
        throw *error;
    }
}

void MainWindow::ReadEditedText() {
    scoreView_->KeepPlaceAcross([this] {
        try {
            // The tracks that the error does not touch show whole; no box while typing.
            document_.Read(volumeSlider_->value());
            ShowReading();
            if (const std::optional<BrimoletError>& error = document_.Error()) {
                editor_->ShowReadError(*error);
                return false;
            }
            editor_->ClearReadError();
            return true;
        } catch (const BrimoletError& e) {
            editor_->ShowReadError(e);  // a note the score has no glyph for
            return false;
        }
    });
    MarkCursorNote({cursorPlace_.first, cursorPlace_.second});
}

// ---- files ----

void MainWindow::NewSong() {
    if (!MayDiscardChanges()) return;
    if (playing_) PlayStopClicked();
    player_.Stop();
    document_.New(volumeSlider_->value());
    scoreView_->SetStartMark(std::nullopt);
    scoreView_->SetPosition(0);
    ShowEditor(true);
    ShowNewDocument();
}

bool MainWindow::SaveSong() {
    // No song: nothing to save.
    if (!document_.HasSong()) return false;
    editor_->CheckEncodable();
    if (!document_.Save()) return SaveSongAs();
    UpdateTitle();
    return true;
}

bool MainWindow::SaveSongAs() {
    if (!services_.Dialogs || !document_.HasSong()) return false;
    const std::optional<QString> chosen = services_.Dialogs->SaveAs(
        this, QString::fromStdString(document_.SaveAsSuggestion(OpenDialogFolder().toStdString())));
    if (!chosen) return false;
    editor_->CheckEncodable();
    document_.SaveAs(chosen->toStdString());
    UpdateTitle();
    return true;
}

bool MainWindow::MayDiscardChanges() {
    if (!services_.Dialogs) return true;
    return document_.MayDiscardChanges(
        [this](const std::string& name) {
            switch (services_.Dialogs->AskToSave(this, SongText(name))) {
                case UnsavedAnswer::Save: return DiscardAnswer::Save;
                case UnsavedAnswer::Discard: return DiscardAnswer::Discard;
                case UnsavedAnswer::Cancel: break;
            }
            return DiscardAnswer::Cancel;
        },
        [this] {
            // A save that fails or is cancelled keeps the changes, and the song.
            try {
                return SaveSong();
            } catch (const BrimoletError& e) {
                ShowErrorBox(e.what(), e.Where());
            } catch (const std::exception& e) {
                ShowErrorBox(e.what());
            }
            return false;
        });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!MayDiscardChanges()) return event->ignore();
    WindowClosing();
    QWidget::closeEvent(event);
}

void MainWindow::UpdateTitle() { setWindowTitle(DocumentCaption(QString::fromLatin1(AppTitle), document_)); }

// ---- the text and the score together ----

void MainWindow::MarkCursorNote(const TextPlace& place) {
    cursorPlace_ = {place.Line, place.Column};
    // While playing, the pages follow the music instead.
    scoreView_->SetCursorNote(document_.NoteAt(place.Line, place.Column), !playing_);
}

}  // namespace brimolet
