// Loudness as EBU R128 measures it (libebur128): the integrated loudness of
// a whole recording and its true peak (4x oversampled).
#pragma once

#include <string>
#include <vector>

namespace brimolet::test {

struct Loudness {
    double Lufs = -1000.0;        // integrated, LUFS; -1000 for silence
    double TruePeakDb = -1000.0;  // dBTP, the higher of the channels
};

// Interleaved float frames of `channels` channels at `rate` Hz.
Loudness MeasureLoudness(const std::vector<float>& frames, int channels, double rate);

// A sound file that libsndfile reads (the WAV export); throws
// std::runtime_error when it cannot be read.
Loudness MeasureLoudness(const std::string& path);

}  // namespace brimolet::test
