/*
 * Runs an export on a worker thread and brings its progress and its end back to the window's
 * thread. Start turns the request into converter options, puts up the progress dialog and starts
 * the worker, which loads the song from its file and hands it to the exporter of the output's
 * type. The worker's reports and its end come back as queued calls, the end through Finished,
 * which joins the thread and tells the caller. Cancelling goes the other way: the window sets an
 * atomic flag, and the next progress report sees it and throws.
 */
#include "app/SongExport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMetaObject>
#include <QProgressDialog>

#include <exception>
#include <sstream>

#include "app/SongDocument.h"
#include "convert/Convert.h"
#include "export/Exporters.h"
#include "formats/SongFormats.h"

namespace brimolet {

namespace {

// Thrown from the progress callback to stop a cancelled export; the writer
// then removes what it had written.
struct ExportCancelled : std::exception {
    const char* what() const noexcept override { return "export cancelled"; }
};

std::string Bytes(const QString& text) { return text.toLocal8Bit().toStdString(); }

}  // namespace

// Filters are built in the order of `extensions`, so an index into one list serves for the other:
// "flac" becomes "FLAC (*.flac)" at the same place.
std::optional<QString> QtExportFileDialog::Execute(QWidget* parent, const QString& folder, const QString& name,
                                                   const QStringList& extensions) {
    QFileDialog dialog(parent, QString::fromLatin1(ExportDialogTitle), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const QString& extension : extensions)
        filters << QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension);
    dialog.setNameFilters(filters);
    if (!extensions.isEmpty()) dialog.setDefaultSuffix(extensions.constFirst());
    // The extension follows the filter picked.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        // A filter not in the list gives -1 and leaves the suffix as it was.
        const qsizetype at = filters.indexOf(filter);
        if (at >= 0) dialog.setDefaultSuffix(extensions[at]);
    });
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

QStringList ExportTypes() {
    QStringList types;
    // The length is passed with the data, so the extension needs no terminating zero.
    for (const OutputType& type : OutputTypes())
        types << QString::fromLatin1(type.Extension.data(), static_cast<qsizetype>(type.Extension.size()));
    return types;
}

// The checks go from the most basic to the least: a new song without a path is told to save first,
// whether or not it also counts as modified.
std::optional<QString> ExportRefusal(const SongDocument& document) {
    if (!document.HasSong()) return QStringLiteral("No song has been opened.");
    if (document.Path().empty()) return QStringLiteral("Save the new song first (Ctrl+S), then export it.");
    if (document.Modified())
        return QStringLiteral("The song has changes that are not saved. Save them first (Ctrl+S), then export.");
    return std::nullopt;
}

// Output is left empty here; the caller must fill it in before Start, which tells the type from
// its extension.
ExportRequest ExportRequestOf(const SongDocument& document, int instrument, int volume) {
    ExportRequest request;
    request.Song = QString::fromStdString(document.Path());
    // The document counts tracks from 0 and the request from 1, so track 0 goes in as 1.
    for (int t = 0; t < TrackCount; ++t)
        if (document.TrackPlayed(t)) request.Tracks << t + 1;
    request.Instrument = instrument;
    request.Volume = volume;
    return request;
}

ConvertOptions ExportOptions(const ExportRequest& request) {
    ConvertOptions options;
    options.SongPath = Bytes(QFileInfo(request.Song).absoluteFilePath());
    options.OutputPath = Bytes(QFileInfo(request.Output).absoluteFilePath());
    // An instrument of -1 (none selected) is raised to program 0 here.
    options.Instrument = std::clamp(request.Instrument, 0, 127);
    options.Volume = std::clamp(request.Volume, MinVolume, MaxVolume);
    // An empty list leaves options.Tracks unset, which is not the same as a set with no track in
    // it. Otherwise track 1 sets entry 0, and numbers outside 1 to TrackCount are skipped, so the
    // index stays in range.
    if (!request.Tracks.isEmpty()) {
        options.Tracks.emplace();
        for (const int track : request.Tracks)
            if (track >= 1 && track <= TrackCount) (*options.Tracks)[static_cast<std::size_t>(track - 1)] = true;
    }
    options.SongProgress = false;  // no bar on the terminal: the window draws its own
    return options;
}

SongExport::SongExport(QWidget* owner) : QObject(owner), owner_(owner) {}

SongExport::~SongExport() { StopWorker(); }

// The flag must be set before the join, or the wait would last for the whole export. Even so the
// join blocks until the worker's next report or its end. A std::thread still joinable when it is
// destroyed or assigned to would end the program, so both the destructor and Start come through
// here.
void SongExport::StopWorker() {
    if (shared_) shared_->Cancelled = true;
    if (worker_.joinable()) worker_.join();
}

