/*
 * Adds the output gain to the equaliser's response bin by bin and keeps the result until gain,
 * bands or rate change.
 */
#include "editor/EqResponse.h"

#include "editor/SpectrumGeometry.h"

EqResponse::EqResponse (juce::AudioProcessorValueTreeState& parameters) : design (parameters) {}

const SpectrumFeed::Points& EqResponse::update (double sampleRate)
{
    const float gainDb = OutputStageSettings::read (design.getReader()).gainDb;
    const bool redesigned = design.refresh (sampleRate);
    if (! redesigned && gainDb == lastGainDb && numComputations > 0)
        return responseDb;

    lastGainDb = gainDb;
    ++numComputations;

    const double binHz = sampleRate / (double) SpectrumGeometry::analysisSize;
    // Bin 0 lies at 0 Hz and carries the gain alone, without the bands.
    responseDb[0] = gainDb;
    for (size_t k = 1; k < responseDb.size(); ++k)
        responseDb[k] = gainDb + (float) design.responseDbAt ((double) k * binHz);
    return responseDb;
}
