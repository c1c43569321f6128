#pragma once

#include "plugin/Equaliser.h"
#include "plugin/StageSettings.h"

// The processor's equaliser designed in the editor from the live parameters, so that whatever
// the editor draws of the EQ is the response of the very biquads the audio passes through. The
// design is redone only when a band's parameters or the rate changed.
class EqDesign
{
public:
    explicit EqDesign (juce::AudioProcessorValueTreeState& parameters);

    // Reads the bands; true when they or the rate differ from the last design, which is then
    // redone.
    bool refresh (double sampleRate);

    const EqualiserSettings& getSettings() const noexcept { return settings; }
    bool anyBandOn() const noexcept;

    // The summed response in dB of the bands that are on, at `frequencyHz`. Each band is held
    // above -200 dB so a cut filter's zero at DC stays a number.
    double responseDbAt (double frequencyHz) const noexcept;

    // How many designs were made (measured by tests and benchmarks).
    int getNumDesigns() const noexcept { return numDesigns; }

    const ParameterReader& getReader() const noexcept { return reader; }

private:
    ParameterReader reader;
    Equaliser equaliser;
    EqualiserSettings settings;
    double designedRate = 0.0;
    int numDesigns = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqDesign)
};
