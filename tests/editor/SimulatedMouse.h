#pragma once

#include "../support/MouseEvents.h"

namespace editor_testing
{
// Mouse gestures delivered to a component as the framework would deliver them: events from the
// main mouse source, positions in the component's own (design unit) coordinates.
struct SimulatedMouse
{
    explicit SimulatedMouse (juce::Component& target) : component (target) {}

    juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys mods, int clicks = 1) const
    {
        return testing_support::mouseEvent (component, position, mods, pressedAt, clicks);
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        pressedAt = at;
        buttons = mods;
        component.mouseDown (event (at, mods, clicks));
    }
    void dragTo (juce::Point<float> to) { component.mouseDrag (event (to, buttons)); }
    void release (juce::Point<float> at) { component.mouseUp (event (at, juce::ModifierKeys())); }

    // Press, drag vertically by `dy` units in steps (negative is upwards), release.
    void dragVertically (float dy, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto start = component.getLocalBounds().getCentre().toFloat();
        press (start, mods);
        for (int step = 1; step <= 10; ++step)
            dragTo (start.translated (0.0f, dy * (float) step / 10.0f));
        release (start.translated (0.0f, dy));
    }

    void click (juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        press (centre, mods);
        release (centre);
    }

    // A double-click at the centre as the framework delivers it: two presses (the second with
    // two clicks), then the double-click.
    void doubleClick()
    {
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        const auto left = juce::ModifierKeys::leftButtonModifier;
        press (centre, left, 1);
        release (centre);
        press (centre, left, 2);
        release (centre);
        component.mouseDoubleClick (event (centre, left, 2));
    }

    juce::Component& component;
    juce::Point<float> pressedAt;
    juce::ModifierKeys buttons;
};
} // namespace editor_testing
