// Key to pixels in the song's text pane of the real program on a private
// Xvfb display: a key press sent through XTEST that changes one note's name
// (C to D and back) in the middle of the song, to the first screen grab in
// which the score shows the change. The screen is polled as fast as a grab
// of the score goes (about a millisecond), which the figures include.
// Device 0 sounds into a private JACK server while the song starts; Ctrl+Space
// stops it before the keys.
//   bench_editor_keys_x11 [keys per song]   (default 30)

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e/XDisplay.h"
#include "playback/support/JackTestServer.h"
#include "support/TenMinuteSong.h"

// After Qt's headers: Xlib defines Bool, Status and more as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>

namespace {

using Clock = std::chrono::steady_clock;

using brimolet::bench::TenMinuteSong;

// The first note line at or after the middle of the text: its number from 1
// and the name letter of its first token.
bool MiddleNoteLine(const QString& path, int& line, char& name) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = lines.size() / 2; i < lines.size(); ++i) {
        const QByteArray text = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (text.size() >= 8 && text[0] != '@' && (text[2] == 'C' || text[2] == 'D' || text[2] == 'E')) {
            line = static_cast<int>(i) + 1;
            name = text[2];
            return true;
        }
    }
    return false;
}

class Keyboard {
public:
    explicit Keyboard(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
    ~Keyboard() {
        if (d_) XCloseDisplay(d_);
    }
    bool Ok() const { return d_ != nullptr; }
    // Without a window manager a window gets the keyboard only when focused.
    void Focus(unsigned long window) {
        XSetInputFocus(d_, window, RevertToParent, CurrentTime);
        XSync(d_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Pressed and released at once, with the modifiers held around it.
    void Press(KeySym keysym, std::initializer_list<KeySym> held = {}) {
        for (KeySym h : held) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, h), True, CurrentTime);
        const KeyCode code = XKeysymToKeycode(d_, keysym);
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        for (KeySym h : held) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, h), False, CurrentTime);
        XSync(d_, False);
    }
    // The bytes of that part of the screen.
    std::string Grab(const QRect& area) {
        XImage* shot = XGetImage(d_, DefaultRootWindow(d_), area.x(), area.y(), static_cast<unsigned>(area.width()),
                                 static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
        if (!shot) return {};
        std::string bytes(shot->data, static_cast<std::size_t>(shot->bytes_per_line) * shot->height);
        XDestroyImage(shot);
        return bytes;
    }

private:
    Display* d_;
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brimolet::test;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    JackTestServer jack;
    PrivateXDisplay x;
    QTemporaryDir home;
    UsePrivateDesktop(x, home.path().toStdString());
    if (!WriteProgramOptions(home.path().toStdString(), "EditorShown=1\n")) return 1;
    Keyboard keyboard(x.Name());
    if (!keyboard.Ok()) return 1;

    std::vector<QString> songs;
    for (const QString& name : QDir(QStringLiteral(BRIMOLET_SOURCE_DIR "/examples")).entryList({"*.sng"}))
        songs.push_back(QStringLiteral(BRIMOLET_SOURCE_DIR "/examples/") + name);
    {
        QFile f(home.filePath("ten-minutes.sng"));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(QByteArray::fromStdString(TenMinuteSong()));
        songs.push_back(f.fileName());
    }

    std::printf("key to pixels on an X display, %d keys per song, each changing one note:\n", keys);
    for (const QString& song : songs) {
        int line = 0;
        char name = 0;
        if (!MiddleNoteLine(song, line, name)) return 1;
        const pid_t program = Spawn({BRIMOLET_EXE, song.toStdString()});
        const unsigned long window = x.WaitForWindow("Brimolet by Ostravel");
        if (window == 0) {
            KillAndWait(program, SIGKILL);
            std::fprintf(stderr, "the window did not show\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Into the window (its bare background), where the pane has the keyboard.
        x.ClickAt(x.Origin(window) + QPoint(350, 86));
        keyboard.Focus(window);
        keyboard.Press(XK_space, {XK_Control_L});  // stop
        keyboard.Press(XK_Home, {XK_Control_L});
        for (int i = 1; i < line; ++i) keyboard.Press(XK_Down);
        keyboard.Press(XK_Right);
        keyboard.Press(XK_Right);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The score's view beside the pane.
        const QRect score = QRect(6, 103, 407, 380).translated(x.Origin(window));

        std::vector<double> ms;
        char shown = name;
        for (int k = 0; k < keys; ++k) {
            keyboard.Press(XK_Right, {XK_Shift_L});  // the name's letter selected
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            const std::string before = keyboard.Grab(score);
            const char next = shown == 'C' ? 'D' : 'C';
            const auto start = Clock::now();
            keyboard.Press(next == 'C' ? XK_C : XK_D, {XK_Shift_L});
            bool changed = false;
            while (!changed && Clock::now() - start < std::chrono::seconds(5)) changed = keyboard.Grab(score) != before;
            if (!changed) {
                KillAndWait(program, SIGKILL);
                std::fprintf(stderr, "%s: the score did not change after key %d\n", qPrintable(song), k);
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            shown = next;
            keyboard.Press(XK_Left);  // before the letter again
        }
        KillAndWait(program, SIGTERM);
        std::printf("  %-40s median %7.2f ms, p90 %7.2f ms, max %7.2f ms\n", qPrintable(QFileInfo(song).fileName()),
                    Percentile(ms, 0.5), Percentile(ms, 0.9), Percentile(ms, 1.0));
    }
    return 0;
}
