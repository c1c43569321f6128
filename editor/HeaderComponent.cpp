/*
 * Draws the editor's top band and handles the round help mark in it. The constructor measures the
 * three texts once, and paint, getHelpArea and getContentRight work from those widths. Mouse
 * events pass through areaAt to setAreas, which keeps the hovered and pressed state that paint
 * reads. helpVisible decides whether the mark has an area, is painted, takes the keyboard focus
 * and is seen by screen readers, so it has to change through setHelpVisible, which updates these
 * together.
 */
#include "editor/HeaderComponent.h"

#include "editor/LookAndFeel_RQ5.h"

using orvo::ui::TypefaceSlot;

namespace
{
const juce::String productText ("RQ-5"), nameText ("CALMORA"), makerText ("ORVO AUDIO");

juce::Font productFont()
{
    return LookAndFeel_RQ5::font (TypefaceSlot::bold, 27.3f);
}
juce::Font nameFont()
{
    return LookAndFeel_RQ5::font (TypefaceSlot::bold, 14.7f);
}
juce::Font makerFont()
{
    return LookAndFeel_RQ5::font (TypefaceSlot::bold, 11.55f).withExtraKerningFactor (0.16f);
}

const juce::Colour helpPressedColour { 0xFFE8C87A };
const juce::Colour helpIdleColour { 0xFFA5A3A8 };
} // namespace

HeaderComponent::HeaderComponent()
{
    setInterceptsMouseClicks (true, false);
    setMouseClickGrabsKeyboardFocus (false);

    productWidth = productFont().getStringWidthFloat (productText);
    nameWidth = nameFont().getStringWidthFloat (nameText);
    makerWidth = makerFont().getStringWidthFloat (makerText);
    // 16 is the x at which paint starts the product text and 7 is the gap after it. A product text
    // 70 wide puts the name at 93, and a name 80 wide then puts the maker's text at 93 + 80 + 18 =
    // 191.
    nameX = productWidth + 7.0f + 16.0f;
    makerX = nameWidth + 18.0f + nameX;
}

