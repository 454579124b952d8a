/*
 * Measures integrated loudness and true peak by feeding float samples through a libebur128 state.
 * Both MeasureLoudness overloads build a Meter, add their frames and then ask for the result; the
 * file one reads in blocks, so a long recording is not held in memory whole.
 */
#include "support/Loudness.h"

#include <ebur128.h>
#include <sndfile.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace brimolet::test {

namespace {

struct Meter {
    Meter(int channels, double rate)
        : state(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                             EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)),
          channels(channels) {
        if (!state) throw std::runtime_error("libebur128 refused the format");
    }
    ~Meter() { ebur128_destroy(&state); }
    // A copy would share the state and destroy it twice.
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    void Add(const float* frames, std::size_t count) {
        if (ebur128_add_frames_float(state, frames, count) != EBUR128_SUCCESS)
            throw std::runtime_error("libebur128 could not take the samples");
    }
    Loudness Result() const {
        Loudness result;
        double lufs = 0;
        // Silence gives minus infinity, which isfinite turns away, so Lufs keeps its -1000.
        if (ebur128_loudness_global(state, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs)) result.Lufs = lufs;
        double highest = 0;
        for (int c = 0; c < channels; ++c) {
            double peak = 0;
            if (ebur128_true_peak(state, static_cast<unsigned>(c), &peak) == EBUR128_SUCCESS && peak > highest)
                highest = peak;
        }
        // The peak is a linear amplitude: 0.5 becomes about -6.02 dB, while 0 has no logarithm and
        // leaves the default.
        if (highest > 0) result.TruePeakDb = 20 * std::log10(highest);
        return result;
    }

    ebur128_state* state;
    int channels;
};

}  // namespace

Loudness MeasureLoudness(const std::vector<float>& frames, int channels, double rate) {
    Meter meter(channels, rate);
    // The library counts frames, not samples: 9600 floats in 2 channels are 4800 frames.
    meter.Add(frames.data(), frames.size() / static_cast<std::size_t>(channels));
    return meter.Result();
}

Loudness MeasureLoudness(const std::string& path) {
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
    if (!file) throw std::runtime_error(path + " cannot be read: " + sf_strerror(nullptr));
    Meter meter(info.channels, info.samplerate);
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    // The last block may be short, so n frames are added, not 4096.
    for (sf_count_t n; (n = sf_readf_float(file.get(), block.data(), 4096)) > 0;)
        meter.Add(block.data(), static_cast<std::size_t>(n));
    return meter.Result();
}

}  // namespace brimolet::test
