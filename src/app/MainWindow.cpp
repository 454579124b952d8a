#include "app/MainWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMimeData>
#include <QWheelEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "app/ErrorBox.h"
#include "app/InstrumentNames.h"
#include "app/Settings.h"
#include "app/SongText.h"
#include "app/SongFileDialog.h"
#include "score/ScoreRenderer.h"

namespace brimolet {

namespace {

// Client area when first shown, and the smallest outer size less a frame.
constexpr int ClientWidth = 702;
constexpr int ClientHeight = 529;
constexpr int OuterWidth = 710;
constexpr int OuterHeight = 556;
constexpr int MinClientWidth = 464 - (OuterWidth - ClientWidth);
constexpr int MinClientHeight = 352 - (OuterHeight - ClientHeight);

const QColor Maroon(128, 0, 0);
const QColor Navy(0, 0, 128);

// The track bar's thumb is 5 pixels long.
class VolumeBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_SliderLength) return 5;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Group boxes in Qt's Windows style: the frame's top line runs through the
// middle of the caption, which interrupts it, so the first row of controls
// (placed for that look) stands clear below the line.
QStyle* GroupFrameStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create(QStringLiteral("Windows"));
        if (style) style->setParent(qApp);
    }
    return style;
}

QStyle* VolumeStyle() {
    // One for the process, owned by the application object.
    static QPointer<QStyle> style;
    if (!style) {
        style = new VolumeBarStyle;
        style->setParent(qApp);
    }
    return style;
}

// The colour of enabled text; a disabled control keeps the platform's
// disabled look.
// The sizes of the labels fit their captions in Tahoma; a font a pixel
// wider would clip the first letter. A label that is too narrow grows away
// from the side its text is aligned to.
void FitLabel(QLabel* label, const QString& widestText) {
    const int needed = label->fontMetrics().horizontalAdvance(widestText) + 1;
    const QRect r = label->geometry();
    if (needed <= r.width()) return;
    if (label->alignment() & Qt::AlignRight)
        label->setGeometry(std::max(0, r.right() + 1 - needed), r.top(), std::min(needed, r.right() + 1), r.height());
    else
        label->setGeometry(r.left(), r.top(), needed, r.height());
}

void SetTextColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(group, role, colour);
    w->setPalette(p);
}

}  // namespace

QFont WindowFont() {
    // Tahoma first; otherwise the installed sans-serif nearest to its narrow
    // widths, so that the captions fit their fixed label sizes.
    static const char* const candidates[] = {"Tahoma", "Verdana", "Liberation Sans", "Arimo", "DejaVu Sans Condensed"};
    const QStringList installed = QFontDatabase::families();
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(QStringLiteral("Sans Serif"));
    for (const char* family : candidates) {
        if (installed.contains(QLatin1String(family))) {
            font.setFamily(QLatin1String(family));
            break;
        }
    }
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

void PaintBox::paintEvent(QPaintEvent* event) {
    if (!OnPaint) return;
    QPainter painter(this);
    // Rectangle by rectangle: against a clip of one rectangle the raster
    // engine copies pixels straight, where a clip of many rectangles (a
    // scroll's strip and the highlights) sends it through span filling
    // handed to worker threads, slower and with wake-up delays.
    for (const QRect& area : event->region()) {
        painter.setClipRect(area);
        RunHandler([&] { OnPaint(painter, area); });
    }
}

void PaintBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !OnLeftPress) return QWidget::mousePressEvent(event);
    const int x = event->position().toPoint().x();
    RunHandler([&] { OnLeftPress(x); });
}

