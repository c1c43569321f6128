/*
 * Sizes the dry delay as the largest of the legacy latency and each FFT length plus a quarter of
 * itself.
 */
#include "plugin/LatencyRule.h"

#include "engine/FftOrder.h"

#include <algorithm>

namespace LatencyRule
{
int dryDelayCapacity (double sampleRate)
{
    const int n = 1 << mainFftOrder (sampleRate);
    const int lowN = 1 << lowFftOrder (sampleRate);
    // A main order of 12 would give 4096 + 1024 = 5120 samples, while 11 gives 2048 + 512 = 2560,
    // exactly the legacy floor.
    return std::max ({ legacyLatency, n + n / 4, lowN + lowN / 4 });
}

} // namespace LatencyRule
