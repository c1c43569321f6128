// Tooltips wrap at 260 units and open on the side of the mouse away from the nearer edges.

#include "editor/LookAndFeel_RQ5.h"

#include <gtest/gtest.h>

namespace
{
const juce::Font tooltipFont()
{
    return LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::regular, LookAndFeel_RQ5::tooltipFontHeight);
}

TEST (LookAndFeel, TooltipLinesStayWithin260UnitsExceptASingleLongWord)
{
    const juce::String longText (
        "Focus: lower tames short, harsh peaks. Higher tames ringing that lasts. Sharpness: higher makes "
        "narrow cuts at the ringing frequency. Lower makes wider, gentler cuts. And then some more.");
    const auto lines = LookAndFeel_RQ5::wrapTooltip (longText, tooltipFont());
    EXPECT_GT (lines.size(), 2);
    EXPECT_EQ (lines.joinIntoString (" "), longText); // no word lost or split
    for (const auto& line : lines)
        EXPECT_LE (tooltipFont().getStringWidthFloat (line), 260.0f) << line;

    const juce::String overlong ("a " + juce::String::repeatedString ("W", 60) + " b");
    const auto overlongLines = LookAndFeel_RQ5::wrapTooltip (overlong, tooltipFont());
    ASSERT_EQ (overlongLines.size(), 3);
    EXPECT_EQ (overlongLines[1], juce::String::repeatedString ("W", 60));
}

TEST (LookAndFeel, TooltipOpensAwayFromTheNearerCornerAndStaysInside)
{
    LookAndFeel_RQ5 lookAndFeel;
    const juce::Rectangle<int> area (0, 0, 945, 560);
    const float lineHeight = tooltipFont().getHeight() * 1.3f;

    const auto oneWord = lookAndFeel.getTooltipBounds ("Quality", { 100, 100 }, area);
    EXPECT_EQ (oneWord.getHeight(), juce::roundToInt (lineHeight + 10.0f));
    EXPECT_EQ (oneWord.getPosition(), juce::Point<int> (116, 118)); // below and right of the mouse

    const auto nearBottomRight = lookAndFeel.getTooltipBounds ("Quality", { 900, 500 }, area);
    EXPECT_EQ (nearBottomRight.getRight(), 900 - 12);
    EXPECT_EQ (nearBottomRight.getBottom(), 500 - 6);

    // A tip wider than the area (one unbreakable word) is cut to the area, from its left edge.
    const juce::Rectangle<int> small (50, 20, 300, 200);
    const auto tooWide = lookAndFeel.getTooltipBounds (juce::String::repeatedString ("W", 40), { 60, 30 }, small);
    EXPECT_EQ (tooWide.getX(), 50);
    EXPECT_EQ (tooWide.getWidth(), 300);
    EXPECT_TRUE (small.contains (tooWide));
}
} // namespace
