// A private Xvfb display for one test, with the little the test needs of
// it: finding a window by title, real key presses and mouse clicks through
// the XTEST extension, taking a screenshot.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <chrono>
#include <string>
#include <vector>

namespace brimolet::test {

// Makes a request about a window that has gone fail alone instead of ending
// the process (Xlib's default error handler exits); every Xlib connection of
// the process is affected. PrivateXDisplay calls it itself.
void IgnoreXErrorsOfVanishedWindows();

class PrivateXDisplay {
public:
    // Starts Xvfb on a free display number with a screen of that size;
    // throws when it does not come up.
    explicit PrivateXDisplay(QSize screen = QSize(1024, 768));
    ~PrivateXDisplay();
    PrivateXDisplay(const PrivateXDisplay&) = delete;
    PrivateXDisplay& operator=(const PrivateXDisplay&) = delete;

    const std::string& Name() const { return name_; }  // ":N"

    // The viewable top-level window whose title is this or begins with it,
    // 0 while there is none.
    unsigned long FindWindow(const std::string& title) const;
    // Every viewable top-level window whose title is this or begins with it
    // (a window and the message box captioned like it).
    std::vector<unsigned long> FindWindows(const std::string& title) const;
    // FindWindow until the window is there; 0 after the timeout.
    unsigned long WaitForWindow(const std::string& title,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Where the window's top-left pixel is on the screen.
    QPoint Origin(unsigned long window) const;
    // The window's size, and every viewable top-level window titled so.
    QSize Size(unsigned long window) const;
    int CountWindows(const std::string& title) const;
    // Moves and resizes the window as a window manager would.
    void MoveResize(unsigned long window, const QRect& to) const;
    // Focuses the window and presses and releases a key (an X keysym), as a
    // keyboard does.
    void SendKey(unsigned long window, unsigned long keysym) const;
    // Presses and releases a key wherever the keyboard goes now (an open
    // popup holds it).
    void PressKey(unsigned long keysym) const;
    // Presses `keysym` while holding `modifier` (XK_Control_L, ...), where
    // the keyboard goes now.
    void PressKeyWith(unsigned long modifier, unsigned long keysym) const;
    // Types the ASCII text key by key where the keyboard goes now, with
    // Shift where a character needs it; "\n" is Return.
    void TypeText(const std::string& text) const;
    // Focuses the window and clicks the left button at (x, y) of it, as a
    // user's pointer does (XTEST).
    void Click(unsigned long window, int x, int y) const;
    // Moves the pointer to (x, y) of the screen, then presses and releases a
    // mouse button there: 1 left, 4 wheel up, 5 wheel down; with Shift held
    // when asked.
    void ClickAt(QPoint at, unsigned int button = 1, bool shift = false) const;
    // Drags a file from a source window of the test's own onto the window at
    // (x, y) of the screen and drops it there, as a file manager does
    // (XDND, offering text/uri-list); true when the window took the drop.
    bool DropFile(unsigned long window, QPoint at, const std::string& path) const;
    // The whole screen, through xwd and ImageMagick.
    QImage Screenshot(const std::string& pngPath) const;
    // That part of the screen straight from the X server: quick enough to
    // poll for a change.
    QImage Grab(const QRect& area) const;

private:
    std::string name_;
    pid_t pid_ = -1;
};

// Programs started from now on show on this display (through xcb) and keep
// their settings under `configHome`, away from the user's own.
void UsePrivateDesktop(const PrivateXDisplay& x, const std::string& configHome);
// Writes the program's settings file under `configHome` with these lines of
// its [Options] section; false when it cannot be written.
bool WriteProgramOptions(const std::string& configHome, const std::string& options);

// Waits for a child process to end; false on timeout.
bool WaitForExit(pid_t pid, int& status, std::chrono::milliseconds timeout);

}  // namespace brimolet::test
