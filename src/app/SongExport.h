// Export from the window: the song goes through the converter program, so
// the window keeps playing and drawing while it works, and every output type
// of the converter is there.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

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

// The converter's output types: "flac", "jsonl", "mid", ...
QStringList ExportTypes();
// The converter beside the program.
QString ConverterProgram();

struct ExportRequest {
    QString Converter;  // the converter program
    QString Song;
    QString Output;
    int Instrument = 0;
    int Volume = 50;
    QList<int> Tracks;  // 1..9; empty: the converter's default
};

// The converter's command line for a request.
QStringList ExportArguments(const ExportRequest& request);

// One export at a time. A progress bar shows when it takes longer than a
// moment; Cancel ends the converter and leaves no file (it writes whole or
// not at all).
class SongExport : public QObject {
    Q_OBJECT
public:
    explicit SongExport(QWidget* owner);
    ~SongExport() override;

    static constexpr int ProgressDelayMs = 400;

    // Starts the converter; false when one still runs.
    bool Start(const ExportRequest& request);
    bool Running() const { return process_ != nullptr; }

    // The converter ended: done with the output, or the converter's message
    // (or why it did not run).
    std::function<void(const QString& output)> OnDone;
    std::function<void(const QString& message)> OnFailed;

private:
    void Finished(int exitCode, QProcess::ExitStatus status);
    void Failed(const QString& message);

    QWidget* owner_;
    QProcess* process_ = nullptr;
    QPointer<QProgressDialog> progress_;
    QString output_;
    bool cancelled_ = false;
};

}  // namespace brimolet
