// Launch waits for the window: a held playback timer, and the first expose.
#include "app/FirstExposure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/QtPlaybackTimer.h"

namespace brimolet {
namespace {

// Runs the event loop until `done` or a generous limit (a stuck wait fails).
template <typename Done>
bool ProcessUntil(Done done, int limitMs = 10000) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more, so a condition met in the last round before the limit still counts.
    return done();
}

void ProcessFor(int ms) {
    // Runs the full time whatever happens, for tests that expect nothing to happen.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(HeldPlaybackTimer, AnArmingWhileHeldWaitsForTheReleaseAndKeepsItsId) {
    QtPlaybackTimer timer;
    int fired = 0;
    int firedId = 0;
    timer.OnExpiry = [&](int id) {
        ++fired;
        firedId = id;
    };
    timer.Hold();
    timer.Arm(7, 1);
    // A held arming counts as armed, although its interval is not running yet.
    EXPECT_TRUE(timer.Armed());
    ProcessFor(50);  // long past its interval
    EXPECT_EQ(fired, 0);
    timer.Release();
    ASSERT_TRUE(ProcessUntil([&] { return fired > 0; }));
    EXPECT_EQ(firedId, 7);
    // An arming is good for one expiry; afterwards the timer stands idle until Arm is called
    // again.
    EXPECT_FALSE(timer.Armed());
    // Released: armings run as usual.
    timer.Arm(8, 1);
    ASSERT_TRUE(ProcessUntil([&] { return fired > 1; }));
    EXPECT_EQ(firedId, 8);
}

TEST(HeldPlaybackTimer, ACancelWhileHeldLeavesNothingForTheRelease) {
    QtPlaybackTimer timer;
    int fired = 0;
    timer.OnExpiry = [&](int) { ++fired; };
    timer.Hold();
    timer.Arm(1, 1);
    // Cancel must also drop the arming that Hold kept back, or Release would start it.
    timer.Cancel();
    EXPECT_FALSE(timer.Armed());
    timer.Release();
    ProcessFor(50);
    EXPECT_EQ(fired, 0);
}

TEST(FirstExposure, RunsOnceWhenTheWindowIsOnTheScreenNotBefore) {
    QWidget window;
    window.resize(200, 100);
    int calls = 0;
    bool exposedThen = false;
    // Thirty seconds lie far beyond the ten that ProcessUntil waits, so a call seen here comes
    // from the exposure and not from the longest wait.
    WhenFirstExposed(window, std::chrono::seconds(30), [&] {
        ++calls;
        // Noted inside the callback, because by the time of the later checks the window could have
        // become exposed anyway.
        exposedThen = window.windowHandle() && window.windowHandle()->isExposed();
    });
    ProcessFor(50);
    EXPECT_EQ(calls, 0) << "ran before the window was shown";
    window.show();
    ASSERT_TRUE(ProcessUntil([&] { return calls > 0; }));
    EXPECT_TRUE(exposedThen);
    // Hidden and shown again: no second call.
    window.hide();
    window.show();
    ProcessFor(50);
    EXPECT_EQ(calls, 1);
}

TEST(FirstExposure, AWindowNeverShownRunsItAfterTheLongestWait) {
    QWidget window;
    int calls = 0;
    WhenFirstExposed(window, std::chrono::milliseconds(20), [&] { ++calls; });
    ASSERT_TRUE(ProcessUntil([&] { return calls > 0; }));
    // The wait has used up the one call; showing the window afterwards must not add a second.
    window.show();
    ProcessFor(50);
    EXPECT_EQ(calls, 1);
}

TEST(FirstExposure, AWindowGoneBeforeItShowsRunsNothing) {
    int calls = 0;
    {
        QWidget window;
        WhenFirstExposed(window, std::chrono::milliseconds(20), [&] { ++calls; });
    }
    // Three times the longest wait, so a call that outlived its window would show.
    ProcessFor(60);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace brimolet
