#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The rounded panel behind a module's controls: a dark body, an outline and, when titled, a
// title band in the module's accent that glows while the module is powered.
class ModuleCard : public juce::Component
{
public:
    ModuleCard (juce::String title, juce::Colour accent, int titleIndent);

    void setTitleText (const juce::String& newTitle);
    const juce::String& getTitleText() const noexcept { return title; }

    // Set from the module's power switch.
    void setPowered (bool shouldBePowered);
    bool isPowered() const noexcept { return powered; }

    void paint (juce::Graphics&) override;

private:
    juce::String title;
    juce::Colour accent;
    int titleIndent = 0;
    bool powered = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleCard)
};
