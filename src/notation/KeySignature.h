// A key: its signature as a count of fifths (-7 seven flats .. +7 seven
// sharps) and its mode. A plain value that the song keeps when a file
// names its key (a MIDI file's key signature, a song's "Key:" header).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brimolet::notation {

struct KeySignature {
    int Fifths = 0;  // -7..7
    bool Minor = false;

    // Pitch class 0..11 (C = 0) of the tonic.
    int TonicPitchClass() const { return ((Fifths * 7 + (Minor ? 9 : 0)) % 12 + 24) % 12; }
    // "F", "Bb", "F#m", "Ebm": the tonic's letter and sign, "m" for minor.
    std::string Name() const {
        // Tonics go round the circle of fifths F C G D A E B, a sharp more
        // (or a flat less) every seven.
        const int position = Fifths + (Minor ? 4 : 1);
        const int letter = ((position % 7) + 7) % 7;
        const int alter = (position - letter) / 7;
        std::string name(1, "FCGDAEB"[letter]);
        if (alter > 0) name.append(static_cast<std::size_t>(alter), '#');
        if (alter < 0) name.append(static_cast<std::size_t>(-alter), 'b');
        if (Minor) name += 'm';
        return name;
    }

    friend bool operator==(const KeySignature&, const KeySignature&) = default;
};

// The key a name gives ("F", "bb", "C# minor", "Am", "A min"), letter case
// aside; none for anything else or a key of more than seven sharps or flats.
inline std::optional<KeySignature> KeyOfName(std::string_view name) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto skipBlanks = [&] {
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    };
    skipBlanks();
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty()) return std::nullopt;
    const std::string_view letters = "fcgdaeb";
    const std::size_t letter = letters.find(lower(name.front()));
    if (letter == std::string_view::npos) return std::nullopt;
    name.remove_prefix(1);
    int alter = 0;
    if (!name.empty() && name.front() == '#') alter = 1, name.remove_prefix(1);
    else if (!name.empty() && name.front() == 'b') alter = -1, name.remove_prefix(1);
    skipBlanks();
    std::string mode;
    for (char c : name) mode += lower(c);
    bool minor = false;
    if (mode == "m" || mode == "min" || mode == "minor") minor = true;
    else if (!(mode.empty() || mode == "maj" || mode == "major")) return std::nullopt;
    const int fifths = static_cast<int>(letter) - (minor ? 4 : 1) + 7 * alter;
    if (fifths < -7 || fifths > 7) return std::nullopt;
    return KeySignature{fifths, minor};
}

}  // namespace brimolet::notation
