// The median the benchmarks report: the middle of the sorted values (the
// upper one of an even count).
#pragma once

#include <algorithm>
#include <vector>

namespace brimolet::bench {

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace brimolet::bench
