#pragma once

#include "editor/KeyboardAccess.h"
#include "editor/LearnTrace.h"
#include "editor/SpectrumFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The LEARN button of the NOISE card. A luminous liquid fills it from left to right as a learn
// progresses; when a profile exists the button stays filled and the liquid drifts slowly. The
// end of a successful learn sweeps a flash across it and turns the liquid from the learning
// blues to the finished ones. Everything it shows comes from the learn snapshot in the feed;
// a press (a click, or Space or Return while it has the keyboard focus) only runs the click
// callback.
class LearnButtonComponent : public juce::Component
{
public:
    // Seconds; tests substitute a clock they can advance.
    using Clock = std::function<double()>;

    static constexpr float cornerRadius = 5.3f;
    static constexpr double flashSeconds = 0.55, paletteSeconds = 0.6;

    explicit LearnButtonComponent (const SpectrumFeed& feed);

    // Run on mouse-down (the editor toggles the learn).
    std::function<void()> onClick;

    void setClock (Clock newClock) { clock = std::move (newClock); }
    // Replaces the process's trace (null traces nothing).
    void setTrace (LearnTrace* newTrace)
    {
        trace = newTrace;
        traceChosen = true;
    }

    void mouseDown (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void paint (juce::Graphics&) override;

    // The learn's state in words, for screen readers: "Armed", "Learning 40 %", "Building the
    // profile", "Profile learned", "No profile".
    juce::String getStateText() const;

    // The state the last paint left.
    float getShownLevel() const noexcept { return shown; }
    float getFront() const noexcept { return front; }
    bool isCompleted() const noexcept { return completed; }
    bool isFlashing() const noexcept { return completionFlashStart >= 0.0; }
    float getPaletteBlend() const noexcept { return paletteBlend; }
    int getLiquidRenderCount() const noexcept { return liquidRenders; }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void press()
    {
        if (onClick != nullptr)
            onClick();
    }

    // The state machine of one paint at time t (seconds).
    void advance (double t);
    void paintLiquid (juce::Graphics&, const juce::Path& shape, double t, float pixelScale);
    void renderLiquid (double t, float scale, float pixelScale);
    void rebuildColourTables (float blend);
    void paintFlash (juce::Graphics&, const juce::Path& shape, double t);
    void paintWord (juce::Graphics&, double t, bool liquidShown);

    const SpectrumFeed& feed;
    Clock clock { [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; } };
    LearnTrace* trace = nullptr;
    bool traceChosen = false;

    bool wasActive = false, active = false;
    double completionFlashStart = -1.0, completedAt = -1.0;
    bool completed = false;
    float shown = 0.0f;
    double lastPaintTime = -1.0;
    float front = -1.0f;
    float paletteBlend = 0.0f;

    juce::Image liquid;
    // Colours in 0..255 per channel: table A runs from the mid colour to the deep one, B from mid
    // to light.
    struct Rgb
    {
        float r = 0.0f, g = 0.0f, b = 0.0f;
    };
    std::array<Rgb, 257> tableA {}, tableB {};
    Rgb lightColour;
    float tablesBlend = -1.0f, renderedBlend = -1.0f;
    double lastRenderTime = -1.0;
    int liquidRenders = 0;

    KeyboardAccess::Activation keys { *this, [this] { press(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearnButtonComponent)
};
