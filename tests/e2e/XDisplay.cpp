/*
 * Runs a throwaway X server (Xvfb) for a test, and drives the program shown on it from outside as
 * a user would: finding its windows, pressing keys, clicking, dropping a file and reading back
 * pixels. The constructor leaves the server's name in name_, and the window and input calls open a
 * short-lived Connection to that name, so no Xlib state is carried from one call to the next.
 * Windows are looked up by title first, and the id found is then passed to the calls that act on
 * it. Input goes through XTest, which feeds the server as a real keyboard and pointer would; the
 * pauses between steps give the program time to handle one event before the next.
 * UsePrivateDesktop and WriteProgramOptions prepare the environment and settings, so they belong
 * before the program starts.
 */
#include "e2e/XDisplay.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "playback/support/JackTestServer.h"

namespace brimolet::test {

namespace {

// Windows of the program under test come and go while a test looks at them:
// a request about one that has just gone gets BadWindow (or BadDrawable,
// BadMatch), and Xlib's default handler would end the test program. Every
// call here checks its result instead, so errors only fail that call.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Ties an open display to a scope, so the early returns and exceptions of the calls below still
// close it. When opening fails the constructor throws, and the destructor, which would pass null
// to XCloseDisplay, does not run.
struct Connection {
    Display* display;
    explicit Connection(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        if (!display) throw std::runtime_error("cannot connect to X display " + name);
        IgnoreXErrorsOfVanishedWindows();
    }
    ~Connection() { XCloseDisplay(display); }
};

}  // namespace

// Xlib keeps one error handler for the whole process, not one per display, so this also covers
// connections opened elsewhere in the test program. Setting it again has no further effect.
void IgnoreXErrorsOfVanishedWindows() { XSetErrorHandler(IgnoreXError); }

PrivateXDisplay::PrivateXDisplay(QSize screen) {
    IgnoreXErrorsOfVanishedWindows();
    const std::string geometry = std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24";
    // Xvfb takes a free display number itself and writes it to the pipe once
    // it accepts connections. A number chosen here could be taken by another
    // test's Xvfb at the same moment: ours then exited, and the test ran on
    // the other's display, whose windows it saw and which went away with it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int ready[2];
        // Close-on-exec keeps the pipe from leaking into other programs the test starts. The write
        // end is the exception: Xvfb has to inherit it, which is why its number goes to
        // SpawnKeeping as well as to -displayfd.
        if (::pipe2(ready, O_CLOEXEC) != 0) break;
        pid_ = SpawnKeeping({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", geometry, "-nolisten",
                             "tcp", "-noreset"},
                            ready[1]);
        ::close(ready[1]);
        std::string number;
        // With the parent's copy of the write end closed, an Xvfb that dies early gives end of
        // file: read returns 0 and the loop ends without a newline in c. The newline is therefore
        // the proof of a complete number: "99\n" gives name_ ":99", while "9" and then end of file
        // is a failed attempt. The 30 seconds apply to each character, not to the whole number.
        pollfd wait{ready[0], POLLIN, 0};
        char c = 0;
        while (::poll(&wait, 1, 30000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (c == '\n' && !number.empty()) {
            name_ = ":" + number;
            if (Display* d = XOpenDisplay(name_.c_str())) {
                XCloseDisplay(d);
                return;
            }
        }
        // A failed attempt's server has to end here, since the next attempt overwrites pid_, and
        // the destructor does not run for an object whose constructor throws.
        KillAndWait(pid_, SIGTERM);
        pid_ = -1;
    }
    throw std::runtime_error("Xvfb did not start");
}

PrivateXDisplay::~PrivateXDisplay() {
    if (pid_ > 0) KillAndWait(pid_, SIGTERM);
}

// XQueryTree lists children from the bottom of the stack to the top, so of several matches this
// returns the lowest one. 0 is never a valid window id and means no match.
unsigned long PrivateXDisplay::FindWindow(const std::string& title) const {
    const std::vector<unsigned long> found = FindWindows(title);
    return found.empty() ? 0 : found.front();
}

// Looks at direct children of the root only, which is where top-level windows are when no window
// manager puts them into frames. The title is matched as a prefix: "Song" finds "Song - Editor"
// but not "My Song".
std::vector<unsigned long> PrivateXDisplay::FindWindows(const std::string& title) const {
    Connection c(name_);
    Window root = DefaultRootWindow(c.display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> found;
    if (!XQueryTree(c.display, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(c.display, children[i], &name) && name) {
            // The attributes are asked for only once the title matches, which saves a round trip
            // for the rest. A window that is created but not mapped is passed over, so a match can
            // be clicked or focused.
            XWindowAttributes attributes{};
            if (std::string(name).rfind(title, 0) == 0 && XGetWindowAttributes(c.display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found.push_back(children[i]);
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Looks at least once, even with a zero timeout, and can run over the deadline by one pause and
// one lookup. Returns 0 when time runs out.
unsigned long PrivateXDisplay::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (unsigned long window = FindWindow(title)) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

QPoint PrivateXDisplay::Origin(unsigned long window) const {
    Connection c(name_);
    int x = 0, y = 0;
    Window child = 0;
    // On failure the result is a default QPoint, which equals 0,0 and so looks the same as a
    // window in the screen's corner.
    if (!XTranslateCoordinates(c.display, window, DefaultRootWindow(c.display), 0, 0, &x, &y, &child)) return {};
    return {x, y};
}

QSize PrivateXDisplay::Size(unsigned long window) const {
    Connection c(name_);
    XWindowAttributes attributes{};
    // A failed query gives a default QSize, which is invalid (-1 by -1) and so can be told from a
    // real size. The size leaves out the window's border.
    if (!XGetWindowAttributes(c.display, window, &attributes)) return {};
    return {attributes.width, attributes.height};
}

// Uses the same test as FindWindows: a visible direct child of the root whose title starts with
// the text. A failed query counts as 0.
int PrivateXDisplay::CountWindows(const std::string& title) const {
    Connection c(name_);
    Window root = DefaultRootWindow(c.display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    int found = 0;
    if (!XQueryTree(c.display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(c.display, children[i], &name) && name) {
            XWindowAttributes attributes{};
            if (std::string(name).rfind(title, 0) == 0 && XGetWindowAttributes(c.display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                ++found;
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

void PrivateXDisplay::MoveResize(unsigned long window, const QRect& to) const {
    Connection c(name_);
    XMoveResizeWindow(c.display, window, to.x(), to.y(), static_cast<unsigned>(to.width()),
                      static_cast<unsigned>(to.height()));
    // XSync returns once the server has handled the request. The program learns of its new size by
    // an event afterwards, so its repaint may still be to come.
    XSync(c.display, False);
}

void PrivateXDisplay::SendKey(unsigned long window, unsigned long keysym) const {
    {
        // Without a window manager a window gets the keyboard only when
        // focused.
        Connection c(name_);
        XSetInputFocus(c.display, window, RevertToParent, CurrentTime);
        XSync(c.display, False);
    }
    // Focus stays with the window after the connection that set it has closed. The pause lets the
    // program take in the focus change before PressKey sends the key over a connection of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PressKey(keysym);
}

// Presses the physical key that carries the keysym, without modifiers, and whichever window has
// the focus gets it. On a usual layout XK_A and XK_a are the same key, so both arrive as a small
// a; capitals need PressKeyWith or TypeText. XTest's last argument is a delay in milliseconds, and
// CurrentTime is 0, so nothing is delayed.
void PrivateXDisplay::PressKey(unsigned long keysym) const {
    Connection c(name_);
    const KeyCode code = XKeysymToKeycode(c.display, keysym);
    XTestFakeKeyEvent(c.display, code, True, CurrentTime);
    XSync(c.display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XTestFakeKeyEvent(c.display, code, False, CurrentTime);
    XSync(c.display, False);
}

void PrivateXDisplay::PressKeyWith(unsigned long modifier, unsigned long keysym) const {
    Connection c(name_);
    const KeyCode held = XKeysymToKeycode(c.display, modifier);
    const KeyCode code = XKeysymToKeycode(c.display, keysym);
    // The modifier goes down first and comes up last, because a key event carries the modifiers
    // held at that moment.
    XTestFakeKeyEvent(c.display, held, True, CurrentTime);
    XTestFakeKeyEvent(c.display, code, True, CurrentTime);
    XSync(c.display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XTestFakeKeyEvent(c.display, code, False, CurrentTime);
    XTestFakeKeyEvent(c.display, held, False, CurrentTime);
    XSync(c.display, False);
}

void PrivateXDisplay::TypeText(const std::string& text) const {
    Connection c(name_);
    const KeyCode shift = XKeysymToKeycode(c.display, XK_Shift_L);
    for (char ch : text) {
        // Printable ASCII characters have the same codes as their keysyms ('a' is 0x61 in both),
        // so a cast is enough for them; newline needs its own case. For 'A' the key found has 'a'
        // on its first level, which differs, so Shift is held around it.
        const KeySym keysym = ch == '\n' ? XK_Return : ch == ' ' ? XK_space : static_cast<KeySym>(ch);
        const KeyCode code = XKeysymToKeycode(c.display, keysym);
        // The key's first level is not this character: Shift gives it.
        const bool shifted = XkbKeycodeToKeysym(c.display, code, 0, 0) != keysym;
        if (shifted) XTestFakeKeyEvent(c.display, shift, True, CurrentTime);
        XTestFakeKeyEvent(c.display, code, True, CurrentTime);
        XTestFakeKeyEvent(c.display, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(c.display, shift, False, CurrentTime);
        XSync(c.display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

// Takes screen coordinates and leaves the focus alone, unlike Click, which takes coordinates
// within a window and focuses it first. Screen -1 means the one the pointer is on.
void PrivateXDisplay::ClickAt(QPoint at, unsigned int button, bool shift) const {
    Connection c(name_);
    XTestFakeMotionEvent(c.display, -1, at.x(), at.y(), CurrentTime);
    XSync(c.display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const KeyCode shiftKey = XKeysymToKeycode(c.display, XK_Shift_L);
    // Shift must be down before the button, since the press event reports the modifiers already
    // held.
    if (shift) XTestFakeKeyEvent(c.display, shiftKey, True, CurrentTime);
    XTestFakeButtonEvent(c.display, button, True, CurrentTime);
    XSync(c.display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(c.display, button, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(c.display, shiftKey, False, CurrentTime);
    XSync(c.display, False);
}

// Changes this process's own environment, which programs started later inherit. Qt reads the
// platform when its application object is made, so for a Qt application in this process the call
// has to come earlier.
void UsePrivateDesktop(const PrivateXDisplay& x, const std::string& configHome) {
    setenv("DISPLAY", x.Name().c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

// Replaces an earlier settings file. The options text follows the section header as it is, so it
// brings its own line ends. A folder that could not be made shows up as a failed stream, hence a
// false result.
bool WriteProgramOptions(const std::string& configHome, const std::string& options) {
    std::error_code error;
    std::filesystem::create_directories(configHome + "/Brimolet", error);
    std::ofstream ini(configHome + "/Brimolet/Brimolet.ini", std::ios::binary | std::ios::trunc);
    ini << "[Options]\n" << options;
    return static_cast<bool>(ini.flush());
}

bool WaitForExit(pid_t pid, int& status, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // waitpid gives 0 while the child runs and its pid once it has ended. That also reaps it,
        // so after true the pid must not be signalled or waited for again. After false the child
        // is still the caller's to end.
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void PrivateXDisplay::Click(unsigned long window, int x, int y) const {
    Connection c(name_);
    XSetInputFocus(c.display, window, RevertToParent, CurrentTime);
    XSync(c.display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int rootX = 0, rootY = 0;
    Window child = 0;
    // Turns window coordinates into the screen coordinates XTest needs: 10,20 in a window at
    // 100,50 becomes 110,70.
    XTranslateCoordinates(c.display, window, DefaultRootWindow(c.display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(c.display, DefaultScreen(c.display), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(c.display, 1, True, CurrentTime);
    XTestFakeButtonEvent(c.display, 1, False, CurrentTime);
    XSync(c.display, False);
}

bool PrivateXDisplay::DropFile(unsigned long window, QPoint at, const std::string& path) const {
    Connection c(name_);
    Display* d = c.display;
    auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
    const Atom uriList = atom("text/uri-list"), selection = atom("XdndSelection"), copy = atom("XdndActionCopy");
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // The target fetches the dropped data from the owner of this selection, so ownership comes
    // before the first message.
    XSetSelectionOwner(d, selection, source, CurrentTime);
    auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, window, False, NoEventMask, &e);
        XFlush(d);
    };
    // Waits for a client message of that type to the source, answering the
    // target's request for the data on the way.
    const std::string uri = "file://" + path + "\r\n";
    auto await = [&](const char* type, long& detail) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // XNextEvent blocks when nothing is queued, which would outlast the deadline; XPending
            // lets the loop sleep and look at the time again.
            if (!XPending(d)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                // None tells the requestor that the conversion was refused; it stays so for
                // formats other than the URI list. For the list, the property is written before
                // the notification goes out, because the target reads it on receiving that.
                reply.xselection.property = None;
                if (r.target == uriList) {
                    XChangeProperty(d, r.requestor, r.property, uriList, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(d, r.requestor, False, NoEventMask, &reply);
                XFlush(d);
            } else if (e.type == ClientMessage && e.xclient.message_type == atom(type)) {
                detail = e.xclient.data.l[1];
                return true;
            }
        }
        return false;
    };
    XTestFakeMotionEvent(d, -1, at.x(), at.y(), CurrentTime);
    XSync(d, False);
    long status = 0, finished = 0;
    // The top byte of the first value is the protocol version, 5. Its lowest bit is clear, meaning
    // that the types offered, here just one, are all in the message itself.
    send("XdndEnter", 5L << 24, static_cast<long>(uriList), 0, 0);
    // The position packs x into the high 16 bits and y into the low ones: 300,200 becomes 300 *
    // 65536 + 200 = 19661000.
    send("XdndPosition", 0, (static_cast<long>(at.x()) << 16) | at.y(), CurrentTime, static_cast<long>(copy));
    const bool accepted = await("XdndStatus", status) && (status & 1);
    if (!accepted) {
        send("XdndLeave", 0, 0, 0, 0);
        XDestroyWindow(d, source);
        return false;
    }
    send("XdndDrop", 0, CurrentTime, 0, 0);
    const bool done = await("XdndFinished", finished);
    XDestroyWindow(d, source);
    XSync(d, False);
    return done && (finished & 1);
}

// Leaves the PNG at the given path for someone to look at after a test. The shell returns the
// status of convert, the last command in the pipe, and loading the file back checks that there is
// a picture.
QImage PrivateXDisplay::Screenshot(const std::string& pngPath) const {
    const std::string command = "xwd -root -silent -display " + name_ + " | convert xwd:- png:'" + pngPath + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("screenshot failed: " + command);
    QImage image(QString::fromStdString(pngPath));
    if (image.isNull()) throw std::runtime_error("cannot read " + pngPath);
    return image;
}

// Reads pixels without a file or helper program. The area must lie within the screen: otherwise
// the server refuses the request, XGetImage returns null and this throws.
QImage PrivateXDisplay::Grab(const QRect& area) const {
    Connection c(name_);
    XImage* shot =
        XGetImage(c.display, DefaultRootWindow(c.display), area.x(), area.y(), static_cast<unsigned int>(area.width()),
                  static_cast<unsigned int>(area.height()), AllPlanes, ZPixmap);
    if (!shot) throw std::runtime_error("cannot read the screen of " + name_);
    QImage image(area.size(), QImage::Format_RGB32);
    // At depth 24 a pixel's low 24 bits are its colour, and the alpha byte is set to opaque:
    // 0x336699 is stored as 0xFF336699. The copy lets the X image be freed before the result is
    // returned.
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            image.setPixel(x, y, 0xFF000000u | static_cast<unsigned int>(XGetPixel(shot, x, y) & 0xFFFFFFu));
    XDestroyImage(shot);
    return image;
}

}  // namespace brimolet::test
