// The looks the window's controls share: its font, the text colours, the
// styles of the group frames, the drop-down lists and the volume bar, and
// labels fitted to their captions.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QStyle>
#include <QWidget>

namespace brimolet {

inline const QColor Maroon(128, 0, 0);
inline const QColor Navy(0, 0, 128);

// The window's font: Tahoma where installed, else the nearest sans-serif,
// 11 pixels high.
QFont WindowFont();

// One style of each kind for the process, owned by the application object.
// Group boxes in Qt's Windows style: the frame's top line runs through the
// middle of the caption, which interrupts it, so the first row of controls
// (placed for that look) stands clear below the line.
QStyle* GroupFrameStyle();
// Drop-down lists that open as a list of limited height below the box.
QStyle* ListStyle();
// The track bar's thumb wide enough to see and to take with the pointer.
QStyle* VolumeStyle();

// The sizes of the labels fit their captions in Tahoma; a font a pixel
// wider would clip the first letter. A label that is too narrow grows away
// from the side its text is aligned to.
void FitLabel(QLabel* label, const QString& widestText);
// A label that must keep `margin` pixels clear of its parent's left edge
// (a group frame): when its widest text would not fit, its letters are set
// narrower until it does.
void KeepClearOfFrame(QLabel* label, const QString& widestText, int margin);
// The colour of enabled text; a disabled control keeps the platform's
// disabled look.
void SetTextColour(QWidget* w, const QColor& colour);

}  // namespace brimolet
