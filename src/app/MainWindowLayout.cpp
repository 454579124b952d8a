// The main window's controls: their places, anchors, fonts, colours and
// styles, and the paint box and scroll box that show the score.
#include "app/MainWindow.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScreen>

#include "app/ErrorBox.h"
#include "app/InstrumentNames.h"
#include "app/WindowLooks.h"

namespace brimolet {

namespace {

// Client area when first shown, and the smallest outer size less a frame.
constexpr int ClientWidth = 702;
constexpr int ClientHeight = 529;
constexpr int OuterWidth = 710;
constexpr int OuterHeight = 556;
// Wide enough for "Play tracks", the rightmost group, so that every control
// stays within reach.
constexpr int MinClientWidth = 456 + 125 + 4;
constexpr int MinClientHeight = 352 - (OuterHeight - ClientHeight);
// Where the controls that follow the window's size stand at that first size.
constexpr int ButtonTop = 507, PlayLeft = 546, OpenLeft = 622, MenuLeft = 4;
// The elapsed and total time, right of the Menu button and left of Play.
constexpr int TimeLeft = PlayLeft - 4 - 100, TimeWidth = 100;
constexpr int MelodyWidth = 695, MelodyHeight = 417;

}  // namespace

void MainWindow::BuildLayout() {
    BuildMenu();
    setObjectName(QStringLiteral("frmMain"));
    setAcceptDrops(true);
    setWindowTitle(QString::fromLatin1(AppTitle));
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    QIcon icon;
    icon.addFile(QStringLiteral(":/app/brimolet-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/app/brimolet-48.png"), QSize(48, 48));
    setWindowIcon(icon);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    const QFont regular = WindowFont();
    QFont bold = regular;
    bold.setBold(true);
    setFont(regular);
    resize(ClientWidth, ClientHeight);
    setMinimumSize(MinClientWidth, MinClientHeight);

    auto place = [](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(left, top, width, height);
    };
    auto label = [&](QWidget* parent, const char* name, const char* text, int l, int t, int w, int h,
                     Qt::Alignment align) {
        auto* lb = new QLabel(QString::fromLatin1(text), parent);
        place(lb, name, l, t, w, h);
        lb->setFont(regular);
        lb->setAlignment(align | Qt::AlignTop);
        SetTextColour(lb, Maroon);
        FitLabel(lb, lb->text());
        return lb;
    };
    auto edit = [&](QWidget* parent, const char* name, int l, int t, int w, int h) {
        auto* e = new QLineEdit(parent);
        place(e, name, l, t, w, h);
        e->setFont(regular);
        e->setReadOnly(true);
        e->setFrame(false);
        e->setFocusPolicy(Qt::ClickFocus);
        e->setTextMargins(0, 0, 0, 0);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Window));
        e->setPalette(p);
        SetTextColour(e, Navy);
        return e;
    };
    auto group = [&](const char* name, const char* caption, int l, int t, int w, int h, const QFont& font) {
        auto* g = new QGroupBox(QString::fromLatin1(caption), this);
        place(g, name, l, t, w, h);
        g->setFont(font);
        if (QStyle* style = GroupFrameStyle()) g->setStyle(style);
        return g;
    };
    auto list = [&](QWidget* parent, const char* name, int l, int t, int w, int h) {
        auto* c = new QComboBox(parent);
        place(c, name, l, t, w, h);
        c->setFont(regular);
        c->setEditable(false);
        c->setFocusPolicy(Qt::ClickFocus);
        SetTextColour(c, Navy);
        return c;
    };

    auto button = [&](const char* name, const char* caption, const char* tip, int l) {
        auto* b = new SkinnedButton(this);
        place(b, name, l, ButtonTop, 75, 21);
        b->SetCaption(QString::fromLatin1(caption));
        b->setToolTip(QString::fromLatin1(tip));
        return b;
    };

    playButton_ = button("dsButton2", "Play", "Play song (Space)", PlayLeft);
    openButton_ = button("dsButton1", "Open", "Open song (F3)", OpenLeft);
    menuButton_ = button("dsMenu", "Menu", "File, Play and Help (F10)", MenuLeft);
    timeLabel_ = label(this, "lTime", "", TimeLeft, ButtonTop + 4, TimeWidth, 13, Qt::AlignRight);

    songGroup_ = group("GroupBox1", "Song info", 4, 4, 185, 81, bold);
    nameLabel_ = label(songGroup_, "Label1", "Name:", 17, 16, 31, 13, Qt::AlignRight);
    nameEdit_ = edit(songGroup_, "eName", 52, 16, 121, 14);
    speedLabel_ = label(songGroup_, "Label2", "Speed:", 14, 32, 34, 13, Qt::AlignRight);
    speedEdit_ = edit(songGroup_, "eSpeed", 52, 32, 121, 14);
    rhythmLabel_ = label(songGroup_, "Label3", "Rhythm:", 7, 48, 41, 13, Qt::AlignRight);
    rhythmEdit_ = edit(songGroup_, "eRhythm", 52, 48, 121, 14);
    shiftLabel_ = label(songGroup_, "Label4", "Shift:", 22, 64, 26, 13, Qt::AlignRight);
    shiftEdit_ = edit(songGroup_, "eShift", 52, 64, 121, 14);

    midiGroup_ = group("GroupBox2", "MIDI setup", 192, 4, 261, 81, bold);
    deviceLabel_ = label(midiGroup_, "Label5", "Device", 29, 18, 32, 13, Qt::AlignRight);
    deviceList_ = list(midiGroup_, "cbDevices", 64, 14, 189, 21);
    instrumentLabel_ = label(midiGroup_, "Label6", "Instrument", 8, 40, 53, 13, Qt::AlignLeft);
    instrumentList_ = list(midiGroup_, "cbInstrument", 64, 36, 189, 21);
    volumeLabel_ = label(midiGroup_, "Label7", "Volume 50", 4, 61, 57, 13, Qt::AlignRight);
    FitLabel(volumeLabel_, QStringLiteral("Volume 200"));  // its widest text; it does not grow later
    KeepClearOfFrame(volumeLabel_, QStringLiteral("Volume 200"), 3);
    volumeSlider_ = new QSlider(Qt::Horizontal, midiGroup_);
    place(volumeSlider_, "tbVolume", 64, 62, 189, 10);
    volumeSlider_->setRange(MinVolume, MaxVolume);
    volumeSlider_->setValue(DefaultVolume);
    volumeSlider_->setTickInterval(3);
    volumeSlider_->setTickPosition(QSlider::TicksBelow);
    volumeSlider_->setFocusPolicy(Qt::ClickFocus);
    volumeSlider_->setStyle(VolumeStyle());
    volumeSlider_->setToolTip(QStringLiteral("50%"));

    melodyGroup_ = group("GroupBox3", "Melody", 4, 88, MelodyWidth, MelodyHeight, bold);
    scoreView_ = new ScoreView(melodyGroup_);
    place(scoreView_, "ScrollBox1", 2, 15, 691, 400);
    scoreView_->setFont(regular);

    tracksGroup_ = group("GroupBox4", "Play tracks", 456, 4, 125, 81, regular);
    const int columns[] = {8, 48, 84};
    const int rows[] = {16, 36, 56};
    for (int t = 0; t < TrackCount; ++t) {
        auto* cb = new QCheckBox(QStringLiteral("#%1").arg(t + 1), tracksGroup_);
        const std::string name = "cb" + std::to_string(t + 1);
        place(cb, name.c_str(), columns[t % 3], rows[t / 3], 37, 17);
        cb->setFont(regular);
        cb->setChecked(false);
        cb->setFocusPolicy(Qt::ClickFocus);
        trackSwitches_[static_cast<std::size_t>(t)] = cb;
    }

    // A list opens at most about 20 rows high, in every style.
    for (QComboBox* c : {deviceList_, instrumentList_}) {
        c->setMaxVisibleItems(20);
        c->setStyle(ListStyle());
    }

    // Tab goes through the lists, the volume and the track switches, in
    // that order; not into the parts that Qt's controls are made of.
    for (QWidget* child : findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus)
            child->setFocusPolicy(static_cast<Qt::FocusPolicy>(child->focusPolicy() & ~Qt::TabFocus));
    QList<QWidget*> chain{deviceList_, instrumentList_, volumeSlider_};
    for (QCheckBox* cb : trackSwitches_) chain << cb;
    for (QWidget* w : chain) w->setFocusPolicy(Qt::StrongFocus);
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
    // The keyboard starts on the score: a list or the volume takes the
    // wheel only once clicked or tabbed into, never from the start.
    scoreView_->Box()->setFocus();

    // Centred on the desktop when first shown.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.left() + (desk.width() - OuterWidth) / 2, desk.top() + (desk.height() - OuterHeight) / 2);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    // The buttons keep their distance to the right and bottom edges.
    playButton_->move(PlayLeft + w - ClientWidth, ButtonTop + h - ClientHeight);
    openButton_->move(OpenLeft + w - ClientWidth, ButtonTop + h - ClientHeight);
    menuButton_->move(MenuLeft, ButtonTop + h - ClientHeight);
    timeLabel_->move(TimeLeft + w - ClientWidth, ButtonTop + 4 + h - ClientHeight);
    // "Melody" grows and shrinks with the window; the scroll box fills it.
    melodyGroup_->resize(MelodyWidth + w - ClientWidth, MelodyHeight + h - ClientHeight);
    scoreView_->resize(melodyGroup_->width() - 4, melodyGroup_->height() - 17);
    LayoutEditor();  // the text pane takes its part
}

}  // namespace brimolet
