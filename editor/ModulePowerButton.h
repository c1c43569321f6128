#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// A module's power switch: a power symbol in the module's accent, glowing while on. A press
// flips the bound switch parameter as one complete gesture.
class ModulePowerButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit ModulePowerButton (juce::Colour accent);

    // Binds a switch parameter (replacing any earlier one) and reports its state at once.
    void bind (juce::RangedAudioParameter* parameter);

    bool isOn() const noexcept { return on; }

    // Called with the state after every update from the parameter.
    std::function<void (bool)> onStateChange;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics&) override;

private:
    void parameterChanged (float value);
    bool isEffectivelyEnabled() const;

    juce::Colour accent;
    bool on = false;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulePowerButton)
};