void ScrollBox::wheelEvent(QWheelEvent* event) {
    // The score is one long row: any wheel turn moves along it, down or
    // right meaning later in the song.
    QScrollBar* bar = horizontalScrollBar();
    const QPoint pixels = event->pixelDelta();
    int move = 0;
    if (!pixels.isNull()) {
        move = -(std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y());
    } else {
        // One notch is 120 eighths of a degree; a fine wheel's partial
        // turns add up.
        const QPoint angle = event->angleDelta();
        const int eighths = -(std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y());
        wheelRemainder_ += eighths * QApplication::wheelScrollLines() * PixelsPerWheelLine;
        move = wheelRemainder_ / 120;
        wheelRemainder_ -= move * 120;
    }
    bar->setValue(bar->value() + move);
    event->accept();
}

void ScrollBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (OnResize) RunHandler(OnResize);
}

TfrmMain::TfrmMain(const MainWindowServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      store_(services.Store ? *services.Store : TheTrackStore()),
      player_(store_, timer_, services.Clock ? *services.Clock : steadyClock_, *this) {
    timer_.OnExpiry = [this](int timerId) { RunHandler([&] { WMTimer(timerId); }); };
    // The signal comes on the device's own thread; the check runs on ours.
    player_.SetDeviceLostSignal([window = QPointer<TfrmMain>(this)] {
        QMetaObject::invokeMethod(
            qApp, [window] { if (window) RunHandler([&] { window->player_.CheckDevice(); }); }, Qt::QueuedConnection);
    });
    BuildLayout();
    qApp->installEventFilter(this);
}

TfrmMain::~TfrmMain() {
    qApp->removeEventFilter(this);
    player_.Stop();
}

void TfrmMain::BuildLayout() {
    setObjectName(QStringLiteral("frmMain"));
    setAcceptDrops(true);
    setWindowTitle(QString::fromLatin1(AppTitle));
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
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

    dsButton2 = new TdsButton(this);
    place(dsButton2, "dsButton2", 546, 507, 75, 21);
    dsButton2->SetCaption(QStringLiteral("Play"));
    dsButton2->setToolTip(QStringLiteral("Play song (Space)"));
    dsButton2->OnClick = [this] { RunHandler([this] { dsButton2Click(); }); };

    dsButton1 = new TdsButton(this);
    place(dsButton1, "dsButton1", 622, 507, 75, 21);
    dsButton1->SetCaption(QStringLiteral("Open"));
    dsButton1->setToolTip(QStringLiteral("Open song (F3)"));
    dsButton1->OnClick = [this] { RunHandler([this] { dsButton1Click(); }); };

    GroupBox1 = group("GroupBox1", "Song info", 4, 4, 185, 81, bold);
    Label1 = label(GroupBox1, "Label1", "Name:", 17, 16, 31, 13, Qt::AlignRight);
    eName = edit(GroupBox1, "eName", 52, 16, 121, 14);
    Label2 = label(GroupBox1, "Label2", "Speed:", 14, 32, 34, 13, Qt::AlignRight);
    eSpeed = edit(GroupBox1, "eSpeed", 52, 32, 121, 14);
    Label3 = label(GroupBox1, "Label3", "Rhythm:", 7, 48, 41, 13, Qt::AlignRight);
    eRhythm = edit(GroupBox1, "eRhythm", 52, 48, 121, 14);
    Label4 = label(GroupBox1, "Label4", "Shift:", 22, 64, 26, 13, Qt::AlignRight);
    eShift = edit(GroupBox1, "eShift", 52, 64, 121, 14);

    GroupBox2 = group("GroupBox2", "MIDI setup", 192, 4, 261, 81, bold);
    Label5 = label(GroupBox2, "Label5", "Device", 29, 18, 32, 13, Qt::AlignRight);
    cbDevices = list(GroupBox2, "cbDevices", 64, 14, 189, 21);
    Label6 = label(GroupBox2, "Label6", "Instrument", 8, 40, 53, 13, Qt::AlignLeft);
    cbInstrument = list(GroupBox2, "cbInstrument", 64, 36, 189, 21);
    Label7 = label(GroupBox2, "Label7", "Volume 50", 4, 61, 57, 13, Qt::AlignRight);
    FitLabel(Label7, QStringLiteral("Volume 200"));  // its widest text; it does not grow later
    tbVolume = new QSlider(Qt::Horizontal, GroupBox2);
    place(tbVolume, "tbVolume", 64, 62, 189, 10);
    tbVolume->setRange(MinVolume, MaxVolume);
    tbVolume->setValue(DefaultVolume);
    tbVolume->setTickInterval(3);
    tbVolume->setTickPosition(QSlider::TicksBelow);
    tbVolume->setFocusPolicy(Qt::ClickFocus);
    tbVolume->setStyle(VolumeStyle());
    tbVolume->setToolTip(QStringLiteral("50%"));
    connect(tbVolume, &QSlider::valueChanged, this, [this] { RunHandler([this] { tbVolumeChange(); }); });

    GroupBox3 = group("GroupBox3", "Melody", 4, 88, 695, 417, bold);
    ScrollBox1 = new ScrollBox(GroupBox3);
    place(ScrollBox1, "ScrollBox1", 2, 15, 691, 400);
    ScrollBox1->setFont(regular);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBox1->viewport()->setBackgroundRole(QPalette::Base);
    ScrollBox1->horizontalScrollBar()->setTracking(true);
    ScrollBox1->horizontalScrollBar()->setSingleStep(8);
    pb = new PaintBox;
    pb->setObjectName(QStringLiteral("pb"));
    pb->setFixedSize(100000, ScoreSurface::Height);
    pb->setAttribute(Qt::WA_OpaquePaintEvent);
    pb->OnPaint = [this](QPainter& painter, const QRect& area) { PaintScore(painter, area); };
    pb->OnLeftPress = [this](int x) { pbMouseDown(x); };
    ScrollBox1->setWidget(pb);
    ScrollBox1->setWidgetResizable(false);
    connect(ScrollBox1->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int position) { layer_.Clear(position, ScrollBox1->viewport()->width()); });
    ScrollBox1->OnResize = [this] {
        pb->setFixedHeight(ScrollBox1->viewport()->height());
        layer_.Clear(Position(), ScrollBox1->viewport()->width());
    };

    GroupBox4 = group("GroupBox4", "Play tracks", 456, 4, 125, 81, regular);
    const int columns[] = {8, 48, 84};
    const int rows[] = {16, 36, 56};
    for (int t = 0; t < TrackCount; ++t) {
        auto* cb = new QCheckBox(QStringLiteral("#%1").arg(t + 1), GroupBox4);
        const std::string name = "cb" + std::to_string(t + 1);
        place(cb, name.c_str(), columns[t % 3], rows[t / 3], 37, 17);
        cb->setFont(regular);
        cb->setChecked(false);
        cb->setFocusPolicy(Qt::ClickFocus);
        // A click (not the reader setting the box) shows its track's new
        // state at once while stopped; while playing the switches of played
        // tracks are locked.
        connect(cb, &QCheckBox::clicked, this, [this] { RunHandler([this] { TrackSwitchClick(); }); });
        trackSwitches_[static_cast<std::size_t>(t)] = cb;
    }

    // No Tab navigation, also for the parts that Qt's controls are made of.
    for (QWidget* child : findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus)
            child->setFocusPolicy(static_cast<Qt::FocusPolicy>(child->focusPolicy() & ~Qt::TabFocus));

    // Centred on the desktop when first shown.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.left() + (desk.width() - OuterWidth) / 2, desk.top() + (desk.height() - OuterHeight) / 2);
    }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    // The buttons keep their distance to the right and bottom edges.
    dsButton2->move(546 + w - ClientWidth, 507 + h - ClientHeight);
    dsButton1->move(622 + w - ClientWidth, 507 + h - ClientHeight);
    // "Melody" grows and shrinks with the window; the scroll box fills it.
    GroupBox3->resize(695 + w - ClientWidth, 417 + h - ClientHeight);
    ScrollBox1->resize(GroupBox3->width() - 4, GroupBox3->height() - 17);
}

