#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The frequency labels along the bottom of the analyser, the equaliser's 0 dB line across its
// middle and the equaliser's gain labels on the left (±18 dB over the full height).
class AnalyzerScaleComponent : public juce::Component
{
public:
    AnalyzerScaleComponent();
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyzerScaleComponent)
};
