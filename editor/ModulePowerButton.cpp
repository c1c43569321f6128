#include "editor/ModulePowerButton.h"

ModulePowerButton::ModulePowerButton (juce::Colour accentColour) : accent (accentColour)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ModulePowerButton::bind (juce::RangedAudioParameter* parameter)
{
    attachment.reset();
    if (parameter == nullptr)
        return;
    attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float value) { parameterChanged (value); });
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
    if (onStateChange != nullptr)
        onStateChange (on);
}

bool ModulePowerButton::isEffectivelyEnabled() const
{
    const auto* parent = getParentComponent();
    return isEnabled() && (parent == nullptr || parent->isEnabled());
}

void ModulePowerButton::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isLeftButtonDown() || ! isEffectivelyEnabled() || attachment == nullptr)
        return;
    attachment->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
    repaint();
}

void ModulePowerButton::paint (juce::Graphics& g)
{
    const float c = isEffectivelyEnabled() ? 1.0f : 0.35f;
    const bool hovered = isMouseOver (false) && c == 1.0f;
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f + 0.78f;

    // Angles clockwise from twelve o'clock, the gap at the top.
    juce::Path icon;
    icon.addCentredArc (cx, cy, 5.46f, 5.46f, 0.0f, 0.69115f, 5.59204f, true);
    icon.startNewSubPath (cx, (float) getHeight() / 2.0f - 6.5f);
    icon.lineTo (cx, cy);

    const auto stroke = [&] (float width)
    { return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };
    if (on)
    {
        g.setColour (accent.withAlpha (0.28f * c));
        g.strokePath (icon, stroke (4.0f));
        g.setColour (accent.withAlpha (c));
        g.strokePath (icon, stroke (1.8f));
    }
    else
    {
        g.setColour (accent.withAlpha ((hovered ? 0.6f : 0.38f) * c));
        g.strokePath (icon, stroke (1.8f));
    }
}
