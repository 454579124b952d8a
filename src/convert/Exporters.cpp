/*
 * Keeps one process-wide map from extension to export function, which registrars fill and the
 * lookups read, and holds the track choice and song loading for exports. Keys pass through Lower
 * on both sides, so MID finds mid. Nothing locks the map: registration has to end before threads
 * share it.
 */
#include "convert/Exporters.h"

#include <algorithm>
#include <map>

namespace brimolet {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Built on first use, so registrars in other files may run in any order.
std::map<std::string, ExportFunction>& Registry() {
    static std::map<std::string, ExportFunction> registry;
    return registry;
}

}  // namespace

bool ConvertOptions::IsTrackPlayed(int track, const TrackStore& store) const {
    if (track < 0 || track >= TrackCount) return false;
    // An explicit list decides alone: a listed track counts as played even when it holds no notes.
    if (Tracks) return (*Tracks)[track];
    return store.Tracks[track].EventCount != 0;
}

ExporterRegistrar::ExporterRegistrar(std::string_view extension, ExportFunction exporter) {
    // A later registration of the same extension replaces the earlier one.
    Registry()[Lower(extension)] = exporter;
}

ExportFunction FindExporter(std::string_view extension) {
    const auto found = Registry().find(Lower(extension));
    return found == Registry().end() ? nullptr : found->second;
}

std::vector<std::string> ExporterExtensions() {
    std::vector<std::string> extensions;
    for (const auto& entry : Registry()) extensions.push_back(entry.first);
    return extensions;
}

SongState LoadSongForExport(const ConvertOptions& options) {
    SongState window;
    window.Volume = options.Volume;
    LoadSong(options.SongPath, true, window);
    return window;
}

}  // namespace brimolet
