#include "editor/SpectrumFeed.h"

#include <algorithm>
#include <cmath>

void SpectrumFeed::smooth (const Points& values, Points& state, Points& smoothed) noexcept
{
    for (size_t k = 0; k < values.size(); ++k)
    {
        // Anything but a finite level counts as silence rather than poisoning the state.
        const float value = values[k] >= 0.0f && values[k] <= 1.0f ? values[k] : (values[k] > 1.0f ? 1.0f : 0.0f);
        const float power = value * value;
        const float a = state[k] < power ? risingCoefficient : fallingCoefficient;
        state[k] = (1.0f - a) * power + a * state[k];
        smoothed[k] = std::sqrt (state[k]);
    }
}

void SpectrumFeed::update (const DisplaySpectra* copied, const Points* eqResponseDb, bool deltaOn)
{
    // The raw output is kept apart from the line with the equaliser added, so a tick whose copy
    // failed does not add the equaliser a second time.
    if (copied != nullptr)
    {
        input = copied->input;
        outputNoEq = copied->output;
        hasNoiseReduced = copied->hasNoiseReduced;
        if (hasNoiseReduced)
            noiseReduced = copied->noiseReduced;
    }
    if (! hasNoiseReduced)
        noiseReduced = outputNoEq;

    output = outputNoEq;
    if (eqResponseDb != nullptr && ! deltaOn)
        for (size_t k = 1; k < (size_t) numPoints; ++k)
            output[k] = std::clamp (output[k] + (*eqResponseDb)[k] / rangeDb, 0.0f, 1.0f);

    noiseDeltaOn = deltaOn;

    smooth (input, inputState, smoothedInput);
    smooth (output, outputState, smoothedOutput);
    smooth (noiseReduced, noiseReducedState, smoothedNoiseReduced);
    smooth (outputNoEq, outputNoEqState, smoothedOutputNoEq);

    for (size_t k = 0; k < (size_t) numPoints; ++k)
    {
        inputCurve[k] = smoothedInput[k];
        outputCurve[k] = std::min (smoothedInput[k], smoothedOutput[k]);
        afterNoiseCurve[k] = std::min (smoothedInput[k], smoothedNoiseReduced[k]);
        afterResonanceCurve[k] = std::min (afterNoiseCurve[k], smoothedOutputNoEq[k]);
    }
}
