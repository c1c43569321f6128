/*
 * Draws an undo or redo button as the look-and-feel's background with a stroked arrow on top. Each
 * paint derives the icon's side from the button's smaller dimension, builds the path in the design
 * box, scales it to that side and centres it. Nothing is cached, so a resize needs no bookkeeping
 * here. Redo is the undo shape mirrored, so one set of coordinates serves both.
 */
#include "ui/HistoryButton.h"

namespace orvo::ui
{
namespace
{
// The icon is designed in a 24 × 24 box.
constexpr float designBox = 24.0f;
} // namespace

HistoryButton::HistoryButton (Kind buttonKind) : juce::TextButton (juce::String()), kind (buttonKind)
{
    // The button's text is empty, so this title is what a screen reader can announce.
    setTitle (kind == undo ? "Undo" : "Redo");
}

void HistoryButton::setDisabledIconOpacity (float factor)
{
    factor = juce::jlimit (0.0f, 1.0f, factor);
    if (factor != disabledIconOpacity)
    {
        disabledIconOpacity = factor;
        repaint();
    }
}

float HistoryButton::iconSize (int width, int height)
{
    // A 20 × 30 button gives 20 - 6 = 14; 12 × 12 gives 6, raised to 8; a smaller side of 21 or
    // more gives 15.
    return juce::jlimit (8.0f, 15.0f, (float) juce::jmin (width, height) - 6.0f);
}

juce::Path HistoryButton::createIcon (Kind iconKind, float size)
{
    // An arrow pointing left whose stem turns back in a half circle: "go back one step".
    juce::Path path;
    path.startNewSubPath (9.0f, 14.0f);
    path.lineTo (4.0f, 9.0f);
    path.lineTo (9.0f, 4.0f);
    path.startNewSubPath (4.0f, 9.0f);
    path.lineTo (14.5f, 9.0f);
    // From twelve o'clock clockwise to six: round the right side down to (14.5, 20).
    path.addCentredArc (14.5f, 14.5f, 5.5f, 5.5f, 0.0f, 0.0f, juce::MathConstants<float>::pi, false);
    path.lineTo (11.0f, 20.0f);

    auto transform = juce::AffineTransform();
    // The mirror sends x to 24 - x, so the arrow's tip moves from 4 to 20; without the shift the
    // icon would lie left of the origin.
    if (iconKind == redo)
        transform = juce::AffineTransform::scale (-1.0f, 1.0f).translated (designBox, 0.0f);
    path.applyTransform (transform.scaled (size / designBox));
    return path;
}

bool HistoryButton::isEffectivelyDisabled() const
{
    const auto* parent = getParentComponent();
    return ! isEnabled() || (parent != nullptr && ! parent->isEnabled());
}

void HistoryButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    const auto background = findColour (getToggleState() ? buttonOnColourId : buttonColourId);
    lf.drawButtonBackground (g, *this, background, highlighted, down);

    auto colour = findColour (textColourOffId);
    if (isEffectivelyDisabled())
        colour = colour.withMultipliedAlpha (disabledIconOpacity);

    const float size = iconSize (getWidth(), getHeight());
    const auto centre = getLocalBounds().toFloat().getCentre();
    auto icon = createIcon (kind, size);
    icon.applyTransform (juce::AffineTransform::translation (centre.x - size * 0.5f, centre.y - size * 0.5f));

    g.setColour (colour);
    // The width follows the size: 1.725 at side 15, while side 8 would give 0.92 and is held at
    // 1.2.
    g.strokePath (icon, juce::PathStrokeType (strokeWidth (size), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace orvo::ui
