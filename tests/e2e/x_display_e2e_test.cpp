// The private display's window search while windows come and go: a window
// can vanish between listing the root's children and reading its title or
// attributes, which must fail that lookup, not end the test program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/XDisplay.h"
#include "playback/support/JackTestServer.h"

#include <X11/Xlib.h>

namespace brimolet::test {
namespace {

// A child process that maps and destroys titled top-level windows as fast
// as the server takes them, until it is ended.
pid_t ChurnWindows(const std::string& display, const char* title) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) ::_exit(1);
    for (;;) {
        Window windows[8];
        for (Window& w : windows) {
            w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 20, 20, 0, 0, 0);
            XStoreName(d, w, title);
            XMapWindow(d, w);
        }
        XSync(d, False);
        for (Window w : windows) XDestroyWindow(d, w);
        XSync(d, False);
    }
}

TEST(PrivateXDisplay, WindowSearchesSurviveWindowsThatVanish) {
    PrivateXDisplay x;
    const pid_t churn = ChurnWindows(x.Name(), "Vanishing");
    ASSERT_GT(churn, 0);
    // Three seconds of searches, and on a loaded machine on until some saw
    // a window come and go.
    int seen = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < start + std::chrono::seconds(3) ||
           (seen == 0 && std::chrono::steady_clock::now() < start + std::chrono::seconds(60))) {
        for (unsigned long window : x.FindWindows("Vanishing")) {
            ++seen;
            x.Size(window);
            x.Origin(window);
        }
        x.CountWindows("Vanishing");
    }
    KillAndWait(churn, SIGKILL);
    EXPECT_GT(seen, 0) << "the searches saw the windows while they came and went";
    // The server destroys a killed client's windows once it has seen its
    // connection close, which on a loaded machine can come after the wait.
    const auto killed = std::chrono::steady_clock::now();
    while (x.FindWindow("Vanishing") != 0u && std::chrono::steady_clock::now() < killed + std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(x.FindWindow("Vanishing"), 0u) << "and none once they had all gone";
}

}  // namespace
}  // namespace brimolet::test
