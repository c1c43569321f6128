#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The recessed channel a group of header buttons sits in. Drawn only; never takes the mouse.
class ButtonGroove : public juce::Component
{
public:
    ButtonGroove();

    // Lays out one group of header buttons from a running right edge `x`, right to left: the
    // buttons' bounds (same order as `widths`, rightmost first) and, returned, the groove's.
    // `x` is left at the groove's left edge.
    static juce::Rectangle<int> layOutGroup (int& x, std::initializer_list<int> widths,
                                             std::vector<juce::Rectangle<int>>* buttonBounds = nullptr);

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonGroove)
};
