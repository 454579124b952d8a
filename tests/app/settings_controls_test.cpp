// The rules of the settings while the window is open: one box for a file
// that cannot be written, the wheel only for the control in focus, the
// device kept by its port's name.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QSlider>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/DeviceChoice.h"
#include "app/SettingsWrites.h"
#include "app/WheelGuard.h"
#include "playback/devices/MidiDevices.h"
#include "playback/timeline/MidiOutput.h"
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

// Ports that come and go as the test says.
class PortsBackend : public MidiBackend {
public:
    std::vector<std::string> ports;
    std::vector<std::optional<std::string>> PortNames() override { return {ports.begin(), ports.end()}; }
    MidiOpenResult Open(const std::string&) override {
        return MidiOpenResult::Failure(MidiResult::PortNotOpened, "test");
    }
};

TEST(DeviceChoice, AStoredPortIsFoundByItsNameAndKeptWhileItIsMissing) {
    struct Case {
        std::vector<std::string> ports;
        int storedId;
        std::optional<std::string> storedName;
        QString shown;  // the selected item's text; empty: nothing selected
        int device, writtenId;
        std::optional<std::string> writtenName;
    };
    const Case cases[] = {
        {{"first:in", "second:in"}, 1, "second:in", "second:in", 1, 1, "second:in"},
        // The name wins over a number that moved.
        {{"second:in"}, 1, "second:in", "second:in", 0, 0, "second:in"},
        {{"second:in", "second:in-2"}, 1, "second:in", "second:in", 0, 0, "second:in"},
        // Missing: shown by its name, device 0 plays, written back as stored.
        {{"first:in"}, 1, "second:in", "second:in (not present)", -1, 1, "second:in"},
        {{}, 3, "second:in", "second:in (not present)", -1, 3, "second:in"},
        // An older file with only the number: that device, by its name from now on.
        {{"first:in", "second:in"}, 1, std::nullopt, "second:in", 1, 1, "second:in"},
        {{"first:in", "second:in"}, 5, std::nullopt, "", -1, -1, std::nullopt},
        {{"first:in", "second:in"}, 1, "", "second:in", 1, 1, "second:in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedName.value_or("(no name)") + " " + std::to_string(c.storedId));
        auto backend = std::make_shared<PortsBackend>();
        backend->ports = c.ports;
        MidiDevices devices({backend});
        QComboBox list;
        DeviceChoice choice(&list, &devices);
        choice.Restore(c.storedId, c.storedName);
        EXPECT_EQ(list.currentIndex() >= 0 ? list.currentText() : QString(), c.shown);
        EXPECT_EQ(choice.Device(), c.device);
        EXPECT_EQ(choice.StoredId(), c.writtenId);
        EXPECT_EQ(choice.StoredName(), c.writtenName);
    }
}

TEST(DeviceChoice, TheListFollowsPortsThatComeAndGoAndKeepsTheChoice) {
    auto backend = std::make_shared<PortsBackend>();
    backend->ports = {"first:in"};
    MidiDevices devices({backend});
    QComboBox list;
    DeviceChoice choice(&list, &devices);
    choice.Restore(2, std::string("second:in"));
    ASSERT_EQ(choice.Device(), -1);

    // The stored port comes: chosen, at its number.
    backend->ports = {"first:in", "third:in", "second:in"};
    choice.Refresh();
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.currentText(), "second:in");
    EXPECT_EQ(choice.Device(), 2);
    // Another port goes: the choice moves with its port.
    backend->ports = {"third:in", "second:in"};
    choice.Refresh();
    EXPECT_EQ(choice.Device(), 1);
    EXPECT_EQ(list.currentText(), "second:in");
    // The chosen port goes: not present, its last number kept for the file.
    backend->ports = {"third:in"};
    choice.Refresh();
    EXPECT_EQ(list.currentText(), "second:in (not present)");
    EXPECT_EQ(choice.Device(), -1);
    EXPECT_EQ(choice.StoredId(), 1);
    // The user picks another: that one from now on, by name.
    emit list.activated(0);
    EXPECT_EQ(choice.StoredName(), "third:in");
    EXPECT_EQ(list.count(), 1) << "the missing port is no longer offered";
    // A press on the list lists the ports anew before it opens.
    backend->ports = {"fourth:in", "third:in"};
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), list.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &press);
    list.hidePopup();
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(choice.Device(), 1);
    EXPECT_EQ(list.currentText(), "third:in");
}

}  // namespace
}  // namespace brimolet
