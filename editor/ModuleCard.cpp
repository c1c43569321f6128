/*
 * Paints a module's panel and fades it according to whether the pointer is over it. The owner
 * calls stepFade repeatedly; each call asks isHovered for the target and moves the component's
 * alpha part of the way there, so the fade's speed depends on the call rate. Power state and title
 * affect only painting and the accessible name, and their setters repaint only on a real change.
 */
#include "editor/ModuleCard.h"

#include "editor/LookAndFeel_RQ5.h"

#include <cmath>

ModuleCard::ModuleCard (const juce::String& cardTitle, juce::Colour accentColour, int indent)
    : title (cardTitle), accent (accentColour), titleIndent (indent)
{
    setOpaque (false);
    setFocusContainerType (FocusContainerType::focusContainer);
}

std::unique_ptr<juce::AccessibilityHandler> ModuleCard::createAccessibilityHandler()
{
    struct Group : juce::AccessibilityHandler
    {
        explicit Group (ModuleCard& c) : juce::AccessibilityHandler (c, juce::AccessibilityRole::group), card (c) {}
        // Looked up on each request, so a later setCardTitle is picked up without rebuilding the
        // handler. A title set on the component itself wins.
        juce::String getTitle() const override
        {
            const auto own = card.getTitle();
            return own.isNotEmpty() ? own : card.getCardTitle();
        }
        ModuleCard& card;
    };
    return std::make_unique<Group> (*this);
}

void ModuleCard::setPowered (bool shouldBePowered)
{
    if (powered == shouldBePowered)
        return;
    powered = shouldBePowered;
    repaint();
}

void ModuleCard::setCardTitle (const juce::String& newTitle)
{
    if (title == newTitle)
        return;
    title = newTitle;
    repaint();
}

bool ModuleCard::isHovered() const
{
    // An override settles the answer before any pointer is examined.
    if (hoverOverride != Hover::followMouse)
        return hoverOverride == Hover::always;

    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        // A touch or pen that only hovers does not count; one that drags does.
        if (! source.isDragging() && ! source.isMouse())
            continue;
        // The component under the pointer may be an overlay, in which case it is swapped for what
        // lies beneath. That result can be null, hence the test below.
        auto* under = source.getComponentUnderMouse();
        if (auto* passing = dynamic_cast<HoverPassThrough*> (under))
            under = passing->getComponentBeneathPointer();
        if (under != nullptr && (under == this || isParentOf (under)))
            return true;
    }
    return false;
}

// Covers a fixed share of the remaining distance, so the fade slows as it nears its target. From
// 0.35 a hovered card goes to 0.35 + 0.65 * 0.45 = 0.6425 in one tick; from 1.0 an idle one falls
// to 0.883.
void ModuleCard::stepFade (bool forced)
{
    targetAlpha = forced || isHovered() ? 1.0f : restingAlpha;
    const float distance = targetAlpha - fadeAlpha;
    // Without this snap the value would keep closing in on the target without a definite end.
    if (std::abs (distance) < 0.01f)
        fadeAlpha = targetAlpha;
    else
        fadeAlpha += distance * (distance > 0.0f ? risingStep : fallingStep);
    setAlpha (fadeAlpha);
}

void ModuleCard::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    constexpr float radius = 6.0f;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x101826).withAlpha ((juce::uint8) 240), 0.0f, 0.0f,
                                             juce::Colour (0x080C14).withAlpha ((juce::uint8) 245), 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, radius);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 20));
    g.drawLine (6.0f, 0.5f, w - 6.0f, 0.5f, 1.0f);

    g.setColour (accent.withAlpha ((juce::uint8) 56));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), radius, 1.0f);

    // An untitled card is only body, top light and outline.
    if (title.isEmpty())
        return;

    if (powered)
    {
        g.setGradientFill (juce::ColourGradient (accent.withAlpha ((juce::uint8) 31), 0.0f, 0.0f,
                                                 accent.withAlpha ((juce::uint8) 0), 0.0f, 32.0f, false));
        g.fillRoundedRectangle (0.0f, 0.0f, w, 32.0f, radius);

        // The accent line along the top edge, fading out at both ends.
        const auto accentLine = [&] (float alpha)
        {
            // Both ends are transparent and the full colour holds from 20% to 80% of the width. It
            // is used twice: a bright 2 px line, then a fainter 3 px one below as its glow.
            juce::ColourGradient line (accent.withAlpha (0.0f), 4.0f, 0.0f, accent.withAlpha (0.0f), w - 4.0f, 0.0f, false);
            line.addColour (0.2, accent.withMultipliedAlpha (alpha));
            line.addColour (0.8, accent.withMultipliedAlpha (alpha));
            return line;
        };
        g.setGradientFill (accentLine (1.0f));
        g.fillRect (4.0f, 0.0f, w - 8.0f, 2.0f);
        g.setGradientFill (accentLine (0.35f));
        g.fillRect (4.0f, 2.0f, w - 8.0f, 3.0f);
    }

    // Narrower cards would give the divider a zero or negative width.
    if (w > 16.0f)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 26));
        g.fillRect (8.0f, 32.0f, w - 16.0f, 1.0f);
    }

    g.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 13.65f));
    g.setColour (juce::Colour (0xC89B5A).withAlpha ((juce::uint8) (powered ? 217 : 115)));
    g.drawText (title, juce::Rectangle<float> ((float) titleIndent, 5.0f, w - (float) titleIndent, 27.0f),
                juce::Justification::centredLeft, true);
}
