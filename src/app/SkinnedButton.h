// A push button drawn entirely from three pictures (up, hot, pressed) with
// its caption on top. It reacts to the mouse only and never takes the focus.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

namespace brimolet {

enum class SkinnedButtonState : unsigned char { bsUp = 0, bsHighlight = 1, bsDown = 2 };

class SkinnedButton : public QWidget {
    Q_OBJECT
public:
    explicit SkinnedButton(QWidget* parent = nullptr);

    SkinnedButtonState ButtonState() const { return state_; }
    void SetButtonState(SkinnedButtonState value);

    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment horizontal);  // Qt::AlignLeft, AlignRight or AlignHCenter
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wrap);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    bool MouseOutside() const { return mouseOutside_; }

    // The look is driven through these four events; an owner that assigns its
    // own handler replaces that part of the button's behaviour.
    std::function<void()> OnMouseDown;
    std::function<void()> OnMouseUp;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;
    // The button's command: a left press and release over the button. It runs
    // before the release is reported, so the button looks pressed meanwhile.
    std::function<void()> OnClick;

    void ButtonMouseDown() { SetButtonState(SkinnedButtonState::bsDown); }
    void ButtonMouseUp() { SetButtonState(mouseOutside_ ? SkinnedButtonState::bsUp : SkinnedButtonState::bsHighlight); }
    void ButtonMouseEnter();
    void ButtonMouseLeave();

    const QImage& Picture(SkinnedButtonState state) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    static void Fire(const std::function<void()>& handler) {
        if (handler) handler();
    }

    SkinnedButtonState state_ = SkinnedButtonState::bsUp;
    QImage bitmapUp_;
    QImage bitmapDown_;
    QImage bitmapHighlight_;
    bool mouseOutside_ = false;
    bool commandRunning_ = false;  // OnClick is running
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    bool wordWrap_ = false;
    QString caption_;
};

// The caption's text flags for an alignment and word-wrap setting.
int SkinnedButtonTextFlags(Qt::Alignment horizontal, bool wordWrap);

}  // namespace brimolet
