#include "e2e/XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "playback/support/JackTestServer.h"

namespace brimolet::test {

namespace {
struct Connection {
    Display* display;
    explicit Connection(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        if (!display) throw std::runtime_error("cannot connect to X display " + name);
    }
    ~Connection() { XCloseDisplay(display); }
};

bool Exists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}
}  // namespace

PrivateXDisplay::PrivateXDisplay() {
    // A display number of our own, from the process id, skipping taken ones.
    for (int attempt = 0; attempt < 50 && pid_ < 0; ++attempt) {
        const int number = 200 + (getpid() * 7 + attempt) % 3000;
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (Exists(lock)) continue;
        name_ = ":" + std::to_string(number);
        pid_ = Spawn({"Xvfb", name_, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int i = 0; i < 100; ++i) {
            if (Exists(socket)) {
                if (Display* d = XOpenDisplay(name_.c_str())) {
                    XCloseDisplay(d);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        KillAndWait(pid_, SIGTERM);
        pid_ = -1;
    }
    throw std::runtime_error("Xvfb did not start");
}

PrivateXDisplay::~PrivateXDisplay() {
    if (pid_ > 0) KillAndWait(pid_, SIGTERM);
}

unsigned long PrivateXDisplay::FindWindow(const std::string& title) const {
    Connection c(name_);
    Window root = DefaultRootWindow(c.display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    if (!XQueryTree(c.display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(c.display, children[i], &name) && name) {
            XWindowAttributes attributes{};
            if (std::string(name).rfind(title, 0) == 0 && XGetWindowAttributes(c.display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

void PrivateXDisplay::SendKey(unsigned long window, unsigned long keysym) const {
    Connection c(name_);
    XSetInputFocus(c.display, window, RevertToParent, CurrentTime);
    XSync(c.display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XKeyEvent key{};
    key.display = c.display;
    key.window = window;
    key.root = DefaultRootWindow(c.display);
    key.subwindow = None;
    key.time = CurrentTime;
    key.x = key.y = key.x_root = key.y_root = 1;
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(c.display, keysym);
    key.state = 0;
    key.type = KeyPress;
    XSendEvent(c.display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    key.type = KeyRelease;
    XSendEvent(c.display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
    XSync(c.display, False);
}

void PrivateXDisplay::Click(unsigned long window, int x, int y) const {
    Connection c(name_);
    XSetInputFocus(c.display, window, RevertToParent, CurrentTime);
    XSync(c.display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(c.display, window, DefaultRootWindow(c.display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(c.display, DefaultScreen(c.display), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(c.display, 1, True, CurrentTime);
    XTestFakeButtonEvent(c.display, 1, False, CurrentTime);
    XSync(c.display, False);
}

QImage PrivateXDisplay::Screenshot(const std::string& pngPath) const {
    const std::string command =
        "xwd -root -silent -display " + name_ + " | convert xwd:- png:'" + pngPath + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("screenshot failed: " + command);
    QImage image(QString::fromStdString(pngPath));
    if (image.isNull()) throw std::runtime_error("cannot read " + pngPath);
    return image;
}

}  // namespace brimolet::test
