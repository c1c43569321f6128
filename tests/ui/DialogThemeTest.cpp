/*
 * Checks a theme's text wrapping, font making and panel painting. Line breaks depend on measured
 * glyph widths, so the main wrapping test checks properties of the lines instead of fixed breaks.
 * The font test replaces the theme's callbacks between calls and expects the next makeFont() to
 * follow. The panel test paints onto a transparent image and compares single pixels.
 */
#include "ui/DialogTheme.h"
#include "ui/EmbeddedTypefaces.h"

#include <gtest/gtest.h>

using orvo::ui::DialogTheme;

namespace
{
// Splits at spaces and drops empty pieces, so texts can be compared without regard to repeated
// spaces.
juce::StringArray words (const juce::String& text)
{
    juce::StringArray result;
    result.addTokens (text, " ", {});
    result.removeEmptyStrings();
    return result;
}
} // namespace

TEST (DialogTheme, WrappingIsGreedyAndFoldsExtraLinesIntoTheLastOne)
{
    const DialogTheme theme;
    const auto font = theme.makeFont (13.0f, false);
    const juce::String note = "Your message could not be sent. Check the connection and try again in a moment, or write to us.";
    const auto width = 140.0f;

    // A limit of 0 means no limit on the number of lines.
    const auto unlimited = DialogTheme::wrapLines (font, note, width, 0);
    // With more than three lines, the limit of 2 used further down has several lines to fold
    // together. Fatal, since the later checks index into the result.
    ASSERT_GT (unlimited.size(), 3);

    for (int i = 0; i < unlimited.size(); ++i)
    {
        EXPECT_LE (font.getStringWidthFloat (unlimited[i]), width) << unlimited[i];

        // Greedy: the next line's first word would not have fitted on this one.
        if (i + 1 < unlimited.size())
        {
            EXPECT_GT (font.getStringWidthFloat (unlimited[i] + " " + words (unlimited[i + 1])[0]), width);
        }
    }

    // No word is lost, repeated or moved by the wrapping.
    EXPECT_EQ (unlimited.joinIntoString (" "), words (note).joinIntoString (" "));

    const auto two = DialogTheme::wrapLines (font, note, width, 2);
    ASSERT_EQ (two.size(), 2);
    EXPECT_EQ (two[0], unlimited[0]);
    // Joins from index 1 to the end. The folded line may be wider than the limit, so its width is
    // not checked.
    EXPECT_EQ (two[1], unlimited.joinIntoString (" ", 1)) << "every remaining word goes on the second line";
}

TEST (DialogTheme, WrappingDropsEmptyPiecesAndKeepsAnOverlongWordWhole)
{
    const DialogTheme theme;
    const auto font = theme.makeFont (13.0f, false);

    EXPECT_EQ (DialogTheme::wrapLines (font, "  a   b  ", 1000.0f, 3), juce::StringArray ("a b"));
    EXPECT_TRUE (DialogTheme::wrapLines (font, "   ", 100.0f, 3).isEmpty());

    // The long word does not fit into 40 but is neither split nor dropped: it gets a line to
    // itself, and "now" starts a new one after it.
    const auto lines = DialogTheme::wrapLines (font, "to Supercalifragilisticexpialidocious now", 40.0f, 5);
    EXPECT_EQ (lines, juce::StringArray ("to", "Supercalifragilisticexpialidocious", "now"));
}

TEST (DialogTheme, FontsFollowTheScale)
{
    DialogTheme theme;
    theme.scaleProvider = [] { return 2.0f; };

    const auto bold = theme.makeFont (13.0f, true);
    EXPECT_FLOAT_EQ (bold.getHeight(), 26.0f);
    EXPECT_EQ (bold.getTypefacePtr(), orvo::ui::embeddedTypeface (orvo::ui::TypefaceSlot::bold));
    EXPECT_EQ (theme.makeFont (13.0f, false).getTypefacePtr(), orvo::ui::embeddedTypeface (orvo::ui::TypefaceSlot::regular));
    // Kerning is a factor relative to the font height, so it stays 0.1 although the scale is 2.
    EXPECT_FLOAT_EQ (theme.makeFont (10.0f, false, 0.1f).getExtraKerningFactor(), 0.1f);

    float askedHeight = 0.0f, askedKerning = 0.0f;
    bool askedBold = false;
    // A custom provider receives the height already scaled, 11.5 * 2 = 23, and so must not scale
    // it again; the kerning arrives unchanged.
    theme.fontProvider = [&] (float height, bool isBold, float kerning)
    {
        askedHeight = height;
        askedBold = isBold;
        askedKerning = kerning;
        return juce::Font (height);
    };
    theme.makeFont (11.5f, true, 0.05f);
    EXPECT_FLOAT_EQ (askedHeight, 23.0f);
    EXPECT_TRUE (askedBold);
    EXPECT_FLOAT_EQ (askedKerning, 0.05f);

    // Clearing the provider brings back the built-in font, still scaled: 12 * 2 = 24.
    theme.fontProvider = nullptr;
    EXPECT_FLOAT_EQ (theme.makeFont (12.0f, false).getHeight(), 24.0f);
}

TEST (DialogTheme, ThePanelCastsItsShadowDownwards)
{
    const DialogTheme theme;
    juce::Image image (juce::Image::ARGB, 300, 300, true);
    {
        // The context ends with this block, so the drawing is finished before pixels are read.
        juce::Graphics g (image);
        theme.drawPanel (g, { 50.0f, 50.0f, 200.0f, 200.0f });
    }

    // Shaded from the top-left corner to the bottom-right one, around the panel colour.
    const auto topLeft = image.getPixelAt (70, 70);
    // Both sample points lie 20 inside a corner of the panel, which spans 50 to 250 in each
    // direction.
    const auto bottomRight = image.getPixelAt (230, 230);
    EXPECT_GT (topLeft.getBrightness(), bottomRight.getBrightness());
    EXPECT_GE (topLeft.getBrightness(), theme.panel.getBrightness());
    EXPECT_LE (bottomRight.getBrightness(), theme.panel.getBrightness());

    // The shadow is offset 9 units down: more of it below the panel than above.
    EXPECT_GT (image.getPixelAt (150, 256).getAlpha(), image.getPixelAt (150, 44).getAlpha());
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
}
