// The settings written while the window is open: when a setting changes and
// when the window closes, so that a file that cannot be written is told
// while the user is still there. The first failed write is told; later ones
// keep quiet until a write succeeds again, so one unwritable file gives one
// box, not one per change.
#pragma once

#include <QString>
#include <functional>

#include "app/Settings.h"

namespace brimolet {

class SettingsWrites {
public:
    explicit SettingsWrites(QString path) : path_(std::move(path)) {}

    // Opens the file, lets `fill` note the values and writes them. Throws
    // BrimoletError "Unable to write to <path>" for the first failure.
    void Write(const std::function<void(SettingsFile&)>& fill);

private:
    QString path_;
    bool failing_ = false;
};

}  // namespace brimolet