void HeaderComponent::setHelpVisible (bool shouldBeVisible)
{
    if (helpVisible == shouldBeVisible)
        return;
    helpVisible = shouldBeVisible;
    hoveredArea = pressedArea = none;
    setWantsKeyboardFocus (helpVisible);
    // JUCE keeps the handler it was given, so it has to be dropped for createAccessibilityHandler
    // to choose again between the ignored handler and the button.
    invalidateAccessibilityHandler();
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> HeaderComponent::createAccessibilityHandler()
{
    if (! helpVisible)
        return createIgnoredAccessibilityHandler (*this);
    struct HelpButton : juce::AccessibilityHandler
    {
        explicit HelpButton (HeaderComponent& h)
            : juce::AccessibilityHandler (h, juce::AccessibilityRole::button,
                                          juce::AccessibilityActions()
                                              .addAction (juce::AccessibilityActionType::press, [&h] { h.pressHelp(); })
                                              .addAction (juce::AccessibilityActionType::showMenu, [&h] { h.pressHelp(); }))
        {}
        juce::String getTitle() const override { return "Help"; }
    };
    return std::make_unique<HelpButton> (*this);
}

juce::Rectangle<float> HeaderComponent::getHelpArea() const
{
    // An empty rectangle contains no point, so with the mark hidden hitTest fails everywhere and
    // every click falls through the header.
    if (! helpVisible)
        return {};
    return { makerX + makerWidth + 10.0f, 11.0f, 16.0f, 16.0f };
}

float HeaderComponent::getContentRight() const
{
    return helpVisible ? getHelpArea().getRight() : makerX + makerWidth;
}

void HeaderComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) height;
    juce::ColourGradient shade (juce::Colour (0x0C121E).withAlpha ((juce::uint8) 199), 0.0f, 0.0f,
                                juce::Colour (0x0C121E).withAlpha ((juce::uint8) 0), 0.0f, h, false);
    // A straight fade from 199 to 0 would have an alpha of about 90 at this stop; 115 keeps the
    // upper half darker, behind the texts.
    shade.addColour (0.55, juce::Colour (0x0A0F18).withAlpha ((juce::uint8) 115));
    g.setGradientFill (shade);
    g.fillRect (0.0f, 0.0f, w, h);

    const auto left = juce::Justification::centredLeft;
    g.setFont (productFont());
    g.setColour (juce::Colour (0xF0D296).withAlpha ((juce::uint8) 64));
    g.drawText (productText, 15, 4, (int) productWidth + 2, 28, left, true);
    g.setColour (juce::Colour (0xFFE8C87A));
    // The int cast drops the fraction of the width, so a pixel is added back; in a box narrower
    // than the text, drawText would shorten it with an ellipsis.
    g.drawText (productText, 16, 3, (int) productWidth + 1, 28, left, true);

    g.setFont (nameFont());
    g.setColour (juce::Colour (0xB4945C).withAlpha ((juce::uint8) 191));
    g.drawText (nameText, (int) nameX, 10, (int) nameWidth + 2, 18, left, true);

    g.setFont (makerFont());
    g.setColour (juce::Colour (0xA5A3A8).withAlpha ((juce::uint8) 204));
    g.drawText (makerText, (int) makerX, 10, (int) makerWidth + 4, 18, left, true);

    if (! helpVisible)
        return;

    const auto area = getHelpArea();
    juce::Colour ring, mark;
    // Pressed is tested first because mouseDown marks the area as hovered as well.
    if (pressedArea == help)
        ring = mark = helpPressedColour;
    else if (hoveredArea == help)
    {
        ring = juce::Colour (0xF0CA95).withAlpha (0.9f);
        mark = juce::Colour (0xFFF0CA95);
    }
    else
    {
        ring = helpIdleColour.withAlpha (0.55f);
        mark = helpIdleColour.withAlpha ((juce::uint8) 191);
    }

    g.setColour (ring);
    g.drawEllipse (area.reduced (1.0f), 1.2f);
    g.setColour (mark);
    g.setFont (LookAndFeel_RQ5::font (TypefaceSlot::bold, 0.78f * (area.getHeight() - 2.0f)));
    g.drawText ("?", area, juce::Justification::centred, false);

    // The ring's radius is 8 + 3 = 11, so it reaches beyond the strip that setAreas repaints.
    // Focus changes repaint the whole header for that reason.
    if (hasKeyboardFocus (false))
        KeyboardAccess::drawFocusCircle (g, area.getCentre(), area.getWidth() / 2.0f + 3.0f);
}

int HeaderComponent::areaAt (juce::Point<float> position) const
{
    return getHelpArea().contains (position) ? help : none;
}

bool HeaderComponent::hitTest (int x, int y)
{
    return areaAt ({ (float) x, (float) y }) != none;
}

// Repaints only on a real change, since mouseMove calls this for every movement. The area's x is
// fractional, hence the rounding outwards.
void HeaderComponent::setAreas (int hovered, int pressed)
{
    const bool changed = hovered != hoveredArea || pressed != pressedArea;
    hoveredArea = hovered;
    pressedArea = pressed;
    // The header has one clickable area; anything that changed is drawn there.
    if (changed && helpVisible)
        repaint (getHelpArea().getSmallestIntegerContainer().expanded (1));
}

void HeaderComponent::mouseMove (const juce::MouseEvent& event)
{
    setAreas (areaAt (event.position), none);
}

void HeaderComponent::mouseDown (const juce::MouseEvent& event)
{
    if (areaAt (event.position) != help)
        return;
    // The pressed state is set before the callback, so it already holds while the handler runs.
    // The help opens on the press, not on the release.
    setAreas (help, help);
    if (onHelp != nullptr)
        onHelp();
}

void HeaderComponent::mouseUp (const juce::MouseEvent& event)
{
    setAreas (areaAt (event.position), none);
}

void HeaderComponent::mouseExit (const juce::MouseEvent&)
{
    setAreas (none, none);
}
