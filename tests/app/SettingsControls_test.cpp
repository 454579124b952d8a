// The rules of the settings while the window is open: one box for a file
// that cannot be written, and the wheel only for the control in focus.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/SettingsWrites.h"
#include "app/WheelGuard.h"
#include "song/BrimoletError.h"

namespace brimolet {
namespace {

TEST(SettingsWrites, TheFirstFailedWriteIsToldThenQuietUntilAWriteSucceeds) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Brimolet");
    const QString path = folder + "/Brimolet.ini";
    SettingsWrites writes(path);
    // Blocked: a plain file where the settings folder should be.
    const auto block = [&](bool blocked) {
        if (blocked == QFileInfo(folder).isFile()) return;
        if (blocked) {
            QDir(folder).removeRecursively();
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QFile::remove(folder));
        }
    };
    const struct {
        bool blocked, throws;
    } steps[] = {{true, true}, {true, false}, {true, false}, {false, false}, {true, true}};
    int value = 30;
    for (const auto& step : steps) {
        SCOPED_TRACE("value " + std::to_string(value));
        block(step.blocked);
        bool threw = false;
        try {
            writes.Write([value](SettingsFile& s) { s.WriteInteger(SettingsKeys::Volume, value); });
        } catch (const BrimoletError& error) {
            threw = true;
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + path.toStdString());
        }
        EXPECT_EQ(threw, step.throws);
        if (!step.blocked) {
            EXPECT_EQ(SettingsFile(path).ReadInteger(SettingsKeys::Volume, 0), value);
        }
        ++value;
    }
}

// A notch of the wheel down over the control, as the window system sends it.
void WheelDown(QWidget* control) {
    const QPointF at(control->width() / 2.0, control->height() / 2.0);
    QWheelEvent notch(at, control->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(control, &notch);
}

TEST(WheelGuard, OnlyTheControlInFocusTakesTheWheel) {
    QWidget window;
    auto* list = new QComboBox(&window);
    list->addItems({"Marimba", "Xylophone", "TubularBells"});
    list->setFocusPolicy(Qt::ClickFocus);
    auto* slider = new QSlider(Qt::Horizontal, &window);
    slider->setRange(25, 200);
    slider->setValue(50);
    slider->setFocusPolicy(Qt::ClickFocus);
    slider->move(0, 40);
    WheelGuard guard;
    guard.Guard(list);
    guard.Guard(slider);
    window.show();
    // The keyboard focus needs an active window.
    QApplication::setActiveWindow(&window);

    WheelDown(list);
    WheelDown(slider);
    EXPECT_EQ(list->currentIndex(), 0) << "the list changed without the focus";
    EXPECT_EQ(slider->value(), 50) << "the slider moved without the focus";

    list->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(list->hasFocus());
    WheelDown(list);
    WheelDown(slider);
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(slider->value(), 50);

    slider->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(slider->hasFocus());
    WheelDown(slider);
    WheelDown(list);
    EXPECT_NE(slider->value(), 50);
    EXPECT_EQ(list->currentIndex(), 1);
}

}  // namespace
}  // namespace brimolet
