// Whether a picture at twice the resolution has detail of its own.
#pragma once

#include <QImage>

namespace brimolet::test {

// Share of the 2 x 2 blocks holding something other than white whose four
// pixels are not alike: 0 for a picture that is a 1x one scaled up.
inline double FineBlocks(const QImage& fine) {
    int inked = 0, uneven = 0;
    for (int y = 0; y + 1 < fine.height(); y += 2)
        for (int x = 0; x + 1 < fine.width(); x += 2) {
            const QRgb p = fine.pixel(x, y);
            const bool even =
                fine.pixel(x + 1, y) == p && fine.pixel(x, y + 1) == p && fine.pixel(x + 1, y + 1) == p;
            const bool ink = !(even && (p & 0xffffff) == 0xffffff);
            inked += ink;
            uneven += ink && !even;
        }
    return inked ? double(uneven) / inked : 0.0;
}

}  // namespace brimolet::test
