// Moments of the benchmarks that measure against a JACK server: the steady
// clock in milliseconds, and its offset from JACK's own clock, so a frame's
// time from a capture client compares with a moment taken here.
#pragma once

#include <jack/jack.h>

#include <chrono>

namespace brimolet::bench {

inline double SteadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Steady-clock milliseconds less JACK's clock, the narrowest of a few readings.
inline double SteadyMinusJackMs() {
    double best = 0, narrowest = 1e9;
    for (int i = 0; i < 10; ++i) {
        const double before = SteadyMs();
        const double jack = static_cast<double>(jack_get_time()) / 1000.0;
        const double after = SteadyMs();
        if (after - before < narrowest) {
            narrowest = after - before;
            best = (before + after) / 2 - jack;
        }
    }
    return best;
}

}  // namespace brimolet::bench