// ---- start-up and shut-down ----

void TfrmMain::FormCreate() {
    {
        // The file is closed again also when a step fails.
        SettingsFile settings(services_.SettingsPath);
        if (services_.Devices)
            for (const std::string& name : services_.Devices->Names()) cbDevices->addItem(SongText(name));
        auto select = [](QComboBox* list, int index) {
            list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
        };
        select(cbDevices, settings.ReadInteger(SettingsKeys::DeviceID, 0));
        for (std::string_view name : InstrumentNames)
            cbInstrument->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        select(cbInstrument, settings.ReadInteger(SettingsKeys::Instrument, 0));
        // The slider keeps the value within MinVolume..MaxVolume and reports only a change.
        tbVolume->setValue(settings.ReadInteger(SettingsKeys::Volume, DefaultVolume));
        if (const auto folder = settings.ReadString(SettingsKeys::LastFolder))
            lastFolder_ = QString::fromStdString(*folder);
    }
    player_.Stop();  // nothing plays yet: every PlayPos to 0
    if (!services_.Arguments.isEmpty()) {
        songFile_ = services_.Arguments.constFirst();
        LoadSong(songFile_.toStdString(), true, tbVolume->value(), *this, store_);
        dsButton2Click();
    } else {
        songFile_.clear();
        dsButton1Click();
    }
}

