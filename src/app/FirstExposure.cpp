#include "app/FirstExposure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace brimolet {

namespace {
// Lives as a child of the window: the wait ends with the window too.
class ExposureWatch final : public QObject {
public:
    ExposureWatch(QWidget& window, std::chrono::milliseconds longestWait, std::function<void()> then)
        : QObject(&window), window_(window), then_(std::move(then)) {
        // The window's QWindow may not exist yet: its events are seen
        // through the application.
        qApp->installEventFilter(this);
        QTimer::singleShot(longestWait, this, [this] { Finish(); });
    }
    ~ExposureWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !seen_ && watched == window_.windowHandle() &&
            window_.windowHandle()->isExposed()) {
            seen_ = true;
            // Queued: the expose is painted and flushed first.
            QMetaObject::invokeMethod(this, [this] { Finish(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void Finish() {
        if (done_) return;
        done_ = true;
        qApp->removeEventFilter(this);
        std::function<void()> then = std::move(then_);
        deleteLater();
        if (then) then();
    }

    QWidget& window_;
    std::function<void()> then_;
    bool seen_ = false;
    bool done_ = false;
};
}  // namespace

void WhenFirstExposed(QWidget& window, std::chrono::milliseconds longestWait, std::function<void()> then) {
    new ExposureWatch(window, longestWait, std::move(then));
}

}  // namespace brimolet
