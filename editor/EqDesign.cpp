/*
 * Keeps an equaliser matching the live parameters and answers for its response. refresh must have
 * run once before responseDbAt has a design to evaluate.
 */
#include "editor/EqDesign.h"

#include <cmath>

namespace
{
// Exact comparison, so even the smallest parameter movement counts as a change.
bool sameBands (const EqualiserSettings& a, const EqualiserSettings& b) noexcept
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

EqDesign::EqDesign (juce::AudioProcessorValueTreeState& parameters) : reader (parameters) {}

bool EqDesign::refresh (double sampleRate)
{
    const auto read = EqualiserSettings::read (reader);
    if (numDesigns > 0 && sampleRate == designedRate && sameBands (read, settings))
        return false;

    settings = read;
    // The rate is stored as given, before the fallback to 44100. A repeated rate of 0 therefore
    // compares equal and is not designed again.
    designedRate = sampleRate;
    equaliser.prepare (sampleRate > 0.0 ? sampleRate : 44100.0, settings);
    ++numDesigns;
    return true;
}

bool EqDesign::anyBandOn() const noexcept
{
    for (const auto& band : settings.bands)
        if (band.enabled)
            return true;
    return false;
}

double EqDesign::responseDbAt (double frequencyHz) const noexcept
{
    double db = 0.0;
    // Adding decibels equals multiplying the bands' magnitudes.
    for (int band = 0; band < Equaliser::numBands; ++band)
        if (settings.bands[(size_t) band].enabled)
            db += 20.0 * std::log10 (std::max (1.0e-10, equaliser.bandMagnitudeAt (band, frequencyHz)));
    return db;
}
