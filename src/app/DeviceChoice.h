// The Device list, kept by the port's name: numbers move when ports come
// and go, names do not.
//
// At start a stored name wins when that port is listed. A stored port that
// is missing stays the choice and shows by its name as not present; playback
// then falls back to device 0, as for a number the list does not have, and
// the stored choice is written back as it was. A file with only a number
// (DeviceID, from older versions) selects by the number. The list is made
// anew when ports come or go and when it opens.
#pragma once

#include <QObject>
#include <optional>
#include <string>

class QComboBox;

namespace brimolet {

class MidiDevices;

// The device number that a stored choice names in the list: the port of
// that name when it is listed; without a name, the stored number when the
// list has it; otherwise -1.
int StoredDevice(const MidiDevices& devices, int storedId, const std::optional<std::string>& storedName);

// "<name> (not present)", the item of a stored port that is missing.
QString NotPresentText(const std::string& name);

class DeviceChoice : public QObject {
public:
    DeviceChoice(QComboBox* list, MidiDevices* devices);

    // The stored choice (DeviceID and DeviceName as read; no name in older
    // files).
    void Restore(int storedId, const std::optional<std::string>& storedName);
    // The device number to open: the selected port's; -1 while nothing, or a
    // port that is not present, is selected (device 0 plays).
    int Device() const;
    // What to store: the selected port's number and name; the stored choice
    // as it was while its port is missing; -1 and no name when nothing is
    // selected.
    int StoredId() const;
    std::optional<std::string> StoredName() const;
    // Lists the ports again and shows them, the choice kept by its name.
    void Refresh();

protected:
    // A press that opens the list lists the ports again first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();

    QComboBox* list_;
    MidiDevices* devices_;
    // The choice: a name (possibly not listed now), or a number from a
    // file without names; nothing selected when neither.
    std::optional<std::string> name_;
    // The number written while the named port is missing: the stored one,
    // or the port's own when it was last listed.
    int lastId_ = -1;
};

}  // namespace brimolet
