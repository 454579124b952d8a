/*
 * Each write starts a new SettingsFile, so values from a failed write are not carried into the
 * next.
 */
#include "app/SettingsWrites.h"

#include "song/BrimoletError.h"

namespace brimolet {

void SettingsWrites::Write(const std::function<void(SettingsFile&)>& fill) {
    SettingsFile settings(path_);
    fill(settings);
    try {
        settings.Flush();
    } catch (const BrimoletError&) {
        // The first failure finds false and rethrows; the next finds true and returns.
        if (std::exchange(failing_, true)) return;
        throw;
    }
    failing_ = false;
}

}  // namespace brimolet
