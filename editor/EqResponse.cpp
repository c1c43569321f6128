#include "editor/EqResponse.h"

#include <cmath>

namespace
{
bool sameBands (const EqualiserSettings& a, const EqualiserSettings& b)
{
    for (size_t i = 0; i < a.bands.size(); ++i)
    {
        const auto &x = a.bands[i], &y = b.bands[i];
        if (x.enabled != y.enabled || x.shape != y.shape || x.frequencyHz != y.frequencyHz || x.gainDb != y.gainDb || x.q != y.q)
            return false;
    }
    return true;
}
} // namespace

EqResponse::EqResponse (juce::AudioProcessorValueTreeState& parameters) : reader (parameters) {}

const SpectrumFeed::Points& EqResponse::update (double sampleRate)
{
    const auto settings = EqualiserSettings::read (reader);
    const float gainDb = OutputStageSettings::read (reader).gainDb;
    if (sampleRate == lastRate && gainDb == lastGainDb && sameBands (settings, lastSettings))
        return responseDb;

    lastSettings = settings;
    lastGainDb = gainDb;
    lastRate = sampleRate;
    equaliser.prepare (sampleRate, settings);

    const double binHz = sampleRate / 2048.0;
    responseDb[0] = gainDb;
    for (size_t k = 1; k < responseDb.size(); ++k)
    {
        const double magnitude = equaliser.magnitudeAt ((double) k * binHz);
        responseDb[k] = gainDb + (float) (20.0 * std::log10 (std::max (1.0e-9, magnitude)));
    }
    return responseDb;
}
