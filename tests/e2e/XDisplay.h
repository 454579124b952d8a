// A private Xvfb display for one test, with the little the test needs of
// it: finding a window by title, sending it keys and clicks, taking a
// screenshot.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <string>

namespace brimolet::test {

class PrivateXDisplay {
public:
    // Starts Xvfb on a free display number; throws when it does not come up.
    PrivateXDisplay();
    ~PrivateXDisplay();
    PrivateXDisplay(const PrivateXDisplay&) = delete;
    PrivateXDisplay& operator=(const PrivateXDisplay&) = delete;

    const std::string& Name() const { return name_; }  // ":N"

    // The viewable top-level window whose title is this or begins with it,
    // 0 while there is none.
    unsigned long FindWindow(const std::string& title) const;
    // Focuses the window and sends it a key press and release (an X keysym).
    void SendKey(unsigned long window, unsigned long keysym) const;
    // Focuses the window and clicks the left button at (x, y) of it, as a
    // user's pointer does (XTEST).
    void Click(unsigned long window, int x, int y) const;
    // The whole screen, through xwd and ImageMagick.
    QImage Screenshot(const std::string& pngPath) const;

private:
    std::string name_;
    pid_t pid_ = -1;
};

}  // namespace brimolet::test
