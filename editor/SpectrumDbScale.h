#pragma once

#include "editor/DisplayDbRange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The dB scale along the right edge of the analyser. It shows the display range and changes
// it: drag to move the window, scroll to zoom around the level under the mouse, double-click
// to reset. Only its 34-unit strip between the plot's top and bottom takes the mouse. With the
// keyboard focus, Up/Down move the window by 3 dB, Page Up/Down zoom in and out around its
// middle, Return or Home resets it.
class SpectrumDbScale : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int stripWidth = 34;

    explicit SpectrumDbScale (DisplayDbRange& range);

    void setPlotTop (float y) { plotTop = y; }
    void setPlotBottom (float y) { plotBottom = y; }

    // Called after every change of the range.
    std::function<void()> onRangeChange;

    bool hitTest (int x, int y) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void paint (juce::Graphics&) override;

    static constexpr float keyMoveDb = 3.0f, keyZoomDb = 12.0f;

    // The spacing of the labelled levels for a span shown over a height.
    static float labelStep (float spanDb, float height);

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void changed();

    DisplayDbRange& range;
    DisplayDbRange rangeAtMouseDown;
    float plotTop = 0.0f, plotBottom = 0.0f;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDbScale)
};
