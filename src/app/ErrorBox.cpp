/*
 * Shows errors and information through two replaceable functions, each kept in a function-local
 * static that starts as a modal message box. ShowErrorBox composes the text of an error and passes
 * it to the error presenter. The application's notify delivers events inside RunHandler, so an
 * exception that escapes a handler ends in the same box.
 */
#include "app/ErrorBox.h"
#include "app/ErrorExplanation.h"

#include <QMessageBox>

#include "score/SongText.h"
#include "song/PlainText.h"

namespace brimolet {

std::string WithFullStop(const std::string& message) {
    // Compared as unsigned so that UTF-8 bytes above 127 count as higher than "." where char is
    // signed. An "e" (101) gets a stop; "." (46) and "!" (33) do not.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + '.';
    return message;
}

namespace {
void ShowMessageBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

ErrorPresenter& CurrentPresenter() {
    static ErrorPresenter presenter = ShowMessageBox;
    return presenter;
}

void ShowInformationBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    // A table of keys and the About text are rich text.
    box.setTextFormat(Qt::AutoText);
    box.exec();
}

ErrorPresenter& CurrentInformationPresenter() {
    static ErrorPresenter presenter = ShowInformationBox;
    return presenter;
}
}  // namespace

ErrorPresenter SetErrorPresenter(ErrorPresenter presenter) {
    ErrorPresenter previous = std::move(CurrentPresenter());
    // The move above leaves the stored function unspecified, so it must be assigned here. An empty
    // argument brings back the default box, which keeps the presenter callable.
    CurrentPresenter() = presenter ? std::move(presenter) : ErrorPresenter(ShowMessageBox);
    return previous;
}

void PresentError(const QString& caption, const QString& text) { CurrentPresenter()(caption, text); }

ErrorPresenter SetInformationPresenter(ErrorPresenter presenter) {
    ErrorPresenter previous = std::move(CurrentInformationPresenter());
    CurrentInformationPresenter() = presenter ? std::move(presenter) : ErrorPresenter(ShowInformationBox);
    return previous;
}

void PresentInformation(const QString& caption, const QString& text) { CurrentInformationPresenter()(caption, text); }

void ShowErrorBox(const std::string& message, const SongPosition& where) {
    QString text = SongText(ShownControls(WithFullStop(message)));
    if (where.Line > 0) {
        // Under the message, what the reader expected there, told from the
        // line at fault.
        const std::string line = LineOfFile(where.Song, where.Line);
        // ExpectedAt compares the wording of the message, so it gets the original, not the copy
        // with the full stop added.
        const std::string expected = line.empty() ? std::string() : ExpectedAt(message, line, where.Column);
        if (!expected.empty()) text += QStringLiteral("\n") + SongText(ShownControls(expected));
        text += QStringLiteral("\n\nLine %1, column %2").arg(where.Line).arg(where.Column);
    }
    PresentError(QString::fromLatin1(AppTitle), text);
}

BrimoletApplication::BrimoletApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool BrimoletApplication::notify(QObject* receiver, QEvent* event) {
    // Stays false when an exception cuts the delivery short.
    bool handled = false;
    RunHandler([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace brimolet
