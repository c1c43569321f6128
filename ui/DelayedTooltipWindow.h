#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvo::ui
{
// A tooltip window that shows a component's tip only after the mouse has rested on it for a
// second, so tips do not flicker up while the mouse crosses the editor.
class DelayedTooltipWindow : public juce::TooltipWindow
{
public:
    // What the lookup reads from the outside world; tests replace it to drive time and mouse.
    struct Environment
    {
        std::function<juce::int64()> nowMs;                // a millisecond clock
        std::function<juce::int64()> lastMouseActivityMs;  // the last mouse-down, on the same clock
        std::function<juce::Point<float>()> mousePosition; // in screen coordinates
        std::function<bool()> anyMouseButtonDown;

        // The system clock and the framework's main mouse.
        static Environment live();
    };

    explicit DelayedTooltipWindow (juce::Component* parentComponent, Environment environment = Environment::live());

    // The component's tip once the mouse has rested on it for delayMs; empty before that.
    juce::String getTipFor (juce::Component&) override;

    int getDelayMs() const noexcept { return delayMs; }

    // A mouse that moves further than this between two lookups has not rested.
    static constexpr float restRadius = 12.0f;

private:
    Environment env;
    int delayMs = 1000;
    juce::Component::SafePointer<juce::Component> lastComponent;
    juce::String lastTip;
    juce::int64 hoverStartMs = 0;
    juce::Point<float> lastMousePosition;
    bool hasPosition = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayedTooltipWindow)
};
} // namespace orvo::ui
