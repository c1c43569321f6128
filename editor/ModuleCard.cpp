#include "editor/ModuleCard.h"

#include "editor/LookAndFeel_RQ5.h"

ModuleCard::ModuleCard (juce::String cardTitle, juce::Colour accentColour, int indent)
    : title (std::move (cardTitle)), accent (accentColour), titleIndent (indent)
{}

void ModuleCard::setTitleText (const juce::String& newTitle)
{
    if (newTitle == title)
        return;
    title = newTitle;
    repaint();
}

void ModuleCard::setPowered (bool shouldBePowered)
{
    if (shouldBePowered == powered)
        return;
    powered = shouldBePowered;
    repaint();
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

    if (title.isEmpty())
        return;

    if (powered)
    {
        g.setGradientFill (juce::ColourGradient (accent.withAlpha ((juce::uint8) 31), 0.0f, 0.0f,
                                                 accent.withAlpha ((juce::uint8) 0), 0.0f, 32.0f, false));
        g.fillRoundedRectangle (0.0f, 0.0f, w, 32.0f, radius);

        juce::ColourGradient line (accent.withAlpha ((juce::uint8) 0), 4.0f, 0.0f, accent.withAlpha ((juce::uint8) 0), w - 4.0f,
                                   0.0f, false);
        line.addColour (0.2, accent.withAlpha ((juce::uint8) 255));
        line.addColour (0.8, accent.withAlpha ((juce::uint8) 255));
        g.setGradientFill (line);
        g.fillRect (4.0f, 0.0f, w - 8.0f, 2.0f);
        g.setOpacity (0.35f);
        g.fillRect (4.0f, 2.0f, w - 8.0f, 3.0f);
        g.setOpacity (1.0f);
    }

    if (w > 16.0f)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 26));
        g.fillRect (8.0f, 32.0f, w - 16.0f, 1.0f);
    }

    g.setColour (juce::Colour (0xC89B5A).withAlpha ((juce::uint8) (powered ? 217 : 115)));
    g.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 13.65f));
    g.drawText (title, juce::Rectangle<float> ((float) titleIndent, 5.0f, w - (float) titleIndent, 27.0f),
                juce::Justification::centredLeft, true);
}
