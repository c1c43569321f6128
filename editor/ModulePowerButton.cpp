/*
 * Draws a power symbol and ties it to a plugin parameter. A press never flips the drawn state
 * itself: toggle writes to the parameter, and the attachment reports the value back through
 * parameterChanged, the same path that changes from elsewhere take. The owner should set
 * onStateChange before calling bind, since bind already reports the current state.
 */
#include "editor/ModulePowerButton.h"

ModulePowerButton::ModulePowerButton (juce::Colour accentColour) : accent (accentColour)
{
    // Reached with Tab; a click leaves the keyboard where it was.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ModulePowerButton::bind (juce::RangedAudioParameter& parameter)
{
    // The old attachment goes first, so the previous parameter stops reporting before the new one
    // is connected.
    attachment.reset();
    attachment = std::make_unique<juce::ParameterAttachment> (parameter, [this] (float value) { parameterChanged (value); });
    attachment->sendInitialUpdate();
}

void ModulePowerButton::parameterChanged (float value)
{
    const bool nowOn = value > 0.5f;
    if (nowOn != on)
    {
        on = nowOn;
        repaint();
    }
    // Called even when the state is unchanged. The switch starts as off, so a parameter that is
    // also off would otherwise never reach the owner on binding.
    if (onStateChange != nullptr)
        onStateChange (on);
}

void ModulePowerButton::mouseDown (const juce::MouseEvent& event)
{
    // The second mouse-down of a double-click does not switch back.
    if (! event.mods.isLeftButtonDown() || event.getNumberOfClicks() > 1)
        return;
    toggle();
}

void ModulePowerButton::toggle()
{
    if (! isEnabled() || attachment == nullptr)
        return;
    attachment->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
    KeyboardAccess::announceValueChange (*this);
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> ModulePowerButton::createAccessibilityHandler()
{
    return KeyboardAccess::makeToggleHandler (
        *this, [this] { return on; }, [this] { toggle(); });
}

void ModulePowerButton::paint (juce::Graphics& g)
{
    const float enabledFactor = isEnabled() ? 1.0f : 0.35f;
    const bool hovered = isMouseOver (false) && isEnabled();
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cx = w / 2.0f, cy = h / 2.0f + 0.78f;

    // An arc open at the top and the bar through the gap.
    juce::Path icon;
    // Angles run clockwise from the top in radians. The end is 2π minus the start, so the gap of
    // about 79 degrees is centred on the bar.
    icon.addCentredArc (cx, cy, 5.46f, 5.46f, 0.0f, 0.69115f, 5.59204f, true);
    icon.startNewSubPath (cx, h / 2.0f - 6.5f);
    icon.lineTo (cx, cy);

    const auto stroke = [&] (float thickness, float alpha)
    {
        g.setColour (accent.withAlpha (alpha));
        g.strokePath (icon, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    if (on)
    {
        // A wide, faint stroke under the sharp one makes the glow.
        stroke (4.0f, 0.28f * enabledFactor);
        stroke (1.8f, enabledFactor);
    }
    else
    {
        stroke (1.8f, (hovered ? 0.6f : 0.38f) * enabledFactor);
    }

    if (hasKeyboardFocus (false))
        KeyboardAccess::drawFocusCircle (g, { w / 2.0f, h / 2.0f }, juce::jmin (w, h) / 2.0f - 1.0f);
}
