// The default error box and the guard that every handler of the window runs
// through: whatever escapes a handler is shown, the rest of that handler is
// skipped and the program carries on.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <string>

#include "song/BrimoletError.h"

class QWidget;

namespace brimolet {

inline constexpr char AppTitle[] = "Brimolet by Ostravel";

// The message with a full stop added when its last character has a higher
// code than ".".
std::string WithFullStop(const std::string& message);

// Shows a modal box with one "OK" button and the error icon. Tests replace it.
using ErrorPresenter = std::function<void(const QString& caption, const QString& text)>;
ErrorPresenter SetErrorPresenter(ErrorPresenter presenter);  // returns the previous one
void PresentError(const QString& caption, const QString& text);
// The same for a box that informs (the information icon); tests replace it.
ErrorPresenter SetInformationPresenter(ErrorPresenter presenter);
void PresentInformation(const QString& caption, const QString& text);

// The default error box: caption AppTitle, the message with its full stop
// and, for an error in a song's text, "Line L, column C" below it.
void ShowErrorBox(const std::string& message, const SongPosition& where = {});

// Runs one handler; a failure is shown in the default error box and never
// leaves this frame.
template <class Handler>
void RunHandler(Handler&& handler) noexcept {
    try {
        try {
            handler();
        } catch (const BrimoletError& error) {
            ShowErrorBox(error.what(), error.Where());
        } catch (const std::exception& error) {
            ShowErrorBox(error.what());
        } catch (...) {
            ShowErrorBox("Unknown error");
        }
    } catch (...) {
        // The box itself failed; nothing more can be told.
    }
}

// Last resort for anything that escapes a handler that is not guarded.
class BrimoletApplication : public QApplication {
public:
    BrimoletApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace brimolet
