/*
 * Draws a two-state pill with a headphone icon and reports its changes through callbacks. Mouse,
 * keyboard and screen reader all arrive at toggle(), which lets onTurningOn run, flips the state
 * and then calls onToggle. setOn() changes the state silently, so an owner can mirror a flag
 * without a callback loop, and switchOff() builds on it but does report.
 */
#include "editor/NoiseMonitorButton.h"

#include "editor/LookAndFeel_RQ5.h"

NoiseMonitorButton::NoiseMonitorButton (const juce::String& labelText, const juce::String& accessibleTitle) : label (labelText)
{
    setTitle (accessibleTitle.isNotEmpty() ? accessibleTitle : labelText);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
    // A click toggles without pulling the keyboard focus away from whatever holds it; Tab still
    // reaches the button.
    setMouseClickGrabsKeyboardFocus (false);
}

void NoiseMonitorButton::setOn (bool shouldBeOn)
{
    // An unchanged state costs no repaint, so repeated calls with the same value are cheap.
    if (on == shouldBeOn)
        return;
    on = shouldBeOn;
    repaint();
}

void NoiseMonitorButton::mouseDown (const juce::MouseEvent& event)
{
    // The second mouse-down of a double-click does not toggle back.
    if (event.getNumberOfClicks() > 1)
        return;
    toggle();
}

void NoiseMonitorButton::toggle()
{
    if (! isEnabled())
        return;
    // This runs while `on` is still false and before onToggle, so whatever it switches off reports
    // its change ahead of this button's own.
    if (! on && onTurningOn != nullptr)
        onTurningOn();
    on = ! on;
    if (onToggle != nullptr)
        onToggle (on);
    KeyboardAccess::announceValueChange (*this);
    repaint();
}

void NoiseMonitorButton::switchOff()
{
    if (! on)
        return;
    // The state is already false when onToggle runs, so a callback that reads isOn() sees the new
    // value.
    setOn (false);
    if (onToggle != nullptr)
        onToggle (false);
}

std::unique_ptr<juce::AccessibilityHandler> NoiseMonitorButton::createAccessibilityHandler()
{
    return KeyboardAccess::makeToggleHandler (
        *this, [this] { return on; }, [this] { toggle(); });
}

void NoiseMonitorButton::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    const bool hovered = enabled && isMouseOver (true);
    const bool pressed = enabled && isMouseButtonDown (true);
    LookAndFeel_RQ5::drawPillBackground (g, getLocalBounds().toFloat(), on, hovered, pressed, 5.0f);

    const bool hasLabel = label.isNotEmpty();
    const auto textColour = juce::Colour (on ? 0xFFF0CA95 : 0xD9C89B5A);
    // The literal 0xC89B5A carries zero alpha, so it would be invisible without withAlpha().
    const auto iconColour = on ? juce::Colour (0xFFF0CA95) : juce::Colour (0xC89B5A).withAlpha (hasLabel ? 0.28f : 0.6f);

    // Beside a label the icon shrinks from 13 units to 10; alone it keeps its full size.
    const float k = hasLabel ? 10.0f / 13.0f : 1.0f;
    const float iconSize = 13.0f * k;
    constexpr float gap = 5.0f;
    const auto font = LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 12.6f);
    const float labelWidth = hasLabel ? font.getStringWidthFloat (label) : 0.0f;
    const float contentWidth = iconSize + (hasLabel ? gap + labelWidth : 0.0f);

    const float w = (float) getWidth(), h = (float) getHeight();
    const float left = (w - contentWidth) / 2.0f, top = (h - iconSize) / 2.0f;

    // Headband and ear cups, on a 13-unit grid scaled by k.
    juce::Path band;
    band.startNewSubPath (left + 1.8f * k, top + 8.0f * k);
    band.quadraticTo (left + 1.8f * k, top + 1.5f * k, left + 6.5f * k, top + 1.5f * k);
    band.quadraticTo (left + 11.2f * k, top + 1.5f * k, left + 11.2f * k, top + 8.0f * k);
    g.setColour (iconColour);
    g.strokePath (band, juce::PathStrokeType (1.5f * k, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillRoundedRectangle (left + 0.3f * k, top + 6.5f * k, 3.0f * k, 3.8f * k, 1.2f * k);
    g.fillRoundedRectangle (left + 9.7f * k, top + 6.5f * k, 3.0f * k, 3.8f * k, 1.2f * k);

    if (hasLabel)
    {
        g.setFont (font);
        g.setColour (textColour);
        // One spare unit of width keeps the last letter from being cut when the measured width
        // falls short.
        g.drawText (label, juce::Rectangle<float> (left + iconSize + gap, 0.0f, labelWidth + 1.0f, h),
                    juce::Justification::centredLeft, false);
    }

    if (hasKeyboardFocus (false))
        KeyboardAccess::drawFocusRing (g, getLocalBounds().toFloat(), 5.0f);
}
