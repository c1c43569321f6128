/*
 * Draws a themed button in one of two looks and adds keyboard handling to the framework's button.
 * The kind picks the painter, while the label, the primary flag and the toggle state shape what it
 * draws. Setters repaint only on a real change. Lengths are design units multiplied by the theme's
 * scale, which is read afresh on each paint, so a new scale takes effect at the next repaint.
 */
#include "ui/DialogButton.h"

#include <cmath>

namespace orvo::ui
{
DialogButton::DialogButton (const DialogTheme& themeToUse, const juce::String& text)
    : juce::Button (text), theme (themeToUse), label (text)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DialogButton::setLabel (const juce::String& text)
{
    if (text == label)
        return;

    label = text;
    setButtonText (text); // the accessible name; repaints
}

void DialogButton::setKind (Kind newKind)
{
    if (newKind != kind)
    {
        kind = newKind;
        repaint();
    }
}

void DialogButton::setPrimary (bool shouldBePrimary)
{
    if (shouldBePrimary != primary)
    {
        primary = shouldBePrimary;
        repaint();
    }
}

// Both looks share the focus ring, drawn last so that neither covers it.
void DialogButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (kind == fieldButton)
        paintFieldButton (g, highlighted, down);
    else
        paintPushButton (g, highlighted, down);

    // The keyboard's place, only while the keyboard is there (a click never puts it there).
    if (hasKeyboardFocus (false) && isEnabled())
    {
        // Inset by 1 unit with a 1.5 unit stroke, the ring covers 0.25 to 1.75 units from the
        // edge, so the component's bounds do not clip it.
        const auto s = theme.scale();
        g.setColour (theme.focusAccent);
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f * s), 6.0f * s, 1.5f * s);
    }
}

bool DialogButton::keyPressed (const juce::KeyPress& key)
{
    // The click is posted, not run here, so its handler starts after this method has returned. A
    // disabled button leaves the key to the base class.
    if (key == juce::KeyPress::spaceKey && isEnabled())
    {
        triggerClick();
        return true;
    }
    return juce::Button::keyPressed (key);
}

void DialogButton::paintPushButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto s = theme.scale();
    const auto enabled = isEnabled(); // false as well when a parent is disabled
    const auto opacity = enabled ? 1.0f : 0.45f;
    // A toggled-on button keeps the pressed look even while disabled; a held mouse counts only
    // when enabled.
    const auto pressed = (down && enabled) || getToggleState();
    const auto hover = highlighted && enabled;
    const auto accent = getToggleState() || primary;

    // The lower and right margins leave room for the drop shadow.
    const auto bodyWidth = juce::jmax (0.0f, juce::jmax ((float) getWidth() - 0.5f * s, 0.0f) - 1.5f * s);
    // At scale 1 a 100 by 24 button gets a body of 98 by 21.5 at (0.5, 0.5). The clamps stop tiny
    // buttons from giving negative sizes.
    const auto bodyHeight = juce::jmax (0.0f, juce::jmax ((float) getHeight() - 0.5f * s, 0.0f) - 2.0f * s);
    const juce::Rectangle<float> body (0.5f * s, 0.5f * s, bodyWidth, bodyHeight);
    // A fifth of the shorter side, capped at 7 units: a 21.5 unit high body gets corners of 4.3.
    const auto corner = juce::jmin (7.0f * s, 0.2f * juce::jmin (bodyWidth, bodyHeight));

    if (! pressed)
    {
        g.setColour (theme.shadow.withMultipliedAlpha (0.16f * opacity));

        // Three stacked copies, grown by 1.4, 0.7 and 0 units, overlap most in the middle, which
        // softens the shadow's edge. They must go down before the face.
        for (int n = 2; n >= 0; --n)
        {
            const auto spread = (float) n * 0.7f * s;
            g.fillRoundedRectangle (body.expanded (spread).translated (0.6f * s, 1.2f * s), corner + spread);
        }
    }

    // Raised: lit from above. Pressed: darker overall, the light gone from the top.
    const auto top = pressed ? theme.buttonFace.darker (0.05f) : theme.buttonFace.brighter (0.14f);
    const auto bottom = pressed ? theme.buttonFace.darker (0.22f) : theme.buttonFace.darker (0.12f);
    g.setGradientFill (juce::ColourGradient (top.withMultipliedAlpha (opacity), body.getTopLeft(),
                                             bottom.withMultipliedAlpha (opacity), body.getBottomLeft(), false));
    g.fillRoundedRectangle (body, corner);

    if (! pressed)
        DialogTheme::drawEdgeLine (g, body, corner, s, juce::Colours::white.withAlpha (0.11f * opacity));

    DialogTheme::drawEdgeLine (g, body, corner, -s, juce::Colours::black.withAlpha (0.22f * opacity));

    if (hover)
    {
        g.setColour (juce::Colours::white.withAlpha (0.06f * opacity));
        g.fillRoundedRectangle (body, corner);
    }

    // Accent wins over hover, so a primary or toggled-on label does not change colour under the
    // mouse.
    const auto labelColour = accent ? theme.accentText : (hover ? theme.text : theme.dimText);
    theme.drawText (g, *this, label, body.reduced (4.0f * s, 0.0f), theme.makeFont (11.5f, true),
                    labelColour.withMultipliedAlpha (opacity), juce::Justification::centred, DialogTheme::buttonElement);

    // A disabled button keeps the accent label colour, faded, but loses the dot.
    if (accent && enabled)
        paintIndicatorDot (g, { 11.0f * s, body.getCentreY() }, s);
}