void TfrmMain::FormShow() {
    // Activation of the window once more; this window adds nothing to it.
}

void TfrmMain::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (playing_) dsButton2Click();
    player_.Stop();
    SettingsFile settings(services_.SettingsPath);
    settings.WriteInteger(SettingsKeys::DeviceID, cbDevices->currentIndex());
    settings.WriteInteger(SettingsKeys::Instrument, cbInstrument->currentIndex());
    settings.WriteInteger(SettingsKeys::Volume, tbVolume->value());
    // Kept for the next run's first Open dialog, when it can be stored.
    const QString folder = OpenDialogFolder();
    const std::string stored = folder.toStdString();
    if (!folder.isEmpty() && stored.size() < 400 && stored.find_first_of("\"\r\n") == std::string::npos)
        settings.WriteString(SettingsKeys::LastFolder, stored);
    settings.Flush();
}

// ---- commands ----

void TfrmMain::dsButton1Click() {
    if (playing_) dsButton2Click();
    if (!services_.OpenDialog) return;
    const std::optional<QString> chosen = services_.OpenDialog->Execute(this, OpenDialogFolder());
    if (!chosen) return;
    OpenSong(*chosen);
}

void TfrmMain::OpenSong(const QString& path) {
    songFile_ = path;
    // Another song starts from its top.
    if (startMark_) pb->update(StartMarkRect());
    startMark_.reset();
    LoadSong(songFile_.toStdString(), true, tbVolume->value(), *this, store_);
    dsButton2Click();
}

