#include "app/WindowLooks.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <algorithm>

namespace brimolet {

namespace {

// The track bar's thumb: wide enough to see and to take with the pointer.
class VolumeBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_SliderLength) return 11;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Drop-down lists that open as a list of limited height below the box:
// styles that open them as a menu over the box ignore the row limit.
class ListBoxStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// One style of a kind for the process, owned by the application object.
QStyle* ProcessStyle(QPointer<QStyle>& held, QStyle* (*make)()) {
    if (!held) {
        held = make();
        if (held) held->setParent(qApp);
    }
    return held;
}

}  // namespace

QStyle* GroupFrameStyle() {
    static QPointer<QStyle> style;
    return ProcessStyle(style, [] { return QStyleFactory::create(QStringLiteral("Windows")); });
}

QStyle* ListStyle() {
    static QPointer<QStyle> style;
    return ProcessStyle(style, []() -> QStyle* { return new ListBoxStyle; });
}

QStyle* VolumeStyle() {
    static QPointer<QStyle> style;
    return ProcessStyle(style, []() -> QStyle* { return new VolumeBarStyle; });
}

void FitLabel(QLabel* label, const QString& widestText) {
    const int needed = label->fontMetrics().horizontalAdvance(widestText) + 1;
    const QRect r = label->geometry();
    if (needed <= r.width()) return;
    if (label->alignment() & Qt::AlignRight)
        label->setGeometry(std::max(0, r.right() + 1 - needed), r.top(), std::min(needed, r.right() + 1), r.height());
    else label->setGeometry(r.left(), r.top(), needed, r.height());
}

void KeepClearOfFrame(QLabel* label, const QString& widestText, int margin) {
    const QRect r = label->geometry();
    const int room = r.right() + 1 - margin;
    QFont font = label->font();
    for (int stretch = 100; stretch > 70 && QFontMetrics(font).horizontalAdvance(widestText) + 1 > room; stretch -= 2)
        font.setStretch(stretch - 2);
    label->setFont(font);
    if (r.left() < margin) label->setGeometry(margin, r.top(), room, r.height());
}

void SetTextColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(group, role, colour);
    w->setPalette(p);
}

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

}  // namespace brimolet
