// Small Standard MIDI Files built byte by byte for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace brimolet::test {

// Files are put together inside out: numbers become bytes, bytes become events, and Smf wraps
// finished track bodies in chunks behind the header. Lengths are taken from the finished strings,
// so a body must be complete before it is wrapped. Smf ends each track with its own end-of-track
// event, so its callers pass bodies without one.
inline std::string Vlq(std::uint32_t value) {
    // The last byte has no top bit and marks the end; higher groups of seven go in front with 0x80
    // set, so 480 becomes 83 60.
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while (value >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return bytes;
}

inline std::string Be(std::uint32_t value, int size) {
    std::string bytes;
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A delta time and the event's bytes.
inline std::string Event(std::uint32_t delta, std::initializer_list<int> bytes) {
    std::string event = Vlq(delta);
    for (int b : bytes) event += static_cast<char>(b);
    return event;
}

inline std::string Meta(std::uint32_t delta, int type, const std::string& data) {
    return Vlq(delta) + "\xFF" + static_cast<char>(type) + Vlq(static_cast<std::uint32_t>(data.size())) + data;
}

inline std::string Tempo(std::uint32_t delta, std::uint32_t microseconds) {
    return Meta(delta, 0x51, Be(microseconds, 3));
}

inline std::string Chunk(const std::string& id, const std::string& body) {
    return id + Be(static_cast<std::uint32_t>(body.size()), 4) + body;
}

inline std::string Smf(int type, int division, const std::vector<std::string>& tracks) {
    std::string file = Chunk("MThd", Be(type, 2) + Be(static_cast<std::uint32_t>(tracks.size()), 2) + Be(division, 2));
    for (const std::string& track : tracks) file += Chunk("MTrk", track + Meta(0, 0x2F, ""));
    return file;
}

}  // namespace brimolet::test