namespace {
// The one local file of a drag, if that is what it carries.
std::optional<QString> DraggedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    return urls.front().toLocalFile();
}
}  // namespace

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (DraggedFile(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    const std::optional<QString> file = DraggedFile(event->mimeData());
    if (!file) return event->ignore();
    event->acceptProposedAction();
    // After the drop is answered, so that the file manager is not kept
    // waiting by an error box.
    QTimer::singleShot(0, this, [this, path = *file] {
        RunHandler([&] {
            if (playing_) dsButton2Click();
            OpenSong(path);
        });
    });
}

QString TfrmMain::OpenDialogFolder() const {
    // The current song's folder, else that of the song opened last (also in
    // an earlier run), else the platform's choice.
    for (const QString& folder : {songFile_.isEmpty() ? QString() : QFileInfo(songFile_).absolutePath(), lastFolder_})
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return {};
}

void TfrmMain::dsButton2Click() {
    if (playing_)
        StopPlayback();
    else
        StartPlayback();
}

void TfrmMain::StartPlayback() {
    const int device = cbDevices->currentIndex();
    pbPaint();
    LoadSong(songFile_.toStdString(), false, tbVolume->value(), *this, store_);
    MidiOpenResult opened = services_.Devices ? services_.Devices->Open(device)
                                              : MidiOpenResult::Failure(MidiBadDeviceNumber, "no devices");
    SetPosition(StartViewPosition());
    if (opened.Code != MidiOk) {
        ShowMidiError(opened.Code);
        return;
    }
    playing_ = true;
    dsButton2->SetCaption(QStringLiteral("Stop"));
    // Program changes, then the first batch armed.
    const bool started =
        player_.Start(std::move(opened.Output), cbInstrument->currentIndex(), startMark_ ? startMark_->TimeMs : 0.0);
    SetSetupEnabled(false);
    // A song with nothing to play at all ends its playback at once.
    if (!started) StopPlayback();
}

void TfrmMain::StopPlayback() {
    pbPaint();
    player_.Stop();  // the waiting batch dropped, the device silenced and closed
    playing_ = false;
    dsButton2->SetCaption(QStringLiteral("Play"));
    SetSetupEnabled(true);
}

void TfrmMain::SetSetupEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{Label5, Label6, Label7, cbDevices, cbInstrument, tbVolume})
        w->setEnabled(enabled);
    for (int t = 0; t < TrackCount; ++t)
        if (store_.Tracks[static_cast<std::size_t>(t)].EventCount != 0) TrackSwitch(t)->setEnabled(enabled);
}

void TfrmMain::ShowMidiError(std::uint32_t code) {
    const std::string description = services_.Devices ? services_.Devices->Description(code) : std::string();
    PresentError(QStringLiteral("Error"), SongText(MidiErrorText(code, description)));
}

void TfrmMain::tbVolumeChange() { Label7->setText(QStringLiteral("Volume %1").arg(tbVolume->value())); }

void TfrmMain::FormKeyDown(int key) {
    switch (key) {
        case Qt::Key_Escape: close(); break;
        case Qt::Key_Space: dsButton2Click(); break;
        case Qt::Key_F3: dsButton1Click(); break;
        default: break;
    }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    // An open drop-down list (or any other popup) gets its own keys: Escape
    // closes it, the arrows move in it. Otherwise the keys of this window
    // and its controls come here; dialogs keep theirs.
    if (QApplication::activePopupWidget()) return false;
    bool ours = false;
    for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
        if (w == this) {
            ours = true;
            break;
        }
        if (w->isWindow()) break;
    }
    if (!ours) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    RunHandler([&] { FormKeyDown(key); });
    return true;
}

// ---- playback timer ----

void TfrmMain::WMTimer(int timerId) {
    if (timerId != PlaybackTimerId || !player_.Playing()) return;
    // The due batch fired, the next one armed; false: nothing left to play.
    if (!player_.Expire() && playing_) StopPlayback();
}

bool TfrmMain::IsTrackPlayed(int track) const { return TrackSwitch(track)->isChecked(); }

void TfrmMain::EventFired(const NoteEvent& event) {
    HighlightNote(event, event.IsNoteOn, store_, *this, layer_);
}

void TfrmMain::PassRestarted() { SetPosition(0); }

void TfrmMain::DeviceLost(const std::string& reason) {
    StopPlayback();
    PresentError(QStringLiteral("Error"), SongText(reason + ".\nPlayback has stopped."));
}

// ---- score view ----

CheckedTracks TfrmMain::CheckedSwitches() const {
    CheckedTracks checked{};
    for (int t = 0; t < TrackCount; ++t) checked[static_cast<std::size_t>(t)] = TrackSwitch(t)->isChecked();
    return checked;
}

void TfrmMain::RenderScore() {
    slices_.Clear();
    try {
        brimolet::RenderScore(store_, CheckedSwitches(), beatsPerBar_, beatUnit_, scoreBitmap_);
    } catch (const NoGlyphError& e) {
        throw BrimoletError(e.what(), notePlaces_.Of(e.Track, e.Slot));  // the box shows where
    }
    pb->setFixedWidth(scoreBitmap_.Width());
    pbPaint();
}