bool SongExport::Start(const ExportRequest& request) {
    if (running_) return false;
    StopWorker();  // the last one has ended: its thread is joined here
    output_ = request.Output;
    ConvertOptions options = ExportOptions(request);
    const std::string extension = Bytes(QFileInfo(request.Output).suffix());
    const OutputType* type = FindOutputType(OutputTypes(), extension);
    // An unknown extension ends here, before there is a dialog or a thread: OnFailed is called and
    // the result is false, as it is when an export still runs.
    if (!type) {
        if (OnFailed) OnFailed(QStringLiteral("Cannot tell the output type of %1").arg(request.Output));
        return false;
    }
    running_ = true;
    // Each export gets a flag of its own, so a cancel of the last one cannot stop this one.
    shared_ = std::make_shared<Shared>();

    // The range 0 to 0 makes the bar a busy one until the first report sets a maximum.
    progress_ = new QProgressDialog(QStringLiteral("Exporting %1 ...").arg(QFileInfo(request.Output).fileName()),
                                    QStringLiteral("Cancel"), 0, 0, owner_);
    progress_->setObjectName(QStringLiteral("ExportProgress"));
    progress_->setWindowTitle(QString::fromLatin1(ExportDialogTitle));
    progress_->setWindowModality(Qt::WindowModal);
    // Without these two the dialog would reset and hide itself on reaching its maximum, while the
    // exporter may still be at work; Finished takes it down instead.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(ProgressDelayMs);
    progress_->setValue(0);
    // Cancel closes the dialog, but the export goes on to its next report
    // (a long song is read and laid out before the first page): until it has
    // ended the dialog stays up, saying so, and no other export can begin.
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        Cancel();
        if (!running_ || !progress_) return;
        progress_->setLabelText(QStringLiteral("Cancelling ..."));
        progress_->setCancelButton(nullptr);
        progress_->show();
    });

    // The part done, from the worker: shown on the window's thread. The
    // first report turns the busy bar into one that moves.
    const std::shared_ptr<Shared> shared = shared_;
    // Called on the worker's thread, inside the exporter. The exception unwinds through the
    // exporter to the worker's own handler. A part done of 0.25 becomes the value 250 of
    // ProgressSteps.
    options.Progress = [this, shared](double done) {
        if (shared->Cancelled) throw ExportCancelled();
        const int value = static_cast<int>(done * ProgressSteps);
        QMetaObject::invokeMethod(
            this,
            [this, value] {
                // The QPointer is null once the dialog is gone, so a report that finds none does
                // nothing.
                if (!progress_) return;
                if (progress_->maximum() == 0) progress_->setMaximum(ProgressSteps);
                progress_->setValue(value);
            },
            Qt::QueuedConnection);
    };
    worker_ = std::thread([this, type, options = std::move(options), shared] {
        std::ostringstream said;
        // The captured options are const in this lambda, so a copy takes the stream that collects
        // the exporter's messages.
        ConvertOptions run = options;
        run.Err = &said;
        bool ok = false;
        // No exception may leave the thread's function, or the program would end. ExportCancelled
        // is itself a std::exception, so its handler stands before the general one; it adds no
        // message and leaves `ok` false.
        try {
            RefuseOverwritingInput(run.SongPath, run.OutputPath);
            ConversionReport report;
            const Song song = LoadAnySong(run.SongPath, run.Volume, {}, &report);
            // An error kept in the song is thrown here, so that it reaches the same handlers as
            // one thrown while loading.
            if (song.Error) throw *song.Error;
            type->Export(song, run);
            ok = true;
        } catch (const ExportCancelled&) {
        } catch (const BrimoletError& e) {
            said << ErrorWithPlace(e);
        } catch (const std::exception& e) {
            said << e.what();
        }
        QString message = QString::fromLocal8Bit(said.str()).trimmed();
        // The window learns of the end on its own thread; the object waits
        // for this thread before it goes, so `this` is there.
        QMetaObject::invokeMethod(this, [this, ok, message] { Finished(ok, message); }, Qt::QueuedConnection);
    });
    return true;
}

// Only sets the flag and returns at once; running_ stays true until Finished.
void SongExport::Cancel() {
    if (running_ && shared_) shared_->Cancelled = true;
}

// Runs on the window's thread as the worker's last act, so the join is short. running_ is cleared
// before the callbacks, so that one of them may start the next export. The flag silences only a
// failure: an export that was cancelled too late and still succeeded is reported as done.
void SongExport::Finished(bool ok, const QString& message) {
    const bool cancelled = shared_ && shared_->Cancelled;
    if (worker_.joinable()) worker_.join();
    running_ = false;
    if (progress_) progress_->deleteLater();
    if (ok) {
        if (OnDone) OnDone(output_);
    } else if (!cancelled && OnFailed) {
        OnFailed(message.isEmpty() ? QStringLiteral("The export of %1 failed").arg(output_) : message);
    }
}

}  // namespace brimolet
