#include "app/SongExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>

#include "export/Exporters.h"

namespace brimolet {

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
        const qsizetype at = filters.indexOf(filter);
        if (at >= 0) dialog.setDefaultSuffix(extensions[at]);
    });
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

QStringList ExportTypes() {
    QStringList types;
    for (const OutputType& type : OutputTypes())
        types << QString::fromLatin1(type.Extension.data(), static_cast<qsizetype>(type.Extension.size()));
    return types;
}

QString ConverterProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brimolet-convert"));
}

QStringList ExportArguments(const ExportRequest& request) {
    // "--" is not needed: a song path that starts with "-" is made absolute.
    QStringList arguments{QFileInfo(request.Song).absoluteFilePath(),
                          QStringLiteral("-o"),
                          QFileInfo(request.Output).absoluteFilePath(),
                          QStringLiteral("--instrument"),
                          QString::number(std::max(0, request.Instrument)),
                          QStringLiteral("--volume"),
                          QString::number(request.Volume)};
    if (!request.Tracks.isEmpty()) {
        QStringList tracks;
        for (int track : request.Tracks) tracks << QString::number(track);
        arguments << QStringLiteral("--tracks") << tracks.join(QLatin1Char(','));
    }
    return arguments;
}

SongExport::SongExport(QWidget* owner) : QObject(owner), owner_(owner) {}

SongExport::~SongExport() {
    if (process_) {
        process_->disconnect(this);
        process_->kill();  // our own child, by its handle
        process_->waitForFinished(2000);
    }
}

bool SongExport::Start(const ExportRequest& request) {
    if (process_) return false;
    cancelled_ = false;
    output_ = request.Output;
    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process_, &QProcess::finished, this, &SongExport::Finished);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Failed(QStringLiteral("The converter %1 could not be started: %2")
                       .arg(process_->program(), process_->errorString()));
    });
    process_->start(request.Converter, ExportArguments(request));

    // A progress bar only when the export takes longer than a moment.
    progress_ = new QProgressDialog(QStringLiteral("Exporting %1 ...").arg(QFileInfo(request.Output).fileName()),
                                    QStringLiteral("Cancel"), 0, 0, owner_);
    progress_->setObjectName(QStringLiteral("ExportProgress"));
    progress_->setWindowTitle(QString::fromLatin1(ExportDialogTitle));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(ProgressDelayMs);
    progress_->setValue(0);
    connect(progress_, &QProgressDialog::canceled, this, [this] {
        if (!process_) return;
        cancelled_ = true;
        process_->kill();
    });
    return true;
}

void SongExport::Finished(int exitCode, QProcess::ExitStatus status) {
    if (!process_) return;
    const QString errors = QString::fromUtf8(process_->readAllStandardError()).trimmed();
    if (cancelled_) return Failed(QString());
    if (status != QProcess::NormalExit) return Failed(QStringLiteral("The converter stopped unexpectedly"));
    if (exitCode != 0)
        return Failed(errors.isEmpty() ? QStringLiteral("The converter failed with status %1").arg(exitCode) : errors);
    QProcess* done = std::exchange(process_, nullptr);
    done->deleteLater();
    if (progress_) progress_->deleteLater();
    if (OnDone) OnDone(output_);
}

void SongExport::Failed(const QString& message) {
    QProcess* failed = std::exchange(process_, nullptr);
    if (!failed) return;
    failed->disconnect(this);
    failed->deleteLater();
    if (progress_) progress_->deleteLater();
    // A cancel is no failure to tell.
    if (!message.isEmpty() && OnFailed) OnFailed(message);
}

}  // namespace brimolet
