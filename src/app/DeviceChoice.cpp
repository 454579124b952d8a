/*
 * Keeps a combo box in step with the MIDI ports and remembers the choice as a name, looking the
 * device number up afresh whenever it is asked for. Restoring, refreshing and picking all end in
 * Fill, which rebuilds the items so that item index and device number agree. The list is also this
 * object's QObject parent, so Qt deletes it with the list.
 */
#include "app/DeviceChoice.h"

#include <QComboBox>
#include <QEvent>
#include <QSignalBlocker>

#include "playback/devices/MidiDevices.h"
#include "playback/timeline/MidiOutput.h"
#include "score/SongText.h"

namespace brimolet {

// A non-empty name decides alone: when its port is not listed, the stored number is not tried,
// even if it is in range.
int StoredDevice(const MidiDevices& devices, int storedId, const std::optional<std::string>& storedName) {
    if (storedName && !storedName->empty()) return devices.Find(*storedName);
    return storedId >= 0 && storedId < devices.Count() ? storedId : -1;
}

QString NotPresentText(const std::string& name) { return SongText(name) + QStringLiteral(" (not present)"); }

DeviceChoice::DeviceChoice(QComboBox* list, MidiDevices* devices) : QObject(list), list_(list), devices_(devices) {
    list_->installEventFilter(this);
    // A pick of the user's: that port, by its name, from now on.
    connect(list_, &QComboBox::activated, this, [this](int index) {
        // The "not present" item stands after the ports, at index 2 with two ports, so picking it
        // fails this check and the name stays.
        if (devices_ && index >= 0 && index < devices_->Count()) {
            name_ = devices_->Names()[static_cast<std::size_t>(index)];
        }
        Fill();
    });
}

void DeviceChoice::Restore(int storedId, const std::optional<std::string>& storedName) {
    name_.reset();
    lastId_ = storedId;
    if (storedName && !storedName->empty()) {
        name_ = storedName;
    } else if (devices_) {
        const int device = StoredDevice(*devices_, storedId, std::nullopt);
        if (device >= 0) name_ = devices_->Names()[static_cast<std::size_t>(device)];
    }
    Fill();
}

void DeviceChoice::Refresh() {
    if (devices_) devices_->Refresh();
    Fill();
}

void DeviceChoice::Fill() {
    // Rebuilding would otherwise emit index changes to whoever listens to the list.
    const QSignalBlocker quiet(list_);
    list_->clear();
    if (devices_)
        for (const std::string& name : devices_->Names()) list_->addItem(SongText(name));
    const int device = Device();
    if (device >= 0) {
        list_->setCurrentIndex(device);
        lastId_ = device;
    } else if (name_) {
        list_->addItem(NotPresentText(*name_));
        list_->setCurrentIndex(list_->count() - 1);
    } else {
        // Qt makes the first item added to an empty combo box current, so no choice has to be set
        // explicitly.
        list_->setCurrentIndex(-1);
    }
}

int DeviceChoice::Device() const { return devices_ && name_ ? devices_->Find(*name_) : -1; }

int DeviceChoice::StoredId() const {
    const int device = Device();
    return device >= 0 ? device : name_ ? lastId_ : -1;
}

std::optional<std::string> DeviceChoice::StoredName() const { return name_; }

bool DeviceChoice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::MouseButtonPress && list_->isEnabled()) Refresh();
    return false;
}

}  // namespace brimolet