void TfrmMain::TrackSwitchClick() {
    if (playing_)
        pbPaint();
    else
        RenderScore();  // the picture Start would show
}

void TfrmMain::pbPaint() {
    // The visible slice comes again from the score picture: highlights in
    // view are wiped.
    layer_.Clear(Position(), ScrollBox1->viewport()->width());
    pb->update(QRect(Position(), 0, ScrollBox1->viewport()->width(), pb->height()));
}

void TfrmMain::PaintScore(QPainter& painter, const QRect& area) {
    const QRect view(Position(), 0, ScrollBox1->viewport()->width(), std::min(pb->height(), ScoreSurface::Height));
    if (slices_.Paint(painter, scoreBitmap_, view, area) && playing_) PrefetchNextPage();
    if (startMark_) painter.fillRect(StartMarkRect() & area, QColor(0, 0, 255));
    layer_.Paint(painter, area);
}

// ---- start from a clicked column ----

void TfrmMain::pbMouseDown(int x) {
    // Left of every played note: from the top again.
    const std::optional<ColumnPick> pick = PickColumn(store_, CheckedSwitches(), x);
    if (startMark_) pb->update(StartMarkRect());
    startMark_ = pick;
    if (startMark_) pb->update(StartMarkRect());
    if (!playing_) return;
    // The sounding notes end; their highlights go with them.
    pbPaint();
    if (!player_.Seek(pick ? pick->TimeMs : 0.0)) StopPlayback();
}

QRect TfrmMain::StartMarkRect() const {
    // A thin line just left of the column's glyphs and their sharps.
    return startMark_ ? QRect(startMark_->X - 10, 0, 1, ScoreSurface::Height) : QRect();
}

int TfrmMain::StartViewPosition() const {
    // From the top: the start of the score; from a marker: where the marker
    // is in view, the view as it stands, else the page that shows it.
    if (!startMark_) return 0;
    const int x = startMark_->X;
    if (x - 10 >= Position() && !PassesRightEdge(x, Position(), BoxWidth())) return Position();
    return PageTarget(x, BoxWidth(), RangeMax());
}

void TfrmMain::PrefetchNextPage() {
    // The page that the highlighting turns to next is taken from the score
    // picture while the player waits, so that the batch that turns the page
    // only copies it.
    if (prefetchPending_) return;
    prefetchPending_ = true;
    QTimer::singleShot(0, this, [this] {
        RunHandler([this] {
            prefetchPending_ = false;
            if (!playing_) return;
            const std::optional<int> next =
                NextPagePosition(store_, CheckedSwitches(), Position(), BoxWidth(), RangeMax());
            const QRect& view = slices_.ViewArea();
            if (next) slices_.Prefetch(scoreBitmap_, QRect(*next, 0, view.width(), view.height()));
        });
    });
}

int TfrmMain::Position() const { return ScrollBox1->horizontalScrollBar()->value(); }
void TfrmMain::SetPosition(int position) { ScrollBox1->horizontalScrollBar()->setValue(position); }
int TfrmMain::BoxWidth() const { return ScrollBox1->width(); }
int TfrmMain::RangeMax() const { return ScrollBox1->horizontalScrollBar()->maximum(); }
void TfrmMain::Invalidate(const QRect& area) { pb->update(area); }

// ---- what the reader sets ----

void TfrmMain::SetSongInfo(const std::string& name, const std::string& rhythm, const std::string& speed,
                           const std::string& shift) {
    eName->setText(SongText(name));
    eRhythm->setText(SongText(rhythm));
    eSpeed->setText(SongText(speed));
    eShift->setText(SongText(shift));
    eName->setCursorPosition(0);
    speedText_ = speed;
}


void TfrmMain::SetTrackSwitch(int track, bool enabled, bool checked) {
    QCheckBox* cb = TrackSwitch(track);
    cb->setEnabled(enabled);
    cb->setChecked(checked);
}

}  // namespace brimolet
