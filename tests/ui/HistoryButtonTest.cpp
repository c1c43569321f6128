// The undo/redo button: its icon's shape and size, and the dimming of the icon when disabled.

#include "UiTestSupport.h"

#include "ui/HistoryButton.h"

#include <gtest/gtest.h>

using orvo::ui::HistoryButton;

namespace
{
std::vector<juce::Point<float>> flattened (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::PathFlatteningIterator it (path); it.next();)
        points.push_back ({ it.x2, it.y2 });
    return points;
}

TEST (HistoryButton, TheRedoIconIsTheUndoIconMirroredLeftToRight)
{
    const float size = 24.0f;
    const auto undo = HistoryButton::createIcon (HistoryButton::undo, size);
    const auto redo = HistoryButton::createIcon (HistoryButton::redo, size);

    // At the design size the icon spans (4, 4) to (20, 20): arrow tip at x 4, arc out to 20
    // (the arc is drawn with curves that meet the circle within a few thousandths).
    const auto bounds = undo.getBounds();
    EXPECT_NEAR (bounds.getX(), 4.0f, 0.01f);
    EXPECT_NEAR (bounds.getY(), 4.0f, 0.01f);
    EXPECT_NEAR (bounds.getRight(), 20.0f, 0.01f);
    EXPECT_NEAR (bounds.getBottom(), 20.0f, 0.01f);
    const auto u = flattened (undo), r = flattened (redo);
    // The arrow points left: its tip is the leftmost point, on the stem's line.
    const auto tip = *std::min_element (u.begin(), u.end(), [] (auto a, auto b) { return a.x < b.x; });
    EXPECT_NEAR (tip.y, 9.0f, 1.0e-3f);

    ASSERT_EQ (u.size(), r.size());
    ASSERT_GT (u.size(), 6u);
    for (size_t i = 0; i < u.size(); ++i)
    {
        EXPECT_NEAR (r[i].x, size - u[i].x, 1.0e-3f) << i;
        EXPECT_NEAR (r[i].y, u[i].y, 1.0e-3f) << i;
    }

    // Scaled with the icon size.
    const auto small = HistoryButton::createIcon (HistoryButton::undo, 12.0f).getBounds();
    EXPECT_NEAR (small.getRight(), 10.0f, 0.01f);
}

TEST (HistoryButton, IconSizeFollowsTheSmallerSideWithinLimits)
{
    struct Case
    {
        int width, height;
        float size;
    };
    for (const auto& c : { Case { 32, 22, 15.0f }, Case { 16, 30, 10.0f }, Case { 12, 12, 8.0f }, Case { 40, 40, 15.0f } })
        EXPECT_EQ (HistoryButton::iconSize (c.width, c.height), c.size) << c.width << " x " << c.height;
    EXPECT_FLOAT_EQ (HistoryButton::strokeWidth (8.0f), 1.2f);
    EXPECT_FLOAT_EQ (HistoryButton::strokeWidth (15.0f), 1.725f);
}

// Draws no button background, so only the icon shows.
struct IconOnlyLookAndFeel : juce::LookAndFeel_V4
{
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
};

int strongestAlpha (const juce::Image& image)
{
    int strongest = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            strongest = juce::jmax (strongest, (int) image.getPixelAt (x, y).getAlpha());
    return strongest;
}

TEST (HistoryButton, ADisabledButtonOrParentDimsTheIconByItsFactor)
{
    IconOnlyLookAndFeel lookAndFeel;
    juce::Component parent;
    parent.setLookAndFeel (&lookAndFeel);
    parent.setSize (64, 44);
    HistoryButton button (HistoryButton::redo);
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 64, 44); // an icon of 15 with a 1.7-unit stroke: full-alpha pixels
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    EXPECT_EQ (button.getTitle(), "Redo");
    EXPECT_FLOAT_EQ (button.getDisabledIconOpacity(), 0.3f);
    button.setDisabledIconOpacity (0.22f);

    const int enabled = strongestAlpha (rq5test::renderComponent (button));
    EXPECT_GE (enabled, 240);

    button.setEnabled (false);
    EXPECT_NEAR (strongestAlpha (rq5test::renderComponent (button)), 0.22 * enabled, 3);

    button.setEnabled (true);
    parent.setEnabled (false);
    EXPECT_NEAR (strongestAlpha (rq5test::renderComponent (button)), 0.22 * enabled, 3);
    parent.setLookAndFeel (nullptr);
}
} // namespace
