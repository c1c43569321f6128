#pragma once

#include "editor/KeyboardAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The top band of the editor: the product name and the help button. It takes the clicks on its
// clickable areas itself and lets every other click fall through to what lies beneath. While
// the help button is shown the header takes the keyboard focus for it: Space or Return opens
// the help menu, and a screen reader sees the header as the "Help" button.
class HeaderComponent : public juce::Component
{
public:
    static constexpr int height = 55;

    enum Area
    {
        none = 0,
        help = 1
    };

    HeaderComponent();

    // Runs when the help button is pressed (the editor shows its help menu).
    std::function<void()> onHelp;

    // The help button exists only while something answers it.
    void setHelpVisible (bool shouldBeVisible);
    bool isHelpVisible() const noexcept { return helpVisible; }

    // The help button's area; empty while it is not visible.
    juce::Rectangle<float> getHelpArea() const;
    // Where the header's own drawing ends on the right: the help button, or the maker's name
    // while there is no help button.
    float getContentRight() const;

    int getHoveredArea() const noexcept { return hoveredArea; }
    int getPressedArea() const noexcept { return pressedArea; }

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void pressHelp()
    {
        if (helpVisible && onHelp != nullptr)
            onHelp();
    }

    int areaAt (juce::Point<float> position) const;
    void setAreas (int hovered, int pressed);

    // Text widths of "RQ-5", "CALMORA" and "ORVO AUDIO" in their fonts, and where the second
    // and third start.
    float productWidth = 0.0f, nameWidth = 0.0f, makerWidth = 0.0f;
    float nameX = 0.0f, makerX = 0.0f;

    bool helpVisible = false;
    int hoveredArea = none, pressedArea = none;
    KeyboardAccess::Activation keys { *this, [this] { pressHelp(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderComponent)
};
