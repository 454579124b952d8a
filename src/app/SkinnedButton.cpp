#include "app/SkinnedButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "song/BrimoletError.h"

// The pictures are linked from a static library: pull them in by name.
static void InitAppResources() { Q_INIT_RESOURCE(app); }

namespace brimolet {

namespace {
QImage LoadPicture(const char* name) {
    InitAppResources();
    QImage picture(QStringLiteral(":/app/%1.png").arg(QLatin1String(name)));
    if (picture.isNull()) throw BrimoletError(std::string("Missing button picture ") + name);
    return picture.convertToFormat(QImage::Format_RGB32);
}
}  // namespace

int SkinnedButtonTextFlags(Qt::Alignment horizontal, bool wordWrap) {
    int flags = static_cast<int>(horizontal & Qt::AlignHorizontal_Mask);
    if (flags == 0) flags = Qt::AlignLeft;
    // "&" marks the next character as the mnemonic, as on the captions of
    // ordinary buttons.
    flags |= Qt::TextShowMnemonic;
    if (wordWrap) flags |= Qt::TextWordWrap | Qt::AlignTop;
    else flags |= Qt::TextSingleLine | Qt::AlignVCenter;
    return flags;
}

SkinnedButton::SkinnedButton(QWidget* parent)
    : QWidget(parent),
      bitmapUp_(LoadPicture("BtnUp")),
      bitmapDown_(LoadPicture("BtnDn")),
      bitmapHighlight_(LoadPicture("BtnHi")) {
    SetButtonState(SkinnedButtonState::bsUp);
    resize(75, 21);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    OnMouseDown = [this] { ButtonMouseDown(); };
    OnMouseUp = [this] { ButtonMouseUp(); };
    OnMouseEnter = [this] { ButtonMouseEnter(); };
    OnMouseLeave = [this] { ButtonMouseLeave(); };
}

void SkinnedButton::SetButtonState(SkinnedButtonState value) {
    if (value == state_) return;
    state_ = value;
    update();
}

void SkinnedButton::SetAlignment(Qt::Alignment horizontal) {
    alignment_ = horizontal & Qt::AlignHorizontal_Mask;
    update();
}

void SkinnedButton::SetWordWrap(bool wrap) {
    wordWrap_ = wrap;
    update();
}

void SkinnedButton::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void SkinnedButton::ButtonMouseEnter() {
    mouseOutside_ = false;
    SetButtonState(SkinnedButtonState::bsHighlight);
}

void SkinnedButton::ButtonMouseLeave() {
    mouseOutside_ = true;
    SetButtonState(SkinnedButtonState::bsUp);
}

const QImage& SkinnedButton::Picture(SkinnedButtonState state) const {
    switch (state) {
        case SkinnedButtonState::bsHighlight: return bitmapHighlight_;
        case SkinnedButtonState::bsDown: return bitmapDown_;
        case SkinnedButtonState::bsUp: break;
    }
    return bitmapUp_;
}

void SkinnedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect r(0, 0, width(), height());
    painter.drawImage(r, Picture(state_));
    painter.setFont(font());
    // The enabled state plays no part in the drawing.
    painter.setPen(palette().color(QPalette::Active, QPalette::WindowText));
    painter.drawText(r, SkinnedButtonTextFlags(alignment_, wordWrap_), caption_);
}

void SkinnedButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    Fire(OnMouseDown);
}

void SkinnedButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The command first, then the release: the pressed look stays while it
    // runs. A modal window that the command shows (the Open dialog) makes the
    // window system report that the pointer left; while the command runs
    // crossings only note where the pointer is.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        commandRunning_ = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{commandRunning_};
        Fire(OnClick);
    }
    Fire(OnMouseUp);
}

void SkinnedButton::mouseMoveEvent(QMouseEvent* event) {
    // While a mouse button holds the pointer, the window system may report
    // no crossings; follow them here so that dragging out looks up.
    if (event->buttons() == Qt::NoButton) return;
    const bool inside = rect().contains(event->position().toPoint());
    if (inside && mouseOutside_) Fire(OnMouseEnter);
    else if (!inside && !mouseOutside_) Fire(OnMouseLeave);
}

void SkinnedButton::enterEvent(QEnterEvent*) {
    if (commandRunning_) mouseOutside_ = false;
    else Fire(OnMouseEnter);
}

void SkinnedButton::leaveEvent(QEvent*) {
    if (commandRunning_) mouseOutside_ = true;
    else Fire(OnMouseLeave);
}

}  // namespace brimolet
