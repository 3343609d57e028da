#pragma once
// The median of a benchmark's samples: the middle one, or the mean of the two
// middle ones of an even count. The samples must not be empty.

#include <algorithm>
#include <vector>

namespace velorin_bench {

inline double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n % 2 == 1 ? samples[n / 2] : 0.5 * (samples[n / 2 - 1] + samples[n / 2]);
}

}  // namespace velorin_bench
