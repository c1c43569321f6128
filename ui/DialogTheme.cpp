/*
 * Supplies the form dialogs' widgets with scaled fonts, text drawing, word wrap and the painting
 * of panels and boxes. Font heights and the corner sizes of panels and boxes are in design units
 * and are multiplied by scale() here, while rectangles arrive in final coordinates. An empty
 * scale, font or text hook falls back to built-in behaviour.
 */
#include "ui/DialogTheme.h"

#include "ui/EmbeddedTypefaces.h"

namespace orvo::ui
{
DialogTheme::FontProvider DialogTheme::defaultFontProvider()
{
    return [] (float height, bool bold, float kerning)
    {
        auto font = embeddedFont (bold ? TypefaceSlot::bold : TypefaceSlot::regular, height);
        return kerning != 0.0f ? font.withExtraKerningFactor (kerning) : font;
    };
}

// Asks the provider on every call, so a new scale takes effect at the next paint; a font already
// applied to a text editor stays as it was.
float DialogTheme::scale() const
{
    return scaleProvider ? scaleProvider() : 1.0f;
}

juce::Font DialogTheme::makeFont (float height, bool bold, float kerning) const
{
    const auto scaledHeight = height * scale();

    if (fontProvider)
        return fontProvider (scaledHeight, bold, kerning);

    juce::Font font (juce::Font::getDefaultSansSerifFontName(), scaledHeight, bold ? juce::Font::bold : juce::Font::plain);
    return kerning != 0.0f ? font.withExtraKerningFactor (kerning) : font;
}

void DialogTheme::drawText (juce::Graphics& g, juce::Component& owner, const juce::String& textToDraw,
                            juce::Rectangle<float> area, const juce::Font& font, juce::Colour colour,
                            juce::Justification justification, const juce::String& elementId) const
{
    if (textDrawer)
    {
        textDrawer (g, owner, textToDraw, area, font, colour, justification, elementId);
        return;
    }

    g.setColour (colour);
    g.setFont (font);
    g.drawText (textToDraw, area, justification, true);
}

// Splits at spaces and drops empty words, so empty text gives no lines. A single word wider than
// width stays whole on its own line and overflows.
juce::StringArray DialogTheme::wrapLines (const juce::Font& font, const juce::String& textToWrap, float width, int maxLines)
{
    juce::StringArray words;
    words.addTokens (textToWrap, " ", {});
    words.removeEmptyStrings();

    juce::StringArray lines;
    juce::String line;

    for (const auto& word : words)
    {
        if (line.isEmpty())
        {
            line = word;
            continue;
        }

        const auto candidate = line + " " + word;

        if (font.getStringWidthFloat (candidate) <= width)
        {
            line = candidate;
        }
        else
        {
            lines.add (line);
            line = word;
        }
    }

    if (line.isNotEmpty())
        lines.add (line);

    // A limit below one line means no limit: folding everything into nothing would lose the text.
    while (maxLines > 0 && lines.size() > maxLines)
    {
        // Lines A, B, C, D with a limit of 2 become A, B, "C D" and then A, "B C D", so the last
        // line may exceed width.
        const auto last = lines.size() - 1;
        lines.set (last - 1, lines[last - 1] + " " + lines[last]);
        lines.remove (last);
    }

    return lines;
}

void DialogTheme::drawPanel (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto s = scale();
    const auto r = cornerRadius * s;

    // Soft shadow: eight widening layers, faint enough to add up to a gentle fall-off below.
    const auto shadowLayer = shadow.withAlpha ((juce::uint8) juce::roundToInt (shadow.getAlpha() * 0.06f));

    // Widest first: at scale 1 the spread runs from 12 down to 1.5. With the downward shift of 9,
    // the outermost layer reaches 21 below the panel but only 3 above it.
    for (int n = 8; n >= 1; --n)
    {
        const auto spread = (float) n * 1.5f * s;
        g.setColour (shadowLayer);
        g.fillRoundedRectangle (area.getX() + 2.5f * s - spread, area.getY() + 9.0f * s - spread, area.getWidth() + 2.0f * spread,
                                area.getHeight() + 2.0f * spread, spread + r);
    }

    // Body lit from the top left: 6 % lighter there, 10 % darker at the opposite corner.
    g.setGradientFill (
        juce::ColourGradient (panel.brighter (0.06f), area.getTopLeft(), panel.darker (0.1f), area.getBottomRight(), false));
    g.fillRoundedRectangle (area, r);

    drawEdgeLine (g, area, r, s, panelEdgeHighlight);
    drawEdgeLine (g, area, r, -s, juce::Colours::black.withAlpha ((juce::uint8) 0x33));
}

void DialogTheme::drawStatusBox (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize) const
{
    const auto s = scale();
    const auto corner = juce::jmin (cornerSize * s, area.getHeight() * 0.5f);
    const auto unit = juce::jmax (s, 1.0f);

    juce::Path outline;
    outline.addRoundedRectangle (area, corner);

    g.setColour (fieldBackground);
    g.fillPath (outline);

    // A sunken look: shade falls in from the top and the left, a faint light catches the bottom.
    juce::Graphics::ScopedSaveState saved (g);
    // The shades are plain rectangles and would spill over the rounded corners without this clip.
    // The saved state lifts it on return, so callers can go on painting unclipped.
    g.reduceClipRegion (outline);

    auto bands = area;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    // removeFromTop shortens bands, so the second, fainter shade starts where the first ends: 0 to
    // 1.6, then 1.6 to 3 at scale 1.
    g.fillRect (bands.removeFromTop (1.6f * unit));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
    g.fillRect (bands.removeFromTop (1.4f * unit));
    g.fillRect (area.withWidth (unit));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0F));
    g.fillRect (area.withTop (area.getBottom() - unit));
}

void DialogTheme::drawEdgeLine (juce::Graphics& g, juce::Rectangle<float> area, float radius, float offset, juce::Colour colour)
{
    juce::Path outline;
    outline.addRoundedRectangle (area, radius);

    // Within the outline, the even-odd union of the outline and its moved copy is exactly the
    // part of the outline the copy does not cover.
    juce::Path rim (outline);
    rim.addPath (outline, juce::AffineTransform::translation (0.0f, offset));
    // For an outline from 0 to 20 and an offset of 1, the copy covers 1 to 21. The stretch from 1
    // to 20 is covered twice and stays empty, 0 to 1 is filled, and 20 to 21 is cut off by the
    // clip below.
    rim.setUsingNonZeroWinding (false);

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (outline);
    g.setColour (colour);
    g.fillPath (rim);
}
} // namespace orvo::ui
