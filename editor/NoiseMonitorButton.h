#pragma once

#include "editor/KeyboardAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A delta monitor switch ("DELTA" with a headphone icon): while on, the module's output is only
// what it removes. The button itself only toggles and reports; its module writes the flag.
// Space or Return toggles it while it has the keyboard focus.
class NoiseMonitorButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    // `accessibleTitle` names the button for screen readers; the label serves when it is empty.
    NoiseMonitorButton (const juce::String& label, const juce::String& accessibleTitle);

    // Called with the new state after a press.
    std::function<void (bool)> onToggle;
    // Called before a press turns the switch on: one delta is heard at a time, so the other
    // module's switch goes off first.
    std::function<void()> onTurningOn;

    bool isOn() const noexcept { return on; }
    // Sets the state without calling onToggle.
    void setOn (bool shouldBeOn);
    // What a press does: inverts the state and calls onToggle (nothing while disabled).
    void toggle();
    // Turns the switch off and calls onToggle, if it is on (also while disabled).
    void switchOff();

    const juce::String& getLabel() const noexcept { return label; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override { repaint(); }
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::String label;
    bool on = false;
    KeyboardAccess::Activation keys { *this, [this] { toggle(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseMonitorButton)
};