void DialogButton::paintIndicatorDot (juce::Graphics& g, juce::Point<float> centre, float s) const
{
    const auto dotRadius = 1.9f * s;
    // With no rings the loop below is skipped, so it never divides by zero, and just the solid dot
    // is drawn.
    const auto rings = juce::jmax (0, theme.glowRings);

    // The glow reaches glowWidth × glowSpread beyond the dot; each ring's strength falls off as
    // a Gaussian of its distance, in units of glowWidth. Drawn outermost first, so the layers
    // add up towards the dot.
    for (int i = rings; i >= 1; --i)
    {
        // With the theme's defaults the outermost of six rings lies 6.25 units out and has a
        // falloff of about 0.04; the innermost lies about 1.04 out, at about 0.92.
        const auto distance = theme.glowWidth * theme.glowSpread * (float) i / (float) rings;
        // The floor keeps the division valid when the glow width is zero.
        const auto falloff = std::exp (-0.5f * juce::square (distance / juce::jmax (theme.glowWidth, 0.001f)));
        const auto radius = dotRadius + distance * s;

        g.setColour (theme.focusAccent.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, theme.glowStrength * falloff)));
        g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
    }

    g.setColour (theme.focusAccent);
    g.fillEllipse (juce::Rectangle<float> (2.0f * dotRadius, 2.0f * dotRadius).withCentre (centre));
}

void DialogButton::paintFieldButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto s = theme.scale();
    const auto enabled = isEnabled();
    const auto opacity = enabled ? 1.0f : 0.45f;
    const auto bounds = getLocalBounds().toFloat();

    theme.drawStatusBox (g, bounds, 5.0f);

    // Hover and press get the same veil, laid before the label and chevron so that it does not
    // wash them out.
    if ((highlighted || down) && enabled)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x73).withMultipliedAlpha (opacity));
        g.fillRoundedRectangle (bounds, juce::jmin (5.0f * s, bounds.getHeight() * 0.5f));
    }

    // At scale 1 and a width of 120, the chevron spans 109 to 113.2 and the text 8 to 105. On a
    // narrow button the text area shrinks to zero width instead of turning negative.
    const auto chevronLeft = bounds.getRight() - 11.0f * s;
    const auto chevronWidth = 4.2f * s;
    const auto textArea = bounds.withLeft (8.0f * s).withRight (juce::jmax (8.0f * s, chevronLeft - 4.0f * s));
    theme.drawText (g, *this, label, textArea, theme.makeFont (13.0f, false), theme.text.withMultipliedAlpha (opacity),
                    juce::Justification::centredLeft, DialogTheme::buttonElement);

    // The tip lies as far below the centre line as the ends lie above it, 1.05 units each at scale
    // 1, so the chevron sits centred.
    const auto cy = bounds.getCentreY();
    juce::Path chevron;
    chevron.startNewSubPath (chevronLeft, cy - 0.25f * chevronWidth);
    chevron.lineTo (chevronLeft + 0.5f * chevronWidth, cy + 0.25f * chevronWidth);
    chevron.lineTo (chevronLeft + chevronWidth, cy - 0.25f * chevronWidth);
    g.setColour (theme.dimText.withMultipliedAlpha (opacity));
    g.strokePath (chevron, juce::PathStrokeType (1.4f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace orvo::ui
