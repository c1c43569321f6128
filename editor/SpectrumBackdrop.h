#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The analyser's dark screen: shaded edges, faint scan lines and the frequency grid.
class SpectrumBackdrop : public juce::Component
{
public:
    SpectrumBackdrop();
    void paint (juce::Graphics&) override;

    // Frequencies of the grid's vertical lines.
    static const std::array<float, 28> gridFrequencies;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumBackdrop)
};
