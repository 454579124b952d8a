// Export from the window: the exporters of every output type run in this
// process on a worker thread, so the window keeps playing and drawing while
// one works.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "export/OutputTypes.h"

class QProgressDialog;
class QWidget;

namespace brimolet {

// The Save dialog of Export behind a seam, so that tests can answer it.
class ExportFileDialog {
public:
    virtual ~ExportFileDialog() = default;
    // Shows the dialog modally in `folder` with `name` proposed and one
    // filter per extension (without the dot), the first chosen; the path
    // chosen, with the extension of the filter added when it has none.
    virtual std::optional<QString> Execute(QWidget* parent, const QString& folder, const QString& name,
                                           const QStringList& extensions) = 0;
};

class QtExportFileDialog : public ExportFileDialog {
public:
    std::optional<QString> Execute(QWidget* parent, const QString& folder, const QString& name,
                                   const QStringList& extensions) override;
};

inline constexpr char ExportDialogTitle[] = "Export the song";

// The output types: "flac", "jsonl", "mid", ...
QStringList ExportTypes();

struct ExportRequest {
    QString Song;
    QString Output;
    int Instrument = 0;  // -1: none selected, program 0
    int Volume = 50;
    QList<int> Tracks;  // 1..9; empty: every track with notes
};

class SongDocument;

// Why the document cannot be exported now, as the user is told; nothing
// when it can (the export converts its file, which must hold every change).
std::optional<QString> ExportRefusal(const SongDocument& document);
// The request for the document's file and its played tracks.
ExportRequest ExportRequestOf(const SongDocument& document, int instrument, int volume);

// The exporters' options for a request, as the converter's command line
// would give them.
ConvertOptions ExportOptions(const ExportRequest& request);

// One export at a time. A progress bar shows when it takes longer than a
// moment: the part of the sound rendered, or of a picture's pages written
// (busy while the pages are laid out). Cancel stops the export at its next
// report and leaves no file (outputs are written whole or not at all); an
// export that finishes before it stops is done.
class SongExport : public QObject {
    Q_OBJECT
public:
    explicit SongExport(QWidget* owner);
    ~SongExport() override;  // stops a running export and waits for it

    static constexpr int ProgressDelayMs = 400;
    static constexpr int ProgressSteps = 1000;

    // Starts the export; false when one still runs.
    bool Start(const ExportRequest& request);
    bool Running() const { return running_; }
    // As the progress bar's Cancel.
    void Cancel();

    // The export ended: done with the output, or the exporter's message. A
    // cancelled export says nothing.
    std::function<void(const QString& output)> OnDone;
    std::function<void(const QString& message)> OnFailed;

private:
    // What the worker and the window share; outlives neither.
    struct Shared {
        std::atomic<bool> Cancelled{false};
    };
    void Finished(bool ok, const QString& message);
    void StopWorker();

    QWidget* owner_;
    std::thread worker_;
    std::shared_ptr<Shared> shared_;
    QPointer<QProgressDialog> progress_;
    QString output_;
    bool running_ = false;
};

}  // namespace brimolet
