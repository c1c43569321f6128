#include "engine/legacy/NoiseReducerV1.h"

#include <algorithm>
#include <cmath>

void NoiseReducerV1::prepare (double)
{
    delayLine.assign (latencySamples, 0.0f);
    writeIndex = 0;
}

void NoiseReducerV1::reset() noexcept
{
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    writeIndex = 0;
}

void NoiseReducerV1::startLearn (double) noexcept {}

void NoiseReducerV1::process (float* block, int numSamples, float) noexcept RQ5_NONBLOCKING
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = std::isfinite (block[i]) ? block[i] : 0.0f;
        block[i] = delayLine[(size_t) writeIndex];
        delayLine[(size_t) writeIndex] = x;
        if (++writeIndex == latencySamples)
            writeIndex = 0;
    }
}
