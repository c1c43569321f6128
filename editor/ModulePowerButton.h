#pragma once

#include "editor/KeyboardAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The power switch in a module card's corner: a power symbol in the module's accent, glowing
// while on. It drives a switch parameter; each press (a click, or Space or Return while it has
// the keyboard focus) is one complete gesture.
class ModulePowerButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit ModulePowerButton (juce::Colour accent);

    // Binds the switch to `parameter` (replacing any earlier binding) and reports its state at once.
    void bind (juce::RangedAudioParameter& parameter);

    // Called with the switch's state whenever the parameter reports it.
    std::function<void (bool)> onStateChange;

    bool isOn() const noexcept { return on; }
    // Switches the bound parameter over, as one gesture (nothing while disabled or unbound).
    void toggle();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void parameterChanged (float value);

    juce::Colour accent;
    bool on = false;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    KeyboardAccess::Activation keys { *this, [this] { toggle(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulePowerButton)
};
