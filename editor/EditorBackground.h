#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's bottom layer: a dark vertical gradient with a warm glow. The spectrum backdrop
// covers it completely; it shows only while that is absent or transparent.
class EditorBackground : public juce::Component
{
public:
    EditorBackground();
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorBackground)
};
